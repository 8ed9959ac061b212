#include "frm08selectnetwork.h"

#include "sharedstate.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

frm08SelectNetwork::frm08SelectNetwork(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Select Network Card"));
    auto *layout = new QHBoxLayout(this);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("txtManualAddress"));
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOk"));
    layout->addWidget(m_address);
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] {
        shared().NetworkCardIP = m_address->text();
        emit accepted();
        close();
    });
}

frm08SelectNetwork::~frm08SelectNetwork() = default;
