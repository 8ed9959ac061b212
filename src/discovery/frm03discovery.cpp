#include "frm03discovery.h"

#include "frm01udpclient.h"
#include "sharedstate.h"

#include <QCloseEvent>

frm03Discovery::frm03Discovery(frm01UDPClient &main, QWidget *parent)
    : QWidget(parent, Qt::Window), m_main(main)
{
    setWindowTitle(QStringLiteral("KORVEX Device Discovery"));
    setAttribute(Qt::WA_DeleteOnClose);
    shared().DeviceSelected = false;
    m_main.link().OpenBroadcastLink();
}

frm03Discovery::~frm03Discovery() = default;

void frm03Discovery::SendDiscovery() {}

void frm03Discovery::HandleDiscoveryReply(const protocol::ReplyBuffer &) {}

void frm03Discovery::ShowSearchFailed() {}

void frm03Discovery::closeEvent(QCloseEvent *event)
{
    m_main.link().OpenDeviceLink();
    shared().DeviceSelected = false;
    event->accept();
}
