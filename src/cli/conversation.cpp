#include "conversation.h"

#include "devicetable.h"
#include "wipesecret.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <map>

namespace cli {

namespace {

using Command = protocol::Command;

// A reply may take the whole watchdog time; the wait ends a little after it, so that the
// session's own report of the loss comes first.
constexpr int ReplyWaitMs = protocol::ReplyTimeoutMs + 500;

QString octetsText(const std::array<session::Octet, 4> &octets)
{
    QStringList parts;
    for (const session::Octet &o : octets)
        parts << (o ? QString::number(*o) : QString());
    return parts.join(QLatin1Char('.'));
}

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
    const QString minor = s.firmwareMinor ? QString::number(*s.firmwareMinor) : QString();
    return (s.firmwareMajor ? QString::number(*s.firmwareMajor) : QString()) + QLatin1Char('.') +
           (QStringLiteral("00") + minor).right(2);
}

QString twoDigits(const session::Octet &o)
{
    return o ? QString::number(*o).rightJustified(2, QLatin1Char('0')) : QStringLiteral("??");
}

std::array<std::int16_t, 4> expected(const Octets &o)
{
    return {o[0], o[1], o[2], o[3]};
}

// The device table with its `shared` column; people see a note only where it applies.
Records deviceRecords(const std::vector<session::DiscoveredDevice> &devices, Format format)
{
    Records records;
    records.keys = session::deviceTableColumns();
    records.titles = QStringList{"MAC", "IP", "MASK", "GATEWAY", "NOTE"};
    records.kinds = QList<Kind>{Kind::Text, Kind::Text, Kind::Text, Kind::Text, Kind::Boolean};
    bool anyShared = false;
    for (const session::DeviceTableRow &row : session::deviceTable(devices)) {
        const session::DiscoveredDevice &d = row.device;
        const QString shared =
            format == Format::Human
                ? (row.shared ? QStringLiteral("address shared") : QString())
                : (row.shared ? QStringLiteral("true") : QStringLiteral("false"));
        records.rows.push_back({d.mac, d.ip, d.mask, d.gateway, shared});
        anyShared = anyShared || row.shared;
    }
    if (format == Format::Human && !anyShared) {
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
    m_clock.start();
    DeviceSession *s = &m_session;
    connect(s, &DeviceSession::deviceFound, this, [this](const session::DiscoveredDevice &d) {
        if (m_foundKeys.insert({d.mac, d.ip, d.mask, d.gateway}).second)
            m_found.push_back(d);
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
    connect(s, &DeviceSession::requestLost, this, [this](const QList<protocol::Command> &commands) {
        m_lost.insert(commands.begin(), commands.end());
        poke();
    });
    connect(s, &DeviceSession::sendFailed, this, [this](const session::SendFailure &failure) {
        m_sendFailure = failure;
        poke();
    });
    connect(s, &DeviceSession::bindFailed, this,
            [this](const QString &address, quint16 port, const QString &description) {
                m_bindFailure = QStringLiteral("UDP port %1 on %2 cannot be used: %3")
                                    .arg(port)
                                    .arg(address, description);
                poke();
            });
}

Conversation::~Conversation() = default;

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

void writeNote(const Streams &streams, const QString &command, Format format, const QString &text)
{
    if (format == Format::Json)
        streams.err(jsonLine({{"note", jsonString(text)}}) + '\n');
    else
        streams.err(QStringLiteral("korvex %1: %2\n").arg(command, text).toUtf8());
}

void Conversation::complain(const QString &line)
{
    m_lastNote = line;
    if (!m_in.quiet)
        writeNote(m_streams, m_in.command, m_in.format, line);
}

void Conversation::tell(const QString &line)
{
    if (!m_in.quiet)
        print((line + QLatin1Char('\n')).toUtf8());
}

int Conversation::fail(int exitCode, const QString &line)
{
    if (!m_errorWritten)
        writeError(m_streams, m_in.command, m_in.format, line, exitCode);
    m_errorWritten = true;
    return exitCode;
}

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

Conversation::Asked Conversation::ask(Command command, const std::function<bool()> &send,
                                      const std::function<bool()> &answered)
{
    const qint64 start = m_clock.elapsed();
    for (;;) {
        clearAnswers();
        if (!send())
            return Asked::NotSent;
        waitFor([&] { return answered() || lost(command) || m_sendFailure.has_value(); },
                ReplyWaitMs);
        if (answered())
            return Asked::Answered;
        if (m_sendFailure)
            return Asked::NotSent;
        // A new request only while half a second of --timeout is left for it.
        if (m_interrupted || m_bindFailure || m_clock.elapsed() - start + 500 > m_in.replyTimeoutMs)
            return Asked::Unanswered;
    }
}

void Conversation::poke()
{
    if (m_wake)
        m_wake();
}

bool Conversation::waitFor(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const std::function<void()> outer = m_wake;
    m_wake = [&] {
        if (done() || m_bindFailure || m_interrupted)
            loop.quit();
    };
    deadline.start(ms);
    loop.exec();
    m_wake = outer;
    return done();
}

void Conversation::clearAnswers()
{
    m_found.clear();
    m_foundKeys.clear();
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
    m_sendFailure.reset();
}

int Conversation::noReply(const QString &what)
{
    return fail(ExitNoReply, what);
}

int Conversation::sendFailure()
{
    if (m_bindFailure)
        return fail(ExitPortTaken, *m_bindFailure);
    return fail(ExitNoReply, QStringLiteral("the request could not be sent: %1 (error %2)")
                                 .arg(m_sendFailure ? m_sendFailure->description : QString())
                                 .arg(m_sendFailure ? m_sendFailure->number : 0));
}

bool Conversation::openLink(bool broadcast)
{
    const qint64 start = m_clock.elapsed();
    for (;;) {
        m_bindFailure.reset();
        if (broadcast)
            m_session.OpenBroadcastLink();
        else
            m_session.OpenDeviceLink();
        if (!m_bindFailure && !m_session.link().isBound())
            m_bindFailure = QStringLiteral("UDP port %1 on %2 cannot be used")
                                .arg(protocol::LocalPort)
                                .arg(m_session.localAddress());
        if (!m_bindFailure)
            return true;
        // --wait-port: another program holds the port for now; look again shortly.
        if (m_interrupted || m_clock.elapsed() - start >= m_in.waitPortMs)
            break;
        waitFor([&] { return m_interrupted; }, 250);
    }
    if (m_in.waitPortMs > 0)
        *m_bindFailure += QStringLiteral(" (waited %1 s)").arg(m_in.waitPortMs / 1000);
    fail(ExitPortTaken, *m_bindFailure);
    return false;
}

std::optional<PaddedPassword> Conversation::password(const PasswordSource &source)
{
    PasswordSource from = source;
    from.standardInput = m_streams.readLine;
    PasswordResult result = readPassword(from, m_streams.prompter);
    if (!result.password)
        fail(ExitBadInput, result.error);
    return result.password;
}

int Conversation::run(const QString &localAddress)
{
    const int code = runCommand(localAddress);
    // Every failure ends with one error, even where a step said why only in a note.
    if (code != ExitOk && !m_errorWritten &&
        (m_in.quiet || m_in.format == Format::Json || m_lastNote.isEmpty()))
        fail(code, m_lastNote.isEmpty() ? QStringLiteral("failed") : m_lastNote);
    return code;
}

int Conversation::runCommand(const QString &localAddress)
{
    m_session.setLocalAddress(localAddress);
    const QString &c = m_in.command;
    if (c == QLatin1String("discover"))
        return discover();
    if (c == QLatin1String("get"))
        return get();
    if (c == QLatin1String("set"))
        return set();
    if (c == QLatin1String("readdress"))
        return readdress();
    if (c == QLatin1String("factory"))
        return factory();
    if (c == QLatin1String("passwd"))
        return passwd();
    if (c == QLatin1String("watch"))
        return watch();
    return fail(ExitBadInput, QStringLiteral("unknown command"));
}

void Conversation::interrupt()
{
    m_interrupted = true;
    poke();
}

std::vector<session::DiscoveredDevice> Conversation::search()
{
    clearAnswers();
    // The search ends when it has been quiet for settleMs after an answer: each answer
    // starts the quiet time anew.
    bool settled = false;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setTimerType(Qt::PreciseTimer);
    connect(&quiet, &QTimer::timeout, this, [&] {
        settled = true;
        poke();
    });
    if (m_in.settleMs > 0)
        connect(&m_session, &DeviceSession::deviceFound, &quiet,
                [&] { quiet.start(m_in.settleMs); });
    if (!m_session.SendDiscovery())
        return {};
    waitFor([&] { return settled || m_sendFailure.has_value(); }, m_in.timeoutMs);
    return m_found;
}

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

int Conversation::get()
{
    m_session.setExpectedAddress(expected(m_in.device));
    if (!openLink(false))
        return ExitPortTaken;
    const Asked asked = ask(
        Command::DownloadSettings, [&] { return m_session.requestDownload(); },
        [&] { return m_settings.has_value(); });
    if (asked == Asked::NotSent)
        return sendFailure();
    if (asked != Asked::Answered)
        return noReply(
            QStringLiteral("%1 did not answer the settings request").arg(addressText(m_in.device)));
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
    print(m_in.format == Format::Json ? jsonObject(records) : humanFields(records));
    return ExitOk;
}

int Conversation::login()
{
    // The password is read before anything is sent: a wrong one costs nothing on the wire.
    std::optional<PaddedPassword> pw =
        password({m_in.passwordFile, "KORVEX_PASSWORD", QStringLiteral("Password: "), {}});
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
    if (const int code = login(); code != ExitOk)
        return code;
    const QString device = addressText(m_in.device);

    clearAnswers();
    if (!m_session.SendUploadSettings(m_in.ip, m_in.mask, m_in.gateway))
        return sendFailure();
    waitFor([&] { return m_uploadAccepted || lost(Command::UploadSettings); }, ReplyWaitMs);
    if (!m_uploadAccepted)
        return noReply(QStringLiteral("%1 did not answer the upload").arg(device));
    const QString settings =
        QStringLiteral("%1 mask %2 gateway %3")
            .arg(addressText(m_in.ip), addressText(m_in.mask), addressText(m_in.gateway));
    if (!m_in.reboot) {
        tell(
            QStringLiteral("%1 took %2; it uses them from its next restart").arg(device, settings));
        return ExitOk;
    }
    if (!m_session.sendReboot())
        return sendFailure();
    if (!m_in.follow) {
        tell(QStringLiteral("%1 took %2 and restarts").arg(device, settings));
        return ExitOk;
    }

    // The device answers at its new address once it has restarted; until then each
    // question goes unanswered and is asked again.
    const QString moved = addressText(m_in.ip);
    m_session.setExpectedAddress(expected(m_in.ip));
    const qint64 start = m_clock.elapsed();
    while (m_clock.elapsed() - start < m_in.followTimeoutMs) {
        clearAnswers();
        if (!m_session.requestDownload())
            return sendFailure();
        const int left = int(m_in.followTimeoutMs - (m_clock.elapsed() - start));
        if (waitFor([&] { return m_settings.has_value(); }, std::clamp(left, 1, 1000)))
            break;
        if (m_interrupted)
            break;
    }
    if (!m_settings)
        return noReply(QStringLiteral("%1 took %2 and restarted, but does not answer at %3 "
                                      "after %4 ms")
                           .arg(device, settings, moved)
                           .arg(m_in.followTimeoutMs));
    tell(QStringLiteral("%1 took %2, restarted and answers at %3 after %4 ms")
             .arg(device, settings, moved)
             .arg(m_clock.elapsed() - start));
    return ExitOk;
}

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
    clearAnswers();
    if (!m_session.sendFactory(m_in.mac))
        return sendFailure();
    if (!waitFor([&] { return m_factoryConfirmed || lost(Command::FactorySetting); },
                 ReplyWaitMs) ||
        !m_factoryConfirmed)
        return noReply(QStringLiteral("no device confirmed the factory reset of %1").arg(mac));
    tell(QStringLiteral("%1 is back at its factory settings").arg(mac));
    return ExitOk;
}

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
    bool sent = false;
    if (openLink(false)) {
        clearAnswers();
        sent = m_session.SendNewPassword(*old, *fresh.password);
    }
    wipeSecret(*old);
    wipeSecret(*fresh.password);
    if (m_bindFailure)
        return ExitPortTaken;
    if (!sent)
        return sendFailure();
    waitFor([&] { return m_password || lost(Command::ChangePassword); }, ReplyWaitMs);
    if (!m_password)
        return noReply(QStringLiteral("%1 did not answer the password change").arg(device));
    if (*m_password != session::Status::Success)
        return fail(ExitLoginRefused,
                    QStringLiteral("%1 kept its password: the old password is wrong").arg(device));
    tell(QStringLiteral("%1 has its new password").arg(device));
    return ExitOk;
}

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
        if (lost(Command::Poll) && m_polls == shown) {
            complain(QStringLiteral("%1 does not answer the poll").arg(device));
            if (json)
                line("no_answer", "null");
            continue;
        }
        shown = m_polls;
        lastAnswer = m_clock.elapsed();
        if (m_poll->status == session::Status::Failure) {
            m_session.setPolling(false);
            if (json)
                line("logged_out", "null");
            return noReply(QStringLiteral("%1 ended the login").arg(device));
        }
        if (m_poll->status != session::Status::Success)
            continue;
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
    clearAnswers();
    m_interrupted = false;
    if (!m_session.SendCommand(Command::Logout))
        return sendFailure();
    if (!waitFor([&] { return m_loggedOut || lost(Command::Logout); }, ReplyWaitMs) || !m_loggedOut)
        code = noReply(QStringLiteral("%1 did not answer the logout").arg(device));
    else if (!json)
        tell(QStringLiteral("logged out"));
    return code;
}

} // namespace cli
