#pragma once

// What became of one row of a re-addressing plan (or of the one device named on the
// command line): the engine that works the plan fills these, the output formats print them.
// Plain values, so that the printing needs nothing of the conversation that made them.

#include "values.h"

#include <QString>

#include <optional>
#include <vector>

namespace cli {

enum class PlanResultCode {
    // The search after the sending found the device at the row's settings.
    Changed,
    // The first search found it there already; nothing was sent to it.
    Unchanged,
    // Check mode: it would be sent its settings.
    WouldChange,
    // No device with this MAC answered the first search (or, after a factory reset, the
    // search after it).
    NotFound,
    // Sent, and the searches after did not find it at the row's settings.
    NoAnswer,
    // Another device holds the row's address and will not move away from it.
    AddressTaken,
    // Two different answers carry this MAC: which device would take the settings is unknown.
    Conflict,
    // Never sent: interrupted, or given up for another row's sake.
    NotSent,
    // The row cannot work (its gateway is outside its subnet, its address is not one a
    // device can take on this card...): refused before anything was sent.
    Refused,
};

// "changed", "would_change", ...: the names scripts read.
inline QString planResultName(PlanResultCode code)
{
    switch (code) {
    case PlanResultCode::Changed:
        return QStringLiteral("changed");
    case PlanResultCode::Unchanged:
        return QStringLiteral("unchanged");
    case PlanResultCode::WouldChange:
        return QStringLiteral("would_change");
    case PlanResultCode::NotFound:
        return QStringLiteral("not_found");
    case PlanResultCode::NoAnswer:
        return QStringLiteral("no_answer");
    case PlanResultCode::AddressTaken:
        return QStringLiteral("address_taken");
    case PlanResultCode::Conflict:
        return QStringLiteral("conflict");
    case PlanResultCode::NotSent:
        return QStringLiteral("not_sent");
    case PlanResultCode::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

// A device's network settings as a search reported them, or as a row asks for them.
struct PlanSettings
{
    Octets ip{};
    Octets mask{};
    Octets gateway{};
    friend bool operator==(const PlanSettings &, const PlanSettings &) = default;
};

struct PlanRowResult
{
    Mac mac{};
    PlanResultCode result = PlanResultCode::NotSent;
    // Where the first search found the device; nothing when it was not found.
    std::optional<PlanSettings> before;
    // The row's settings.
    PlanSettings after;
    // Free text for people: why not, where it was seen, how many rounds it took.
    QString detail;
    // Line of the plan file; 0 for a device named on the command line.
    int line = 0;

    // Whether this row changed a device (true only for `Changed`).
    bool changed() const { return result == PlanResultCode::Changed; }
};

struct PlanReport
{
    std::vector<PlanRowResult> rows;
    // Check mode: nothing but the search was sent.
    bool check = false;
    // Searches and sending rounds the run took.
    int rounds = 0;
    // Requests that went out (not counting the searches).
    int sent = 0;
    // Ctrl-C stopped the sending.
    bool interrupted = false;
};

} // namespace cli
