#pragma once

// The PC's network cards as korvex-config's first window lists them, and the --card
// argument that names one of them.

#include "output.h"
#include "values.h"

#include "platformcore.h"

#include <QString>

#include <vector>

namespace cli {

struct CardList
{
    std::vector<platform::AdapterRecord> cards;
    // Set when the system could not list them.
    QString error;
};

CardList listCards(platform::NetworkInfo &info);

// index (from 1), name (the interface, eth0), description, ip, mask, gateway, mac.
Records cardRecords(const std::vector<platform::AdapterRecord> &cards);

// The address --card names: a card's number in the list, a card's interface name, or an
// IPv4 address that one of the PC's interfaces carries (`localAddresses`). Anything else
// is an error.
Parsed<QString> resolveCard(const QString &card, const std::vector<platform::AdapterRecord> &cards,
                            const QStringList &localAddresses);

// Every IPv4 address an interface of this PC carries.
QStringList localIPv4Addresses();

} // namespace cli
