/*
 * Encodes and decodes every request and reply payload at fixed offsets. A request is built
 * zero-filled at the catalogue's request length for its command, then fields are written with put;
 * decoding a request first requires exactly that length, then copies fields with take. Replies are
 * read through octetAt, which gives an empty byte past the payload's end, so a short reply decodes
 * to partly empty fields. putIdentity and takeSettings carry the shared identity layout used by
 * the upload, re-addressing, settings and discovery payloads.
 */
#include "payloads.h"

#include "catalogue.h"

#include <algorithm>

namespace protocol {

namespace {

// Offsets of the identity's fields (see payloads.h).
constexpr std::size_t MacAt = 0;
constexpr std::size_t IpAt = 6;
constexpr std::size_t MaskAt = 10;
constexpr std::size_t GatewayAt = 14;
constexpr std::size_t IdentitySize = 18;

// The firmware version of reply 97 follows 10 unused bytes.
constexpr std::size_t FirmwareMajorAt = 28;
constexpr std::size_t FirmwareMinorAt = 29;
constexpr std::size_t SettingsReplySize = 30;

// Request 108: the device to act, then its new identity.
constexpr std::size_t NewIdentityAt = 6;

// Replies 100, 101 and 102: the status pair first; 102 has the login time after it.
constexpr std::size_t StatusSize = 2;
constexpr std::size_t LoginTimeAt = StatusSize;

// Zero-filled, so any field not written stays zero, such as the MAC of an upload.
Bytes sized(Command command)
{
    return Bytes(commandInfo(command).requestLength, 0);
}

// Exact equality refuses a longer payload as well as a shorter one; it is the only bound check
// before take reads fixed offsets.
bool fits(Command command, std::span<const std::uint8_t> payload)
{
    return payload.size() == commandInfo(command).requestLength;
}

// Writes without a bound check: at + N must lie within out.
template <std::size_t N>
void put(Bytes &out, std::size_t at, const std::array<std::uint8_t, N> &bytes)
{
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads without a bound check: at + N must lie within from, which fits establishes for every
// caller here.
template <std::size_t N>
std::array<std::uint8_t, N> take(std::span<const std::uint8_t> from, std::size_t at)
{
    std::array<std::uint8_t, N> out{};
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

// The empty result for a byte past the end is what lets a short reply decode field by field.
Octet octetAt(std::span<const std::uint8_t> payload, std::size_t at)
{
    if (at >= payload.size())
        return std::nullopt;
    return payload[at];
}

template <std::size_t N>
std::array<Octet, N> octetsAt(std::span<const std::uint8_t> payload, std::size_t at)
{
    std::array<Octet, N> out;
    for (std::size_t i = 0; i < N; ++i)
        out[i] = octetAt(payload, at + i);
    return out;
}

// The identity from offset `at`: the MAC, then the settings.
void putIdentity(Bytes &out, std::size_t at, const Mac &mac, const NetworkSettings &s)
{
    put(out, at + MacAt, mac);
    put(out, at + IpAt, s.ip);
    put(out, at + MaskAt, s.mask);
    put(out, at + GatewayAt, s.gateway);
}

// Reads from at + 6 onward; the MAC at at + 0 is left out of the settings.
NetworkSettings takeSettings(std::span<const std::uint8_t> payload, std::size_t at)
{
    return {take<4>(payload, at + IpAt), take<4>(payload, at + MaskAt),
            take<4>(payload, at + GatewayAt)};
}

} // namespace

Bytes encodeUploadSettings(const NetworkSettings &settings)
{
    Bytes out = sized(Command::UploadSettings);
    putIdentity(out, 0, Mac{}, settings); // the device keeps its own MAC
    return out;
}

std::optional<NetworkSettings> decodeUploadSettings(std::span<const std::uint8_t> payload)
{
    if (!fits(Command::UploadSettings, payload))
        return std::nullopt;
    return takeSettings(payload, 0);
}

Bytes encodeLogin(const Password &password)
{
    Bytes out = sized(Command::Login);
    put(out, 0, password);
    return out;
}

std::optional<Password> decodeLogin(std::span<const std::uint8_t> payload)
{
    if (!fits(Command::Login, payload))
        return std::nullopt;
    return take<PasswordBytes>(payload, 0);
}

Bytes encodeChangePassword(const PasswordChange &change)
{
    Bytes out = sized(Command::ChangePassword);
    put(out, 0, change.oldPassword);
    put(out, PasswordBytes, change.newPassword);
    return out;
}

std::optional<PasswordChange> decodeChangePassword(std::span<const std::uint8_t> payload)
{
    if (!fits(Command::ChangePassword, payload))
        return std::nullopt;
    return PasswordChange{take<PasswordBytes>(payload, 0),
                          take<PasswordBytes>(payload, PasswordBytes)};
}

Bytes encodeReaddress(const Readdress &readdress)
{
    // The target MAC fills 0..5 and the new identity 6..23: its MAC at 6, IP at 12, mask at 16,
    // gateway at 20.
    Bytes out = sized(Command::UploadSelectedDevice);
    put(out, 0, readdress.target);
    putIdentity(out, NewIdentityAt, readdress.mac, readdress.settings);
    return out;
}

std::optional<Readdress> decodeReaddress(std::span<const std::uint8_t> payload)
{
    if (!fits(Command::UploadSelectedDevice, payload))
        return std::nullopt;
    // The new MAC is read at NewIdentityAt + MacAt, offset 6, after the target's six bytes.
    return Readdress{take<6>(payload, 0), take<6>(payload, NewIdentityAt + MacAt),
                     takeSettings(payload, NewIdentityAt)};
}

Bytes encodeFactory(const Mac &target)
{
    Bytes out = sized(Command::FactorySetting);
    put(out, 0, target);
    return out;
}

std::optional<Mac> decodeFactory(std::span<const std::uint8_t> payload)
{
    if (!fits(Command::FactorySetting, payload))
        return std::nullopt;
    return take<6>(payload, 0);
}

// Stops at the declared length or at the first empty slot, whichever comes first: a declared 30
// with only 20 payload bytes in the datagram gives 20 bytes. Payload slots run from 4 to 100, so
// at most 97 bytes come back.
Bytes replyPayload(const ReplyBuffer &reply)
{
    Bytes out;
    const auto declared = reply.slot(3);
    // An empty length slot means the loop never runs and the result is empty.
    for (std::size_t k = 0; declared && k < *declared; ++k) {
        const auto byte = reply.payload(k);
        if (!byte)
            break;
        out.push_back(*byte);
    }
    return out;
}

std::size_t replyFieldsLength(std::uint8_t code)
{
    switch (static_cast<Command>(code)) {
    case Command::DownloadSettings:
        return SettingsReplySize;
    case Command::Discovery:
        return IdentitySize;
    case Command::Poll:
        // The status pair plus two login-time bytes: 4 payload bytes.
        return LoginTimeAt + 2;
    case Command::Login:
    case Command::ChangePassword:
        return StatusSize;
    default:
        return 0;
    }
}

Bytes encodeStatus(bool success)
{
    const std::uint8_t b = success ? 0xFF : 0x00;
    return {b, b};
}

// A missing byte is empty and equals neither 0xFF nor 0x00, so a one-byte payload {0xFF} gives
// Neither.
Status decodeStatus(std::span<const std::uint8_t> payload)
{
    const Octet a = octetAt(payload, 0);
    const Octet b = octetAt(payload, 1);
    if (a == 0xFF && b == 0xFF)
        return Status::Success;
    if (a == 0x00 && b == 0x00)
        return Status::Failure;
    return Status::Neither;
}

Bytes encodeSettingsReply(const DeviceSettings &device)
{
    // Bytes 18 to 27 are never written and stay zero.
    Bytes out(SettingsReplySize, 0);
    putIdentity(out, 0, device.mac, device.settings);
    out[FirmwareMajorAt] = device.firmware.major;
    out[FirmwareMinorAt] = device.firmware.minor;
    return out;
}

SettingsReply decodeSettingsReply(std::span<const std::uint8_t> payload)
{
    // Each field is read on its own: a 20-byte payload fills MAC through gateway and leaves both
    // firmware bytes empty.
    return {octetsAt<6>(payload, MacAt),       octetsAt<4>(payload, IpAt),
            octetsAt<4>(payload, MaskAt),      octetsAt<4>(payload, GatewayAt),
            octetAt(payload, FirmwareMajorAt), octetAt(payload, FirmwareMinorAt)};
}

Bytes encodePollReply(bool loggedIn, std::uint8_t first, std::uint8_t second)
{
    // The status pair at offsets 0 and 1, then the two time bytes at 2 and 3.
    Bytes out = encodeStatus(loggedIn);
    out.push_back(first);
    out.push_back(second);
    return out;
}

PollReply decodePollReply(std::span<const std::uint8_t> payload)
{
    return {decodeStatus(payload), octetsAt<2>(payload, LoginTimeAt)};
}

Bytes encodeDiscoveryReply(const Mac &mac, const NetworkSettings &settings)
{
    Bytes out(IdentitySize, 0);
    putIdentity(out, 0, mac, settings);
    return out;
}

DiscoveryReply decodeDiscoveryReply(std::span<const std::uint8_t> payload)
{
    return {octetsAt<6>(payload, MacAt), octetsAt<4>(payload, IpAt), octetsAt<4>(payload, MaskAt),
            octetsAt<4>(payload, GatewayAt)};
}

} // namespace protocol
