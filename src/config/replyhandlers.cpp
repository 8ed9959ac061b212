// The main window's side of the replies: what each answer of the device changes in the
// window. The session has already checked that the reply answers a request of ours.

#include "frm01udpclient.h"
#include "ui_frm01udpclient.h"

#include "commands.h"
#include "conversions.h"
#include "frm03discovery.h"
#include "platform.h"
#include "sharedstate.h"

#include <QLineEdit>

using protocol::Command;
using session::Status;

namespace {

// A filled slot reads as its decimal value, an empty one as empty text.
QString octetText(const session::Octet &octet)
{
    return octet ? QString::number(*octet) : QString();
}

QString twoDigits(int value)
{
    const QString text = QString::number(value);
    return text.size() < 2 ? QLatin1Char('0') + text : text;
}

} // namespace

void frm01UDPClient::setLoggedOutDisplay()
{
    m_loginAccepted = false;
    shared().LoggedIn = false;
    ui->cmdLogout->setEnabled(false);
    ui->cmdCommand_b->setEnabled(false);
    ui->lblLoginStatus->setText(QStringLiteral("Login to be done"));
    m_session.setPolling(false);
}

void frm01UDPClient::handleSettingsReply(const session::DeviceSettings &settings)
{
    QLineEdit *const mac[] = {ui->txtMacAddress_0, ui->txtMacAddress_1, ui->txtMacAddress_2,
                              ui->txtMacAddress_3, ui->txtMacAddress_4, ui->txtMacAddress_5};
    for (int i = 0; i < 6; ++i) {
        if (const auto byte = settings.mac[i])
            mac[i]->setText(QString::fromStdString(protocol::TwoHexDigits(*byte)));
    }
    // Address, mask and gateway boxes in that order; their change handling stores them.
    for (int i = 0; i < 4; ++i) {
        m_octets[i].box->setText(octetText(settings.ip[i]));
        m_octets[4 + i].box->setText(octetText(settings.mask[i]));
        m_octets[8 + i].box->setText(octetText(settings.gateway[i]));
    }
    const QString minor = QStringLiteral("00") + octetText(settings.firmwareMinor);
    ui->lblFirmware->setText(octetText(settings.firmwareMajor) + QLatin1Char('.') + minor.right(2));
    ui->cmdCommand_b->setEnabled(shared().LoggedIn);
}

void frm01UDPClient::handleUploadReply()
{
    // The device restarts with the settings the answered request carried, whatever the
    // boxes hold by the time the operator says Yes, and whatever is sent meanwhile.
    const std::optional<session::UploadedSettings> uploaded = m_session.uploadedSettings();
    setLoggedOutDisplay();
    const auto answer =
        box(this, platform::Icon::None, QString::fromLatin1(ApplicationTitle),
            QStringLiteral("KORVEX needs reboot\rReboot now ?"), platform::Buttons::YesNo);
    if (answer != platform::Answer::Yes)
        return;
    m_session.sendReboot(); // no reply is expected; a failed send is skipped
    // The device needs a moment to restart; the whole program waits with it.
    platform::pause(1000);
    if (!uploaded)
        return;
    // An address no device can be followed to leaves the program with the one it knows.
    if (!acceptTarget(uploaded->ip, uploaded->mask,
                      QStringLiteral("The program stays with %1.").arg(ExpIPAddressText())))
        return;
    for (std::size_t i = 0; i < 4; ++i)
        shared().ExpIPAddress[i] = uploaded->ip[i];
    m_session.setExpectedAddress(shared().ExpIPAddress);
    for (int i = 0; i < 4; ++i)
        m_octets[12 + i].box->setText(QString::number(uploaded->ip[std::size_t(i)]));
}

void frm01UDPClient::handleLoginReply(Status status)
{
    switch (status) {
    case Status::Success:
        m_loginAccepted = true;
        ui->lblLoginStatus->setText(QStringLiteral("Login done"));
        ui->cmdLogout->setEnabled(true);
        m_session.setPolling(true);
        break;
    case Status::Failure:
        m_loginAccepted = false;
        ui->lblLoginStatus->setText(QStringLiteral("Login to be done"));
        ui->cmdLogout->setEnabled(false);
        m_session.setPolling(false);
        break;
    case Status::Neither:
        break;
    }
}

void frm01UDPClient::handlePasswordReply(Status status)
{
    if (status == Status::Neither)
        return;
    const bool success = status == Status::Success;
    shared().LoggedIn = success;
    ui->lblLoginStatus->setText(success ? QStringLiteral("New password set")
                                        : QStringLiteral("New password not set"));
    box(this, platform::Icon::Information, QStringLiteral("Password setting operation"),
        success ? QStringLiteral("New password successfully set!")
                : QStringLiteral("New password setting aborted! Wrong old password typed"));
}

void frm01UDPClient::handlePollReply(const session::PollStatus &poll)
{
    if (poll.status != Status::Neither)
        m_loginAccepted = false; // the poll's own answer decides from now on
    // A value the reply does not carry leaves the time as it was.
    for (int i = 0; i < 2; ++i) {
        if (const auto value = poll.time[i])
            m_loginTime[i] = *value;
    }
    switch (poll.status) {
    case Status::Success:
        shared().LoggedIn = true;
        ui->cmdLogout->setEnabled(true);
        ui->cmdCommand_b->setEnabled(true);
        ui->lblLoginStatus->setText(QStringLiteral("Login done. [Login time %1:%2]")
                                        .arg(twoDigits(m_loginTime[0]), twoDigits(m_loginTime[1])));
        m_session.setPolling(true);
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
    m_loginAccepted = false;
    shared().LoggedIn = false;
    ui->cmdLogout->setEnabled(false);
    ui->lblLoginStatus->setText(QStringLiteral("Login to be done"));
}

void frm01UDPClient::handleConfirmation(Command command, const QString &text)
{
    box(boxOwner(command), platform::Icon::Information, QStringLiteral("Command result"), text);
    // The new search waits until the operator has closed the box.
    m_session.scheduleRediscovery();
}
