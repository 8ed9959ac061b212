#pragma once

// The devices a search found, as a table that reads the same wherever it is written: one
// row per answer, sorted by MAC address and then by IP address, each row marked when its
// address is shared by more than one device, and when its MAC answered more than once
// with different settings (two devices, or a stranger, claim it). `korvex discover --csv` writes
// it, and so can a window that saves its list, byte for byte alike.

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
    // This MAC is on another row too: the answers for it disagree.
    bool conflict = false;
};

// The columns of the table, in order: mac, ip, mask, gateway, shared, conflict.
const QStringList &deviceTableColumns();

// The rows sorted by MAC address, then by IP address as a number (192.168.0.2 before
// 192.168.0.10), with the shared addresses and the MACs in conflict marked. Each answer
// is a row: repeats of one answer are the caller's to leave out.
std::vector<DeviceTableRow> deviceTable(std::vector<DiscoveredDevice> devices);

// CSV as RFC 4180 has it, lines ended by "\n": the header line of deviceTableColumns(),
// then one line per row; `shared` and `conflict` are "true" or "false". Only the header
// when nothing answered.
QByteArray deviceTableCsv(const std::vector<DiscoveredDevice> &devices);

} // namespace session
