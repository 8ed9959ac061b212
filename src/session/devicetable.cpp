/*
 * Builds the table of search answers. deviceTable takes its own copy of the list, sorts it by MAC
 * text and then by numeric address, and marks each row from two counts taken over the whole list
 * before any row is built. deviceTableCsv runs that same table and writes it under the column
 * header, so a caller gets identical bytes however it reaches the table.
 */
#include "devicetable.h"

#include <QHostAddress>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace session {

namespace {

// An address as a number for sorting; text that is no address sorts after every address.
std::pair<bool, quint32> addressKey(const QString &text)
{
    bool ok = false;
    const quint32 value = QHostAddress(text).toIPv4Address(&ok);
    // The failure flag comes first, so every parsed address (false) sorts before text that is no
    // address.
    return {!ok, value};
}

QByteArray csvField(const QString &text)
{
    const bool plain = !text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
                       !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
    if (plain)
        return text.toUtf8();
    // Inner quotes are doubled, so a"b is written as "a""b".
    return '"' + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")).toUtf8() + '"';
}

} // namespace

const QStringList &deviceTableColumns()
{
    static const QStringList columns{QStringLiteral("mac"),    QStringLiteral("ip"),
                                     QStringLiteral("mask"),   QStringLiteral("gateway"),
                                     QStringLiteral("shared"), QStringLiteral("conflict")};
    return columns;
}

std::vector<DeviceTableRow> deviceTable(std::vector<DiscoveredDevice> devices)
{
    std::stable_sort(
        devices.begin(), devices.end(), [](const DiscoveredDevice &a, const DiscoveredDevice &b) {
            // MACs compare as text, so the numeric key only orders rows that share a MAC.
            return std::tuple(a.mac, addressKey(a.ip)) < std::tuple(b.mac, addressKey(b.ip));
        });
    // How many devices answered from each address: the same MAC twice is one device.
    std::map<QString, std::set<QString>> macsAt;
    std::map<QString, int> rowsOf;
    for (const DiscoveredDevice &d : devices) {
        macsAt[d.ip].insert(d.mac);
        // This counts rows, not distinct settings, so any MAC that appears twice is marked in
        // conflict on both rows.
        ++rowsOf[d.mac];
    }
    std::vector<DeviceTableRow> rows;
    rows.reserve(devices.size());
    for (DiscoveredDevice &d : devices) {
        const bool shared = macsAt[d.ip].size() > 1;
        const bool conflict = rowsOf[d.mac] > 1;
        // Moving the device out is allowed here because both counts were finished in the previous
        // loop.
        rows.push_back({std::move(d), shared, conflict});
    }
    return rows;
}

QByteArray deviceTableCsv(const std::vector<DiscoveredDevice> &devices)
{
    QByteArray out = deviceTableColumns().join(QLatin1Char(',')).toUtf8() + '\n';
    for (const DeviceTableRow &row : deviceTable(devices)) {
        const DiscoveredDevice &d = row.device;
        out += csvField(d.mac) + ',' + csvField(d.ip) + ',' + csvField(d.mask) + ',' +
               csvField(d.gateway) + ',' + (row.shared ? "true" : "false") + ',' +
               (row.conflict ? "true" : "false") + '\n';
    }
    return out;
}

} // namespace session
