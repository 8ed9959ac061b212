#include "requesttracker.h"

#include "catalogue.h"

namespace session {

using protocol::Command;

void RequestTracker::setExpectedAddress(Address address)
{
    if (address == m_expected)
        return;
    m_expected = address;
    // A request in flight to the old device keeps its deadline and counts only an answer
    // from where it went. A reply held back meanwhile no longer answers what the operator
    // now works with.
    for (const protocol::CommandInfo &info : protocol::Catalogue)
        if (info.addressing == protocol::Addressing::Unicast)
            ++at(info.command).generation;
}

void RequestTracker::sent(Command command, Address peer, qint64 now)
{
    const auto c = protocol::code(command);
    if (!protocol::isSent(c))
        return;
    Request &request = at(command);
    ++request.generation;
    const int timeout = protocol::commandInfo(command).replyTimeoutMs;
    if (command == Command::Discovery) {
        // Every search gets its full listening time and starts with no device heard.
        m_listenUntil = now + timeout;
        m_searchHeard = false;
        request = {true, 0, m_listenUntil, request.generation};
        return;
    }
    // A poll repeats every second: restarting its countdown at each one would never report
    // a device that went silent. Any other request gets its own full time.
    const bool keepCountdown = command == Command::Poll && request.outstanding;
    request.outstanding = true;
    request.peer = protocol::isUnicast(command) ? peer : 0;
    if (!keepCountdown)
        request.deadline = now + timeout;
}

bool RequestTracker::answers(std::uint8_t code, Address sender, qint64 now) const
{
    if (protocol::isSentUnasked(code))
        return m_expected != 0 && sender == m_expected;
    if (!protocol::isSent(code))
        return false;
    const auto command = static_cast<Command>(code);
    if (command == Command::Discovery)
        return listening(now);
    const Request &request = at(command);
    return request.outstanding && (!protocol::isUnicast(command) || sender == request.peer);
}

bool RequestTracker::accept(std::uint8_t code, Address sender, qint64 now)
{
    if (!answers(code, sender, now))
        return false;
    if (!protocol::isSent(code))
        return true; // an unasked code: it clears nothing
    const auto command = static_cast<Command>(code);
    if (command == Command::Discovery) {
        m_searchHeard = true;
        return true;
    }
    Request &request = at(command);
    request.outstanding = false;
    if (command == Command::Poll)
        m_silenceReported = false;
    return true;
}

RequestTracker::Expiry RequestTracker::expire(qint64 now)
{
    Expiry expiry;
    for (const protocol::CommandInfo &info : protocol::Catalogue) {
        const Command command = info.command;
        Request &request = at(command);
        if (!request.outstanding || now < request.deadline)
            continue;
        // A request whose time ran out is closed: a late answer to it counts for nothing,
        // and asking again sends a new request.
        request.outstanding = false;
        if (command == Command::Discovery) {
            // The search stops listening; it failed when no device answered.
            expiry.failedSearch = !m_searchHeard;
            continue;
        }
        if (command == Command::Poll) {
            // A device that went silent is reported once, until it answers a poll again.
            if (m_silenceReported)
                continue;
            m_silenceReported = true;
        }
        expiry.lost.push_back(command);
    }
    return expiry;
}

std::optional<qint64> RequestTracker::nextDeadline() const
{
    std::optional<qint64> next;
    for (const Request &request : m_requests) {
        if (request.outstanding && (!next || request.deadline < *next))
            next = request.deadline;
    }
    return next;
}

bool RequestTracker::isOutstanding(Command command) const
{
    return protocol::isSent(protocol::code(command)) && at(command).outstanding;
}

std::uint64_t RequestTracker::generation(Command command) const
{
    return at(command).generation;
}

bool RequestTracker::searching() const
{
    const Request &search = at(Command::Discovery);
    return search.outstanding && !m_searchHeard;
}

bool RequestTracker::listening(qint64 now) const
{
    return at(Command::Discovery).outstanding && now < m_listenUntil;
}

bool RequestTracker::replyPending() const
{
    for (const protocol::CommandInfo &info : protocol::Catalogue) {
        if (info.command != Command::Discovery && at(info.command).outstanding)
            return true;
    }
    return false;
}

} // namespace session
