#include "requesttracker.h"

namespace session {

using protocol::Command;

namespace {

bool isUnicast(Command command)
{
    const auto c = protocol::code(command);
    return c >= protocol::code(Command::DownloadSettings) && c <= protocol::code(Command::Logout);
}

bool isTracked(std::uint8_t code)
{
    return (code >= 97 && code <= 103) || (code >= 107 && code <= 109);
}

// Codes a device sends without being asked: they answer nothing of ours.
bool isUnasked(std::uint8_t code)
{
    return code == 105 || code == 106 || (code >= 110 && code <= 113);
}

} // namespace

void RequestTracker::setExpectedAddress(Address address)
{
    if (address == m_expected)
        return;
    m_expected = address;
    // A request in flight to the old device keeps its deadline and counts only an answer
    // from where it went. A reply held back meanwhile no longer answers what the operator
    // now works with.
    for (std::uint8_t c = 97; c <= 103; ++c)
        ++at(static_cast<Command>(c)).generation;
}

void RequestTracker::sent(Command command, Address peer, qint64 now)
{
    const auto c = protocol::code(command);
    if (!isTracked(c))
        return;
    Request &request = at(command);
    ++request.generation;
    const int timeout =
        command == Command::Discovery ? protocol::DiscoveryTimeoutMs : protocol::ReplyTimeoutMs;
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
    request.peer = isUnicast(command) ? peer : 0;
    if (!keepCountdown)
        request.deadline = now + timeout;
}

bool RequestTracker::answers(std::uint8_t code, Address sender, qint64 now) const
{
    if (isUnasked(code))
        return m_expected != 0 && sender == m_expected;
    if (!isTracked(code))
        return false;
    const auto command = static_cast<Command>(code);
    if (command == Command::Discovery)
        return listening(now);
    const Request &request = at(command);
    return request.outstanding && (!isUnicast(command) || sender == request.peer);
}

bool RequestTracker::accept(std::uint8_t code, Address sender, qint64 now)
{
    if (!answers(code, sender, now))
        return false;
    if (!isTracked(code))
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
    for (std::uint8_t c = 97; c <= 109; ++c) {
        const auto command = static_cast<Command>(c);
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
    return isTracked(protocol::code(command)) && at(command).outstanding;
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
    for (std::uint8_t c = 97; c <= 109; ++c) {
        const Request &request = at(static_cast<Command>(c));
        if (c != protocol::code(Command::Discovery) && request.outstanding)
            return true;
    }
    return false;
}

} // namespace session
