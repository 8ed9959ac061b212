#include "frm01udpclient.h"
#include "ui_frm01udpclient.h"

#include "addressboxes.h"
#include "commands.h"
#include "conversions.h"
#include "fontfit.h"
#include "frm02login.h"
#include "frm03discovery.h"
#include "frm04about.h"
#include "platform.h"
#include "sharedstate.h"
#include "wipesecret.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>

using protocol::Command;

frm01UDPClient::frm01UDPClient(QWidget *parent) : QMainWindow(parent), ui(new Ui::frm01UDPClient)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_link.setObjectName(QStringLiteral("udpClient"));
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer3.setObjectName(QStringLiteral("Timer3"));
    m_timer4.setObjectName(QStringLiteral("Timer4"));

    connect(&m_link, &DeviceLink::datagramReceived, this, &frm01UDPClient::handleDatagram);
    connect(&m_link, &DeviceLink::bindFailed, this, &frm01UDPClient::onBindFailed);
    connect(&m_timer1, &IntervalTimer::timeout, this, &frm01UDPClient::Timer1_Timer);
    connect(&m_timer2, &IntervalTimer::timeout, this, &frm01UDPClient::Timer2_Timer);
    connect(&m_timer3, &IntervalTimer::timeout, this, &frm01UDPClient::Timer3_Timer);
    connect(&m_timer4, &IntervalTimer::timeout, this, &frm01UDPClient::Timer4_Timer);

    connect(ui->cmdCommand_a, &QPushButton::clicked, this, &frm01UDPClient::cmdCommand_a_Click);
    connect(ui->cmdCommand_b, &QPushButton::clicked, this,
            [this] { deferCommand(Command::UploadSettings); });
    connect(ui->cmdCommand_c, &QPushButton::clicked, this,
            [this] { deferCommand(Command::DefaultConfiguration); });
    connect(ui->cmdLogout, &QPushButton::clicked, this,
            [this] { SendCommand(protocol::code(Command::Logout)); });
    connect(ui->cmdLogin, &QPushButton::clicked, this, &frm01UDPClient::cmdLogin_Click);
    connect(ui->cmdDiscovery, &QPushButton::clicked, this, &frm01UDPClient::cmdDiscovery_Click);
    connect(ui->cmdExit, &QPushButton::clicked, this, &frm01UDPClient::shutdown);
    connect(ui->mnuHelpAbout, &QAction::triggered, this, &frm01UDPClient::mnuHelpAbout_Click);

    for (QWidget *caption : std::initializer_list<QWidget *>{
             ui->lblMacAddress, ui->lblDeviceIPAddress, ui->lblDeviceSubnetMask,
             ui->lblDeviceGateway, ui->Label7, ui->cmdDiscovery})
        platform::fitFontToBox(caption);

    setupOctetBoxes();
    load();
    // Centred on the screen: a position asked for before the first show is kept with or
    // without a window manager.
    adjustSize();
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

frm01UDPClient::~frm01UDPClient()
{
    delete m_discovery;
    delete m_login;
    delete ui;
}

frm02Login *frm01UDPClient::loginDialog() const
{
    return m_login;
}

frm03Discovery *frm01UDPClient::discoveryWindow() const
{
    return m_discovery;
}

void frm01UDPClient::setupOctetBoxes()
{
    const std::array<QLineEdit *, 4> ip = {ui->txtIPAddress_0, ui->txtIPAddress_1,
                                           ui->txtIPAddress_2, ui->txtIPAddress_3};
    const std::array<QLineEdit *, 4> mask = {ui->txtSubnetMask_0, ui->txtSubnetMask_1,
                                             ui->txtSubnetMask_2, ui->txtSubnetMask_3};
    const std::array<QLineEdit *, 4> gateway = {ui->txtGateway_0, ui->txtGateway_1,
                                                ui->txtGateway_2, ui->txtGateway_3};
    const std::array<QLineEdit *, 4> expected = {ui->txtExpIPAddress_0, ui->txtExpIPAddress_1,
                                                 ui->txtExpIPAddress_2, ui->txtExpIPAddress_3};
    for (int i = 0; i < 4; ++i) {
        m_octets[i] = {ip[i], &m_DeviceIPAddress[i], "IP-Address", i, false};
        m_octets[4 + i] = {mask[i], &m_DeviceSubnetMask[i], "Subnet Mask", i, false};
        m_octets[8 + i] = {gateway[i], &m_DeviceGateway[i], "Gateway", i, false};
        m_octets[12 + i] = {expected[i], &shared().ExpIPAddress[i], "IP-Address", i, true};
    }
    for (const OctetBox &octet : m_octets) {
        connect(octet.box, &QLineEdit::textChanged, this, [this, &octet] { octetChanged(octet); });
        octet.box->installEventFilter(this);
    }
    for (const auto &row : {ip, mask, gateway, expected})
        new platform::AddressBoxes(row, 0, this);
}

void frm01UDPClient::load()
{
    shared().ExpIPAddress = {192, 168, 0, 1};
    // Each text runs the box's change handling, which stores the octet and reopens the link.
    ui->txtExpIPAddress_0->setText(QStringLiteral("192"));
    ui->txtExpIPAddress_1->setText(QStringLiteral("168"));
    ui->txtExpIPAddress_2->setText(QStringLiteral("0"));
    ui->txtExpIPAddress_3->setText(QStringLiteral("1"));
    ui->cmdCommand_b->setEnabled(false);
    for (QLineEdit *mac : {ui->txtMacAddress_0, ui->txtMacAddress_1, ui->txtMacAddress_2,
                           ui->txtMacAddress_3, ui->txtMacAddress_4, ui->txtMacAddress_5})
        mac->setEnabled(false);
    // The window opens with the focus on "Download Settings", not in an empty address box
    // that would be reported as out of range at the operator's first click elsewhere.
    ui->cmdCommand_a->setFocus(Qt::OtherFocusReason);
}

void frm01UDPClient::octetChanged(const OctetBox &octet)
{
    const auto number = protocol::NumericValue(octet.box->text().toStdString());
    *octet.variable = protocol::RoundToInt16(number.value);
    if (octet.expected)
        m_link.OpenDeviceLink();
}

void frm01UDPClient::octetLostFocus(const OctetBox &octet)
{
    const QString text = octet.box->text();
    const auto number = protocol::NumericValue(text.toStdString());
    if (!text.isEmpty() && number.value >= 0 && number.value <= 255)
        return;
    // While one box reports its error, focus moves that would validate another box are not
    // checked: two boxes in error never hand the focus back and forth.
    m_validatingOctet = true;
    platform::message(this, platform::Icon::Warning,
                      QStringLiteral("Attention! - Value out of range"),
                      QStringLiteral("The value selected for %1 field #%2 is out of range. Values "
                                     "allowed are in the interval [0-255]")
                          .arg(QLatin1String(octet.fieldName))
                          .arg(octet.index));
    octet.box->clear();
    octet.box->setFocus(Qt::OtherFocusReason);
    m_validatingOctet = false;
}

bool frm01UDPClient::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && !m_validatingOctet) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Only a focus move inside the window counts: switching to another window or
        // opening a popup is no leaving of the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            for (const OctetBox &octet : m_octets) {
                if (octet.box == watched) {
                    octetLostFocus(octet);
                    break;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool frm01UDPClient::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        onActivate();
    return QMainWindow::event(event);
}

void frm01UDPClient::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The first activation follows the load at once. Without a window manager (a bare X
    // server) the window is never activated, and the poll would run before any login.
    if (!m_activatedOnce)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_activatedOnce)
                    onActivate();
            },
            Qt::QueuedConnection);
}

void frm01UDPClient::onActivate()
{
    m_activatedOnce = true;
    // Each flag is cleared before its request goes out, so a failed send is not retried.
    if (shared().LoginRequested) {
        shared().LoginRequested = false;
        SendLoginCommand();
    }
    if (shared().NewPasswordRequested) {
        shared().NewPasswordRequested = false;
        SendNewPassword();
    }
    if (!shared().LoggedIn) {
        m_timer2.setEnabled(false);
        ui->cmdLogout->setEnabled(false);
    }
}

void frm01UDPClient::closeEvent(QCloseEvent *event)
{
    // The close box ends the program the same way Exit does.
    event->accept();
    shutdown();
}

void frm01UDPClient::shutdown()
{
    if (m_discovery)
        m_discovery->close(); // its unload points the link back at the expected device
    emit shutdownRequested();
}

void frm01UDPClient::deferCommand(Command command)
{
    shared().DeferredCommand = protocol::code(command);
    m_timer4.setInterval(2000); // a second click waits two seconds from itself
    m_timer4.setEnabled(true);
}

void frm01UDPClient::cmdLogin_Click()
{
    if (!m_login) {
        m_login = new frm02Login(this);
    }
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
}

void frm01UDPClient::cmdDiscovery_Click()
{
    if (!m_discovery) {
        m_discovery = new frm03Discovery(*this);
    }
    m_discovery->show();
    m_discovery->raise();
    m_discovery->activateWindow();
}

void frm01UDPClient::mnuHelpAbout_Click()
{
    frm04About about(this);
    about.exec();
}

void frm01UDPClient::onBindFailed(const QString &address, quint16 port, const QString &description)
{
    const QString text = tr("The link cannot use local address %1, port %2:\n%3\n\nNo request "
                            "can be sent until this is resolved.")
                             .arg(address)
                             .arg(port)
                             .arg(description);
    // The load opens the link four times; one warning per distinct failure is enough.
    if (text == m_lastBindWarning)
        return;
    m_lastBindWarning = text;
    platform::message(this, platform::Icon::Warning,
                      QStringLiteral("Errore ") + QString::number(m_link.errorNumber()), text);
}

// --- Senders --------------------------------------------------------------------------

void frm01UDPClient::armWatchdog(int watchdogMs, Arm arm)
{
    // A request sent while an earlier one is still unanswered does not push the report of
    // the earlier one back: with a poll every second and a 2000 ms watchdog, restarting the
    // countdown on every poll would never report a device that went silent.
    const bool keep = arm == Arm::KeepRunning && shared().ReplyPending && m_timer1.isRunning() &&
                      m_timer1.interval() == watchdogMs;
    if (!keep)
        m_timer1.setInterval(watchdogMs);
    m_timer1.setEnabled(true);
    shared().ReplyPending = true;
}

bool frm01UDPClient::transmit(const protocol::Bytes &frame, int watchdogMs,
                              const QString &errorTitle, bool reportFailure)
{
    const std::uint8_t code = frame.size() > 2 ? frame[2] : 0;
    if (!m_link.send(frame)) {
        // A failure belongs to the window whose action it reports: a box over the main
        // window would lift it over the device list.
        const bool fromDiscovery = code == protocol::code(Command::Discovery) ||
                                   code == protocol::code(Command::UploadSelectedDevice) ||
                                   code == protocol::code(Command::FactorySetting);
        QWidget *owner = fromDiscovery && m_discovery ? static_cast<QWidget *>(m_discovery) : this;
        if (reportFailure)
            platform::message(owner, platform::Icon::Warning,
                              errorTitle + QString::number(m_link.errorNumber()),
                              m_link.errorDescription());
        return false;
    }
    if (code != protocol::code(Command::Poll))
        m_otherRequestPending = true;
    // Every search gets its full five seconds, even when it replaces one still counting.
    armWatchdog(watchdogMs,
                code == protocol::code(Command::Discovery) ? Arm::Restart : Arm::KeepRunning);
    return true;
}

bool frm01UDPClient::sendUnicast(Command command, std::span<const std::uint8_t> payload,
                                 const QString &errorTitle, bool reportFailure)
{
    if (!m_link.IsDeviceLinkOpen())
        m_link.OpenDeviceLink();
    protocol::Bytes frame = protocol::BuildRequestFrame(protocol::code(command), payload);
    const bool sent = transmit(frame, protocol::ReplyTimeoutMs, errorTitle, reportFailure);
    wipeSecret(frame);
    return sent;
}

void frm01UDPClient::SendCommand(int code)
{
    const std::uint8_t payload[] = {0xAA, 0xAA};
    sendUnicast(static_cast<Command>(code), payload, QStringLiteral("Errore  "));
}

void frm01UDPClient::cmdCommand_a_Click()
{
    SendCommand(protocol::code(Command::Poll));
    const std::uint8_t payload[] = {0xAA, 0xAA};
    sendUnicast(Command::DownloadSettings, payload, QStringLiteral("Errore "));
}

void frm01UDPClient::SendUploadSettings()
{
    // MAC left zero, then address, mask and gateway as the boxes hold them now, then 9 zeros.
    // An octet outside 0..255 goes out as its low byte; the boxes refuse such values.
    protocol::Bytes payload(27, 0);
    for (int i = 0; i < 4; ++i) {
        payload[6 + i] = static_cast<std::uint8_t>(m_DeviceIPAddress[i]);
        payload[10 + i] = static_cast<std::uint8_t>(m_DeviceSubnetMask[i]);
        payload[14 + i] = static_cast<std::uint8_t>(m_DeviceGateway[i]);
    }
    sendUnicast(Command::UploadSettings, payload, QStringLiteral("Errore "));
}

void frm01UDPClient::SendLoginCommand()
{
    protocol::Bytes payload(12);
    for (int i = 0; i < 12; ++i)
        payload[i] = static_cast<std::uint8_t>(shared().LoginPassword[i]);
    sendUnicast(Command::Login, payload, QStringLiteral("Errore "));
    wipeSecret(payload);
}

void frm01UDPClient::SendNewPassword()
{
    protocol::Bytes payload(24);
    for (int i = 0; i < 12; ++i) {
        payload[i] = static_cast<std::uint8_t>(shared().OldPassword[i]);
        payload[12 + i] = static_cast<std::uint8_t>(shared().NewPassword[i]);
    }
    sendUnicast(Command::ChangePassword, payload, QStringLiteral("Errore "));
    wipeSecret(payload);
}

// --- Timers ---------------------------------------------------------------------------

void frm01UDPClient::Timer1_Timer()
{
    m_timer1.setEnabled(false);
    if (shared().DiscoveryPending) {
        // An expired search is over: clearing the flag lets the next lost reply be reported
        // with its box instead of being taken for another failed search.
        shared().DiscoveryPending = false;
        m_otherRequestPending = false;
        if (m_discovery)
            m_discovery->ShowSearchFailed();
        return;
    }
    if (!shared().ReplyPending)
        return;
    // Only polls unanswered: a device that went silent is reported once, not at every poll.
    // Any other lost request is always reported.
    if (!m_otherRequestPending && m_pollFailureReported)
        return;
    if (m_attentionOpen)
        return; // never a second box on top of the first
    m_otherRequestPending = false;
    m_pollFailureReported = true;
    m_attentionOpen = true;
    platform::message(
        this, platform::Icon::Critical, QStringLiteral("Attention!"),
        QStringLiteral("The command has not been executed or not completely succeded"));
    m_attentionOpen = false;
}

void frm01UDPClient::Timer2_Timer()
{
    m_timer2.setInterval(1000);
    // The poll repeats by itself every second. One that cannot go out (the card has gone)
    // is reported once, not with a new box every second on top of the last, until a poll
    // gets out again. The flag is set before the box, whose event loop lets the next poll
    // run.
    const bool report = !m_pollSendFailureReported;
    m_pollSendFailureReported = true;
    const std::uint8_t payload[] = {0xAA, 0xAA};
    if (sendUnicast(Command::Poll, payload, QStringLiteral("Errore  "), report))
        m_pollSendFailureReported = false;
}

void frm01UDPClient::Timer3_Timer()
{
    m_timer3.setEnabled(false);
    if (m_discovery && m_discovery->isVisible())
        m_discovery->SendDiscovery();
}

void frm01UDPClient::Timer4_Timer()
{
    m_timer4.setEnabled(false);
    if (shared().DeferredCommand == protocol::code(Command::UploadSettings))
        SendUploadSettings();
    else if (shared().DeferredCommand == protocol::code(Command::DefaultConfiguration))
        SendCommand(protocol::code(Command::DefaultConfiguration));
}
