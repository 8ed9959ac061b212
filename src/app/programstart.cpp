#include "programstart.h"

#include "frm01udpclient.h"
#include "frm08selectnetwork.h"

#include <QGuiApplication>
#include <QIcon>

#include <cstdlib>

namespace {
// Desktops match the windows to the menu entry by the desktop file name (on Wayland it is
// the window's app id), and show the window icon in task bars and window switchers. The
// installed theme's icon comes first, as the menu entry uses it; the built-in one serves
// when the program runs from the build folder or no theme holds it.
void presentToDesktop()
{
    const QString name = QStringLiteral("korvex-config");
    QGuiApplication::setDesktopFileName(name);
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/korvex-config-48.png"))));
}
} // namespace

ProgramStart::ProgramStart(QObject *parent) : QObject(parent) {}

ProgramStart::~ProgramStart()
{
    if (m_selection) {
        m_selection->disconnect(this);
        delete m_selection.data();
    }
    delete m_main;
}

bool ProgramStart::begin()
{
    // A second copy would show a second set of windows, and its link could not have the
    // port the first one holds: the first copy comes to the front instead.
    if (m_instance.handOverToRunningCopy()) {
        m_startExitCode = EXIT_SUCCESS;
        return false;
    }
    connect(&m_instance, &SingleInstance::raiseRequested, this, &ProgramStart::bringToFront);
    presentToDesktop();
    m_selection = new frm08SelectNetwork;
    if (m_selection->hasListingFailed()) {
        delete m_selection.data();
        m_startExitCode = EXIT_FAILURE;
        return false;
    }
    // The window is gone for good once closed, whether by OK or by its close box.
    m_selection->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_selection, &frm08SelectNetwork::accepted, this, &ProgramStart::openMainWindow);
    connect(m_selection, &frm08SelectNetwork::listingFailed, this,
            [this] { emit finished(EXIT_FAILURE); });
    // Closed without OK: no window is left, and the run ends.
    connect(m_selection, &QObject::destroyed, this, [this] {
        if (!m_main)
            emit finished(EXIT_SUCCESS);
    });
    m_selection->show();
    return true;
}

void ProgramStart::bringToFront()
{
    QWidget *window = m_main ? static_cast<QWidget *>(m_main) : m_selection.data();
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void ProgramStart::openMainWindow()
{
    m_main = new frm01UDPClient;
    connect(m_main, &frm01UDPClient::shutdownRequested, this,
            [this] { emit finished(EXIT_SUCCESS); });
    m_main->show();
}
