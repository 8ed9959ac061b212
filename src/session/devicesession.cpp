#include "devicesession.h"

#include "catalogue.h"
#include "conversions.h"
#include "frame.h"
#include "payloads.h"
#include "wipesecret.h"

#include <QHostAddress>
#include <QMetaObject>

#include <cstdlib>

using protocol::Command;
using protocol::NoData;
using protocol::ReplyBuffer;

namespace {

// An IPv4 address as the tracker counts it; 0 for anything else.
session::RequestTracker::Address addressOf(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? v4 : 0;
}

session::RequestTracker::Address addressOf(const QString &text)
{
    const QHostAddress address(text);
    return address.protocol() == QAbstractSocket::IPv4Protocol ? address.toIPv4Address() : 0;
}

// Replies held while a box is open: those whose users ask or tell in a box of their own,
// and 97, which rewrites the very boxes a question ("Reboot now ?") may be about.
bool asksOperator(Command command)
{
    return command == Command::DownloadSettings || command == Command::UploadSettings ||
           command == Command::ChangePassword || command == Command::UploadSelectedDevice ||
           command == Command::FactorySetting;
}

} // namespace

DeviceSession::DeviceSession(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_link.setObjectName(QStringLiteral("udpClient"));
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer3.setObjectName(QStringLiteral("Timer3"));
    m_timer4.setObjectName(QStringLiteral("Timer4"));
    connect(&m_link, &DeviceLink::datagramReceived, this, &DeviceSession::handleDatagram);
    connect(&m_link, &DeviceLink::bindFailed, this, &DeviceSession::onBindFailed);
    connect(&m_link, &DeviceLink::reopened, this, &DeviceSession::checkReceivers);
    connect(&m_timer1, &IntervalTimer::timeout, this, &DeviceSession::Timer1_Timer);
    connect(&m_timer2, &IntervalTimer::timeout, this, &DeviceSession::Timer2_Timer);
    connect(&m_timer3, &IntervalTimer::timeout, this, &DeviceSession::Timer3_Timer);
    connect(&m_timer4, &IntervalTimer::timeout, this, &DeviceSession::Timer4_Timer);
}

DeviceSession::~DeviceSession() = default;

// --- The link's modes ------------------------------------------------------------------

void DeviceSession::setExpectedAddress(const std::array<std::int16_t, 4> &octets)
{
    m_expected = octets;
    m_pollRefusalReported = false;
    m_expectedText =
        QString::fromStdString(protocol::DottedQuad(octets[0], octets[1], octets[2], octets[3]));
    m_tracker.setExpectedAddress(addressOf(m_expectedText));
    OpenDeviceLink();
}

void DeviceSession::setCardAddresses(std::vector<session::Octets> own,
                                     std::optional<session::Octets> mask)
{
    m_ownAddresses = std::move(own);
    m_cardMask = mask;
}

protocol::AddressProblem DeviceSession::expectedAddressProblem() const
{
    session::Octets octets{};
    for (std::size_t i = 0; i < 4; ++i) {
        // An octet out of range makes no address at all: the send itself fails on it.
        if (m_expected[i] < 0 || m_expected[i] > 255)
            return protocol::AddressProblem::None;
        octets[i] = static_cast<std::uint8_t>(m_expected[i]);
    }
    return protocol::CheckDeviceAddress(octets, m_cardMask, m_ownAddresses);
}

bool DeviceSession::targetAllowed(Command command, bool report)
{
    const protocol::AddressProblem problem = expectedAddressProblem();
    if (problem == protocol::AddressProblem::None)
        return true;
    if (report) {
        session::Octets octets{};
        for (std::size_t i = 0; i < 4; ++i)
            octets[i] = static_cast<std::uint8_t>(m_expected[i]);
        emit targetRefused(
            {command, m_expectedText, problem,
             QString::fromStdString(protocol::DeviceAddressMessage(octets, problem))});
    }
    return false;
}

void DeviceSession::OpenDeviceLink()
{
    m_link.open(m_localAddress, m_expectedText);
}

bool DeviceSession::IsDeviceLinkOpen() const
{
    return !m_link.remoteHost().isEmpty() && m_link.remoteHost() == m_expectedText;
}

void DeviceSession::OpenBroadcastLink()
{
    m_link.open(m_localAddress, QString::fromLatin1(protocol::BroadcastAddress));
}

void DeviceSession::checkReceivers()
{
    // The link reopens at every change of mode: the same failure is told once.
    std::optional<session::BindFailure> failure;
    if (!m_link.receiverFailures().isEmpty()) {
        const DeviceLink::ReceiverFailure &first = m_link.receiverFailures().front();
        failure = session::BindFailure{first.address.toString(), protocol::LocalPort, first.number,
                                       first.description};
    } else if (!m_link.isBound()) {
        return; // an unbound link has no receivers to judge, and is told by bindFailed
    }
    if (failure == m_receiverFailure)
        return;
    m_receiverFailure = failure;
    if (failure)
        emit receiverBindFailed(*failure);
}

// --- Sending ---------------------------------------------------------------------------

void DeviceSession::onBindFailed(const QString &address, quint16 port, const QString &description)
{
    emit bindFailed({address, port, m_link.errorNumber(), description});
}

bool DeviceSession::transmit(Command command, std::span<const std::uint8_t> frame, bool report)
{
    if (!m_link.send(frame)) {
        if (report)
            emit sendFailed({command, m_link.errorNumber(), m_link.errorDescription()});
        return false;
    }
    const qint64 at = now();
    m_tracker.sent(command, protocol::isUnicast(command) ? addressOf(m_link.remoteHost()) : 0, at);
    armWatchdog(at);
    return true;
}

bool DeviceSession::sendUnicast(Command command, std::span<const std::uint8_t> payload, bool report)
{
    // A broadcast, a subnet's broadcast or the PC's own card as the "device" would reach
    // every device, or none, instead of the one meant.
    if (!targetAllowed(command, report))
        return false;
    if (!IsDeviceLinkOpen())
        OpenDeviceLink();
    protocol::Bytes frame = protocol::BuildRequestFrame(protocol::code(command), payload);
    const bool sent = transmit(command, frame, report);
    wipeSecret(frame); // it may carry a password
    return sent;
}

bool DeviceSession::sendBroadcast(Command command, std::span<const std::uint8_t> payload)
{
    OpenBroadcastLink();
    const protocol::Bytes frame = protocol::BuildRequestFrame(protocol::code(command), payload);
    return transmit(command, frame, true);
}

bool DeviceSession::SendCommand(Command command)
{
    if (!session::isSendCommandRequest(command))
        return false;
    return sendUnicast(command, NoData);
}

bool DeviceSession::requestDownload()
{
    // The poll first refreshes the login state the download's Upload button depends on.
    if (!sendUnicast(Command::Poll, NoData))
        return false;
    return sendUnicast(Command::DownloadSettings, NoData);
}

bool DeviceSession::SendUploadSettings(const session::Octets &ip, const session::Octets &mask,
                                       const session::Octets &gateway)
{
    const protocol::Bytes payload = protocol::encodeUploadSettings({ip, mask, gateway});
    if (!sendUnicast(Command::UploadSettings, payload))
        return false;
    m_uploaded = session::UploadedSettings{ip, mask, gateway};
    return true;
}

bool DeviceSession::SendLoginCommand(std::span<const std::uint8_t, 12> password)
{
    protocol::Password padded{};
    std::copy(password.begin(), password.end(), padded.begin());
    protocol::Bytes payload = protocol::encodeLogin(padded);
    wipeSecret(padded);
    const bool sent = sendUnicast(Command::Login, payload);
    wipeSecret(payload);
    return sent;
}

bool DeviceSession::SendNewPassword(std::span<const std::uint8_t, 12> oldPassword,
                                    std::span<const std::uint8_t, 12> newPassword)
{
    protocol::PasswordChange change;
    std::copy(oldPassword.begin(), oldPassword.end(), change.oldPassword.begin());
    std::copy(newPassword.begin(), newPassword.end(), change.newPassword.begin());
    protocol::Bytes payload = protocol::encodeChangePassword(change);
    wipeSecret(change.oldPassword);
    wipeSecret(change.newPassword);
    const bool sent = sendUnicast(Command::ChangePassword, payload);
    wipeSecret(payload);
    return sent;
}

bool DeviceSession::SendDiscovery()
{
    if (!sendBroadcast(Command::Discovery, NoData))
        return false;
    emit searchStarted();
    return true;
}

bool DeviceSession::sendReaddress(const session::Mac &target, const session::Mac &mac,
                                  const session::Octets &ip, const session::Octets &mask,
                                  const session::Octets &gateway)
{
    const protocol::Bytes payload = protocol::encodeReaddress({target, mac, {ip, mask, gateway}});
    return sendBroadcast(Command::UploadSelectedDevice, payload);
}

bool DeviceSession::sendFactory(const session::Mac &target)
{
    return sendBroadcast(Command::FactorySetting, protocol::encodeFactory(target));
}

bool DeviceSession::sendReboot()
{
    // Only the device that took the upload is to restart, never every device on the
    // segment, whatever mode a search left the link in.
    if (!targetAllowed(Command::UploadSettings, false))
        return false;
    if (!IsDeviceLinkOpen())
        OpenDeviceLink();
    m_link.setRemotePort(protocol::RebootPort);
    const bool sent = m_link.send(protocol::RebootDatagram);
    m_link.setRemotePort(protocol::DevicePort);
    return sent;
}

// --- Timers ----------------------------------------------------------------------------

void DeviceSession::armWatchdog(qint64 at)
{
    const auto deadline = m_tracker.nextDeadline();
    // A countdown already running for the nearest deadline is left alone.
    if (deadline == m_armedDeadline && (!deadline || m_timer1.isRunning()))
        return;
    m_armedDeadline = deadline;
    if (!deadline) {
        m_timer1.setEnabled(false);
        m_timer1.setInterval(0);
        return;
    }
    m_timer1.setInterval(static_cast<int>(std::max<qint64>(*deadline - at, 1)));
    m_timer1.setEnabled(true);
}

void DeviceSession::Timer1_Timer()
{
    m_timer1.setEnabled(false);
    m_timer1.setInterval(0);
    m_armedDeadline.reset();
    const qint64 at = now();
    const session::RequestTracker::Expiry expiry = m_tracker.expire(at);
    armWatchdog(at);
    if (expiry.failedSearch)
        emit searchFailed();
    if (!expiry.lost.empty())
        emit requestLost(QList<Command>(expiry.lost.begin(), expiry.lost.end()));
}

void DeviceSession::setPolling(bool on)
{
    m_timer2.setEnabled(on);
}

void DeviceSession::Timer2_Timer()
{
    m_timer2.setInterval(1000);
    // An expected address that is no device's is told once, not every second.
    if (expectedAddressProblem() != protocol::AddressProblem::None) {
        targetAllowed(Command::Poll, !m_pollRefusalReported);
        m_pollRefusalReported = true;
        return;
    }
    // A poll that cannot go out (the card has gone) is told once, not every second, until
    // a poll gets out again.
    const bool report = !m_pollSendFailureReported;
    m_pollSendFailureReported = true;
    if (sendUnicast(Command::Poll, NoData, report))
        m_pollSendFailureReported = false;
}

void DeviceSession::scheduleRediscovery()
{
    m_timer3.setInterval(2000);
    m_timer3.setEnabled(true);
}

void DeviceSession::Timer3_Timer()
{
    m_timer3.setEnabled(false);
    emit rediscoveryDue();
}

void DeviceSession::deferCommand(Command command)
{
    m_DeferredCommand = command;
    m_timer4.setInterval(2000); // a second click waits two seconds from itself
    m_timer4.setEnabled(true);
}

void DeviceSession::Timer4_Timer()
{
    m_timer4.setEnabled(false);
    if (m_DeferredCommand == Command::UploadSettings)
        emit uploadDue();
    else if (m_DeferredCommand == Command::DefaultConfiguration)
        SendCommand(Command::DefaultConfiguration);
}

// --- Receiving -------------------------------------------------------------------------

void DeviceSession::handleDatagram(const QByteArray &datagram, const QHostAddress &sender)
{
    if (datagram.isEmpty())
        return;
    const ReplyBuffer reply(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                            static_cast<std::size_t>(datagram.size()));
    if (!protocol::IsValidReplyFrame(reply))
        return;
    // A reply counts only when it answers something we asked: anything else touches no
    // state at all.
    const qint64 at = now();
    const std::uint8_t code = *reply.slot(2);
    const auto from = addressOf(sender);
    if (!m_tracker.answers(code, from, at))
        return;
    // Too short for the fields it carries: nothing to show, and the request still waits.
    if (session::isTooShort(reply)) {
        emit replyTooShort(static_cast<Command>(code), int(*reply.slot(3)),
                           int(session::neededPayload(code)));
        return;
    }
    m_tracker.accept(code, from, at);
    armWatchdog(at);
    dispatch(reply, from);
}

void DeviceSession::dispatch(const ReplyBuffer &reply, quint32 sender)
{
    const auto command = static_cast<Command>(*reply.slot(2));
    if (m_holds > 0 && asksOperator(command)) {
        m_held.push_back({reply, sender, m_tracker.generation(command)});
        return;
    }
    tell(reply, sender);
}

void DeviceSession::tell(const ReplyBuffer &reply, quint32 sender)
{
    switch (static_cast<Command>(*reply.slot(2))) {
    case Command::DownloadSettings:
        emit settingsReceived(session::decodeSettings(reply));
        break;
    case Command::UploadSettings:
        emit uploadAccepted();
        break;
    case Command::DefaultConfiguration:
        emit defaultConfigurationDone();
        break;
    case Command::Login:
        emit loginAnswered(session::statusOf(reply));
        break;
    case Command::ChangePassword:
        emit passwordAnswered(session::statusOf(reply));
        break;
    case Command::Poll:
        emit pollAnswered(session::decodePoll(reply));
        break;
    case Command::Logout:
        emit logoutAnswered();
        break;
    case Command::Discovery:
        emit deviceFound(session::decodeDiscovered(reply, sender));
        break;
    case Command::UploadSelectedDevice:
        emit readdressConfirmed();
        break;
    case Command::FactorySetting:
        emit factoryConfirmed();
        break;
    case Command::ReplyOnly112:
    case Command::ReplyOnly113:
        // A stream of them must not start the command file once per datagram.
        if (m_lastCommandFile < 0 || now() - m_lastCommandFile >= CommandFileQuietMs) {
            m_lastCommandFile = now();
            emit commandFileRequested();
        }
        break;
    default:
        break; // 105, 106, 110, 111: nothing to tell
    }
}

void DeviceSession::holdReplies()
{
    ++m_holds;
}

void DeviceSession::releaseReplies()
{
    if (m_holds > 0 && --m_holds == 0 && !m_held.empty())
        // From the event loop: the user that released is still inside its own handler.
        QMetaObject::invokeMethod(this, &DeviceSession::tellHeld, Qt::QueuedConnection);
}

void DeviceSession::tellHeld()
{
    while (m_holds == 0 && !m_held.empty()) {
        const Held held = m_held.front();
        m_held.pop_front();
        const auto command = static_cast<Command>(*held.reply.slot(2));
        // A request sent again since, or a device that is no longer the expected one, makes
        // the held answer stale.
        if (held.generation == m_tracker.generation(command))
            tell(held.reply, held.sender);
    }
}
