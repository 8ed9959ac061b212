/*
 * Runs one command of the tool against devices through a DeviceSession and turns what comes back
 * into output and an exit code. The constructor connects each session signal to a slot that stores
 * the answer in a member (found devices, settings, login and password status, polls, flags, lost
 * commands, failures) and calls poke. waitFor runs a nested event loop whose m_wake re-checks a
 * condition on every poke and quits on it, on a bind failure, on cutShort or at its deadline. ask
 * builds on both: it clears stored answers, sends, waits and reports Answered, Unanswered or
 * NotSent. run calls runCommand, which rejects impossible addresses before sending anything and
 * then dispatches through the command table's member pointer; fail writes at most one error per
 * run.
 */
#include "conversation.h"

#include "devicetable.h"
#include "searchanswers.h"
#include "wipesecret.h"

#include "conversions.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace cli {

namespace {

using Command = protocol::Command;

// A reply may take the whole watchdog time; the wait ends a little after it, so that the
// session's own report of the loss comes first.
constexpr int ReplyWaitMs = protocol::ReplyTimeoutMs + 500;

// Joins the four optional octets with dots; a missing octet leaves an empty part, so {10, none, 0,
// 1} prints "10..0.1" instead of a made-up number.
QString octetsText(const std::array<session::Octet, 4> &octets)
{
    QStringList parts;
    for (const session::Octet &o : octets)
        parts << (o ? QString::number(*o) : QString());
    return parts.join(QLatin1Char('.'));
}

// Each present byte becomes two uppercase hex digits (0x0a gives "0A"), joined by hyphens; a
// missing byte leaves an empty part between two hyphens.
QString macOf(const std::array<session::Octet, 6> &mac)
{
    QStringList parts;
    for (const session::Octet &o : mac)
        parts << (o ? QStringLiteral("%1").arg(*o, 2, 16, QLatin1Char('0')).toUpper() : QString());
    return parts.join(QLatin1Char('-'));
}

// As the main window shows it: the major number, a point, the minor number in two digits.
QString firmwareText(const session::DeviceSettings &s)
{
    // The minor number is left-padded by prefixing "00" and keeping the last two characters: minor
    // 5 gives "005".right(2) = "05", so major 1 prints "1.05". A missing minor prints "00", and a
    // missing major leaves nothing before the point.
    const QString minor = s.firmwareMinor ? QString::number(*s.firmwareMinor) : QString();
    return (s.firmwareMajor ? QString::number(*s.firmwareMajor) : QString()) + QLatin1Char('.') +
           (QStringLiteral("00") + minor).right(2);
}

QString twoDigits(const session::Octet &o)
{
    return o ? QString::number(*o).rightJustified(2, QLatin1Char('0')) : QStringLiteral("??");
}

// Copies the four address octets into the int16 array that setExpectedAddress takes.
std::array<std::int16_t, 4> expected(const Octets &o)
{
    return {o[0], o[1], o[2], o[3]};
}

// The device table with its `shared` and `conflict` columns; people see one note column,
// and only when a row needs it.
Records deviceRecords(const std::vector<session::DiscoveredDevice> &devices, Format format)
{
    // Machine formats carry the shared and conflict flags as the words true and false.
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    Records records;
    records.keys = session::deviceTableColumns();
    records.kinds =
        QList<Kind>{Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Boolean, Kind::Boolean};
    bool anyNote = false;
    for (const session::DeviceTableRow &row : session::deviceTable(devices)) {
        const session::DiscoveredDevice &d = row.device;
        // Every format but Human takes all six cells of each row and skips the note logic below.
        if (format != Format::Human) {
            records.rows.push_back(
                {d.mac, d.ip, d.mask, d.gateway, flag(row.shared), flag(row.conflict)});
            continue;
        }
        QStringList notes;
        if (row.shared)
            notes << QStringLiteral("address shared");
        if (row.conflict)
            notes << QStringLiteral("MAC in conflict");
        // A human row has five cells: both flags fold into one note, "address shared, MAC in
        // conflict" when both hold, and an empty note when neither does.
        records.rows.push_back({d.mac, d.ip, d.mask, d.gateway, notes.join(QStringLiteral(", "))});
        anyNote = anyNote || !notes.isEmpty();
    }
    records.titles = QStringList{"MAC", "IP", "MASK", "GATEWAY", "NOTE"};
    // When no row has a note, the NOTE title and the empty last cell of every row are dropped, so
    // a table with nothing to note shows four columns.
    if (format == Format::Human && !anyNote) {
        records.titles.removeLast();
        for (QStringList &row : records.rows)
            row.removeLast();
    }
    return records;
}

} // namespace

Conversation::Conversation(const Invocation &invocation, Streams streams, QObject *parent)
    : QObject(parent), m_in(invocation), m_streams(std::move(streams))
{
    // The clock starts here; ask, openLink, search, the follow in set and watch all measure their
    // time limits against it.
    m_clock.start();
    DeviceSession *s = &m_session;
    connect(s, &DeviceSession::deviceFound, this, [this](const session::DiscoveredDevice &d) {
        // Each answer is judged first here. m_lastAnswerListed keeps the verdict for the handler
        // that search connects later: Qt runs slots in the order they were connected, so this one
        // has already run when search's handler reads it.
        const session::SearchAnswers::Verdict verdict = m_answers.add(d);
        m_lastAnswerListed = verdict == session::SearchAnswers::Verdict::Listed ||
                             verdict == session::SearchAnswers::Verdict::Conflict;
        switch (verdict) {
        case session::SearchAnswers::Verdict::Listed:
        case session::SearchAnswers::Verdict::Conflict:
            m_found.push_back(d);
            break;
        case session::SearchAnswers::Verdict::Repeat:
            break;
        case session::SearchAnswers::Verdict::NotItsOwn:
            // Someone speaks for a device at another address: not listed, but said.
            if (m_notItsOwn.insert({d.mac, d.ip, d.source}).second)
                complain(QStringLiteral("an answer from %1 says it is %2 at %3: not listed")
                             .arg(QHostAddress(d.source).toString(), d.mac, d.ip));
            break;
        }
        // Wakes the wait in progress, if any, so it can check its condition against the new
        // answer.
        poke();
    });
    connect(s, &DeviceSession::settingsReceived, this, [this](const session::DeviceSettings &d) {
        m_settings = d;
        poke();
    });
    connect(s, &DeviceSession::loginAnswered, this, [this](session::Status status) {
        m_login = status;
        poke();
    });
    connect(s, &DeviceSession::passwordAnswered, this, [this](session::Status status) {
        m_password = status;
        poke();
    });
    connect(s, &DeviceSession::pollAnswered, this, [this](const session::PollStatus &poll) {
        m_poll = poll;
        ++m_polls;
        poke();
    });
    // The answers that carry nothing: each sets its flag and wakes the waiting step.
    const auto raise = [this, s](void (DeviceSession::*signal)(), bool Conversation::*flag) {
        connect(s, signal, this, [this, flag] {
            this->*flag = true;
            poke();
        });
    };
    raise(&DeviceSession::uploadAccepted, &Conversation::m_uploadAccepted);
    raise(&DeviceSession::logoutAnswered, &Conversation::m_loggedOut);
    raise(&DeviceSession::readdressConfirmed, &Conversation::m_readdressConfirmed);
    raise(&DeviceSession::factoryConfirmed, &Conversation::m_factoryConfirmed);
    raise(&DeviceSession::rediscoveryDue, &Conversation::m_rediscoveryDue);
    // Losses build up in a set until clearAnswers, so a wait on one command can tell its own loss
    // apart from another command's.
    connect(s, &DeviceSession::requestLost, this, [this](const QList<protocol::Command> &commands) {
        m_lost.insert(commands.begin(), commands.end());
        poke();
    });
    // For each command only the most recent short reply is kept, as the length received and the
    // length needed; get uses it to explain an unanswered settings request.
    connect(s, &DeviceSession::replyTooShort, this,
            [this](protocol::Command command, int length, int needed) {
                m_tooShort[command] = {length, needed};
                poke();
            });
    connect(s, &DeviceSession::sendFailed, this, [this](const session::SendFailure &failure) {
        m_sendFailure = failure;
        poke();
    });
    // The bind failure is kept as a finished message. clearAnswers does not reset it, so it keeps
    // ending waits and stopping ask's resends until openLink resets it.
    connect(s, &DeviceSession::bindFailed, this, [this](const session::BindFailure &failure) {
        m_bindFailure = QStringLiteral("UDP port %1 on %2 cannot be used: %3")
                            .arg(failure.port)
                            .arg(failure.address, failure.description);
        poke();
    });
}

Conversation::~Conversation() = default;

// Every format but JSON prints "korvex COMMAND: text", or "korvex: text" when the command is
// unknown. JSON prints one object with the error and the exit code, plus the plan line when it is
// positive.
void writeError(const Streams &streams, const QString &command, Format format, const QString &text,
                int exitCode, int line)
{
    if (format != Format::Json) {
        streams.err(QStringLiteral("korvex%1: %2\n")
                        .arg(command.isEmpty() ? QString() : QLatin1Char(' ') + command, text)
                        .toUtf8());
        return;
    }
    std::vector<JsonMember> members{{"error", jsonString(text)},
                                    {"exit", QByteArray::number(exitCode)}};
    if (line > 0)
        members.push_back({"line", QByteArray::number(line)});
    streams.err(jsonLine(members) + '\n');
}

// Notes use the same two shapes as errors: a JSON object with "note", or a "korvex COMMAND: text"
// line.
void writeNote(const Streams &streams, const QString &command, Format format, const QString &text)
{
    if (format == Format::Json)
        streams.err(jsonLine({{"note", jsonString(text)}}) + '\n');
    else
        streams.err(QStringLiteral("korvex %1: %2\n").arg(command, text).toUtf8());
}

// The last note is kept even under -q, so that run can turn it into the closing error when a
// command fails without writing one.
void Conversation::complain(const QString &line)
{
    m_lastNote = line;
    if (!m_in.quiet)
        writeNote(m_streams, m_in.command, m_in.format, line);
}

// Lines that only report success; -q removes them.
void Conversation::tell(const QString &line)
{
    if (!m_in.quiet)
        print((line + QLatin1Char('\n')).toUtf8());
}

// Only the first error of a run is written. Later calls still return their code, so each step can
// end with return fail(...) without checking what was said before.
int Conversation::fail(int exitCode, const QString &line, int planLine)
{
    if (!m_errorWritten)
        writeError(m_streams, m_in.command, m_in.format, line, exitCode, planLine);
    m_errorWritten = true;
    return exitCode;
}

// With --progress, each step is a JSON line. Without it, progress appears only on a terminal, as
// one line rewritten in place by the carriage return, e.g. "3/10 MAC -> IP". m_progressShown tells
// endProgress that this line needs a closing newline.
void Conversation::progress(std::size_t sent, std::size_t total, const QString &mac,
                            const QString &ip)
{
    if (m_in.quiet)
        return;
    if (m_in.progress) {
        m_streams.err(jsonLine({{"progress", jsonString(m_in.command)},
                                {"sent", QByteArray::number(qulonglong(sent))},
                                {"total", QByteArray::number(qulonglong(total))},
                                {"mac", jsonString(mac)},
                                {"ip", jsonString(ip)}}) +
                      '\n');
    } else if (m_streams.errIsTerminal) {
        m_streams.err(
            QStringLiteral("\r%1/%2 %3 -> %4 ").arg(sent).arg(total).arg(mac, ip).toUtf8());
        m_progressShown = true;
    }
}

void Conversation::endProgress()
{
    if (m_progressShown)
        m_streams.err("\n");
    m_progressShown = false;
}

// Each pass clears earlier answers first, so a late reply to an earlier request cannot count as
// the answer to this one. With Repeat::Once there is a single wait of ReplyWaitMs that ends on an
// answer or on the loss of this command. Otherwise the request is sent again until --timeout runs
// low.
Conversation::Asked Conversation::ask(Command command, const std::function<bool()> &send,
                                      const std::function<bool()> &answered, Repeat repeat)
{
    const qint64 start = m_clock.elapsed();
    for (;;) {
        clearAnswers();
        if (!send())
            return Asked::NotSent;
        if (repeat == Repeat::Once) {
            waitFor([&] { return answered() || lost(command); }, ReplyWaitMs);
            return answered() ? Asked::Answered : Asked::Unanswered;
        }
        // When resending, a send failure also ends the wait, because a request that never left
        // will bring no answer.
        waitFor([&] { return answered() || lost(command) || m_sendFailure.has_value(); },
                ReplyWaitMs);
        if (answered())
            return Asked::Answered;
        // A new pass starts only while elapsed + 500 ≤ replyTimeoutMs. With the default 2000 ms,
        // no request starts later than 1500 ms after the first one. A Ctrl-C or a bind failure
        // stops the resends at once.
        if (m_sendFailure)
            return Asked::NotSent;
        // A new request only while half a second of --timeout is left for it.
        if (m_interrupted || m_bindFailure || m_clock.elapsed() - start + 500 > m_in.replyTimeoutMs)
            return Asked::Unanswered;
    }
}

// m_wake is set only while waitFor runs; a poke at any other time does nothing.
void Conversation::poke()
{
    if (m_wake)
        m_wake();
}

// Returns at once if the condition already holds. Otherwise it runs a nested event loop with a
// precise single-shot deadline. The result is done() read after the loop, so false means the
// deadline, a bind failure or cutShort ended the wait, not the condition.
bool Conversation::waitFor(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The m_wake of an enclosing wait is saved and put back, so a wait can start from inside a
    // slot while another wait is on the stack.
    const std::function<void()> outer = m_wake;
    // The lambda refers to the local loop and done; this is why m_wake is restored before the
    // function returns.
    m_wake = [&] {
        if (done() || m_bindFailure || cutShort())
            loop.quit();
    };
    deadline.start(ms);
    loop.exec();
    m_wake = outer;
    return done();
}

// Clears only the answers to a single request. m_bindFailure, m_interrupted, m_polls, the measured
// answer spread and m_notItsOwn survive from one request to the next.
void Conversation::clearAnswers()
{
    m_found.clear();
    m_answers.clear();
    m_settings.reset();
    m_login.reset();
    m_password.reset();
    m_poll.reset();
    m_uploadAccepted = false;
    m_loggedOut = false;
    m_readdressConfirmed = false;
    m_factoryConfirmed = false;
    m_rediscoveryDue = false;
    m_lost.clear();
    m_tooShort.clear();
    m_sendFailure.reset();
}

int Conversation::noReply(const QString &what)
{
    return fail(ExitNoReply, what);
}

// A bind failure takes precedence and gives ExitPortTaken. Otherwise the OS description and error
// number give ExitNoReply. When the description starts with the local strerror text for
// ENETUNREACH or EHOSTUNREACH, the message adds a hint to readdress by MAC.
int Conversation::sendFailure()
{
    if (m_bindFailure)
        return fail(ExitPortTaken, *m_bindFailure);
    const QString description = m_sendFailure ? m_sendFailure->description : QString();
    // A device outside the card's subnet has no route from here; broadcast by MAC reaches
    // it wherever it is.
    const bool unreachable =
        description.startsWith(QString::fromLocal8Bit(std::strerror(ENETUNREACH))) ||
        description.startsWith(QString::fromLocal8Bit(std::strerror(EHOSTUNREACH)));
    return fail(ExitNoReply,
                QStringLiteral("the request could not be sent: %1 (error %2)%3")
                    .arg(description)
                    .arg(m_sendFailure ? m_sendFailure->number : 0)
                    .arg(unreachable ? QStringLiteral("; a device outside the card's subnet "
                                                      "is reached by its MAC: korvex "
                                                      "readdress MAC --ip A --mask M "
                                                      "--gateway G")
                                     : QString()));
}

// Opens the broadcast link for searches and requests by MAC, or the device link for unicast. The
// session's bindFailed slot may fill m_bindFailure while the link opens; if it does not, but the
// socket is not bound, a generic message stands in its place.
bool Conversation::openLink(bool broadcast)
{
    const qint64 start = m_clock.elapsed();
    for (;;) {
        m_bindFailure.reset();
        if (broadcast)
            m_session.OpenBroadcastLink();
        else
            m_session.OpenDeviceLink();
        if (!m_bindFailure && !m_session.isBound())
            m_bindFailure = QStringLiteral("UDP port %1 on %2 cannot be used")
                                .arg(protocol::LocalPort)
                                .arg(m_session.localAddress());
        // A search or a request by MAC hears devices on other subnets only through the
        // receiver of broadcast answers: without it, "not found" would be a guess.
        if (!m_bindFailure && broadcast && m_session.receiverFailure()) {
            const session::BindFailure &failure = *m_session.receiverFailure();
            m_bindFailure = QStringLiteral("UDP port %1 on %2, where devices on other subnets "
                                           "answer, cannot be used: %3")
                                .arg(failure.port)
                                .arg(failure.address, failure.description);
        }
        // --wait-port 3000 retries about every 250 ms until a failure happens 3000 ms or more
        // after the first try. With the default 0, the first failure is final.
        if (!m_bindFailure)
            return true;
        // --wait-port: another program holds the port for now; look again shortly.
        if (m_interrupted || m_clock.elapsed() - start >= m_in.waitPortMs)
            break;
        // A wait on m_interrupted serves as a 250 ms pause that keeps the event loop running and
        // ends early on Ctrl-C.
        waitFor([&] { return m_interrupted; }, 250);
    }
    // The waited time is shown in whole seconds by integer division: --wait-port 1500 prints
    // "(waited 1 s)".
    if (m_in.waitPortMs > 0)
        *m_bindFailure += QStringLiteral(" (waited %1 s)").arg(m_in.waitPortMs / 1000);
    fail(ExitPortTaken, *m_bindFailure);
    return false;
}

// The password source reads standard input through the stream's readLine. On failure, the error is
// written here with ExitBadInput, and callers only return that code.
std::optional<PaddedPassword> Conversation::password(const PasswordSource &source)
{
    PasswordSource from = source;
    from.standardInput = m_streams.readLine;
    PasswordResult result = readPassword(from, m_streams.prompter);
    if (!result.password)
        fail(ExitBadInput, result.error);
    return result.password;
}

// Collects the IPv4 addresses of all cards plus the extra local addresses, skipping any that do
// not parse. targetProblem passes them to CheckDeviceAddress.
void Conversation::setCards(const std::vector<platform::AdapterRecord> &cards,
                            const QStringList &localAddresses)
{
    m_ownAddresses.clear();
    const auto add = [this](const QString &text) {
        if (const Parsed<Octets> a = parseAddress(text, {}); a)
            m_ownAddresses.push_back(*a);
    };
    for (const platform::AdapterRecord &card : cards)
        add(QString::fromStdString(card.ipAddress));
    for (const QString &address : localAddresses)
        add(address);
    m_cards = cards;
}

// A failed command that wrote no error gets one here. This happens under -q, with JSON, or when no
// note was given; in human form a note already on stderr stands as the reason. The text is the
// last note, or "failed".
int Conversation::run(const QString &localAddress)
{
    const int code = runCommand(localAddress);
    // Every failure ends with one error, even where a step said why only in a note.
    if (code != ExitOk && !m_errorWritten &&
        (m_in.quiet || m_in.format == Format::Json || m_lastNote.isEmpty()))
        fail(code, m_lastNote.isEmpty() ? QStringLiteral("failed") : m_lastNote);
    return code;
}

// The card mask is reset first and then taken from the card whose address equals localAddress. If
// several cards match, the last parsable mask wins. targetProblem uses it when no mask is given.
int Conversation::runCommand(const QString &localAddress)
{
    m_session.setLocalAddress(localAddress);
    m_cardMask.reset();
    for (const platform::AdapterRecord &card : m_cards) {
        if (QString::fromStdString(card.ipAddress) == localAddress) {
            if (const Parsed<Octets> mask = parseMask(QString::fromStdString(card.ipMask), {});
                mask)
                m_cardMask = *mask;
        }
    }
    // Checked before dispatch, so an address the checks reject sends nothing at all.
    if (const int code = refuseImpossibleTargets(); code != ExitOk)
        return code;
    const CommandSpec *command = findCommand(m_in.command);
    // A command without a run member, such as cards, ends here as bad input, as does an unknown
    // name.
    if (!command || !command->run)
        return fail(ExitBadInput, QStringLiteral("unknown command"));
    return (this->*command->run)();
}

// Each press is counted and sets m_interrupted, which the loops read. The explaining note appears
// only on the first press and only while m_stopOnlySending is set; the poke lets a wait in
// progress notice.
void Conversation::interrupt()
{
    ++m_interrupts;
    m_interrupted = true;
    // Said at once, so that whoever pressed it knows that the first one was heard.
    if (m_stopOnlySending && m_interrupts == 1)
        complain(QStringLiteral("interrupted: nothing more is sent; the devices sent to are "
                                "searched for (Ctrl-C again cuts that search short)"));
    poke();
}

// Sends up to eight discoveries. Each one waits until its quiet timer fires, a send fails, or
// (when allowed) every wanted MAC has been heard, bounded by --timeout. With no wanted MACs,
// missing starts empty and the loop ends after the first ask. A MAC leaves missing only when its
// answer was listed, and the handler pokes once none are left.
std::vector<session::DiscoveredDevice> Conversation::search(const std::set<QString> &wanted,
                                                            bool firstAsk, bool quietFromSend)
{
    clearAnswers();
    // Answers lost on the way are asked for again, at most this often in all.
    constexpr int Asks = 8;
    std::set<QString> missing = wanted;
    // The local QObject is the context of the missing-MAC connection, so the connection ends when
    // search returns.
    QObject scope;
    connect(&m_session, &DeviceSession::deviceFound, &scope,
            [&](const session::DiscoveredDevice &d) {
                if (m_lastAnswerListed && missing.erase(d.mac) != 0 && missing.empty())
                    poke();
            });
    for (int ask = 0; ask < Asks; ++ask) {
        qint64 spread = -1;
        // The ask ends when it has been quiet for settleMs after an answer: each answer
        // starts the quiet time anew. An ask again may hear nobody: its quiet time starts
        // at once.
        bool settled = false;
        QTimer quiet;
        quiet.setSingleShot(true);
        quiet.setTimerType(Qt::PreciseTimer);
        // A new timer is built for each ask; its slot uses it as context, so each ask's timer and
        // its connections end with that pass.
        connect(&quiet, &QTimer::timeout, this, [&] {
            settled = true;
            poke();
        });
        if (!m_session.SendDiscovery())
            return {};
        // A device that answered one search answers the next as fast: an ask for MACs
        // known to be there listens about twice as long as the answers to the first ask
        // took, not the whole quiet time meant for devices nobody knows of yet.
        const bool known =
            !wanted.empty() && (ask > 0 || !firstAsk) && m_answerSpreadMs >= 0 && m_in.settleMs > 0;
        const int quietMs = known ? int(std::min<qint64>(2 * m_answerSpreadMs + 100, m_in.settleMs))
                                  : m_in.settleMs;
        // Every answer restarts the quiet time. With --settle 0 there is no restart, and only a
        // fired timer, a send failure, the wanted set or the deadline end the ask.
        if (m_in.settleMs > 0)
            connect(&m_session, &DeviceSession::deviceFound, &quiet, [&] { quiet.start(quietMs); });
        const qint64 sentAt = m_clock.elapsed();
        // The spread is measured only on the first ask of the first search in a run. Each answer
        // overwrites it, so it ends as the delay of the last answer after the send.
        if (ask == 0 && m_answerSpreadMs < 0)
            connect(&m_session, &DeviceSession::deviceFound, &quiet,
                    [&] { spread = m_clock.elapsed() - sentAt; });
        // Until a first answer, the whole quiet time: devices busy with what was sent to
        // them answer later.
        if (ask > 0 || quietFromSend || known)
            quiet.start(std::max(m_in.settleMs, 1));
        const bool mayEndEarly = !wanted.empty() && (ask > 0 || !firstAsk);
        // Early end on the wanted set only applies to asks after the first of a first search, so
        // an opening search still hears out devices nobody asked for.
        waitFor(
            [&] {
                return settled || m_sendFailure.has_value() || (mayEndEarly && missing.empty());
            },
            m_in.timeoutMs);
        if (spread >= 0)
            m_answerSpreadMs = spread;
        // A segment where nobody answered the first search is not lossy but empty.
        if (m_sendFailure || m_bindFailure || cutShort() || missing.empty() ||
            (firstAsk && m_found.empty()))
            break;
    }
    return m_found;
}

// A MAC can appear more than once in byMac when different devices answer as it. holders maps each
// IP text to the MACs answering there; checkSharedAddress and set read it.
Conversation::Survey Conversation::survey(const std::set<QString> &wanted, bool firstAsk,
                                          bool quietFromSend)
{
    Survey result;
    for (const session::DiscoveredDevice &d : search(wanted, firstAsk, quietFromSend)) {
        result.byMac[d.mac].push_back(d);
        result.holders[d.ip].insert(d.mac);
    }
    return result;
}

// Without a mask, the card's mask is used. An empty string means no problem, and the callers test
// it with isEmpty.
QString Conversation::targetProblem(const Octets &ip, const std::optional<Octets> &mask) const
{
    const protocol::AddressProblem problem =
        protocol::CheckDeviceAddress(ip, mask ? mask : m_cardMask, m_ownAddresses);
    return QString::fromStdString(protocol::DeviceAddressMessage(ip, problem));
}

// The address problem comes first; the gateway is checked against the subnet of ip and mask only
// when the address passes.
QString Conversation::settingsProblem(const Octets &ip, const Octets &mask,
                                      const Octets &gateway) const
{
    if (QString why = targetProblem(ip, mask); !why.isEmpty())
        return why;
    if (!protocol::IsGatewayFor(gateway, ip, mask))
        return QStringLiteral("gateway %1 is outside the subnet of %2 mask %3")
            .arg(addressText(gateway), addressText(ip), addressText(mask));
    return {};
}

// For a command aimed at one device, checks the device address, and the new settings when the
// command takes --ip. Then it checks each plan row and stops at the first bad one, e.g.
// "plan.txt:4: MAC: reason; nothing was sent", with "stdin" for a plan read from "-". The row's
// line goes to fail for JSON output.
int Conversation::refuseImpossibleTargets()
{
    const CommandSpec *command = findCommand(m_in.command);
    const bool oneDevice = command && command->positional == Positional::DeviceAddress;
    QString why;
    int planLine = 0;
    if (oneDevice)
        why = targetProblem(m_in.device, std::nullopt);
    if (why.isEmpty() && oneDevice && command->takes(QLatin1String("ip"))) {
        why = settingsProblem(m_in.ip, m_in.mask, m_in.gateway);
        if (!why.isEmpty())
            why = QStringLiteral("--ip/--gateway: ") + why;
    }
    // Only readdress has a plan.
    if (why.isEmpty()) {
        for (const Target &t : m_in.plan) {
            why = settingsProblem(t.ip, t.mask, t.gateway);
            if (!why.isEmpty()) {
                const QString file =
                    m_in.planFile == QLatin1String("-") ? QStringLiteral("stdin") : m_in.planFile;
                why = (t.line > 0 ? QStringLiteral("%1:%2: ").arg(file).arg(t.line) : QString()) +
                      QStringLiteral("%1: ").arg(macText(t.mac)) + why;
                planLine = t.line;
                break;
            }
        }
    }
    if (why.isEmpty())
        return ExitOk;
    return fail(ExitBadInput, why + QStringLiteral("; nothing was sent"), planLine);
}

// An address nobody answered from passes with found untouched. One held by several MACs, or by one
// MAC that conflicting devices answer as, is refused. Otherwise found becomes the first answer for
// that MAC.
int Conversation::checkSharedAddress(const Octets &address, const Survey &survey,
                                     std::optional<session::DiscoveredDevice> &found)
{
    const auto holders = survey.holders.find(addressText(address));
    if (holders == survey.holders.end())
        return ExitOk;
    if (holders->second.size() > 1) {
        QStringList macs(holders->second.begin(), holders->second.end());
        return fail(ExitBadInput,
                    QStringLiteral("%1 is held by %2 devices (%3): a request to it would reach "
                                   "them all; give each its own address with korvex readdress "
                                   "MAC; nothing was sent")
                        .arg(addressText(address))
                        .arg(macs.size())
                        .arg(macs.join(QStringLiteral(", "))));
    }
    const QString mac = *holders->second.begin();
    if (survey.conflict(mac)) {
        return fail(ExitBadInput,
                    QStringLiteral("two different devices answer as %1 at %2: which one would "
                                   "take the request is unknown; nothing was sent")
                        .arg(mac, addressText(address)));
    }
    found = survey.byMac.at(mac).front();
    return ExitOk;
}

// Scripts always get a document: CSV through deviceTableCsv even when empty, and JSON always.
// Human output prints a table only when something answered. An empty result still ends as
// ExitNoReply after printing.
int Conversation::discover()
{
    if (!openLink(true))
        return ExitPortTaken;
    const std::vector<session::DiscoveredDevice> devices = search();
    if (m_sendFailure || m_bindFailure)
        return sendFailure();
    // Scripts get a valid document also when nothing answered: [] or the header alone.
    if (m_in.format == Format::Csv)
        print(session::deviceTableCsv(devices));
    else if (m_in.format == Format::Json || !devices.empty())
        print(render(deviceRecords(devices, m_in.format), m_in.format));
    if (devices.empty())
        return noReply(QStringLiteral("no device answered within %1 ms").arg(m_in.timeoutMs));
    return ExitOk;
}

// Returns a code to end the command, or nothing to go on. --no-search goes on with found and first
// left empty. The search starts its quiet time at the send and wants no particular MAC.
std::optional<int>
Conversation::searchBeforeUnicast(std::optional<session::DiscoveredDevice> &found, Survey &first)
{
    if (m_in.noSearch)
        return std::nullopt;
    if (!openLink(true))
        return ExitPortTaken;
    first = survey({}, true, true);
    if (m_bindFailure || m_sendFailure)
        return sendFailure();
    if (m_interrupted) {
        return fail(ExitInterrupted,
                    QStringLiteral("interrupted during the search; nothing was sent"));
    }
    if (const int code = checkSharedAddress(m_in.device, first, found); code != ExitOk)
        return code;
    return std::nullopt;
}

// After the optional search, the device link expects answers from the device's address, and the
// settings request is resent until --timeout runs out.
int Conversation::get()
{
    std::optional<session::DiscoveredDevice> found;
    Survey first;
    if (const std::optional<int> code = searchBeforeUnicast(found, first))
        return *code;
    m_session.setExpectedAddress(expected(m_in.device));
    if (!openLink(false))
        return ExitPortTaken;
    const Asked asked = ask(
        Command::DownloadSettings, [&] { return m_session.requestDownload(); },
        [&] { return m_settings.has_value(); });
    if (asked == Asked::NotSent)
        return sendFailure();
    if (asked != Asked::Answered) {
        // A reply too short for the settings gets its own message, with the received and needed
        // lengths recorded by the replyTooShort slot.
        if (const auto shortReply = m_tooShort.find(Command::DownloadSettings);
            shortReply != m_tooShort.end())
            return noReply(QStringLiteral("%1 answered the settings request with %2 bytes where "
                                          "its settings take %3")
                               .arg(addressText(m_in.device))
                               .arg(shortReply->second.first)
                               .arg(shortReply->second.second));
        return noReply(
            QStringLiteral("%1 did not answer the settings request").arg(addressText(m_in.device)));
    }
    const session::DeviceSettings &s = *m_settings;
    // A reply that stops short of a field printed below is no answer: printing it would
    // make up a MAC address or a version out of nothing.
    const auto complete = [](const auto &octets) {
        return std::all_of(octets.begin(), octets.end(),
                           [](const auto &o) { return o.has_value(); });
    };
    if (!complete(s.mac) || !complete(s.ip) || !complete(s.mask) || !complete(s.gateway) ||
        !s.firmwareMajor || !s.firmwareMinor)
        return noReply(QStringLiteral("%1 answered the settings request with a reply too short to "
                                      "hold its MAC address, addresses and firmware version")
                           .arg(addressText(m_in.device)));
    Records records;
    records.keys = QStringList{"mac", "ip", "mask", "gateway", "firmware"};
    records.titles = QStringList{"MAC", "IP", "MASK", "GATEWAY", "FIRMWARE"};
    records.rows.push_back({macOf(s.mac), octetsText(s.ip), octetsText(s.mask),
                            octetsText(s.gateway), firmwareText(s)});
    // JSON prints one object; every other format, CSV included, prints the fields through
    // humanFields.
    print(m_in.format == Format::Json ? jsonObject(records) : humanFields(records));
    return ExitOk;
}

// set passes a password it read before its search; otherwise it is read here. It is wiped after
// the login is sent, and also when the link fails to open. Any status other than Success ends with
// ExitLoginRefused.
int Conversation::login(std::optional<PaddedPassword> pw)
{
    // The password is read before anything is sent: a wrong one costs nothing on the wire.
    if (!pw)
        pw = password({m_in.passwordFile, "KORVEX_PASSWORD", QStringLiteral("Password: "), {}});
    if (!pw)
        return ExitBadInput;
    const QString device = addressText(m_in.device);
    m_session.setExpectedAddress(expected(m_in.device));
    if (!openLink(false)) {
        wipeSecret(*pw);
        return ExitPortTaken;
    }
    const Asked asked = ask(
        Command::Login, [&] { return m_session.SendLoginCommand(*pw); },
        [&] { return m_login.has_value(); });
    wipeSecret(*pw);
    if (asked == Asked::NotSent)
        return sendFailure();
    if (asked != Asked::Answered)
        return noReply(QStringLiteral("%1 did not answer the login").arg(device));
    if (*m_login != session::Status::Success)
        return fail(ExitLoginRefused,
                    QStringLiteral("%1 refused the login (wrong password?)").arg(device));
    return ExitOk;
}

int Conversation::set()
{
    const QString device = addressText(m_in.device);
    const QString settings =
        QStringLiteral("%1 mask %2 gateway %3")
            .arg(addressText(m_in.ip), addressText(m_in.mask), addressText(m_in.gateway));
    // Read before anything is sent, the search included.
    std::optional<PaddedPassword> pw =
        password({m_in.passwordFile, "KORVEX_PASSWORD", QStringLiteral("Password: "), {}});
    if (!pw)
        return ExitBadInput;
    // Built only after pw is known to hold a value, so its destructor wipes the password on every
    // return below.
    struct Wipe
    {
        std::optional<PaddedPassword> &secret;
        ~Wipe() { wipeSecret(*secret); }
    } wipe{pw};
    std::optional<session::DiscoveredDevice> found;
    Survey first;
    if (const std::optional<int> code = searchBeforeUnicast(found, first))
        return *code;
    const auto alreadyThere = [&](const QString &ip, const QString &mask, const QString &gateway) {
        return ip == addressText(m_in.ip) && mask == addressText(m_in.mask) &&
               gateway == addressText(m_in.gateway);
    };
    if (!m_in.noSearch) {
        // Two devices at one address answer the same unicast: the new address must be free.
        if (const auto holders = first.holders.find(addressText(m_in.ip));
            holders != first.holders.end()) {
            QStringList others;
            for (const QString &mac : holders->second) {
                // The device's own MAC is not counted, so re-sending a device its current address
                // is not refused as taken.
                if (!found || mac != found->mac)
                    others << mac;
            }
            if (!others.isEmpty()) {
                return fail(ExitBadInput,
                            QStringLiteral("%1 is already held by %2; nothing was sent")
                                .arg(addressText(m_in.ip), others.join(QStringLiteral(", "))));
            }
        }
        // A device found with exactly the requested settings, compared as address text, is left
        // alone, and no login is sent.
        if (found && alreadyThere(found->ip, found->mask, found->gateway)) {
            tell(QStringLiteral("%1 (%2) already has %3: unchanged, nothing was sent")
                     .arg(device, found->mac, settings));
            return ExitOk;
        }
    }
    if (const int code = login(pw); code != ExitOk)
        return code;

    // Which device this is, and what it has now: the follow counts only this MAC at the
    // new address, and settings it has already are not uploaded again.
    QString mac = found ? found->mac : QString();
    // With no search, or when the search did not hear the address, the settings are downloaded
    // once to learn the MAC the follow needs and to skip an upload that would change nothing.
    if (!found) {
        const Asked asked = ask(
            Command::DownloadSettings, [&] { return m_session.requestDownload(); },
            [&] { return m_settings.has_value(); }, Repeat::Once);
        if (asked == Asked::NotSent)
            return sendFailure();
        if (asked != Asked::Answered)
            return noReply(QStringLiteral("%1 did not answer the settings request").arg(device));
        mac = macOf(m_settings->mac);
        if (alreadyThere(octetsText(m_settings->ip), octetsText(m_settings->mask),
                         octetsText(m_settings->gateway))) {
            tell(QStringLiteral("%1 (%2) already has %3: unchanged, no upload was sent")
                     .arg(device, mac, settings));
            return ExitOk;
        }
    }

    // Sent once: a repeated upload would be a second change request rather than a repeated
    // question.
    const Asked uploaded = ask(
        Command::UploadSettings,
        [&] { return m_session.SendUploadSettings(m_in.ip, m_in.mask, m_in.gateway); },
        [&] { return m_uploadAccepted; }, Repeat::Once);
    if (uploaded == Asked::NotSent)
        return sendFailure();
    if (uploaded != Asked::Answered)
        return noReply(QStringLiteral("%1 did not answer the upload").arg(device));
    if (!m_in.reboot) {
        tell(
            QStringLiteral("%1 took %2; it uses them from its next restart").arg(device, settings));
        return ExitOk;
    }
    // The reboot is only sent; no answer to it is awaited.
    if (!m_session.sendReboot())
        return sendFailure();
    if (!m_in.follow) {
        tell(QStringLiteral("%1 took %2 and restarts").arg(device, settings));
        return ExitOk;
    }

    // The device answers at its new address once it has restarted; until then each
    // question goes unanswered and is asked again. Only this device's MAC counts: another
    // device answering there proves nothing about this one.
    const QString moved = addressText(m_in.ip);
    m_session.setExpectedAddress(expected(m_in.ip));
    const qint64 start = m_clock.elapsed();
    const auto isIt = [&] { return m_settings && macOf(m_settings->mac) == mac; };
    QString stranger;
    // Each pass asks for the settings at the new address and waits up to min(left, 1000) ms, at
    // least 1. With 29400 ms left it waits 1000; with 300 left it waits 300. An answer from
    // another MAC is kept as stranger, and the rest of the slot is waited out so questions are not
    // sent back to back.
    while (m_clock.elapsed() - start < m_in.followTimeoutMs) {
        clearAnswers();
        if (!m_session.requestDownload())
            return sendFailure();
        const int left = int(m_in.followTimeoutMs - (m_clock.elapsed() - start));
        if (waitFor([&] { return m_settings.has_value(); }, std::clamp(left, 1, 1000)) && isIt())
            break;
        if (m_settings)
            stranger = macOf(m_settings->mac);
        if (m_interrupted)
            break;
        // An answer of another device came at once; the next question waits its turn.
        if (m_settings)
            waitFor([] { return false; }, std::clamp(left, 1, 1000));
    }
    if (!isIt())
        return noReply(QStringLiteral("%1 took %2 and restarted, but %3 does not answer at %4 "
                                      "after %5 ms%6")
                           .arg(device, settings, mac, moved)
                           .arg(m_in.followTimeoutMs)
                           .arg(stranger.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" (%1 answers there)").arg(stranger)));
    tell(QStringLiteral("%1 took %2, restarted and answers at %3 after %4 ms")
             .arg(device, settings, moved)
             .arg(m_clock.elapsed() - start));
    return ExitOk;
}

// Without --yes, it needs a terminal and a readLine, and accepts only "y" or "yes" after trimming
// and lowercasing. Any other answer, an empty one included, sends nothing.
int Conversation::factory()
{
    const QString mac = macText(m_in.mac);
    if (!m_in.yes) {
        if (!m_streams.inIsTerminal || !m_streams.readLine) {
            return fail(ExitBadInput,
                        QStringLiteral("not on a terminal: give --yes to reset %1 without asking")
                            .arg(mac));
        }
        m_streams.err(QStringLiteral("Reset %1 to its factory settings? [y/N] ").arg(mac).toUtf8());
        const QString answer = m_streams.readLine().trimmed().toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
            return fail(ExitBadInput, QStringLiteral("not confirmed; nothing was sent"));
        }
    }
    if (!openLink(true))
        return ExitPortTaken;
    // Only a device that answers the search is sent the reset, and the search after it, not
    // the confirmation (which names no device), says where it is now.
    const Survey before = survey({mac}, true);
    if (m_bindFailure || m_sendFailure)
        return sendFailure();
    if (m_interrupted) {
        return fail(ExitInterrupted,
                    QStringLiteral("interrupted during the search; nothing was sent"));
    }
    if (!before.heard(mac))
        return noReply(
            QStringLiteral("no device with the MAC %1 answered the search; nothing was sent")
                .arg(mac));
    if (before.conflict(mac)) {
        return fail(ExitBadInput,
                    QStringLiteral("two different devices answer as %1: which one would take the "
                                   "reset is unknown; nothing was sent")
                        .arg(mac));
    }
    const session::DiscoveredDevice was = before.byMac.at(mac).front();
    const Asked asked = ask(
        Command::FactorySetting, [&] { return m_session.sendFactory(m_in.mac); },
        [&] { return m_factoryConfirmed; }, Repeat::Once);
    if (asked == Asked::NotSent)
        return sendFailure();
    const bool confirmed = asked == Asked::Answered;
    // The flag is cleared so the search after the reset still runs its asks; a new Ctrl-C sets it
    // again.
    m_interrupted = false;
    const Survey after = survey({mac}, false);
    if (m_bindFailure || m_sendFailure)
        return sendFailure();
    const QString wasAt =
        QStringLiteral("%1 mask %2 gateway %3").arg(was.ip, was.mask, was.gateway);
    // Success needs the MAC heard once after the reset. An unconfirmed reset still counts when the
    // device now answers at other settings, and fails only when they are unchanged.
    if (!after.heard(mac))
        return noReply(
            QStringLiteral("%1 %2 the reset, and no device with this MAC answered "
                           "the search after it (it was at %3)")
                .arg(mac,
                     confirmed ? QStringLiteral("confirmed") : QStringLiteral("did not confirm"),
                     wasAt));
    if (after.conflict(mac))
        return noReply(
            QStringLiteral("after the reset two different devices answer as %1").arg(mac));
    const session::DiscoveredDevice &now = after.byMac.at(mac).front();
    const QString nowAt =
        QStringLiteral("%1 mask %2 gateway %3").arg(now.ip, now.mask, now.gateway);
    if (!confirmed && nowAt == wasAt)
        return noReply(
            QStringLiteral("%1 did not confirm the reset and still answers at %2").arg(mac, nowAt));
    tell(QStringLiteral("%1 is back at its factory settings: it answers at %2 (was at %3)")
             .arg(mac, nowAt, wasAt));
    return ExitOk;
}

// The old password is read first. The new one comes from readPassword with --new-password-file,
// KORVEX_NEW_PASSWORD and the stream's readLine; when it prompts, it calls twice instead of the
// stream's prompter.
int Conversation::passwd()
{
    std::optional<PaddedPassword> old =
        password({m_in.passwordFile, "KORVEX_PASSWORD", QStringLiteral("Password: "), {}});
    if (!old)
        return ExitBadInput;
    // Typed twice on a terminal, so that a slip of the finger does not lock the device.
    bool differ = false;
    Prompter twice = [this, &differ](const QString &) -> std::optional<QString> {
        if (!m_streams.prompter)
            return std::nullopt;
        std::optional<QString> first = m_streams.prompter(QStringLiteral("New password: "));
        if (!first)
            return std::nullopt;
        std::optional<QString> again = m_streams.prompter(QStringLiteral("Again: "));
        const bool same = again && *again == *first;
        if (again)
            wipeSecret(*again);
        // On a mismatch, both answers are wiped, an empty string is returned and differ is set. If
        // readPassword then yields no password, differ picks the message below.
        if (!same) {
            wipeSecret(*first);
            differ = true;
            return QString();
        }
        return first;
    };
    PasswordSource source{m_in.newPasswordFile, "KORVEX_NEW_PASSWORD", QString(),
                          m_streams.readLine};
    PasswordResult fresh = readPassword(source, twice);
    if (!fresh.password) {
        wipeSecret(*old);
        return fail(
            ExitBadInput,
            differ ? QStringLiteral("the two new passwords differ; nothing was sent")
                   : fresh.error.replace(QLatin1String("password"), QLatin1String("new password")));
    }
    const QString device = addressText(m_in.device);
    m_session.setExpectedAddress(expected(m_in.device));
    const Asked asked = ask(
        Command::ChangePassword,
        [&] {
            // The link opens inside the send step, and both secrets are wiped right after the
            // single send, whether or not it went out. If opening fails, openLink has already
            // written ExitPortTaken, and the NotSent branch returns that code.
            const bool sent = openLink(false) && m_session.SendNewPassword(*old, *fresh.password);
            wipeSecret(*old);
            wipeSecret(*fresh.password);
            return sent;
        },
        [&] { return m_password.has_value(); }, Repeat::Once);
    if (asked == Asked::NotSent)
        return m_bindFailure ? ExitPortTaken : sendFailure();
    if (asked != Asked::Answered)
        return noReply(QStringLiteral("%1 did not answer the password change").arg(device));
    if (*m_password != session::Status::Success)
        return fail(ExitLoginRefused,
                    QStringLiteral("%1 kept its password: the old password is wrong").arg(device));
    tell(QStringLiteral("%1 has its new password").arg(device));
    return ExitOk;
}

// After the login, polling runs until Ctrl-C. Each wait ends on a new poll answer or on a lost
// poll. If no answer comes for --timeout since the last one, the command ends as ExitNoReply.
// Polling is always switched off before the logout or any failure.
int Conversation::watch()
{
    if (const int code = login(); code != ExitOk)
        return code;
    const QString device = addressText(m_in.device);
    const bool json = m_in.format == Format::Json;
    if (!json)
        tell(QStringLiteral("logged in to %1; Ctrl-C logs out").arg(device));
    // With --json each poll is one object a line, answered or not.
    const auto line = [&](const QByteArray &status, const QByteArray &loginTime) {
        print(jsonLine({{"time", jsonString(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))},
                        {"login_time", loginTime},
                        {"status", jsonString(QString::fromLatin1(status))}}) +
              '\n');
    };

    m_session.setPolling(true);
    int shown = 0;
    int code = ExitOk;
    qint64 lastAnswer = m_clock.elapsed();
    while (!m_interrupted) {
        // Emptied on each pass so that one lost poll is reported only once.
        m_lost.clear();
        const qint64 left = lastAnswer + m_in.replyTimeoutMs - m_clock.elapsed();
        if (left <= 0 ||
            !waitFor([&] { return m_polls != shown || lost(Command::Poll); }, int(left))) {
            if (m_interrupted || m_bindFailure)
                break;
            m_session.setPolling(false);
            return noReply(QStringLiteral("%1 answered no poll for %2 ms")
                               .arg(device)
                               .arg(m_in.replyTimeoutMs));
        }
        if (m_interrupted || m_bindFailure)
            break;
        // A loss with no new answer gives a note and, in JSON, a no_answer line. It does not move
        // lastAnswer, so repeated losses still run into the --timeout limit.
        if (lost(Command::Poll) && m_polls == shown) {
            complain(QStringLiteral("%1 does not answer the poll").arg(device));
            if (json)
                line("no_answer", "null");
            continue;
        }
        shown = m_polls;
        lastAnswer = m_clock.elapsed();
        // A Failure status means the device ended the login. Any other status besides Success is
        // skipped without output.
        if (m_poll->status == session::Status::Failure) {
            m_session.setPolling(false);
            if (json)
                line("logged_out", "null");
            return noReply(QStringLiteral("%1 ended the login").arg(device));
        }
        if (m_poll->status != session::Status::Success)
            continue;
        // The login time is the first two poll octets as "HH:MM", each padded by twoDigits.
        const QString time =
            QStringLiteral("%1:%2").arg(twoDigits(m_poll->time[0]), twoDigits(m_poll->time[1]));
        if (json)
            line("logged_in", jsonString(time));
        else
            print(QStringLiteral("Login time %1\n").arg(time).toUtf8());
    }
    m_session.setPolling(false);
    if (m_bindFailure)
        return fail(ExitPortTaken, *m_bindFailure);
    // The Ctrl-C that ended polling is spent here; the logout is still sent once and its answer
    // awaited.
    m_interrupted = false;
    const Asked asked = ask(
        Command::Logout, [&] { return m_session.SendCommand(Command::Logout); },
        [&] { return m_loggedOut; }, Repeat::Once);
    if (asked == Asked::NotSent)
        return sendFailure();
    if (asked != Asked::Answered)
        code = noReply(QStringLiteral("%1 did not answer the logout").arg(device));
    else if (!json)
        tell(QStringLiteral("logged out"));
    return code;
}

} // namespace cli
