#pragma once

// The one table of the device protocol's codes: what each is called, whether the program
// sends it and how (payload length, unicast to the expected device or broadcast to the
// segment, how long it waits for the reply), and whether a device sends it unasked.
// Senders, the reply tracker, the simulator and the tests read these rows instead of
// keeping lists of their own.

#include "commands.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace protocol {

enum class Addressing : std::uint8_t {
    NotSent,   // the program never sends this code
    Unicast,   // to the expected device, port 4096
    Broadcast, // to 255.255.255.255, port 4096: every device on the segment hears it
};

struct CommandInfo
{
    Command command;
    std::string_view name;
    Addressing addressing;
    // Payload bytes of the request; 0 for a code that is never sent.
    std::size_t requestLength;
    // How long the watchdog waits for the reply; 0 for a code that is never sent.
    int replyTimeoutMs;
    // A device sends it without being asked, so it answers no request of the program.
    bool unasked;
};

inline constexpr std::uint8_t FirstCode = 97;
inline constexpr std::uint8_t LastCode = 113;

inline constexpr std::array<CommandInfo, LastCode - FirstCode + 1> Catalogue = {{
    {Command::DownloadSettings, "download settings", Addressing::Unicast, 2, ReplyTimeoutMs, false},
    {Command::UploadSettings, "upload settings", Addressing::Unicast, 27, ReplyTimeoutMs, false},
    {Command::DefaultConfiguration, "default configuration", Addressing::Unicast, 2, ReplyTimeoutMs,
     false},
    {Command::Login, "login", Addressing::Unicast, 12, ReplyTimeoutMs, false},
    {Command::ChangePassword, "change password", Addressing::Unicast, 24, ReplyTimeoutMs, false},
    {Command::Poll, "poll", Addressing::Unicast, 2, ReplyTimeoutMs, false},
    {Command::Logout, "logout", Addressing::Unicast, 2, ReplyTimeoutMs, false},
    // Neither sent nor handled: a reply with it is ignored like a code outside the table.
    {Command::Unused104, "(no use)", Addressing::NotSent, 0, 0, false},
    {Command::ReplyOnly105, "(reply only)", Addressing::NotSent, 0, 0, true},
    {Command::ReplyOnly106, "(reply only)", Addressing::NotSent, 0, 0, true},
    {Command::Discovery, "discovery", Addressing::Broadcast, 2, DiscoveryTimeoutMs, false},
    // Broadcast, because the device may sit where no unicast reaches it; the MAC address
    // in the payload picks the one that acts.
    {Command::UploadSelectedDevice, "upload selected device", Addressing::Broadcast, 82,
     ReplyTimeoutMs, false},
    {Command::FactorySetting, "factory setting", Addressing::Broadcast, 6, ReplyTimeoutMs, false},
    {Command::ReplyOnly110, "(reply only)", Addressing::NotSent, 0, 0, true},
    {Command::ReplyOnly111, "(reply only)", Addressing::NotSent, 0, 0, true},
    {Command::ReplyOnly112, "(reply only)", Addressing::NotSent, 0, 0, true},
    {Command::ReplyOnly113, "(reply only)", Addressing::NotSent, 0, 0, true},
}};

// Each row sits at its code's place.
static_assert(
    [] {
        for (std::size_t i = 0; i < Catalogue.size(); ++i)
            if (code(Catalogue[i].command) != FirstCode + i)
                return false;
        return true;
    }(),
    "the catalogue's rows are out of order");

// The row of a code, or nullptr for a code outside 97..113.
constexpr const CommandInfo *commandInfo(std::uint8_t code)
{
    if (code < FirstCode || code > LastCode)
        return nullptr;
    return &Catalogue[code - FirstCode];
}

constexpr const CommandInfo &commandInfo(Command command)
{
    return Catalogue[code(command) - FirstCode];
}

constexpr bool isUnicast(Command command)
{
    return commandInfo(command).addressing == Addressing::Unicast;
}

constexpr bool isBroadcast(Command command)
{
    return commandInfo(command).addressing == Addressing::Broadcast;
}

// A request the program sends, so a reply with its code can answer something of ours.
constexpr bool isSent(std::uint8_t code)
{
    const CommandInfo *info = commandInfo(code);
    return info && info->addressing != Addressing::NotSent;
}

// A code a device sends on its own.
constexpr bool isSentUnasked(std::uint8_t code)
{
    const CommandInfo *info = commandInfo(code);
    return info && info->unasked;
}

} // namespace protocol
