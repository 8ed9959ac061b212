#pragma once

#include <cstdint>
#include <string_view>

namespace protocol {

// Every request and its reply share one code: the character code of a lower-case letter.
enum class Command : std::uint8_t {
    DownloadSettings = 97,      // a
    UploadSettings = 98,        // b
    DefaultConfiguration = 99,  // c
    Login = 100,                // d
    ChangePassword = 101,       // e
    Poll = 102,                 // f
    Logout = 103,               // g
    Unused104 = 104,            // h: never sent, never handled
    ReplyOnly105 = 105,         // i
    ReplyOnly106 = 106,         // j
    Discovery = 107,            // k
    UploadSelectedDevice = 108, // l
    FactorySetting = 109,       // m
    ReplyOnly110 = 110,         // n
    ReplyOnly111 = 111,         // o
    ReplyOnly112 = 112,         // p
    ReplyOnly113 = 113,         // q
};

constexpr std::uint8_t code(Command c)
{
    return static_cast<std::uint8_t>(c);
}

// The catalogue's name of a code, or an empty view for a code outside 97..113.
std::string_view commandName(std::uint8_t code);

// Device port of every request frame.
inline constexpr std::uint16_t DevicePort = 4096;
// Local port of the program's one endpoint; every reply arrives here.
inline constexpr std::uint16_t LocalPort = 65000;
// Device port of the unframed reboot datagram.
inline constexpr std::uint16_t RebootPort = 5600;
inline constexpr std::string_view BroadcastAddress = "255.255.255.255";

// Watchdog intervals of the requests, in milliseconds.
inline constexpr int ReplyTimeoutMs = 2000;
inline constexpr int DiscoveryTimeoutMs = 5000;

} // namespace protocol
