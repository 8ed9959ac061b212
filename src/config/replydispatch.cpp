// Reception of every datagram, its validation as a reply frame, and the reply handlers of
// the main window.

#include "frm01udpclient.h"
#include "ui_frm01udpclient.h"

#include "commands.h"
#include "conversions.h"
#include "frm03discovery.h"
#include "platform.h"
#include "sharedstate.h"

#include <QLineEdit>

using protocol::Command;
using protocol::ReplyBuffer;

namespace {

// A filled slot reads as its decimal value, an empty one as empty text.
QString slotText(const ReplyBuffer &reply, std::size_t slot)
{
    const auto value = reply.slot(slot);
    return value ? QString::number(*value) : QString();
}

// 255 255 is success, 0 0 failure; any other pair is neither.
enum class Status { Success, Failure, Neither };
Status statusPair(const ReplyBuffer &reply)
{
    const auto a = reply.payload(0);
    const auto b = reply.payload(1);
    if (a == 255 && b == 255)
        return Status::Success;
    if (a == 0 && b == 0)
        return Status::Failure;
    return Status::Neither;
}

QString twoDigits(int value)
{
    const QString text = QString::number(value);
    return text.size() < 2 ? QLatin1Char('0') + text : text;
}

} // namespace

bool frm01UDPClient::fromExpectedDevice(const QHostAddress &sender) const
{
    const QHostAddress expected(ExpIPAddressText());
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    return ok && expected.protocol() == QAbstractSocket::IPv4Protocol &&
           v4 == expected.toIPv4Address();
}

void frm01UDPClient::handleDatagram(const QByteArray &datagram, const QHostAddress &sender)
{
    if (datagram.isEmpty())
        return;
    const ReplyBuffer reply(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                            static_cast<std::size_t>(datagram.size()));
    if (!protocol::IsValidReplyFrame(reply))
        return;
    const std::uint8_t code = *reply.slot(2);
    // Replies to the main window's unicast requests, and the unrequested codes, count only
    // when they come from the expected device: anyone else on the segment could otherwise
    // log the operator out, redirect the link or start a command file. Discovery,
    // re-addressing and factory replies come by broadcast from any device.
    const bool anyDevice = code >= protocol::code(Command::Discovery) &&
                           code <= protocol::code(Command::FactorySetting);
    const bool handled = code >= 97 && code <= 113 && code != protocol::code(Command::Unused104);
    if (!handled || (!anyDevice && !fromExpectedDevice(sender)))
        return;
    shared().ReplyPending = false;
    if (code == protocol::code(Command::Discovery))
        shared().DiscoveryPending = false;
    m_timer1.setEnabled(false);
    m_timer1.setInterval(0);
    m_pollFailureReported = false;
    m_otherRequestPending = false;
    dispatch(reply);
}

void frm01UDPClient::dispatch(const ReplyBuffer &reply)
{
    const auto code = static_cast<Command>(*reply.slot(2));
    // The handlers of these replies ask or tell the operator in a modal box. While one such
    // box is open, a further reply of this kind finds the operator still answering the
    // first: it is not handled, so a stream of them cannot nest box inside box until the
    // stack runs out.
    const bool asksOperator = code == Command::UploadSettings || code == Command::ChangePassword ||
                              code == Command::UploadSelectedDevice ||
                              code == Command::FactorySetting;
    if (asksOperator) {
        if (m_replyBoxOpen)
            return;
        m_replyBoxOpen = true;
    }
    switch (code) {
    case Command::DownloadSettings:
        handleSettingsReply(reply);
        break;
    case Command::UploadSettings:
        handleUploadReply();
        break;
    case Command::Login:
        handleLoginReply(reply);
        break;
    case Command::ChangePassword:
        handlePasswordReply(reply);
        break;
    case Command::Poll:
        handlePollReply(reply);
        break;
    case Command::Logout:
        handleLogoutReply();
        break;
    case Command::Discovery:
        // Without an open discovery window there is no grid for the device: it is dropped.
        if (m_discovery)
            m_discovery->HandleDiscoveryReply(reply);
        break;
    case Command::UploadSelectedDevice:
        handleConfirmation(QStringLiteral("Upload device OK"));
        break;
    case Command::FactorySetting:
        handleConfirmation(QStringLiteral("Factory setting device OK"));
        break;
    case Command::ReplyOnly112:
    case Command::ReplyOnly113:
        // Started only from the program's own folder; a missing file is no error.
        platform::services().launcher->startCommandFile(QStringLiteral("clearArp.bat"));
        break;
    default:
        break; // 99, 105, 106, 110, 111: the dispatcher's effects only
    }
    if (asksOperator)
        m_replyBoxOpen = false;
}

void frm01UDPClient::setLoggedOutDisplay()
{
    shared().LoggedIn = false;
    ui->cmdLogout->setEnabled(false);
    ui->cmdCommand_b->setEnabled(false);
    ui->lblLoginStatus->setText(QStringLiteral("Login to be done"));
    m_timer2.setEnabled(false);
}

void frm01UDPClient::handleSettingsReply(const ReplyBuffer &reply)
{
    QLineEdit *const mac[] = {ui->txtMacAddress_0, ui->txtMacAddress_1, ui->txtMacAddress_2,
                              ui->txtMacAddress_3, ui->txtMacAddress_4, ui->txtMacAddress_5};
    for (int i = 0; i < 6; ++i) {
        if (const auto byte = reply.payload(i))
            mac[i]->setText(QString::fromStdString(protocol::TwoHexDigits(*byte)));
    }
    // Address, mask and gateway boxes in that order; their change handling stores them.
    for (int i = 0; i < 12; ++i)
        m_octets[i].box->setText(slotText(reply, 4 + 6 + i));
    const QString minor = QStringLiteral("00") + slotText(reply, 4 + 29);
    ui->lblFirmware->setText(slotText(reply, 4 + 28) + QLatin1Char('.') + minor.right(2));
    ui->cmdCommand_b->setEnabled(shared().LoggedIn);
}

void frm01UDPClient::handleUploadReply()
{
    setLoggedOutDisplay();
    const auto answer = platform::message(
        this, platform::Icon::None, QString::fromLatin1(ApplicationTitle),
        QStringLiteral("KORVEX needs reboot\rReboot now ?"), platform::Buttons::YesNo);
    if (answer != platform::Answer::Yes)
        return;
    m_link.setRemotePort(protocol::RebootPort);
    m_link.send(protocol::RebootDatagram); // no reply is expected; a failed send is skipped
    // The device needs a moment to restart; the whole program waits with it.
    platform::pause(1000);
    shared().ExpIPAddress = m_DeviceIPAddress;
    m_link.OpenDeviceLink();
    for (int i = 0; i < 4; ++i)
        m_octets[12 + i].box->setText(QString::number(m_DeviceIPAddress[i]));
}

void frm01UDPClient::handleLoginReply(const ReplyBuffer &reply)
{
    switch (statusPair(reply)) {
    case Status::Success:
        ui->lblLoginStatus->setText(QStringLiteral("Login done"));
        ui->cmdLogout->setEnabled(true);
        m_timer2.setEnabled(true);
        break;
    case Status::Failure:
        ui->lblLoginStatus->setText(QStringLiteral("Login to be done"));
        ui->cmdLogout->setEnabled(false);
        m_timer2.setEnabled(false);
        break;
    case Status::Neither:
        break;
    }
}

void frm01UDPClient::handlePasswordReply(const ReplyBuffer &reply)
{
    const Status status = statusPair(reply);
    if (status == Status::Neither)
        return;
    const bool success = status == Status::Success;
    shared().LoggedIn = success;
    ui->lblLoginStatus->setText(success ? QStringLiteral("New password set")
                                        : QStringLiteral("New password not set"));
    platform::message(this, platform::Icon::Information,
                      QStringLiteral("Password setting operation"),
                      success ? QStringLiteral("New password successfully set!")
                              : QStringLiteral("New password setting aborted! Wrong old password "
                                               "typed"));
}

void frm01UDPClient::handlePollReply(const ReplyBuffer &reply)
{
    for (int i = 0; i < 2; ++i) {
        if (const auto value = reply.payload(2 + i))
            m_loginTime[i] = *value;
    }
    switch (statusPair(reply)) {
    case Status::Success:
        shared().LoggedIn = true;
        ui->cmdLogout->setEnabled(true);
        ui->cmdCommand_b->setEnabled(true);
        ui->lblLoginStatus->setText(QStringLiteral("Login done. [Login time %1:%2]")
                                        .arg(twoDigits(m_loginTime[0]), twoDigits(m_loginTime[1])));
        m_timer2.setEnabled(true);
        break;
    case Status::Failure:
        setLoggedOutDisplay();
        break;
    case Status::Neither:
        break;
    }
}

void frm01UDPClient::handleLogoutReply()
{
    shared().LoggedIn = false;
    ui->cmdLogout->setEnabled(false);
    ui->lblLoginStatus->setText(QStringLiteral("Login to be done"));
}

void frm01UDPClient::handleConfirmation(const QString &text)
{
    // The box belongs to the discovery window, whose command it confirms.
    QWidget *owner = m_discovery ? static_cast<QWidget *>(m_discovery) : this;
    platform::message(owner, platform::Icon::Information, QStringLiteral("Command result"), text);
    // The new search waits until the operator has closed the box.
    m_timer3.setInterval(2000);
    m_timer3.setEnabled(true);
}
