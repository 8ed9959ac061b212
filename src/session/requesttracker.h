#pragma once

// Which of our requests await an answer, which replies count, and when a request is lost.
// A plain object driven by events and a clock the caller passes in (milliseconds on any
// monotonic scale), so every rule can be walked through without sockets or sleeps.
//
// - Each kind of request is outstanding from its send until its reply counts, until a
//   request of the same kind is sent again, or until its time runs out: a request reported
//   lost is closed, and a late answer to it counts for nothing. A request to the expected
//   device keeps its peer and its deadline when the expected address changes.
// - A reply counts only while a request of its kind is outstanding, and a reply to a
//   request to one device only from that device's address. It clears its own request and
//   no other, so a lost upload is reported while polls are answered.
// - Discovery replies count while a search listens: DiscoveryTimeoutMs after each send. A
//   search that heard no device by then has failed.
// - Re-addressing and factory replies come by broadcast from any device while one of
//   those requests is outstanding.
// - The codes a device sends unasked (105, 106, 110..113) count only from the expected
//   device, and clear nothing.
// - A silent device (only polls unanswered) is reported once, not every second, until a
//   poll is answered again.

#include "catalogue.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace session {

class RequestTracker
{
public:
    using Command = protocol::Command;

    // An IPv4 address as a number; 0 is none.
    using Address = quint32;

    // Who the unasked codes may come from.
    void setExpectedAddress(Address address);
    Address expectedAddress() const { return m_expected; }

    // A request went out; `peer` is the address it went to (unused for broadcasts).
    void sent(Command command, Address peer, qint64 now);

    // A valid reply with `code` arrived from `sender`: true when it counts. A counting reply
    // clears its own request (a search keeps listening).
    bool accept(std::uint8_t code, Address sender, qint64 now);
    // Whether such a reply would count, changing nothing.
    bool answers(std::uint8_t code, Address sender, qint64 now) const;

    // The requests whose time ran out by `now`, each reported once; a search that heard
    // nothing is reported as failedSearch.
    struct Expiry
    {
        std::vector<Command> lost;
        bool failedSearch = false;
    };
    Expiry expire(qint64 now);

    // When expire() next has something to do; nothing while no request is timed.
    std::optional<qint64> nextDeadline() const;

    bool isOutstanding(Command command) const;
    // Incremented whenever a request of this kind is sent, so that a reply held back for a
    // while can tell whether it still answers the request in force.
    std::uint64_t generation(Command command) const;
    // A search listens and no device has answered it yet.
    bool searching() const;
    bool listening(qint64 now) const;
    // Some request other than a search awaits its reply.
    bool replyPending() const;

private:
    struct Request
    {
        bool outstanding = false;
        Address peer = 0;
        qint64 deadline = 0;
        std::uint64_t generation = 0;
    };
    static constexpr std::size_t slot(Command command)
    {
        return static_cast<std::size_t>(protocol::code(command) - protocol::FirstCode);
    }
    Request &at(Command command) { return m_requests[slot(command)]; }
    const Request &at(Command command) const { return m_requests[slot(command)]; }

    std::array<Request, protocol::Catalogue.size()> m_requests{};
    Address m_expected = 0;
    qint64 m_listenUntil = 0;
    bool m_searchHeard = false;
    bool m_silenceReported = false;
};

} // namespace session
