/*
 * Turns a reply buffer into the session's values. Each decoder takes the payload through
 * protocol::replyPayload and hands it to the matching protocol decoder. decodeDiscovered also
 * renders the MAC as hex pairs joined by "-" and the addresses as decimals joined by "." for the
 * device list. isTooShort compares the length the reply declares with the length its code's fields
 * need.
 */
#include "replies.h"

#include "addresses.h"
#include "conversions.h"

#include <QStringList>

namespace session {

Status statusOf(const protocol::ReplyBuffer &reply)
{
    return protocol::decodeStatus(protocol::replyPayload(reply));
}

namespace {

// The bytes a reply carries, joined; the text stops at the first byte it lacks.
template <std::size_t N>
QString joined(const std::array<Octet, N> &octets, QChar separator, bool hex)
{
    QStringList parts;
    for (const Octet &octet : octets) {
        // Bytes after a missing one are dropped, so an address with only three bytes present reads
        // "192.168.0".
        if (!octet)
            break;
        parts << (hex ? QString::fromStdString(protocol::TwoHexDigits(*octet))
                      : QString::number(*octet));
    }
    return parts.join(separator);
}

} // namespace

DeviceSettings decodeSettings(const protocol::ReplyBuffer &reply)
{
    return protocol::decodeSettingsReply(protocol::replyPayload(reply));
}

PollStatus decodePoll(const protocol::ReplyBuffer &reply)
{
    return protocol::decodePollReply(protocol::replyPayload(reply));
}

DiscoveredDevice decodeDiscovered(const protocol::ReplyBuffer &reply, quint32 source)
{
    const protocol::DiscoveryReply found =
        protocol::decodeDiscoveryReply(protocol::replyPayload(reply));
    DiscoveredDevice device;
    device.source = source;
    device.mac = joined(found.mac, QLatin1Char('-'), true);
    device.ip = joined(found.ip, QLatin1Char('.'), false);
    device.mask = joined(found.mask, QLatin1Char('.'), false);
    device.gateway = joined(found.gateway, QLatin1Char('.'), false);
    device.macBytes = protocol::whole(found.mac);
    return device;
}

std::size_t neededPayload(std::uint8_t code)
{
    return protocol::replyFieldsLength(code);
}

bool isTooShort(const protocol::ReplyBuffer &reply)
{
    // When either slot is missing the reply is not called too short. When the declared length is 4
    // and the code needs 8, it is.
    const auto code = reply.slot(2);
    const auto declared = reply.slot(3);
    return code && declared && *declared < neededPayload(*code);
}

QString macText(const std::array<std::uint8_t, 6> &mac)
{
    return QString::fromStdString(protocol::macText(mac));
}

std::optional<std::array<std::uint8_t, 6>> parseMac(const QString &text)
{
    // The device list writes MACs with "-" only: a text with ":" is not one of its rows.
    if (text.contains(QLatin1Char(':')))
        return std::nullopt;
    return protocol::parseMac(text.toStdString());
}

} // namespace session
