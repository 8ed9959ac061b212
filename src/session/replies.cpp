#include "replies.h"

#include "commands.h"
#include "conversions.h"

#include <QStringList>

#include <algorithm>

namespace session {

Octet payloadByte(const protocol::ReplyBuffer &reply, std::size_t k)
{
    const auto declared = reply.slot(3);
    if (!declared || k >= *declared)
        return std::nullopt;
    return reply.payload(k);
}

Status statusOf(const protocol::ReplyBuffer &reply)
{
    const auto a = payloadByte(reply, 0);
    const auto b = payloadByte(reply, 1);
    if (a == 255 && b == 255)
        return Status::Success;
    if (a == 0 && b == 0)
        return Status::Failure;
    return Status::Neither;
}

namespace {

template <std::size_t N>
std::array<Octet, N> octetsAt(const protocol::ReplyBuffer &reply, std::size_t offset)
{
    std::array<Octet, N> octets;
    for (std::size_t i = 0; i < N; ++i)
        octets[i] = payloadByte(reply, offset + i);
    return octets;
}

// The bytes a reply carries, joined; the text stops at the first byte it lacks.
template <std::size_t N>
QString joined(const std::array<Octet, N> &octets, QChar separator, bool hex)
{
    QStringList parts;
    for (const Octet &octet : octets) {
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
    DeviceSettings settings;
    settings.mac = octetsAt<6>(reply, 0);
    settings.ip = octetsAt<4>(reply, 6);
    settings.mask = octetsAt<4>(reply, 10);
    settings.gateway = octetsAt<4>(reply, 14);
    settings.firmwareMajor = payloadByte(reply, 28);
    settings.firmwareMinor = payloadByte(reply, 29);
    return settings;
}

PollStatus decodePoll(const protocol::ReplyBuffer &reply)
{
    return {statusOf(reply), octetsAt<2>(reply, 2)};
}

DiscoveredDevice decodeDiscovered(const protocol::ReplyBuffer &reply, quint32 source)
{
    const auto mac = octetsAt<6>(reply, 0);
    DiscoveredDevice device;
    device.source = source;
    device.mac = joined(mac, QLatin1Char('-'), true);
    device.ip = joined(octetsAt<4>(reply, 6), QLatin1Char('.'), false);
    device.mask = joined(octetsAt<4>(reply, 10), QLatin1Char('.'), false);
    device.gateway = joined(octetsAt<4>(reply, 14), QLatin1Char('.'), false);
    if (std::all_of(mac.begin(), mac.end(), [](const Octet &octet) { return octet.has_value(); })) {
        std::array<std::uint8_t, 6> bytes{};
        for (std::size_t i = 0; i < 6; ++i)
            bytes[i] = *mac[i];
        device.macBytes = bytes;
    }
    return device;
}

std::size_t neededPayload(std::uint8_t code)
{
    switch (static_cast<protocol::Command>(code)) {
    case protocol::Command::DownloadSettings:
        return 30;
    case protocol::Command::Discovery:
        return 18;
    case protocol::Command::Poll:
        return 4;
    case protocol::Command::Login:
    case protocol::Command::ChangePassword:
        return 2;
    default:
        return 0;
    }
}

bool isTooShort(const protocol::ReplyBuffer &reply)
{
    const auto code = reply.slot(2);
    const auto declared = reply.slot(3);
    return code && declared && *declared < neededPayload(*code);
}

QString macText(const std::array<std::uint8_t, 6> &mac)
{
    QStringList pairs;
    for (std::uint8_t byte : mac)
        pairs << QString::fromStdString(protocol::TwoHexDigits(byte));
    return pairs.join(QLatin1Char('-'));
}

std::optional<std::array<std::uint8_t, 6>> parseMac(const QString &text)
{
    if (text.size() != 17)
        return std::nullopt;
    std::array<std::uint8_t, 6> bytes{};
    for (int i = 0; i < 6; ++i) {
        const auto value = protocol::HexToValue(text.mid(3 * i, 2).toStdString(), 2);
        if (value == protocol::NotHex || (i < 5 && text[3 * i + 2] != QLatin1Char('-')))
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

} // namespace session
