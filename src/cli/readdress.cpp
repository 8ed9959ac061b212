// Re-addressing by MAC, one device or a whole plan, worked like a reconciler: search, send
// to every row not yet in place, search again, and again for the rows still not in place,
// up to --rounds times. The searches decide, because a confirmation carries no MAC address
// and tells only that some device took some settings; so a plan already in place sends
// nothing at all, and a request or an answer lost on the way costs a round, not the row.
//
// Nothing is sent that could not work or would collide: a row whose MAC answers with two
// different settings (two devices claim it), or whose address another device holds and
// will keep (a device outside the plan, or a plan device that is not moving away), gets
// nothing. A row is sent only once the search shows its address free, so a device that
// does not move away never gets company.

#include "conversation.h"
#include "planoutput.h"

#include <QTimer>

#include <map>

namespace cli {

namespace {

using Command = protocol::Command;
using Device = session::DiscoveredDevice;

QString settingsText(const QString &ip, const QString &mask, const QString &gateway)
{
    return QStringLiteral("%1 mask %2 gateway %3").arg(ip, mask, gateway);
}

QString settingsText(const Device &d)
{
    return settingsText(d.ip, d.mask, d.gateway);
}

bool atTarget(const Device &d, const Target &t)
{
    return d.ip == addressText(t.ip) && d.mask == addressText(t.mask) &&
           d.gateway == addressText(t.gateway);
}

std::optional<PlanSettings> settingsOf(const Device &d)
{
    const Parsed<Octets> ip = parseAddress(d.ip, {});
    const Parsed<Octets> mask = parseAddress(d.mask, {});
    const Parsed<Octets> gateway = parseAddress(d.gateway, {});
    if (!ip || !mask || !gateway)
        return std::nullopt;
    return PlanSettings{*ip, *mask, *gateway};
}

// What the plan knows of one row between the searches.
struct Row
{
    enum class State {
        Open,    // still to be brought into place
        Settled, // its result is final
    };
    State state = State::Open;
    PlanResultCode result = PlanResultCode::NotSent;
    QString detail;
    // Where the first search found it.
    std::optional<Device> first;
    // Rounds in which it was sent.
    int sends = 0;
    // The round in which a search first found it in place after a send.
    int placedInRound = 0;
};

// The latest answer of each MAC over all the searches so far, and the MACs that answered
// with two different settings in one search.
struct Picture
{
    std::map<QString, Device> latest;
    std::set<QString> conflicts;

    void take(const Conversation::Survey &survey)
    {
        for (const auto &[mac, answers] : survey.byMac) {
            latest[mac] = answers.back();
            if (answers.size() > 1)
                conflicts.insert(mac);
        }
    }
    // The MACs whose latest answer came from `ip`, but `self`.
    QStringList holders(const QString &ip, const QString &self) const
    {
        QStringList macs;
        for (const auto &[mac, d] : latest) {
            if (d.ip == ip && mac != self)
                macs << mac;
        }
        return macs;
    }
};

} // namespace

void Conversation::printPlan(const PlanReport &report)
{
    print(renderPlanReport(report, m_in.format));
}

int Conversation::endPlan(const PlanReport &report, int exitCode)
{
    const QString summary = planSummary(report);
    // People read the summary under the table; scripts get only the records on stdout,
    // and the summary as the note or the error that ends the run.
    if (m_in.format == Format::Human && !m_in.quiet) {
        print((summary + QLatin1Char('\n')).toUtf8());
        m_errorWritten = exitCode != ExitOk;
        return exitCode;
    }
    if (exitCode != ExitOk)
        return fail(exitCode, summary);
    complain(summary);
    return exitCode;
}

int Conversation::readdress()
{
    const std::vector<Target> &plan = m_in.plan;
    std::vector<Row> rows(plan.size());
    std::vector<QString> macs;
    std::set<QString> planned;
    for (const Target &t : plan) {
        macs.push_back(macText(t.mac));
        planned.insert(macs.back());
    }

    if (!openLink(true))
        return ExitPortTaken;
    Picture picture;
    picture.take(survey(planned, true));
    if (m_bindFailure || m_sendFailure)
        return sendFailure();
    if (m_interrupted) {
        return fail(ExitInterrupted,
                    QStringLiteral("interrupted during the first search; nothing was sent"));
    }
    // From now on the first Ctrl-C stops only the sending.
    m_stopOnlySending = true;
    const auto noteFirstSeen = [&] {
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const auto seen = picture.latest.find(macs[i]);
            if (!rows[i].first && seen != picture.latest.end())
                rows[i].first = seen->second;
        }
    };

    // The first search decides what cannot be done.
    noteFirstSeen();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        Row &row = rows[i];
        const auto found = picture.latest.find(macs[i]);
        if (found == picture.latest.end())
            continue; // a later search may still find it
        if (picture.conflicts.count(macs[i])) {
            row.state = Row::State::Settled;
            row.result = PlanResultCode::Conflict;
            row.detail = QStringLiteral("two different devices answer as this MAC; nothing "
                                        "was sent");
        } else if (atTarget(found->second, plan[i])) {
            row.state = Row::State::Settled;
            row.result = PlanResultCode::Unchanged;
        }
    }
    // A device moves away only when its own row is to be sent and gives it another address.
    // Whatever holds a row's address and will not move away makes the row impossible, and
    // that row's device then stays where it is too: repeat until nothing changes.
    std::map<QString, std::size_t> rowOf;
    for (std::size_t i = 0; i < plan.size(); ++i)
        rowOf[macs[i]] = i;
    const auto movesAway = [&](const QString &mac) {
        const auto r = rowOf.find(mac);
        if (r == rowOf.end())
            return false;
        const Row &row = rows[r->second];
        return row.state == Row::State::Open && row.first &&
               row.first->ip != addressText(plan[r->second].ip);
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            Row &row = rows[i];
            if (row.state == Row::State::Settled && row.result != PlanResultCode::Unchanged)
                continue;
            for (const QString &holder : picture.holders(addressText(plan[i].ip), macs[i])) {
                if (movesAway(holder))
                    continue;
                row.state = Row::State::Settled;
                row.result = PlanResultCode::AddressTaken;
                row.detail = QStringLiteral("%1 holds %2").arg(holder, addressText(plan[i].ip));
                changed = true;
                break;
            }
        }
    }

    PlanReport report;
    report.check = m_in.check;
    bool stopped = false;
    bool cutShort = false;
    if (!m_in.check) {
        for (int round = 1; round <= m_in.rounds && !stopped; ++round) {
            // Only rows whose device answered somewhere else and whose address is free now.
            std::vector<std::size_t> toSend;
            for (std::size_t i = 0; i < plan.size(); ++i) {
                const auto seen = picture.latest.find(macs[i]);
                if (rows[i].state != Row::State::Open || seen == picture.latest.end() ||
                    picture.conflicts.count(macs[i]) || atTarget(seen->second, plan[i]) ||
                    !picture.holders(addressText(plan[i].ip), macs[i]).isEmpty())
                    continue;
                toSend.push_back(i);
            }
            if (toSend.empty())
                break;
            // A row sent before and still not in place has a lossy way to its device: its
            // request now goes out twice, the second copy after all the others.
            for (std::size_t k = 0, n = toSend.size(); k < n; ++k) {
                if (rows[toSend[k]].sends > 0)
                    toSend.push_back(toSend[k]);
            }
            report.rounds = round;
            std::set<QString> sentNow;
            const qint64 roundStart = m_clock.elapsed();
            for (std::size_t k = 0; k < toSend.size() && !m_bindFailure; ++k) {
                // Ctrl-C stops the sending, not the report: what was sent is still looked at.
                if (m_interrupts > 0)
                    break;
                const std::size_t i = toSend[k];
                const Target &t = plan[i];
                progress(k + 1, toSend.size(), macs[i], addressText(t.ip));
                clearAnswers();
                if (!m_session.sendReaddress(t.mac, t.mac, t.ip, t.mask, t.gateway)) {
                    rows[i].detail =
                        QStringLiteral("could not be sent: %1")
                            .arg(m_sendFailure ? m_sendFailure->description : QString());
                    continue;
                }
                ++report.sent;
                if (sentNow.insert(macs[i]).second)
                    ++rows[i].sends;
                // Every device on the segment receives every broadcast, and small devices
                // have small receive buffers: the requests go out one at a time, one every
                // --pace ms (what the sending itself took counts towards it).
                const qint64 due = roundStart + qint64(k + 1) * m_in.paceMs;
                if (k + 1 < toSend.size() && due > m_clock.elapsed())
                    waitFor([] { return false; }, int(due - m_clock.elapsed()));
            }
            endProgress();
            if (m_bindFailure)
                return fail(ExitPortTaken, *m_bindFailure);
            // The last request's answer, or its loss, shows that the devices had their time.
            waitFor(
                [&] {
                    return m_readdressConfirmed || lost(Command::UploadSelectedDevice) ||
                           m_sendFailure.has_value();
                },
                protocol::ReplyTimeoutMs + 500);
            if (m_interrupts < 2)
                picture.take(survey(sentNow, false));
            noteFirstSeen();
            stopped = m_interrupts > 0;
            if (m_bindFailure)
                return fail(ExitPortTaken, *m_bindFailure);
            cutShort = m_interrupts >= 2;
            for (std::size_t i = 0; i < plan.size(); ++i) {
                const auto seen = picture.latest.find(macs[i]);
                if (rows[i].sends > 0 && rows[i].placedInRound == 0 &&
                    seen != picture.latest.end() && atTarget(seen->second, plan[i]))
                    rows[i].placedInRound = round;
            }
        }
    }
    report.interrupted = stopped;

    // The rows as the last search leaves them.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        Row &row = rows[i];
        const Target &t = plan[i];
        PlanRowResult result;
        result.mac = t.mac;
        result.after = {t.ip, t.mask, t.gateway};
        result.line = t.line;
        if (row.first)
            result.before = settingsOf(*row.first);
        const auto seen = picture.latest.find(macs[i]);
        const bool found = seen != picture.latest.end();
        if (row.state == Row::State::Settled) {
            result.result = row.result;
            result.detail = row.detail;
        } else if (!found) {
            result.result = PlanResultCode::NotFound;
            result.detail = QStringLiteral("no device with this MAC answered the search");
        } else if (picture.conflicts.count(macs[i])) {
            result.result = PlanResultCode::Conflict;
            result.detail = QStringLiteral("two different devices answer as this MAC");
        } else if (row.sends == 0 && atTarget(seen->second, t)) {
            result.result = PlanResultCode::Unchanged;
        } else if (m_in.check) {
            result.result = PlanResultCode::WouldChange;
            const QStringList holders = picture.holders(addressText(t.ip), macs[i]);
            result.detail = QStringLiteral("%1 -> %2")
                                .arg(settingsText(seen->second),
                                     settingsText(addressText(t.ip), addressText(t.mask),
                                                  addressText(t.gateway)));
            if (!holders.isEmpty())
                result.detail += QStringLiteral(", once %1 has moved away")
                                     .arg(holders.join(QStringLiteral(", ")));
        } else if (row.sends > 0 && atTarget(seen->second, t)) {
            result.result = PlanResultCode::Changed;
            result.detail = QStringLiteral("was at %1").arg(row.first->ip);
            if (row.placedInRound > 1)
                result.detail += QStringLiteral(", in place after round %1").arg(row.placedInRound);
        } else if (row.sends > 0) {
            result.result = PlanResultCode::NoAnswer;
            result.detail =
                cutShort ? QStringLiteral("sent; the search after it was cut short by Ctrl-C, "
                                          "last seen at %1")
                               .arg(settingsText(seen->second))
                         : QStringLiteral("sent in %1 rounds; the last search found it at %2")
                               .arg(row.sends)
                               .arg(settingsText(seen->second));
        } else if (const QStringList holders = picture.holders(addressText(t.ip), macs[i]);
                   !holders.isEmpty() && !stopped) {
            result.result = PlanResultCode::AddressTaken;
            result.detail = QStringLiteral("%1 holds %2; nothing was sent")
                                .arg(holders.join(QStringLiteral(", ")), addressText(t.ip));
        } else {
            result.result = PlanResultCode::NotSent;
            result.detail = stopped ? QStringLiteral("not sent: interrupted")
                            : row.detail.isEmpty()
                                ? QStringLiteral("not sent: its address was not free "
                                                 "before the last round (--rounds)")
                                : QStringLiteral("not sent: %1").arg(row.detail);
        }
        // Two devices at one address answer the same requests: a row in place beside another
        // device is not done.
        if (!m_in.check && (result.result == PlanResultCode::Changed ||
                            result.result == PlanResultCode::Unchanged)) {
            const QStringList holders = picture.holders(addressText(t.ip), macs[i]);
            if (!holders.isEmpty()) {
                result.result = PlanResultCode::AddressTaken;
                result.detail = QStringLiteral("%1 holds %2 too")
                                    .arg(holders.join(QStringLiteral(", ")), addressText(t.ip));
            }
        }
        report.rows.push_back(result);
    }
    printPlan(report);

    bool anyNotFound = false;
    bool allWell = true;
    for (const PlanRowResult &row : report.rows) {
        anyNotFound = anyNotFound || row.result == PlanResultCode::NotFound;
        allWell = allWell && (row.result == PlanResultCode::Changed ||
                              row.result == PlanResultCode::Unchanged);
    }
    if (m_in.check)
        return endPlan(report, anyNotFound ? ExitNoReply : ExitOk);
    if (report.interrupted && report.sent == 0)
        return endPlan(report, ExitInterrupted);
    return endPlan(report, allWell ? ExitOk : ExitNoReply);
}

} // namespace cli
