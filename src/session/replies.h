#pragma once

// What the device's replies say, as plain values: the session decodes each reply that
// counts into one of these, and the windows and the command-line tool show them.
//
// A payload byte is present only when the reply declares it and the datagram carries it:
// a reply cut short shows what it has, never its own checksum or end marker as data.

#include "frame.h"
#include "payloads.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace session {

using Octet = protocol::Octet;
using Octets = protocol::Octets;
using Mac = protocol::Mac;

// 255 255 is success, 0 0 failure; any other pair is neither, and changes nothing.
using Status = protocol::Status;

// Reply 97: the device's network settings and firmware version.
using DeviceSettings = protocol::SettingsReply;

// Reply 102: whether the operator is logged in, and the login time the device counts.
using PollStatus = protocol::PollReply;

// Reply 107: one device that answered a search, in the texts the device list shows
// ("00-1A-2B-3C-4D-5E", "192.168.0.1"). A text is cut where the reply ends.
struct DiscoveredDevice
{
    QString mac;
    QString ip;
    QString mask;
    QString gateway;
    // The MAC address as bytes when the reply carries all six.
    std::optional<std::array<std::uint8_t, 6>> macBytes;
    // The IPv4 address the answer came from, as a number; 0 when not known.
    quint32 source = 0;
};

Status statusOf(const protocol::ReplyBuffer &reply);
DeviceSettings decodeSettings(const protocol::ReplyBuffer &reply);
PollStatus decodePoll(const protocol::ReplyBuffer &reply);
DiscoveredDevice decodeDiscovered(const protocol::ReplyBuffer &reply, quint32 source = 0);

// The payload bytes a reply must carry for the fields it is read for: 30 for 97 (through
// the firmware version), 18 for 107, 4 for 102, 2 for 100 and 101 (the status pair), none
// for the codes that carry nothing we read.
std::size_t neededPayload(std::uint8_t code);
// A reply that declares fewer payload bytes than its fields need is no answer: "too short".
bool isTooShort(const protocol::ReplyBuffer &reply);

// "00-1A-2B-3C-4D-5E" from six bytes, and back; nothing unless it is exactly that form.
QString macText(const std::array<std::uint8_t, 6> &mac);
std::optional<std::array<std::uint8_t, 6>> parseMac(const QString &text);

} // namespace session
