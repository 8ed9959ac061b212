#pragma once

// The devices a search found, as a table that reads the same wherever it is written: one
// row per answer, sorted by MAC address and then by IP address, each row marked when its
// address is shared by more than one device. `korvex discover --csv` writes it, and so can
// a window that saves its list, byte for byte alike.

#include "replies.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace session {

struct DeviceTableRow
{
    DiscoveredDevice device;
    // Another device of the same search answered with this IP address.
    bool shared = false;
};

// The columns of the table, in order: mac, ip, mask, gateway, shared.
const QStringList &deviceTableColumns();

// The rows sorted by MAC address, then by IP address as a number (192.168.0.2 before
// 192.168.0.10), with the shared addresses marked.
std::vector<DeviceTableRow> deviceTable(std::vector<DiscoveredDevice> devices);

// CSV as RFC 4180 has it, lines ended by "\n": the header line of deviceTableColumns(),
// then one line per row; `shared` is "true" or "false". Only the header when nothing
// answered.
QByteArray deviceTableCsv(const std::vector<DiscoveredDevice> &devices);

} // namespace session
