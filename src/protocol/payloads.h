#pragma once

// Every payload of the device protocol, written and read in one place: for each request
// the program sends, the bytes it builds and what a device reads back from them; for each
// reply, the bytes a device sends and what the program reads from them.
//
// Offsets count from the first payload byte (frame offset 4). Four payloads share the
// first 18 bytes of the settings reply, the device's identity:
//
//   0   6  MAC address, first byte first
//   6   4  IP address, first octet first
//   10  4  subnet mask
//   14  4  gateway
//
// The settings upload (98) carries it with the MAC left zero; the re-addressing request
// (108) carries it from offset 6, after the MAC of the device that is to act.
//
// Requests are decoded whole or not at all: a device acts on all of a request or none of
// it. Replies are decoded byte by byte: a reply cut short shows what it carries, and a
// byte it lacks is empty.

#include "addresses.h"
#include "frame.h"
#include "password.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace protocol {

// The two bytes of a request (and of a reply) that carries no information.
inline constexpr std::array<std::uint8_t, 2> NoData = {0xAA, 0xAA};

struct NetworkSettings
{
    Octets ip{};
    Octets mask{};
    Octets gateway{};
    bool operator==(const NetworkSettings &) const = default;
};

// Request 98: the settings the expected device is to take at its next reboot.
Bytes encodeUploadSettings(const NetworkSettings &settings);
std::optional<NetworkSettings> decodeUploadSettings(std::span<const std::uint8_t> payload);

// Request 100: the padded login password.
Bytes encodeLogin(const Password &password);
std::optional<Password> decodeLogin(std::span<const std::uint8_t> payload);

// Request 101: the old password, then the new one, each padded.
struct PasswordChange
{
    Password oldPassword{};
    Password newPassword{};
    bool operator==(const PasswordChange &) const = default;
};
Bytes encodeChangePassword(const PasswordChange &change);
std::optional<PasswordChange> decodeChangePassword(std::span<const std::uint8_t> payload);

// Request 108: the device with MAC `target` is to take `mac` and `settings` at once.
struct Readdress
{
    Mac target{};
    Mac mac{};
    NetworkSettings settings;
    bool operator==(const Readdress &) const = default;
};
Bytes encodeReaddress(const Readdress &readdress);
std::optional<Readdress> decodeReaddress(std::span<const std::uint8_t> payload);

// Request 109: the device with MAC `target` is to return to its factory settings.
Bytes encodeFactory(const Mac &target);
std::optional<Mac> decodeFactory(std::span<const std::uint8_t> payload);

// A payload byte of a reply, empty when the reply does not carry it.
using Octet = std::optional<std::uint8_t>;

// The bytes of a reply as a whole, and as it was read: every byte or the first empty one.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> whole(const std::array<Octet, N> &octets)
{
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        if (!octets[i])
            return std::nullopt;
        bytes[i] = *octets[i];
    }
    return bytes;
}

// The payload bytes a valid reply carries: those it declares that the datagram holds.
Bytes replyPayload(const ReplyBuffer &reply);

// The payload bytes a reply with `code` must carry for the fields the program reads from
// it: through the firmware version for 97, the identity for 107, status and login time for
// 102, the status pair for 100 and 101; none for a code that carries nothing read.
std::size_t replyFieldsLength(std::uint8_t code);

// Replies 100, 101 and 102 begin with a status pair: 255 255 success, 0 0 failure, any
// other pair (or a missing byte) neither.
enum class Status { Success, Failure, Neither };
Bytes encodeStatus(bool success);
Status decodeStatus(std::span<const std::uint8_t> payload);

struct Firmware
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

// Reply 97: the identity, 10 unused bytes, then the firmware version.
struct DeviceSettings
{
    Mac mac{};
    NetworkSettings settings;
    Firmware firmware;
};
struct SettingsReply
{
    std::array<Octet, 6> mac;
    std::array<Octet, 4> ip;
    std::array<Octet, 4> mask;
    std::array<Octet, 4> gateway;
    Octet firmwareMajor;
    Octet firmwareMinor;
};
Bytes encodeSettingsReply(const DeviceSettings &device);
SettingsReply decodeSettingsReply(std::span<const std::uint8_t> payload);

// Reply 102: the status pair, then the login time the device counts (two numbers the
// program shows as "05:07").
struct PollReply
{
    Status status = Status::Neither;
    std::array<Octet, 2> time;
};
Bytes encodePollReply(bool loggedIn, std::uint8_t first, std::uint8_t second);
PollReply decodePollReply(std::span<const std::uint8_t> payload);

// Reply 107: the identity of one device that heard the search.
struct DiscoveryReply
{
    std::array<Octet, 6> mac;
    std::array<Octet, 4> ip;
    std::array<Octet, 4> mask;
    std::array<Octet, 4> gateway;
};
Bytes encodeDiscoveryReply(const Mac &mac, const NetworkSettings &settings);
DiscoveryReply decodeDiscoveryReply(std::span<const std::uint8_t> payload);

} // namespace protocol
