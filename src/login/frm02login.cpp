#include "frm02login.h"

frm02Login::frm02Login(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Login"));
    setAttribute(Qt::WA_DeleteOnClose);
}

frm02Login::~frm02Login() = default;
