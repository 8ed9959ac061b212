#pragma once

// The answers of one discovery search judged together, for the device list and for korvex.
// Only the device with a MAC address acts on a request sent by that MAC, so two answers
// that carry one MAC with different settings (or from different addresses) mean two
// devices, or a stranger, claim it: which one a request by MAC would reach is unknown, and
// the MAC is in conflict. An answer that comes from another address than the one it
// reports is no device speaking for itself, and is not listed.

#include "replies.h"

#include <QtGlobal>

#include <vector>

namespace session {

class SearchAnswers
{
public:
    enum class Verdict {
        Listed,    // a MAC not heard before in this search
        Repeat,    // the same MAC, settings and source as an answer already listed
        Conflict,  // the same MAC with other settings or from another source: listed too
        NotItsOwn, // its source is not the address it reports (or it carries no whole MAC)
    };

    struct Answer
    {
        DiscoveredDevice device;
        bool conflict = false; // its MAC has answered with other settings in this search
    };

    // A new search: nothing heard.
    void clear() { m_answers.clear(); }

    // Judges one answer against those heard before; Listed and Conflict add it.
    Verdict add(const DiscoveredDevice &device);

    // Whether this MAC answered with different settings, or from different addresses.
    bool inConflict(const Mac &mac) const;

    // The answers listed, in the order they came.
    const std::vector<Answer> &answers() const { return m_answers; }

private:
    std::vector<Answer> m_answers;
};

// The address a discovery answer reports, as a number; 0 when it carries no whole address.
quint32 reportedAddress(const DiscoveredDevice &device);

} // namespace session
