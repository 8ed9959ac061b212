#include "frm01udpclient.h"
#include "ui_frm01udpclient.h"

#include "addressboxes.h"
#include "commands.h"
#include "conversions.h"
#include "fontfit.h"
#include "frm02login.h"
#include "frm03discovery.h"
#include "frm04about.h"
#include "password.h"
#include "platform.h"
#include "screenfit.h"
#include "sharedstate.h"
#include "wipesecret.h"

#include <QAbstractSocket>
#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>

using protocol::Command;

namespace {

// Drops the mouse press under way and the release that ends it, unless the operator let go
// while a box was open; then it goes away.
class ClickRefusal final : public QObject
{
public:
    explicit ClickRefusal(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        const QEvent::Type type = event->type();
        const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if (!m_pressDropped && press) {
            m_pressDropped = true;
            if (QGuiApplication::mouseButtons() == Qt::NoButton)
                finish();
            return true;
        }
        if (m_pressDropped && (press || type == QEvent::MouseButtonRelease)) {
            finish();
            return !press; // a new press is the operator's next click
        }
        return false;
    }

private:
    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    bool m_pressDropped = false;
};

} // namespace

frm01UDPClient::frm01UDPClient(QWidget *parent) : QMainWindow(parent), ui(new Ui::frm01UDPClient)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connectSession();

    connect(ui->cmdCommand_a, &QPushButton::clicked, this, &frm01UDPClient::cmdCommand_a_Click);
    connect(ui->cmdCommand_b, &QPushButton::clicked, this,
            [this] { m_session.deferCommand(Command::UploadSettings); });
    connect(ui->cmdCommand_c, &QPushButton::clicked, this,
            [this] { m_session.deferCommand(Command::DefaultConfiguration); });
    connect(ui->cmdLogout, &QPushButton::clicked, this, [this] { SendCommand(Command::Logout); });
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
    platform::fitToScreen(this, platform::Placement::CentredOnScreen);
}

void frm01UDPClient::connectSession()
{
    DeviceSession *session = &m_session;
    connect(session, &DeviceSession::bindFailed, this, &frm01UDPClient::onBindFailed);
    connect(session, &DeviceSession::sendFailed, this, &frm01UDPClient::onSendFailed);
    connect(session, &DeviceSession::requestLost, this, &frm01UDPClient::onRequestLost);
    connect(session, &DeviceSession::targetRefused, this, &frm01UDPClient::onTargetRefused);
    connect(session, &DeviceSession::receiverBindFailed, this,
            &frm01UDPClient::onReceiverBindFailed);
    connect(session, &DeviceSession::settingsReceived, this, &frm01UDPClient::handleSettingsReply);
    connect(session, &DeviceSession::uploadAccepted, this, &frm01UDPClient::handleUploadReply);
    connect(session, &DeviceSession::loginAnswered, this, &frm01UDPClient::handleLoginReply);
    connect(session, &DeviceSession::passwordAnswered, this, &frm01UDPClient::handlePasswordReply);
    connect(session, &DeviceSession::pollAnswered, this, &frm01UDPClient::handlePollReply);
    connect(session, &DeviceSession::logoutAnswered, this, &frm01UDPClient::handleLogoutReply);
    connect(session, &DeviceSession::readdressConfirmed, this, [this] {
        handleConfirmation(Command::UploadSelectedDevice, QStringLiteral("Upload device OK"));
    });
    connect(session, &DeviceSession::factoryConfirmed, this, [this] {
        handleConfirmation(Command::FactorySetting, QStringLiteral("Factory setting device OK"));
    });
    connect(session, &DeviceSession::commandFileRequested, this, [] {
        // Started only from the program's own folder; a missing file is no error.
        platform::services().launcher->startCommandFile(QStringLiteral("clearArp.bat"));
    });
    connect(session, &DeviceSession::uploadDue, this, &frm01UDPClient::SendUploadSettings);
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

    // Screen readers tell the boxes apart by these names.
    platform::nameAddressBoxes(ip, tr("Device IP address"));
    platform::nameAddressBoxes(mask, tr("Device subnet mask"));
    platform::nameAddressBoxes(gateway, tr("Device gateway"));
    platform::nameAddressBoxes(expected, tr("Expected device IP address"));
    const std::array<QLineEdit *, 6> mac = {ui->txtMacAddress_0, ui->txtMacAddress_1,
                                            ui->txtMacAddress_2, ui->txtMacAddress_3,
                                            ui->txtMacAddress_4, ui->txtMacAddress_5};
    for (int i = 0; i < 6; ++i)
        mac[i]->setAccessibleName(tr("Device MAC address, byte %1 of 6").arg(i + 1));
    ui->lblFirmware->setAccessibleName(tr("Firmware version"));
    ui->lblLoginStatus->setAccessibleName(tr("Login status"));
}

void frm01UDPClient::load()
{
    m_session.setLocalAddress(shared().NetworkCardIP);
    refreshCardAddresses();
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
    if (octet.expected) {
        // The rule is asked when a request goes out, not at each keystroke: a box on the
        // way from "1" to "10" would stop the typing.
        refreshCardAddresses();
        m_session.setExpectedAddress(shared().ExpIPAddress);
    }
}

void frm01UDPClient::octetLostFocus(const OctetBox &octet, Qt::FocusReason reason)
{
    const QString text = octet.box->text();
    const auto number = protocol::NumericValue(text.toStdString());
    if (!text.isEmpty() && number.value >= 0 && number.value <= 255)
        return;
    // While one box reports its error, focus moves that would validate another box are not
    // checked: two boxes in error never hand the focus back and forth.
    m_validatingOctet = true;
    reportOutOfRange(octet);
    octet.box->clear();
    octet.box->setFocus(Qt::OtherFocusReason);
    m_validatingOctet = false;
    // The click that took the focus away is still on its way to its button: it is dropped,
    // so the operator sees the one box about the value and nothing the click would start.
    if (reason == Qt::MouseFocusReason)
        new ClickRefusal(this);
}

void frm01UDPClient::reportOutOfRange(const OctetBox &octet)
{
    box(this, platform::Icon::Warning, QStringLiteral("Attention! - Value out of range"),
        QStringLiteral("The value selected for %1 field #%2 is out of range. Values "
                       "allowed are in the interval [0-255]")
            .arg(QLatin1String(octet.fieldName))
            .arg(octet.index));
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
                    octetLostFocus(octet, reason);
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
    // A login the device accepted counts as one until the first poll reply says otherwise:
    // switching windows in between must not stop the poll that would confirm it.
    if (!shared().LoggedIn && !m_loginAccepted) {
        m_session.setPolling(false);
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
        m_discovery = new frm03Discovery(m_session);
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

void frm01UDPClient::onBindFailed(const session::BindFailure &failure)
{
    // A port that another program holds is the usual cause, and the system's words for it
    // ("address in use") do not say which program or what to do.
    const bool taken = failure.number == QAbstractSocket::AddressInUseError;
    const QString text =
        taken ? tr("UDP port %2 on %1 is held by another program, so this program cannot "
                   "use it. Close the other program (another copy of KORVEX Configuration, "
                   "perhaps of another user, or the korvex tool) and start this one "
                   "again.\n\nNo request can be sent until this is resolved.")
                    .arg(failure.address)
                    .arg(failure.port)
              : tr("The link cannot use local address %1, port %2:\n%3\n\nNo request "
                   "can be sent until this is resolved.")
                    .arg(failure.address)
                    .arg(failure.port)
                    .arg(failure.description);
    // The load opens the link four times; one warning per distinct failure is enough.
    if (text == m_lastBindWarning)
        return;
    m_lastBindWarning = text;
    box(this, platform::Icon::Warning, QStringLiteral("Errore ") + QString::number(failure.number),
        text);
}

void frm01UDPClient::onSendFailed(const session::SendFailure &failure)
{
    const QString title =
        failure.bySendCommand() ? QStringLiteral("Errore  ") : QStringLiteral("Errore ");
    box(boxOwner(failure.command), platform::Icon::Warning, title + QString::number(failure.number),
        failure.description);
}

QWidget *frm01UDPClient::boxOwner(Command command)
{
    // What a search, a re-addressing or a reset says belongs to the discovery window, where
    // the operator asked for it, while that window is open.
    const bool discoveryAction = command == Command::Discovery ||
                                 command == Command::UploadSelectedDevice ||
                                 command == Command::FactorySetting;
    if (discoveryAction && m_discovery)
        return m_discovery;
    return this;
}

void frm01UDPClient::onRequestLost(const QList<Command> &commands)
{
    // A device that stops answering its polls is no longer logged in as far as anyone can
    // tell: the status line says so instead of keeping the last login time.
    if (commands.contains(Command::Poll) && (shared().LoggedIn || m_loginAccepted))
        ui->lblLoginStatus->setText(QStringLiteral("Device not answering"));
    if (m_attentionOpen) {
        // Never a second box on top of the first, and no loss goes untold: one more box
        // when this one closes, for all that were lost meanwhile.
        m_lostWhileOpen = true;
        return;
    }
    m_attentionOpen = true;
    do {
        m_lostWhileOpen = false;
        box(this, platform::Icon::Critical, QStringLiteral("Attention!"),
            QStringLiteral("The command has not been executed or not completely succeded"));
    } while (m_lostWhileOpen);
    m_attentionOpen = false;
}

void frm01UDPClient::onTargetRefused(const session::TargetRefusal &refusal)
{
    box(this, platform::Icon::Warning, QStringLiteral("Attention! - Address refused"),
        refusal.message + QStringLiteral(".\nNothing was sent."));
}

void frm01UDPClient::onReceiverBindFailed(const session::BindFailure &failure)
{
    box(boxOwner(Command::Discovery), platform::Icon::Warning,
        QStringLiteral("Errore ") + QString::number(failure.number),
        tr("Devices that answer by broadcast, as devices on other subnets do, cannot be "
           "heard: local address %1, port %2 cannot be used (%3). Another program may hold "
           "it; such devices are missing from the search until it is freed.")
            .arg(failure.address)
            .arg(failure.port)
            .arg(failure.description));
}

void frm01UDPClient::refreshCardAddresses()
{
    platform::PcAddresses pc =
        platform::pcAddresses(*platform::services().networkInfo, shared().NetworkCardIP);
    m_session.setCardAddresses(std::move(pc.own), pc.cardMask);
}

bool frm01UDPClient::acceptTarget(const session::Octets &address, const session::Octets &mask,
                                  const QString &consequence)
{
    const platform::PcAddresses pc =
        platform::pcAddresses(*platform::services().networkInfo, shared().NetworkCardIP);
    const auto problem = protocol::CheckDeviceAddress(address, mask, pc.own);
    if (problem == protocol::AddressProblem::None)
        return true;
    box(this, platform::Icon::Warning, QStringLiteral("Attention! - Address refused"),
        QString::fromStdString(protocol::DeviceAddressMessage(address, problem)) +
            QStringLiteral(".\n") + consequence);
    return false;
}

platform::Answer frm01UDPClient::box(QWidget *parent, platform::Icon icon, const QString &title,
                                     const QString &text, platform::Buttons buttons)
{
    const DeviceSession::ReplyHold hold(m_session);
    return platform::message(parent, icon, title, text, buttons);
}

// --- Senders --------------------------------------------------------------------------

void frm01UDPClient::SendCommand(Command command)
{
    m_session.SendCommand(command);
}

void frm01UDPClient::cmdCommand_a_Click()
{
    m_session.requestDownload();
}

void frm01UDPClient::SendUploadSettings()
{
    // The values go out as the boxes hold them when the upload fires. A box changed to an
    // out-of-range value meanwhile stops the upload: its low byte would send the device to
    // an address the operator never typed.
    session::Octets ip{}, mask{}, gateway{};
    for (int i = 0; i < 12; ++i) {
        const std::int16_t value = *m_octets[i].variable;
        if (value < 0 || value > 255) {
            reportOutOfRange(m_octets[i]);
            return;
        }
        (i < 4 ? ip : i < 8 ? mask : gateway)[i % 4] = static_cast<std::uint8_t>(value);
    }
    // The new address against its own mask: a subnet's broadcast address would move every
    // device there at the next reboot, the PC's own address would hide the device.
    if (!acceptTarget(ip, mask, QStringLiteral("Nothing was sent.")))
        return;
    m_session.SendUploadSettings(ip, mask, gateway);
}

namespace {

// The shared copy of a password as bytes, overwritten once its request is built: no copy
// lingers in memory for the rest of the run.
protocol::Password takePassword(std::array<std::int16_t, protocol::PasswordBytes> &stored)
{
    protocol::Password bytes{};
    for (std::size_t i = 0; i < protocol::PasswordBytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(stored[i]);
    wipeSecret(stored);
    return bytes;
}

} // namespace

void frm01UDPClient::SendLoginCommand()
{
    protocol::Password password = takePassword(shared().LoginPassword);
    m_session.SendLoginCommand(password);
    wipeSecret(password);
}

void frm01UDPClient::SendNewPassword()
{
    protocol::Password oldPassword = takePassword(shared().OldPassword);
    protocol::Password newPassword = takePassword(shared().NewPassword);
    m_session.SendNewPassword(oldPassword, newPassword);
    wipeSecret(oldPassword);
    wipeSecret(newPassword);
}
