#include "simdevice.h"

#include "catalogue.h"
#include "commands.h"

#include <algorithm>

namespace sim {

using protocol::Bytes;
using protocol::Command;

namespace {

// Replies that carry no information of their own, like the requests without data.
Bytes noData()
{
    return Bytes(protocol::NoData.begin(), protocol::NoData.end());
}

// The device serves the codes the program sends, each with its own payload length;
// anything else is not a request it understands and goes unanswered.
bool understood(const protocol::RequestView &request)
{
    const protocol::CommandInfo *info = protocol::commandInfo(request.code);
    return info && info->addressing != protocol::Addressing::NotSent &&
           info->requestLength == request.payload.size();
}

} // namespace

bool addressedTo(const NetworkSettings &device, const Octets &destination)
{
    const std::uint32_t to = protocol::addressNumber(destination);
    const std::uint32_t ip = protocol::addressNumber(device.ip);
    return to == 0xFFFFFFFFu || to == ip || to == (ip | ~protocol::addressNumber(device.mask));
}

bool outsideSubnet(const NetworkSettings &device, const Octets &requester)
{
    const std::uint32_t mask = protocol::addressNumber(device.mask);
    return (protocol::addressNumber(requester) & mask) !=
           (protocol::addressNumber(device.ip) & mask);
}

SimDevice::SimDevice(const Mac &mac, const NetworkSettings &settings, const Firmware &firmware,
                     const Password &password, const Faults &faults)
    : m_mac(mac), m_settings(settings), m_factory(settings), m_firmware(firmware),
      m_password(password), m_faults(faults)
{
}

std::optional<Bytes> SimDevice::answer(std::span<const std::uint8_t> datagram,
                                       Clock::time_point now)
{
    const auto request = protocol::parseRequestFrame(datagram);
    if (!request || !understood(*request))
        return std::nullopt;
    const auto payload = payloadFor(*request, now);
    if (!payload)
        return std::nullopt;
    if (m_faults.silent || (m_faults.silentAfter && m_answered >= *m_faults.silentAfter) ||
        m_faults.dropped.contains(request->code))
        return std::nullopt;
    ++m_answered;
    return spoiled(request->code, *payload);
}

std::optional<Bytes> SimDevice::payloadFor(const protocol::RequestView &request,
                                           Clock::time_point now)
{
    const auto p = request.payload;
    switch (static_cast<Command>(request.code)) {
    case Command::DownloadSettings:
        return protocol::encodeSettingsReply(
            {m_mac, m_settings, {m_firmware.major, m_firmware.minor}});
    case Command::UploadSettings:
        // The MAC the request carries is ignored; the device keeps its own. The new
        // settings wait for the reboot, so the reply still leaves from the address the
        // request reached.
        m_pending = protocol::decodeUploadSettings(p);
        return noData();
    case Command::DefaultConfiguration:
        // Like an upload of the factory settings: the device keeps answering where the
        // operator expects it until it is rebooted.
        m_pending = m_factory;
        return noData();
    case Command::Login:
        // A wrong password ends any session in force, so the poll that follows agrees
        // with what the program shows after a refused login.
        m_loggedIn = protocol::decodeLogin(p) == m_password;
        m_loginAt = now;
        return protocol::encodeStatus(m_loggedIn);
    case Command::ChangePassword: {
        const auto change = protocol::decodeChangePassword(p);
        if (!change || change->oldPassword != m_password)
            return protocol::encodeStatus(false);
        m_password = change->newPassword;
        return protocol::encodeStatus(true);
    }
    case Command::Poll: {
        const auto elapsed =
            m_loggedIn ? std::chrono::duration_cast<std::chrono::seconds>(now - m_loginAt).count()
                       : 0;
        // Minutes stop at 255: the reply has one byte for them.
        return protocol::encodePollReply(
            m_loggedIn, static_cast<std::uint8_t>(std::min<long long>(elapsed / 60, 255)),
            static_cast<std::uint8_t>(elapsed % 60));
    }
    case Command::Logout:
        m_loggedIn = false;
        return noData();
    case Command::Discovery:
        return protocol::encodeDiscoveryReply(m_mac, m_settings);
    case Command::UploadSelectedDevice: {
        const auto readdress = protocol::decodeReaddress(p);
        if (!readdress || readdress->target != m_mac)
            return std::nullopt; // meant for another device on the segment
        m_mac = readdress->mac;
        m_settings = readdress->settings;
        m_pending.reset(); // an older upload must not undo this at the next reboot
        return noData();
    }
    case Command::FactorySetting:
        if (protocol::decodeFactory(p) != m_mac)
            return std::nullopt;
        m_settings = m_factory;
        m_pending.reset();
        return noData();
    default:
        return std::nullopt;
    }
}

Bytes SimDevice::spoiled(std::uint8_t code, const Bytes &payload) const
{
    Bytes frame = protocol::BuildReplyFrame(m_faults.wrongCode.value_or(code), payload);
    if (m_faults.badChecksum)
        ++frame[frame.size() - 2];
    return frame;
}

bool SimDevice::reboot(std::span<const std::uint8_t> datagram)
{
    if (!std::ranges::equal(datagram, protocol::RebootDatagram))
        return false;
    if (m_pending)
        m_settings = *m_pending;
    m_pending.reset();
    m_loggedIn = false;
    return true;
}

} // namespace sim
