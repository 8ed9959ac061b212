#include "platformcore.h"

#include <QHostAddress>

namespace platform {

namespace {

std::optional<std::array<std::uint8_t, 4>> octetsOf(const std::string &text)
{
    // The listing's fields are padded with NULs.
    const QHostAddress address(QString::fromLatin1(text.c_str()));
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    const quint32 v = address.toIPv4Address();
    return std::array<std::uint8_t, 4>{std::uint8_t(v >> 24), std::uint8_t(v >> 16),
                                       std::uint8_t(v >> 8), std::uint8_t(v)};
}

} // namespace

PcAddresses pcAddresses(NetworkInfo &info, const QString &card)
{
    PcAddresses result;
    const auto cardAddress = octetsOf(card.toStdString());
    // The card in use is one of the PC's addresses even where the listing shows another
    // address of that card first, or cannot be had.
    if (cardAddress)
        result.own.push_back(*cardAddress);
    std::uint32_t size = 0;
    const std::uint32_t sized = info.adaptersInfoSize(size);
    if (sized != status::Success && sized != status::BufferOverflow)
        return result;
    std::vector<AdapterRecord> records;
    if (info.adaptersInfo(size, records) != status::Success)
        return result;
    for (const AdapterRecord &record : records) {
        const auto address = octetsOf(record.ipAddress);
        if (!address)
            continue;
        result.own.push_back(*address);
        if (cardAddress && *address == *cardAddress)
            result.cardMask = octetsOf(record.ipMask);
    }
    return result;
}

} // namespace platform
