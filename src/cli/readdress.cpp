// Re-addressing by MAC, one device or a whole plan. The first search decides what is to be
// done, so that a device already at its settings gets nothing and a second run of the
// same plan sends nothing at all; the second search decides what was done, because a
// confirmation carries no MAC address and tells only that some device took some settings.

#include "conversation.h"
#include "planoutput.h"

#include <QTimer>

#include <map>

namespace cli {

namespace {

using Command = protocol::Command;

using Outcome = PlanResultCode;

// The settings a search reported, as octets; nothing when one of them is no address.
std::optional<PlanSettings> settingsOf(const session::DiscoveredDevice &d)
{
    const Parsed<Octets> ip = parseAddress(d.ip, QString());
    const Parsed<Octets> mask = parseAddress(d.mask, QString());
    const Parsed<Octets> gateway = parseAddress(d.gateway, QString());
    if (!ip || !mask || !gateway)
        return std::nullopt;
    return PlanSettings{*ip, *mask, *gateway};
}

bool atTarget(const session::DiscoveredDevice &d, const Target &t)
{
    return d.ip == addressText(t.ip) && d.mask == addressText(t.mask) &&
           d.gateway == addressText(t.gateway);
}

// Where each MAC answered; the last answer wins if a device answered twice.
std::map<QString, session::DiscoveredDevice>
byMac(const std::vector<session::DiscoveredDevice> &devices)
{
    std::map<QString, session::DiscoveredDevice> map;
    for (const session::DiscoveredDevice &d : devices)
        map[d.mac] = d;
    return map;
}

} // namespace

int Conversation::readdress()
{
    if (!openLink(true))
        return ExitPortTaken;
    const std::vector<Target> &plan = m_in.plan;
    const auto before = byMac(search());
    if (m_bindFailure || m_sendFailure)
        return sendFailure();
    if (m_interrupted) {
        complain(QStringLiteral("interrupted during the first search; nothing was sent"));
        return ExitInterrupted;
    }

    std::map<QString, QString> holders; // address -> MAC of a device outside the plan
    std::set<QString> planned;
    for (const Target &t : plan)
        planned.insert(macText(t.mac));
    for (const auto &[mac, d] : before) {
        if (!planned.count(mac))
            holders[d.ip] = mac;
    }

    struct Row
    {
        Outcome outcome = Outcome::NoAnswer;
        std::optional<PlanSettings> before;
        QString detail;
        bool send = false;
        bool confirmed = false;
        QString wasAt;
    };
    std::vector<Row> rows(plan.size());
    std::size_t toSend = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const Target &t = plan[i];
        const auto found = before.find(macText(t.mac));
        if (found != before.end())
            rows[i].before = settingsOf(found->second);
        if (found == before.end()) {
            rows[i].outcome = Outcome::NotFound;
            rows[i].detail = QStringLiteral("no device with this MAC answered the search");
        } else if (atTarget(found->second, t)) {
            rows[i].outcome = Outcome::Unchanged;
        } else if (const auto holder = holders.find(addressText(t.ip)); holder != holders.end()) {
            rows[i].outcome = Outcome::AddressTaken;
            rows[i].detail = QStringLiteral("%1 holds %2").arg(holder->second, holder->first);
        } else {
            rows[i].send = true;
            rows[i].wasAt = found->second.ip;
            ++toSend;
        }
    }

    // One request at a time, each waiting for its confirmation or its watchdog: the
    // session follows one re-addressing at a time, and devices answer from addresses the
    // PC may not route to, so a burst would only lose replies.
    std::size_t sent = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < plan.size() && !m_bindFailure; ++i) {
        if (!rows[i].send)
            continue;
        // Ctrl-C stops the sending, not the report: what was sent is still looked at.
        if (m_interrupted || stopped) {
            if (!stopped)
                complain(QStringLiteral("interrupted: nothing more is sent; the devices sent "
                                        "to are checked (Ctrl-C again ends at once)"));
            stopped = true;
            m_interrupted = false;
            rows[i].send = false;
            rows[i].outcome = Outcome::NotSent;
            rows[i].detail = QStringLiteral("not sent: interrupted");
            continue;
        }
        const Target &t = plan[i];
        ++sent;
        progress(sent, toSend, macText(t.mac), addressText(t.ip));
        clearAnswers();
        if (!m_session.sendReaddress(t.mac, t.mac, t.ip, t.mask, t.gateway)) {
            rows[i].detail = QStringLiteral("could not be sent: %1")
                                 .arg(m_sendFailure ? m_sendFailure->description : QString());
            rows[i].send = false;
            continue;
        }
        waitFor(
            [&] {
                return m_readdressConfirmed || lost(Command::UploadSelectedDevice) ||
                       m_sendFailure.has_value();
            },
            protocol::ReplyTimeoutMs + 500);
        rows[i].confirmed = m_readdressConfirmed;
    }
    endProgress();
    if (m_bindFailure)
        return fail(ExitPortTaken, *m_bindFailure);

    if (sent > 0) {
        // The devices get the time the discovery window gives them before it looks again.
        m_rediscoveryDue = false;
        m_session.scheduleRediscovery();
        waitFor([&] { return m_rediscoveryDue; }, 5000);
        const auto after = byMac(search());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            Row &row = rows[i];
            if (!row.send)
                continue;
            const auto found = after.find(macText(plan[i].mac));
            if (found != after.end() && atTarget(found->second, plan[i])) {
                row.outcome = Outcome::Changed;
                row.detail = QStringLiteral("was at %1").arg(row.wasAt);
                continue;
            }
            const QString told =
                row.confirmed ? QStringLiteral("confirmed") : QStringLiteral("no confirmation");
            row.detail =
                found == after.end()
                    ? QStringLiteral("%1, and the new search did not find it").arg(told)
                    : QStringLiteral("%1, and the new search found it at %2 mask %3 "
                                     "gateway %4")
                          .arg(told, found->second.ip, found->second.mask, found->second.gateway);
        }
    }

    PlanReport report;
    report.sent = int(sent);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const Target &t = plan[i];
        report.rows.push_back({t.mac,
                               rows[i].outcome,
                               rows[i].before,
                               {t.ip, t.mask, t.gateway},
                               rows[i].detail,
                               t.line});
    }
    print(renderPlanReport(report, m_in.format));
    const QString summary = planSummary(report);
    const bool allWell = planWentWell(report);
    // People read the summary under the table; scripts get only the records on stdout.
    if (m_in.format == Format::Human) {
        if (!m_in.quiet)
            print((summary + QLatin1Char('\n')).toUtf8());
        else if (!allWell)
            return fail(ExitNoReply, summary);
        // The summary under the table says why the status is not 0.
        m_errorWritten = !allWell;
    } else if (allWell) {
        complain(summary);
    } else {
        return fail(ExitNoReply, summary);
    }
    return allWell ? ExitOk : ExitNoReply;
}

} // namespace cli
