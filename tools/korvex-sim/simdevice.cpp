#include "simdevice.h"

#include "commands.h"

#include <algorithm>

namespace sim {

using protocol::Bytes;
using protocol::Command;

namespace {

// Replies that carry no information of their own, like the requests without data.
const Bytes NoData = {0xAA, 0xAA};
const Bytes Success = {0xFF, 0xFF};
const Bytes Failure = {0x00, 0x00};

// The payload length the device insists on for each code it serves; anything else is
// not a request it understands and goes unanswered.
std::optional<std::size_t> expectedLength(std::uint8_t code)
{
    switch (static_cast<Command>(code)) {
    case Command::DownloadSettings:
    case Command::DefaultConfiguration:
    case Command::Poll:
    case Command::Logout:
    case Command::Discovery:
        return 2;
    case Command::UploadSettings:
        return 27;
    case Command::Login:
        return 12;
    case Command::ChangePassword:
        return 24;
    case Command::UploadSelectedDevice:
        return 82;
    case Command::FactorySetting:
        return 6;
    default:
        return std::nullopt;
    }
}

void append(Bytes &out, std::span<const std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// MAC, IP address, mask, gateway: the first 18 bytes of the settings and discovery
// replies, and the layout the upload and re-addressing requests reuse.
Bytes identity(const Mac &mac, const NetworkSettings &s)
{
    Bytes out;
    append(out, mac);
    append(out, s.ip);
    append(out, s.mask);
    append(out, s.gateway);
    return out;
}

template <std::size_t N> std::array<std::uint8_t, N> take(std::span<const std::uint8_t> from)
{
    std::array<std::uint8_t, N> out{};
    std::copy_n(from.begin(), N, out.begin());
    return out;
}

} // namespace

Password padPassword(std::string_view text)
{
    Password out;
    out.fill(' ');
    const std::size_t n = std::min(text.size(), out.size());
    std::copy_n(text.end() - static_cast<std::ptrdiff_t>(n), n, out.end() - n);
    return out;
}

std::optional<Request> parseRequest(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < 6 || datagram[0] != protocol::StartMarker ||
        datagram[1] != protocol::RequestMarker)
        return std::nullopt;
    const std::size_t n = datagram[3];
    if (datagram.size() < n + 6 || datagram[5 + n] != protocol::EndMarker)
        return std::nullopt;
    if (protocol::FrameChecksum(datagram.subspan(2, n + 2)) != datagram[4 + n])
        return std::nullopt;
    return Request{datagram[2], datagram.subspan(4, n)};
}

static std::uint32_t number(const Octets &o)
{
    return (std::uint32_t(o[0]) << 24) | (std::uint32_t(o[1]) << 16) | (std::uint32_t(o[2]) << 8) |
           o[3];
}

bool addressedTo(const NetworkSettings &device, const Octets &destination)
{
    const std::uint32_t to = number(destination);
    const std::uint32_t ip = number(device.ip);
    return to == 0xFFFFFFFFu || to == ip || to == (ip | ~number(device.mask));
}

bool outsideSubnet(const NetworkSettings &device, const Octets &requester)
{
    const std::uint32_t mask = number(device.mask);
    return (number(requester) & mask) != (number(device.ip) & mask);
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
    const auto request = parseRequest(datagram);
    if (!request || expectedLength(request->code) != request->payload.size())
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

std::optional<Bytes> SimDevice::payloadFor(const Request &request, Clock::time_point now)
{
    const auto p = request.payload;
    switch (static_cast<Command>(request.code)) {
    case Command::DownloadSettings: {
        Bytes out = identity(m_mac, m_settings);
        out.resize(28, 0); // 10 bytes the device leaves unused
        out.push_back(m_firmware.major);
        out.push_back(m_firmware.minor);
        return out;
    }
    case Command::UploadSettings:
        // Bytes 0..5 would be the MAC; the device keeps its own. The new settings wait
        // for the reboot, so the reply still leaves from the address the request reached.
        m_pending =
            NetworkSettings{take<4>(p.subspan(6)), take<4>(p.subspan(10)), take<4>(p.subspan(14))};
        return NoData;
    case Command::DefaultConfiguration:
        // Like an upload of the factory settings: the device keeps answering where the
        // operator expects it until it is rebooted.
        m_pending = m_factory;
        return NoData;
    case Command::Login:
        // A wrong password ends any session in force, so the poll that follows agrees
        // with what the program shows after a refused login.
        m_loggedIn = std::equal(p.begin(), p.end(), m_password.begin());
        m_loginAt = now;
        return m_loggedIn ? Success : Failure;
    case Command::ChangePassword:
        if (!std::equal(p.begin(), p.begin() + 12, m_password.begin()))
            return Failure;
        m_password = take<12>(p.subspan(12));
        return Success;
    case Command::Poll: {
        Bytes out = m_loggedIn ? Success : Failure;
        const auto elapsed =
            m_loggedIn ? std::chrono::duration_cast<std::chrono::seconds>(now - m_loginAt).count()
                       : 0;
        // Minutes stop at 255: the reply has one byte for them.
        out.push_back(static_cast<std::uint8_t>(std::min<long long>(elapsed / 60, 255)));
        out.push_back(static_cast<std::uint8_t>(elapsed % 60));
        return out;
    }
    case Command::Logout:
        m_loggedIn = false;
        return NoData;
    case Command::Discovery:
        return identity(m_mac, m_settings);
    case Command::UploadSelectedDevice:
        if (!std::equal(m_mac.begin(), m_mac.end(), p.begin()))
            return std::nullopt; // meant for another device on the segment
        m_mac = take<6>(p.subspan(6));
        m_settings = {take<4>(p.subspan(12)), take<4>(p.subspan(16)), take<4>(p.subspan(20))};
        m_pending.reset(); // an older upload must not undo this at the next reboot
        return NoData;
    case Command::FactorySetting:
        if (!std::equal(m_mac.begin(), m_mac.end(), p.begin()))
            return std::nullopt;
        m_settings = m_factory;
        m_pending.reset();
        return NoData;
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
