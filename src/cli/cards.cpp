/*
 * Lists the PC's network cards through platform::NetworkInfo, turns them into table records, and
 * resolves a --card argument to the IPv4 address it names. listCards first asks only for the size
 * of the adapter list and then fills it. resolveCard tries a list number first, then an interface
 * name, then a literal address. That address must appear in the texts localIPv4Addresses()
 * collects.
 */
#include "cards.h"

#include "addresses.h"

#include <QNetworkInterface>

namespace cli {

CardList listCards(platform::NetworkInfo &info)
{
    namespace status = platform::status;
    CardList list;
    std::uint32_t size = 0;
    // The first call only sizes the list. BufferOverflow is the answer that lets the listing go
    // on, NoData means there are no cards (an empty list with no error), and any other code is an
    // error.
    const std::uint32_t sized = info.adaptersInfoSize(size);
    if (sized == status::NoData)
        return list;
    if (sized != status::BufferOverflow) {
        list.error = QStringLiteral("the network cards cannot be listed (code %1)").arg(sized);
        return list;
    }
    // The second call fills list.cards using the size the first call reported. NoData here empties
    // whatever was written. Any other code but Success leaves the cards as filled and sets the
    // error.
    const std::uint32_t filled = info.adaptersInfo(size, list.cards);
    if (filled == status::NoData)
        list.cards.clear();
    else if (filled != status::Success)
        list.error = QStringLiteral("the network cards cannot be listed (code %1)").arg(filled);
    return list;
}

Records cardRecords(const std::vector<platform::AdapterRecord> &cards)
{
    Records records;
    records.keys = QStringList{"index", "name", "description", "ip", "mask", "gateway", "mac"};
    records.titles = QStringList{"#", "NAME", "DESCRIPTION", "IP", "MASK", "GATEWAY", "MAC"};
    // kinds holds one entry, for the first column (index); the six text columns get no entry here.
    records.kinds = QList<Kind>{Kind::Number};
    // Counts from 1 in the order the system listed the cards. This is the same number resolveCard
    // accepts, so "2" in --card picks the second row printed.
    int index = 0;
    for (const platform::AdapterRecord &card : cards) {
        records.rows.push_back(
            {QString::number(++index), QString::fromStdString(card.name),
             QString::fromStdString(card.description), QString::fromStdString(card.ipAddress),
             QString::fromStdString(card.ipMask), QString::fromStdString(card.gateway),
             QString::fromStdString(protocol::hardwareAddressText(card.hardwareAddress))});
    }
    return records;
}

Parsed<QString> resolveCard(const QString &card, const std::vector<platform::AdapterRecord> &cards,
                            const QStringList &localAddresses)
{
    bool isNumber = false;
    // Any whole number is taken as a list number and never as a name. With four cards, "2" gives
    // the second card's address, while "0" or "5" is an error.
    const int number = card.toInt(&isNumber);
    if (isNumber) {
        if (number < 1 || std::size_t(number) > cards.size())
            return {std::nullopt, QStringLiteral("--card %1: there is no card number %1 (see "
                                                 "korvex cards)")
                                      .arg(card)};
        // The list counts from 1 and the vector from 0, so card 3 is cards[2].
        return {QString::fromStdString(cards[std::size_t(number - 1)].ipAddress), {}};
    }
    // An interface name (eth0) names the card that carries it.
    for (const platform::AdapterRecord &record : cards) {
        // An empty interface name never matches, so an empty argument goes on to address parsing.
        if (!record.name.empty() && card == QString::fromStdString(record.name))
            return {QString::fromStdString(record.ipAddress), {}};
    }
    const Parsed<Octets> address = parseAddress(card, QStringLiteral("--card"));
    if (!address) {
        if (!card.contains(QLatin1Char('.')))
            return {std::nullopt, QStringLiteral("--card %1: no network card of this PC has that "
                                                 "name, number or address (see korvex cards)")
                                      .arg(card)};
        return {std::nullopt, address.error};
    }
    // Rewritten by addressText before the lookup, because localAddresses holds
    // QHostAddress::toString() texts and the comparison is exact string equality.
    const QString text = addressText(*address);
    if (!localAddresses.contains(text))
        return {std::nullopt, QStringLiteral("--card %1: no network card of this PC carries "
                                             "that address (see korvex cards)")
                                  .arg(card)};
    return {text, {}};
}

QStringList localIPv4Addresses()
{
    QStringList addresses;
    // allAddresses covers every interface, loopback included; IPv6 addresses are dropped.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            addresses << address.toString();
    }
    return addresses;
}

} // namespace cli
