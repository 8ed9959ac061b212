#pragma once

// The values an operator types for the command-line tool: addresses, MAC addresses and the
// re-addressing plan. Each parser says in one line what is wrong, so that the tool can stop
// before anything is sent.

#include "addresses.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace cli {

using protocol::Mac;
using protocol::Octets;

// A parsed value, or the reason it is none.
template <typename T> struct Parsed
{
    std::optional<T> value;
    QString error;
    // The line of a plan the error is about; 0 for any other error.
    int line = 0;
    explicit operator bool() const { return value.has_value(); }
    const T &operator*() const { return *value; }
    const T *operator->() const { return &*value; }
};

// "192.168.0.1": exactly four decimal octets 0..255. `what` names the value in the error
// ("--ip", "device address").
Parsed<Octets> parseAddress(const QString &text, const QString &what);
// A subnet mask: an address whose ones come first (255.255.255.0, not 255.0.255.0).
Parsed<Octets> parseMask(const QString &text, const QString &what);
// An address a device can take: not 0.x.x.x, not loopback, not multicast or broadcast.
Parsed<Octets> parseDeviceAddress(const QString &text, const QString &what);
// "00-1A-2B-3C-4D-5E" or "00:1a:2b:3c:4d:5e".
Parsed<Mac> parseMac(const QString &text, const QString &what);

QString addressText(const Octets &octets);
// The form the device list shows: "00-1A-2B-3C-4D-5E".
QString macText(const Mac &mac);

// What one device is to become.
struct Target
{
    Mac mac{};
    Octets ip{};
    Octets mask{};
    Octets gateway{};
    // Line of the plan file it came from; 0 for a device named on the command line.
    int line = 0;
};

// A plan file: the header "mac,ip,mask,gateway", then one device per line. Blank lines and
// lines starting with # are skipped. Two rows with one MAC, or two rows sending devices to
// one address, are refused with both line numbers: the second would undo or collide with
// the first.
Parsed<std::vector<Target>> parsePlan(const QByteArray &content, const QString &fileName);
// Reads and parses; an unreadable file is an error like any other.
Parsed<std::vector<Target>> readPlan(const QString &fileName);

} // namespace cli
