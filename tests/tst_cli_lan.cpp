// korvex, the command-line tool, run as a child process on a private test LAN: the bytes
// each command puts on the wire (a device played by the test), and whole runs against
// korvex-sim, with their JSON and CSV read back.

#include "devicepeer.h"
#include "simrunner.h"
#include "testlan.h"
#include "wirebytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

// The address given to the PC's test card: passed as --card, used as the source of
// expectNothingMore's marker, and named in the port and address messages the tests expect.
const QString Card = QStringLiteral("192.168.0.10");
// Hex text, in the form hexOf yields, of the request the wire script shows watch sending after its
// login; wireBytes skips copies of it that arrive between the requests a step waits for.
const QByteArray Poll = "3C 23 66 02 AA AA BC 3E";

// What one finished run of the tool left behind.
struct Run
{
    // Stays -1 when the process did not end normally, so a crash or a kill never matches an
    // expected exit code.
    int code = -1;
    // Only what was still unread when the process ended; callers that read output earlier keep it
    // themselves.
    QByteArray out;
    QByteArray err;
};

QString program()
{
    // Empty when KORVEX_CLI is unset, which initTestCase turns into a failure before any test
    // starts the tool.
    return qEnvironmentVariable("KORVEX_CLI");
}

// The tool with a clean environment: no password unless the test gives one. Standard
// input is empty, or `input` when given.
std::unique_ptr<QProcess> start(const QStringList &arguments, const QStringList &environment = {},
                                const QByteArray *input = nullptr)
{
    // The process lives on the heap so a caller can keep it running while it plays the device in
    // the event loop, then hand it to finish.
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing these keeps a variable set in the shell that runs the tests from changing a run's
    // password, new password or card.
    env.remove(QStringLiteral("KORVEX_PASSWORD"));
    env.remove(QStringLiteral("KORVEX_NEW_PASSWORD"));
    env.remove(QStringLiteral("KORVEX_CARD"));
    // Each "NAME=value" pair is split at its first '=', so a value may itself hold '='; insertion
    // comes after the removals, so a test can still give any of the removed variables.
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(env);
    // Standard input on the null device means any attempt by the tool to read a password or plan
    // from it meets end of file at once instead of waiting.
    if (!input)
        process->setStandardInputFile(QProcess::nullDevice());
    process->start(program(), arguments);
    // Input is written after start and the write channel then closed, so the tool sees end of file
    // after the last byte; plans and passwords read from "-" rely on that end.
    if (input) {
        process->write(*input);
        process->closeWriteChannel();
    }
    return process;
}

// Waits through the event loop, not a blocking wait, so the test's own sockets and timers go on
// working while the tool runs.
Run finish(QProcess &process, int timeoutMs = 30000)
{
    // The event loop goes on meanwhile, so sockets of the test keep working.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs))
        process.kill();
    // After a kill this gives the process up to a second to end, so its status and remaining
    // output can be read.
    process.waitForFinished(1000);
    Run run;
    // A killed or crashed tool gives -1 here, never its exit code.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// For runs that need no exchange with a device played by the test; the fifty-device plans raise
// the 30 s default to 120 s.
Run korvex(const QStringList &arguments, const QStringList &environment = {}, int timeoutMs = 30000)
{
    auto process = start(arguments, environment);
    // The process object is destroyed on return, once finish has collected everything.
    return finish(*process, timeoutMs);
}

// The tool with `input` on its standard input.
Run korvexWithInput(const QStringList &arguments, const QByteArray &input,
                    const QStringList &environment = {})
{
    // The input is referenced only while start writes it, so the caller's array needs to live just
    // through this call.
    auto process = start(arguments, environment, &input);
    return finish(*process);
}

// On a parse error or a document that is no array, the warning shows the text and the result is an
// empty array, so a following size comparison fails with the cause in the log.
QJsonArray jsonArrayOf(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        qWarning() << "not a JSON array:" << error.errorString() << text;
    return document.array();
}

// The last line of a stream of JSON lines (stderr with --json ends with its error).
QJsonObject lastJsonLine(const QByteArray &text)
{
    // trimmed drops the final newline, so back() is the last non-empty line; empty text splits
    // into one empty line, which fails to parse and gives an empty object.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(lines.back(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning() << "not a JSON object:" << error.errorString() << text;
    return document.object();
}

// CSV as RFC 4180 reads it, for the fields this tool writes (quoted ones included).
QList<QStringList> csvOf(const QByteArray &text)
{
    // A small state machine: outside quotes a comma ends a field and a newline ends a row; inside
    // quotes every character is kept except a doubled quote, which gives one. Example: a,"b,""c"""
    // and a newline gives the row a and b,"c".
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const QString s = QString::fromUtf8(text);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            // Inside a quoted field two quotes in a row are one literal quote; the extra ++i skips
            // the second so it does not close the field.
            if (c == QLatin1Char('"') && i + 1 < s.size() && s[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote outside quotes opens quoting even in the middle of a field; the quote itself
            // is not kept.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            // Rows end only at '\n': a last line without one is not returned, empty text gives no
            // rows, and a '\r' before the newline stays in the row's last field.
            rows << (row << field);
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

QString planText(int first, int count, int firstTarget)
{
    QString text = QStringLiteral("# one batch, fresh from the factory\nmac,ip,mask,gateway\n");
    // toUpper runs before %2 is filled and only touches the hex digits: for 10 the first arg gives
    // "0a", upper case "0A", and the decimal target then fills %2.
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("02-4B-56-00-00-%1,192.168.0.%2,255.255.255.0,192.168.0.254\n")
                    .arg(first + i, 2, 16, QLatin1Char('0'))
                    .toUpper()
                    .arg(firstTarget + i);
    return text;
}

// The tool on a terminal of its own: script(1) runs it on a pseudo-terminal, and what the
// test writes is typed there. Output and errors come back as the terminal shows them.
std::unique_ptr<QProcess> onTerminal(const QString &command)
{
    // Only KORVEX_PASSWORD is removed here, so a password prompt appears unless the command gets
    // one another way; the channels are merged because the pseudo-terminal carries both streams.
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KORVEX_PASSWORD"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // script's -q keeps its own messages out, -e returns the tool's exit code, -c runs one command
    // line through a shell, and /dev/null discards the typescript; the command's words are split
    // at spaces.
    process->start(QStringLiteral("script"),
                   {"-qec", program() + QLatin1Char(' ') + command, "/dev/null"});
    return process;
}

// Waits until the terminal has shown `text`; `seen` collects everything shown.
bool waitFor(QProcess &process, QByteArray &seen, const QByteArray &text)
{
    // readAll drains what arrived at each check, so text split over several reads is still found,
    // and seen keeps all earlier output for failure messages.
    return QTest::qWaitFor(
        [&] {
            seen += process.readAll();
            return seen.contains(text);
        },
        5000);
}

} // namespace

// The test functions share one LAN built in initTestCase; each function that needs simulated
// devices starts the simulator itself, and cleanup stops it after every function, so each starts
// without one.
class tst_CliLan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void wireBytes_data();
    void wireBytes();
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void portTaken();
    void terminalPromptAndConfirmation();
    void progressOnTerminal();
    void noReply_data();
    void noReply();
    void discoverAndGetReadBack();
    void setRebootFollow();
    void commissionPlanOfFifty();
    void planWithSilentAndMissingDevices();
    void interruptedPlanReportsWhatWasSent();
    void everyOutputReadsBack();
    void discoverEmptyAndShared();
    void watchTellsEachLostPoll();
    void refusedAfterTheSearch_data();
    void refusedAfterTheSearch();
    void checkSendsNothingButTheSearch();
    void planConvergesUnderLoss();
    void followCountsOnlyTheDeviceThatMoved();

private:
    // Waits until the device played by the test has received everything sent before now:
    // a marker sent after the tool ended must be the next datagram it reads.
    void expectNothingMore(DevicePeer &peer);
    QString writePlan(const QString &text);

    // Declared before m_sim, which takes it in its initializer, so it is constructed first.
    TestLan m_lan;
    QString m_devices; // 192.168.0.1: the test's own device, or the simulator
    QString m_other;   // 192.168.0.60: a device that answers searches and nothing else
    // Started by individual tests with their own device options; its log, read through output(),
    // lets tests count what reached the devices.
    SimRunner m_sim{m_lan};
    // Keeping the plan files here keeps them on disk until the test object goes, since a
    // QTemporaryFile removes its file when destroyed.
    std::vector<std::unique_ptr<QTemporaryFile>> m_files;
};

void tst_CliLan::initTestCase()
{
    // Without the isolated network namespace none of the addresses below can be created, so the
    // whole test stops here.
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    QVERIFY2(!program().isEmpty(), "KORVEX_CLI must name korvex");
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    const QString card = m_lan.addPcCard(Card + QStringLiteral("/24"));
    QVERIFY(!card.isEmpty());
    m_devices = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24"),
                                           QStringLiteral("192.168.0.2/24"),
                                           QStringLiteral("192.168.0.3/24")});
    // A second host with .60 alone, for the stranger and silent devices of several tests.
    m_other = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.60/24")});
    QVERIFY(!m_devices.isEmpty() && !m_other.isEmpty());
}

void tst_CliLan::cleanup()
{
    // Runs after every test function, including those that never started a simulator; a failing
    // stop fails the function that just ran.
    QVERIFY2(m_sim.stop(), "SIGTERM ends the simulator the ordinary way");
}

// Returns the file's name, or an empty string when no temporary file could be opened.
QString tst_CliLan::writePlan(const QString &text)
{
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open())
        return {};
    file->write(text.toUtf8());
    file->close();
    m_files.push_back(std::move(file));
    return m_files.back()->fileName();
}

void tst_CliLan::expectNothingMore(DevicePeer &peer)
{
    // Port 0 lets the system pick the source port; what matters is that the marker goes out from
    // the card's address, like the tool's requests.
    QUdpSocket marker;
    QVERIFY(marker.bind(QHostAddress(Card), 0));
    marker.writeDatagram("MARK", QHostAddress(QStringLiteral("192.168.0.1")), 4096);
    // Any datagram from the tool still queued for the device comes before MARK and fails the
    // comparison.
    const QNetworkDatagram next = peer.next(3000);
    QCOMPARE(next.data(), QByteArray("MARK"));
}

void tst_CliLan::wireBytes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    // Steps: "4096 HEX" or "5600 HEX" a request the device must receive next; "reply CODE
    // HEX" its answer; "stdout TEXT" wait until the tool printed it; "sigterm".
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");

    // The address of the device the test plays, the first one on its device host.
    const QString device = QStringLiteral("192.168.0.1");
    const QString identity =
        QStringLiteral("00 1A 2B 3C 4D 5E C0 A8 00 01 FF FF FF 00 C0 A8 00 FE");
    const QStringList password{QStringLiteral("KORVEX_PASSWORD=admin1")};
    // The login request the device must receive for the password admin1; every row that logs in
    // with that password expects it.
    const QString login =
        QStringLiteral("4096 3C 23 64 0C 20 20 20 20 20 20 61 64 6D 69 6E 31 6A 3E");
    // set, get and factory look first whether their device is alone at its address.
    const QStringList search{"4096 3C 23 6B 02 AA AA C1 3E", "reply 107 " + identity};

    // discover with --settle 300: one search, one answer, exit 0 and the device's line.
    QTest::newRow("discover") << QStringList{"discover", "--card", Card, "--settle", "300"}
                              << QStringList{}
                              << QStringList{"4096 3C 23 6B 02 AA AA C1 3E",
                                             "reply 107 " + identity}
                              << 0
                              << "00-1A-2B-3C-4D-5E  192.168.0.1  255.255.255.0  192.168.0.254";
    // After the search the tool sends two requests before either is answered, since the script
    // expects both on port 4096 before giving the two replies.
    QTest::newRow("get") << QStringList{"get", "--card", Card, device} << QStringList{}
                         << search + QStringList{"4096 3C 23 66 02 AA AA BC 3E",
                                                 "4096 3C 23 61 02 AA AA B7 3E",
                                                 "reply 102 00 00 00 00",
                                                 "reply 97 " + identity +
                                                     " 00 00 00 00 00 00 00 00 00 00 0C 7B"}
                         << 0 << "FIRMWARE  12.23";
    // Six bytes hold the MAC address and nothing after it: no answer to print.
    QTest::newRow("get, a reply too short")
        << QStringList{"get", "--card", Card, device, "--no-search"} << QStringList{}
        << QStringList{"4096 3C 23 66 02 AA AA BC 3E", "4096 3C 23 61 02 AA AA B7 3E",
                       "reply 102 00 00 00 00", "reply 97 00 1A 2B 3C 4D 5E"}
        << 3 << "";
    // set with --reboot: search, login accepted, the settings upload answered, then a last
    // datagram on port 5600 that the device never answers; exit 0 and a message about the restart.
    QTest::newRow("set and reboot")
        << QStringList{"set",       "--card",       Card,      device,
                       "--ip",      "192.168.0.20", "--mask",  "255.255.255.0",
                       "--gateway", "192.168.0.1",  "--reboot"}
        << password
        << search +
               QStringList{
                   login, "reply 100 FF FF",
                   "4096 3C 23 62 1B 00 00 00 00 00 00 C0 A8 00 14 FF FF FF 00 C0 A8 00 01 00 "
                   "00 00 00 00 00 00 00 00 5F 3E",
                   "reply 98 AA AA", "5600 00 01 0D 02 53 57 52 45 53 45 54 14 74"}
        << 0 << "restarts";
    // A refused login ends the run with 5 before any upload; --no-search makes the login the first
    // request.
    QTest::newRow("set, login refused")
        << QStringList{"set",       "--card",       Card,         device,
                       "--ip",      "192.168.0.20", "--mask",     "255.255.255.0",
                       "--gateway", "192.168.0.1",  "--no-search"}
        << password << QStringList{login, "reply 100 00 00"} << 5 << "";
    // Settings the device has already: no login, no upload.
    QTest::newRow("set, already there")
        << QStringList{"set",       "--card",       Card,     device,
                       "--ip",      "192.168.0.1",  "--mask", "255.255.255.0",
                       "--gateway", "192.168.0.254"}
        << password << search << 0 << "unchanged, nothing was sent";
    // The device keeps its address (a device answers from the address it reports, and the
    // test's device host has no other) and takes a wider subnet.
    QTest::newRow("readdress one device")
        << QStringList{"readdress", "--card",        Card,       "00-1a-2b-3c-4d-5e",
                       "--ip",      "192.168.0.1",   "--mask",   "255.255.0.0",
                       "--gateway", "192.168.0.254", "--settle", "300"}
        << QStringList{}
        << QStringList{"4096 3C 23 6B 02 AA AA C1 3E",
                       "reply 107 " + identity,
                       "4096 3C 23 6C 52 00 1A 2B 3C 4D 5E 00 1A 2B 3C 4D 5E C0 A8 00 01 FF FF 00 "
                       "00 C0 A8 00 FE" +
                           QString(" 00").repeated(58) + " E3 3E",
                       "reply 108 AA AA",
                       "4096 3C 23 6B 02 AA AA C1 3E",
                       "reply 107 00 1A 2B 3C 4D 5E C0 A8 00 01 FF FF 00 00 C0 A8 00 FE"}
        << 0 << "changed";
    // When the search shows the device already at the requested settings, only the search goes out
    // and the run still ends with 0.
    QTest::newRow("readdress, already there: nothing but the search")
        << QStringList{"readdress", "--card",        Card,       "00-1A-2B-3C-4D-5E",
                       "--ip",      "192.168.0.1",   "--mask",   "255.255.255.0",
                       "--gateway", "192.168.0.254", "--settle", "300"}
        << QStringList{} << QStringList{"4096 3C 23 6B 02 AA AA C1 3E", "reply 107 " + identity}
        << 0 << "nothing to change";
    // Sent only to a device that answers the search; the search after says where it is.
    QTest::newRow("factory") << QStringList{"factory", "--card", Card, "00-1A-2B-3C-4D-5E", "--yes"}
                             << QStringList{}
                             << search +
                                    QStringList{"4096 3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E",
                                                "reply 109 AA AA"} +
                                    search
                             << 0
                             << "it answers at 192.168.0.1 mask 255.255.255.0 gateway "
                                "192.168.0.254";
    // passwd takes both passwords from the environment and sends one request; this row expects no
    // search before it.
    QTest::newRow("passwd")
        << QStringList{"passwd", "--card", Card, device}
        << QStringList{"KORVEX_PASSWORD=admin1", "KORVEX_NEW_PASSWORD=secret9"}
        << QStringList{"4096 3C 23 65 18 20 20 20 20 20 20 61 64 6D 69 6E 31 20 20 20 20 20 73 65 "
                       "63 72 65 74 39 D6 3E",
                       "reply 101 FF FF"}
        << 0 << "new password";
    // The test waits until the first poll's login time is printed, then sends SIGTERM; the tool
    // must still send one more request and, once answered, exit 0 saying it logged out.
    QTest::newRow("watch, then SIGTERM logs out")
        << QStringList{"watch", "--card", Card, device} << password
        << QStringList{login,
                       "reply 100 FF FF",
                       "4096 " + QString::fromLatin1(Poll),
                       "reply 102 FF FF 01 05",
                       "stdout Login time 01:05",
                       "sigterm",
                       "4096 3C 23 67 02 AA AA BD 3E",
                       "reply 103 AA AA"}
        << 0 << "logged out";
}

void tst_CliLan::wireBytes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, script);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);

    // Both peers sit on the device host: device takes requests on its default port and sends every
    // reply, reboot listens on 5600 for the datagram that restarts.
    DevicePeer device(m_lan, m_devices, QHostAddress::AnyIPv4);
    DevicePeer reboot(m_lan, m_devices, QHostAddress::AnyIPv4, 5600);
    QVERIFY(device.isValid() && reboot.isValid());
    // The tool runs before the script starts; each step then either waits for the tool or acts as
    // the device, strictly in order.
    auto tool = start(arguments, environment);
    QByteArray out;
    for (const QString &step : script) {
        // The first word picks the step's kind, the rest is its argument, e.g. "reply 100 FF FF"
        // gives kind "reply" and rest "100 FF FF".
        const QString kind = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("4096") || kind == QLatin1String("5600")) {
            DevicePeer &peer = kind == QLatin1String("4096") ? device : reboot;
            // A request step takes the next datagram on the named port and compares its hex text
            // with the rest of the step.
            QNetworkDatagram d = peer.next(5000);
            // The poll goes on each second until the tool stops it; it may come between.
            while (d.isValid() && hexOf(d.data()) == Poll && rest.toLatin1() != Poll)
                d = peer.next(5000);
            QVERIFY2(d.isValid(), qPrintable("nothing arrived for: " + step));
            QCOMPARE(hexOf(d.data()), rest.toLatin1());
        } else if (kind == QLatin1String("reply")) {
            const QString hexText = rest.section(QLatin1Char(' '), 1);
            device.reply(std::uint8_t(rest.section(QLatin1Char(' '), 0, 0).toInt()),
                         bytesFromHex(hexText.toLatin1().constData()));
        } else if (kind == QLatin1String("stdout")) {
            // Output read here is kept in out because finish then returns only what is left; the
            // final check joins both.
            QTRY_VERIFY_WITH_TIMEOUT((out += tool->readAllStandardOutput()).contains(rest.toUtf8()),
                                     5000);
        } else if (kind == QLatin1String("sigterm")) {
            // On Unix terminate sends SIGTERM; the script's later steps expect what the tool sends
            // while it shuts down.
            tool->terminate();
        }
    }
    const Run run = finish(*tool);
    // The exit code is checked first, with stderr as the failure message.
    QVERIFY2(run.code == exitCode, run.err.constData());
    // An empty expected text is contained in any output, so rows with "" check only the exit code
    // and the wire.
    QVERIFY2((out + run.out).contains(printed.toUtf8()), (out + run.out).constData());
    // Ends each row with proof that the tool sent nothing past the script, on either port.
    expectNothingMore(device);
    QVERIFY(!reboot.socket().hasPendingDatagrams());
}

void tst_CliLan::badInputSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("message");

    const QString mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    const QStringList settings{"--ip",          "192.168.0.20", "--mask",
                               "255.255.255.0", "--gateway",    "192.168.0.1"};
    // Each row expects exit 2, empty stdout and one stderr line that contains its message.
    QTest::newRow("malformed MAC")
        << (QStringList{"readdress", "--card", Card, "00-1A-2B-3C-4D-5"} + settings) << QString()
        << "\"00-1A-2B-3C-4D-5\" is no MAC address";
    QTest::newRow("octet over 255")
        << QStringList{"get", "--card", Card, "192.168.0.256"} << QString() << "over 255";
    QTest::newRow("malformed address")
        << QStringList{"get", "--card", Card, "192.168.1"} << QString() << "is no IPv4 address";
    // An address none of the PC's cards carries.
    QTest::newRow("card no card carries")
        << QStringList{"discover", "--card", "192.168.0.99"} << QString()
        << "no network card of this PC carries that address";
    // A bare number after --card names a card by its place in the list, which here has fewer than
    // nine.
    QTest::newRow("card number past the list")
        << QStringList{"discover", "--card", "9"} << QString() << "no card number 9";
    QTest::newRow("plan with a duplicate MAC")
        << QStringList{"readdress", "--card", Card, "--plan"}
        << planText(1, 3, 101) + "02-4b-56-00-00-02,192.168.0.120,255.255.255.0,0.0.0.0\n"
        << ":6: MAC 02-4B-56-00-00-02 is already on line 4";
    QTest::newRow("plan with a duplicate target")
        << QStringList{"readdress", "--card", Card, "--plan"}
        << planText(1, 3, 101) + "\n02-4B-56-00-00-09,192.168.0.102,255.255.255.0,0.0.0.0\n"
        << ":7: address 192.168.0.102 is already the target of line 4";
    // The path goes straight into the arguments and the plan column stays empty, so no file is
    // written.
    QTest::newRow("unreadable plan")
        << QStringList{"readdress", "--card", Card, "--plan", "/nonexistent/plan.csv"} << QString()
        << "cannot read the plan /nonexistent/plan.csv";
    // Standard input is the null device and no KORVEX_PASSWORD is set, so no password can be had.
    QTest::newRow("no password and no terminal")
        << (QStringList{"set", "--card", Card, "192.168.0.1"} + settings) << QString()
        << "no password";
    // --password= is refused even with a value, before any request.
    QTest::newRow("password on the command line")
        << QStringList{"watch", "--card", Card, "192.168.0.1", "--password=admin1"} << QString()
        << "never taken from the command line";
    // Off a terminal the confirmation cannot be asked, so factory needs --yes.
    QTest::newRow("factory off a terminal without --yes")
        << QStringList{"factory", "--card", Card, mac} << QString() << "give --yes";

    // Addresses no request may go to, and settings a device cannot work with.
    QTest::newRow("device at the card's own address")
        << QStringList{"get", "--card", Card, Card} << QString()
        << "192.168.0.10 is no device address: it is an address of this PC's own network card";
    QTest::newRow("device at the network address")
        << QStringList{"get", "--card", Card, "192.168.0.0"} << QString()
        << "192.168.0.0 is no device address: it is the network address of its subnet";
    QTest::newRow("device at the broadcast address")
        << QStringList{"passwd", "--card", Card, "255.255.255.255"} << QString()
        << "255.255.255.255 is no device address: it is the broadcast address";
    // The row's own mask is the card's /24, which makes .255 the broadcast address of that subnet.
    QTest::newRow("device at the subnet's broadcast address")
        << (QStringList{"set", "--card", Card, "192.168.0.255", "--reboot"} + settings) << QString()
        << "192.168.0.255 is no device address: it is the broadcast address of its";
    // The check applies to the new address of readdress too, and the message starts with the MAC
    // it concerns.
    QTest::newRow("new address the card's own")
        << QStringList{"readdress", "--card",        Card,        mac,      "--ip", Card,
                       "--mask",    "255.255.255.0", "--gateway", "0.0.0.0"}
        << QString() << "00-1A-2B-3C-4D-5E: 192.168.0.10 is no device address: it is an address";
    QTest::newRow("plan row to its subnet's broadcast address")
        << QStringList{"readdress", "--card", Card, "--plan"}
        << planText(1, 2, 101) + "02-4B-56-00-00-09,10.1.255.255,255.255.0.0,0.0.0.0\n"
        << ":5: 02-4B-56-00-00-09: 10.1.255.255 is no device address: it is the broadcast";
    QTest::newRow("gateway outside the subnet")
        << QStringList{"readdress", "--card", Card, "--plan"}
        << planText(1, 2, 101) + "02-4B-56-00-00-09,192.168.0.120,255.255.255.0,192.168.1.1\n"
        << ":5: 02-4B-56-00-00-09: gateway 192.168.1.1 is outside the subnet of 192.168.0.120 "
           "mask 255.255.255.0";
    QTest::newRow("set's gateway outside the subnet")
        << QStringList{"set",       "--card",       Card,     "192.168.0.1",
                       "--ip",      "192.168.0.20", "--mask", "255.255.255.128",
                       "--gateway", "192.168.0.254"}
        << QString() << "gateway 192.168.0.254 is outside the subnet";
}

void tst_CliLan::badInputSendsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, plan);
    QFETCH(QString, message);
    // A row with a plan gets a file of that text, whose name follows --plan as the last argument.
    if (!plan.isEmpty())
        arguments << writePlan(plan);

    // The device peer receives whatever the tool sends to .1, so expectNothingMore at the end
    // proves the refusal came before any datagram.
    DevicePeer device(m_lan, m_devices, QHostAddress::AnyIPv4);
    QVERIFY(device.isValid());
    const Run run = korvex(arguments);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    // One line, naming what is wrong.
    QVERIFY2(run.err.count('\n') == 1 && run.err.endsWith('\n'), run.err.constData());
    QVERIFY2(run.err.startsWith("korvex "), run.err.constData());
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    expectNothingMore(device);
}

void tst_CliLan::portTaken()
{
    // korvex-config, or another korvex, holding the port on that card.
    QUdpSocket holder;
    // DontShareAddress makes this bind exclusive, so the tool cannot open port 65000 on the card
    // as well.
    QVERIFY(holder.bind(QHostAddress(Card), 65000, QAbstractSocket::DontShareAddress));
    DevicePeer device(m_lan, m_devices, QHostAddress::AnyIPv4);
    // The factory row names the card by number; the message must still name its address.
    for (const QStringList &arguments :
         {QStringList{"discover", "--card", Card},
          QStringList{"get", "--card", Card, "192.168.0.1"},
          QStringList{"factory", "--card", "1", "00-1A-2B-3C-4D-5E", "--yes"}}) {
        const Run run = korvex(arguments);
        // Exit 4 for a port the tool cannot open, in a single stderr line naming port and address.
        QVERIFY2(run.code == 4, run.err.constData());
        QVERIFY2(run.err.contains("65000") && run.err.contains(Card.toUtf8()), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
    }
    expectNothingMore(device);

    // Another program holding the receiver of broadcast answers: a search could not hear
    // the devices on other subnets, so it is not made.
    holder.close();
    QUdpSocket receiver;
    // A second exclusive socket, this time on the broadcast address at the same port.
    QVERIFY(receiver.bind(QHostAddress::Broadcast, 65000, QAbstractSocket::DontShareAddress));
    for (const QStringList &arguments :
         {QStringList{"discover", "--card", Card},
          QStringList{"factory", "--card", Card, "00-1A-2B-3C-4D-5E", "--yes"}}) {
        const Run run = korvex(arguments);
        QVERIFY2(run.code == 4, run.err.constData());
        QVERIFY2(run.out.isEmpty(), run.out.constData());
        QVERIFY2(run.err.contains("UDP port 65000 on 255.255.255.255, where devices on other "
                                  "subnets answer, cannot be used"),
                 run.err.constData());
    }
    receiver.close();
    expectNothingMore(device);
    // The card's port is held again for the --wait-port case below.
    QVERIFY(holder.bind(QHostAddress(Card), 65000, QAbstractSocket::DontShareAddress));

    // --wait-port waits for the holder to let go, then does its work.
    // Without it, the run would end at once with 4 while the port is held for a second.
    QTimer::singleShot(1000, &holder, [&] { holder.close(); });
    const Run run = korvex({"discover", "--card", Card, "--timeout", "500", "--wait-port", "10"});
    // Once the port is free the tool searches; nobody answers within 500 ms, so exit 3, and the
    // device's queue holds the search that was sent.
    QVERIFY2(run.code == 3 && run.err.contains("no device answered"), run.err.constData());
    QCOMPARE(hexOf(device.next(3000).data()), QByteArray("3C 23 6B 02 AA AA C1 3E"));
}

void tst_CliLan::terminalPromptAndConfirmation()
{
    DevicePeer device(m_lan, m_devices, QHostAddress::AnyIPv4);
    QVERIFY(device.isValid());

    // The password typed at the prompt goes to the device and never to the screen.
    auto tool = onTerminal("watch --card " + Card + " 192.168.0.1");
    QByteArray seen;
    QVERIFY2(waitFor(*tool, seen, "Password: "), seen.constData());
    tool->write("Secr3tWord\n");
    const QNetworkDatagram login = device.next(5000);
    // The expected login is built from the typed text itself, so the comparison shows what was
    // typed at the prompt reached the wire.
    QCOMPARE(hexOf(login.data()),
             hexOf(QByteArray::fromRawData("<#d\x0c  Secr3tWord", 16) + char(0x80) + '>'));
    // Code 100 with "00 00" refuses, as in the wireBytes row for a refused login; the tool then
    // exits 5.
    device.reply(100, bytesFromHex("00 00"));
    Run run = finish(*tool);
    QCOMPARE(run.code, 5);
    seen += run.out;
    QVERIFY2(seen.contains("refused the login"), seen.constData());
    // seen holds all the terminal showed, so its lacking the password proves the typed text was
    // not echoed.
    QVERIFY2(!seen.contains("Secr3tWord"), seen.constData());

    // Two new passwords that differ: one line says so, and nothing is sent.
    tool = onTerminal("passwd --card " + Card + " 192.168.0.1");
    seen.clear();
    QVERIFY2(waitFor(*tool, seen, "Password: "), seen.constData());
    tool->write("admin1\n");
    QVERIFY2(waitFor(*tool, seen, "New password: "), seen.constData());
    tool->write("secret11\n");
    QVERIFY2(waitFor(*tool, seen, "Again: "), seen.constData());
    tool->write("secret12\n");
    run = finish(*tool);
    QCOMPARE(run.code, 2);
    seen += run.out;
    // The terminal turns each newline into CR LF, hence the "\r\n"; counting the prefix shows
    // exactly one error line was printed.
    QCOMPARE(seen.count("korvex passwd: "), 1);
    QVERIFY2(seen.contains("korvex passwd: the two new passwords differ; nothing was sent\r\n"),
             seen.constData());
    // Exit 2 and nothing on the wire: the mismatch is caught before the login is sent.
    expectNothingMore(device);

    // The factory reset asks; anything but yes sends nothing.
    const QString factory = "factory --card " + Card + " 00-1A-2B-3C-4D-5E";
    tool = onTerminal(factory);
    seen.clear();
    QVERIFY2(waitFor(*tool, seen, "[y/N] "), seen.constData());
    // Any answer but yes: exit 2 and nothing sent, not even the search.
    tool->write("n\n");
    QCOMPARE(finish(*tool).code, 2);
    expectNothingMore(device);

    tool = onTerminal(factory);
    seen.clear();
    QVERIFY2(waitFor(*tool, seen, "[y/N] "), seen.constData());
    // With yes the wire order matches the factory row of wireBytes: search, reset request, search
    // again, each answered here as the device.
    tool->write("y\n");
    const QByteArray search("3C 23 6B 02 AA AA C1 3E");
    const QByteArray identity("00 1A 2B 3C 4D 5E C0 A8 00 01 FF FF FF 00 C0 A8 00 FE");
    QCOMPARE(hexOf(device.next(5000).data()), search);
    device.reply(107, bytesFromHex(identity.constData()));
    QCOMPARE(hexOf(device.next(5000).data()), QByteArray("3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E"));
    device.reply(109, bytesFromHex("AA AA"));
    QCOMPARE(hexOf(device.next(5000).data()), search);
    device.reply(107, bytesFromHex(identity.constData()));
    run = finish(*tool);
    QVERIFY2(run.code == 0, run.out.constData());
}

void tst_CliLan::progressOnTerminal()
{
    // Three simulated devices all at .1, which planText(1, 3, 101) moves to .101 to .103.
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1", "--same-ip"}));
    auto tool = onTerminal("readdress --card " + Card + " --settle 300 --plan " +
                           writePlan(planText(1, 3, 101)));
    // The output is read once, at the end, from the merged terminal stream.
    const Run run = finish(*tool);
    QVERIFY2(run.code == 0, run.out.constData());
    // Each request as it goes, over the line before, and the line ended before the table.
    for (const char *line :
         {"\r1/3 02-4B-56-00-00-01 -> 192.168.0.101 ", "\r2/3 02-4B-56-00-00-02 -> 192.168.0.102 ",
          "\r3/3 02-4B-56-00-00-03 -> 192.168.0.103 \r\nMAC "})
        QVERIFY2(run.out.contains(line), run.out.constData());
}

void tst_CliLan::noReply_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Every row has nobody to answer: no simulator runs, and no host carries .77.
    QTest::newRow("search") << QStringList{"discover", "--card", Card, "--timeout", "800"}
                            << "no device answered within 800 ms";
    QTest::newRow("settings") << QStringList{"get", "--card", Card, "192.168.0.77"}
                              << "192.168.0.77 did not answer the settings request";
    // factory searches first, and without an answer sends nothing else.
    QTest::newRow("factory reset")
        << QStringList{"factory", "--card", Card, "00-1A-2B-3C-4D-5E", "--yes"}
        << "no device with the MAC 00-1A-2B-3C-4D-5E answered the search; nothing was sent";
}

void tst_CliLan::noReply()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // The clock covers the whole run, process start included.
    QElapsedTimer clock;
    clock.start();
    const Run run = korvex(arguments);
    QVERIFY2(run.code == 3, run.err.constData());
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    QVERIFY(run.out.isEmpty());
    // It waited the request's time and not much longer.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
}

void tst_CliLan::discoverAndGetReadBack()
{
    // Three devices at .1, .2 and .3, each at its own address.
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1", "--gateway",
                                    "192.168.0.254", "--firmware", "3.6"}));
    Run run = korvex({"discover", "--card", Card, "--json"});
    QVERIFY2(run.code == 0, run.err.constData());
    const QJsonArray devices = jsonArrayOf(run.out);
    QCOMPARE(devices.size(), 3);
    QSet<QString> seen;
    for (const QJsonValue &value : devices) {
        const QJsonObject d = value.toObject();
        // QJsonObject::keys returns keys sorted, so this checks which keys there are, not their
        // order in the text.
        QCOMPARE(d.keys(), (QStringList{"conflict", "gateway", "ip", "mac", "mask", "shared"}));
        QCOMPARE(d["shared"], QJsonValue(false));
        QCOMPARE(d["conflict"], QJsonValue(false));
        // The last octet ties each MAC to its address, e.g. .2 must be 02-4B-56-00-00-02; the
        // one-digit form fits only while the octet stays below 10.
        const int n = d["ip"].toString().section('.', 3).toInt();
        QCOMPARE(d["mac"].toString(), QStringLiteral("02-4B-56-00-00-0%1").arg(n));
        QCOMPARE(d["mask"].toString(), QString("255.255.255.0"));
        QCOMPARE(d["gateway"].toString(), QString("192.168.0.254"));
        seen << d["mac"].toString();
    }
    // Three different MACs: no device is listed twice.
    QCOMPARE(seen.size(), 3);

    // The card by number here, by address above; both must reach the same three devices.
    run = korvex({"discover", "--card", "1", "--csv"});
    QVERIFY2(run.code == 0, run.err.constData());
    QList<QStringList> rows = csvOf(run.out);
    // A header and three rows; the row after the first data row must be the device at .2.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], (QStringList{"mac", "ip", "mask", "gateway", "shared", "conflict"}));
    QCOMPARE(rows[2], (QStringList{"02-4B-56-00-00-02", "192.168.0.2", "255.255.255.0",
                                   "192.168.0.254", "false", "false"}));

    run = korvex({"get", "--card", Card, "192.168.0.3", "--json"});
    QVERIFY2(run.code == 0, run.err.constData());
    const QJsonObject settings = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(settings["mac"].toString(), QString("02-4B-56-00-00-03"));
    QCOMPARE(settings["ip"].toString(), QString("192.168.0.3"));
    QCOMPARE(settings["gateway"].toString(), QString("192.168.0.254"));
    // The simulator's --firmware 3.6 must read back as "3.06".
    QCOMPARE(settings["firmware"].toString(), QString("3.06"));
}

void tst_CliLan::setRebootFollow()
{
    QTemporaryFile secret;
    QVERIFY(secret.open());
    // The file holds the password with a trailing newline; the tool's KORVEX_PASSWORD has none,
    // and the login must still succeed.
    secret.write("Secret42\n");
    secret.flush();
    QVERIFY(m_sim.start(m_devices, {"--password-file", secret.fileName()}));
    const Run run = korvex({"set", "--card", Card, "192.168.0.1", "--ip", "192.168.0.77", "--mask",
                            "255.255.255.0", "--gateway", "192.168.0.254", "--reboot", "--follow"},
                           {"KORVEX_PASSWORD=Secret42"});
    QVERIFY2(run.code == 0, run.err.constData());
    // --follow waits until the device answers at its new address after the restart.
    QVERIFY2(run.out.contains("answers at 192.168.0.77"), run.out.constData());
    // A separate get proves the device really moved.
    const Run moved = korvex({"get", "--card", Card, "192.168.0.77", "--json"});
    QVERIFY2(moved.code == 0, moved.err.constData());
    QCOMPARE(QJsonDocument::fromJson(moved.out).object()["ip"].toString(), QString("192.168.0.77"));
}

void tst_CliLan::commissionPlanOfFifty()
{
    // Fifty devices all at .1; with --verbose the test later counts lines of the simulator's log
    // through output().
    QVERIFY(m_sim.start(
        m_devices, {"--count", "50", "--first-ip", "192.168.0.1", "--same-ip", "--verbose"}, true));
    const QString plan = writePlan(planText(1, 50, 101));
    Run run = korvex({"readdress", "--card", Card, "--plan", plan, "--json"}, {}, 120000);
    QVERIFY2(run.code == 0, run.err.constData());
    const QJsonArray rows = jsonArrayOf(run.out);
    QCOMPARE(rows.size(), 50);
    for (int i = 0; i < 50; ++i) {
        const QJsonObject row = rows[i].toObject();
        // arg(i + 1, 2, 16) gives two hex digits, so device 10 is 02-4B-56-00-00-0A and device 50
        // is 02-4B-56-00-00-32.
        QCOMPARE(row["mac"].toString(),
                 QStringLiteral("02-4B-56-00-00-%1").arg(i + 1, 2, 16, QLatin1Char('0')).toUpper());
        QCOMPARE(row["after"].toObject()["ip"].toString(),
                 QStringLiteral("192.168.0.%1").arg(101 + i));
        QCOMPARE(row["before"].toObject()["ip"].toString(), QString("192.168.0.1"));
        QCOMPARE(row["result"].toString(), QString("changed"));
        QCOMPARE(row["changed"], QJsonValue(true));
        QCOMPARE(row["detail"].toString(), QString("was at 192.168.0.1"));
    }

    // A search of its own finds every device at its plan's address, and none left behind.
    run = korvex({"discover", "--card", Card, "--csv"});
    QVERIFY2(run.code == 0, run.err.constData());
    const QList<QStringList> found = csvOf(run.out);
    // A header and fifty rows, and the map below must hold fifty MACs, so none is listed twice.
    QCOMPARE(found.size(), 51);
    QMap<QString, QString> where;
    for (qsizetype i = 1; i < found.size(); ++i)
        where[found[i][0]] = found[i][1] + ' ' + found[i][2] + ' ' + found[i][3];
    QCOMPARE(where.size(), 50);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(
            where.value(
                QStringLiteral("02-4B-56-00-00-%1").arg(i + 1, 2, 16, QLatin1Char('0')).toUpper()),
            QStringLiteral("192.168.0.%1 255.255.255.0 192.168.0.254").arg(101 + i));

    // The same plan again: nothing to change, nothing sent but the search, and it says so.
    const qsizetype readdressed = m_sim.output().count("code 108");
    QCOMPARE(readdressed, 100); // each device's request and its answer
    // The second run must find every row done: exit 0, each result "unchanged", a note on stderr,
    // and no new "code 108" lines in the log.
    run = korvex({"readdress", "--card", Card, "--plan", plan, "--csv"});
    QVERIFY2(run.code == 0, run.err.constData());
    const QList<QStringList> again = csvOf(run.out);
    QCOMPARE(again.size(), 51);
    QCOMPARE(again[0], (QStringList{"mac", "ip", "mask", "gateway", "result", "detail"}));
    // Column 4 is result, per the header just checked.
    for (qsizetype i = 1; i < again.size(); ++i)
        QCOMPARE(again[i][4], QString("unchanged"));
    QVERIFY2(run.err.contains("nothing to change: all 50 devices are already at the plan's "
                              "settings"),
             run.err.constData());
    QCOMPARE(m_sim.output().count("code 108"), readdressed);
}

void tst_CliLan::planWithSilentAndMissingDevices()
{
    // Three devices at .1; the third is left out of the plan below.
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1", "--same-ip"}));
    // A device that answers every search and ignores everything else.
    DevicePeer silent(m_lan, m_other, QHostAddress::AnyIPv4);
    QVERIFY(silent.isValid());
    int searches = 0;
    // Counts and answers each datagram that starts with the search bytes; anything else reaching
    // .60 is read and dropped, so no readdress is ever confirmed.
    connect(&silent.socket(), &QUdpSocket::readyRead, this, [&] {
        while (silent.socket().hasPendingDatagrams()) {
            if (silent.socket().receiveDatagram().data().left(3) == QByteArray("<#k", 3)) {
                ++searches;
                silent.reply(107,
                             bytesFromHex("0A 00 00 00 00 60 C0 A8 00 3C FF FF FF 00 C0 A8 00 FE"));
            }
        }
    });
    // Rows: device one moves, the silent device's MAC, a MAC nobody has, and device two to .1,
    // which device three still holds.
    const QString plan =
        writePlan(QStringLiteral("mac,ip,mask,gateway\n"
                                 "02-4B-56-00-00-01,192.168.0.101,255.255.255.0,192.168.0.254\n"
                                 "0A-00-00-00-00-60,192.168.0.160,255.255.255.0,192.168.0.254\n"
                                 "0A-00-00-00-00-61,192.168.0.161,255.255.255.0,192.168.0.254\n"
                                 "02-4B-56-00-00-02,192.168.0.1,255.255.255.0,192.168.0.254\n"));
    const Run run =
        korvex({"readdress", "--card", Card, "--plan", plan, "--json", "--settle", "300"});
    // Exit 3 when some row ends without its device confirmed at the plan's settings.
    QVERIFY2(run.code == 3, run.err.constData());
    // The first search asks eight times for the MAC nobody has; each of the three rounds
    // sends the silent device its settings again, and one search after each finds it back.
    QCOMPARE(searches, 11);
    const QJsonArray rows = jsonArrayOf(run.out);
    QCOMPARE(rows.size(), 4);
    // The rows come back in plan order, one per plan row.
    QCOMPARE(rows[0].toObject()["result"].toString(), QString("changed"));
    QCOMPARE(rows[1].toObject()["result"].toString(), QString("no_answer"));
    QCOMPARE(rows[1].toObject()["detail"].toString(),
             QString("sent in 3 rounds; the last search found it at 192.168.0.60 mask "
                     "255.255.255.0 gateway 192.168.0.254"));
    QCOMPARE(rows[2].toObject()["result"].toString(), QString("not_found"));
    // A device never found has no settings before, so the field is null.
    QVERIFY(rows[2].toObject()["before"].isNull());
    // The third device holds .1 and is not in the plan: nothing is sent to share it.
    QCOMPARE(rows[3].toObject()["result"].toString(), QString("address_taken"));
    QCOMPARE(rows[3].toObject()["detail"].toString(),
             QString("02-4B-56-00-00-03 holds 192.168.0.1"));
    // The error that ends the run, as one JSON object; sent again, a request goes out twice.
    const QJsonObject error = lastJsonLine(run.err);
    // The summary counts one row of each result, then requests and rounds.
    QCOMPARE(error["error"].toString(),
             QString("1 changed, 1 not_found, 1 no_answer, 1 address_taken (6 requests in 3 "
                     "rounds)"));
    QCOMPARE(error["exit"], QJsonValue(3));
}

void tst_CliLan::interruptedPlanReportsWhatWasSent()
{
    // The devices take their new settings but never confirm; the requests go out 300 ms
    // apart, so the stop comes while the plan is being sent.
    const QStringList simulator{"--count",   "30",        "--first-ip", "192.168.0.1",
                                "--same-ip", "--verbose", "--drop",     "108"};
    const QStringList arguments{
        "readdress", "--card",   Card,  "--plan", writePlan(planText(1, 30, 101)),
        "--json",    "--settle", "300", "--pace", "300"};

    // Ctrl-C in the first search: nothing was sent, and 130 says so.
    QVERIFY(m_sim.start(m_devices, simulator, true));
    auto tool = start(arguments);
    // The simulator logging "code 107" shows the first search is under way; the stop comes before
    // any readdress request.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.output().contains("code 107"), 10000);
    tool->terminate();
    Run run = finish(*tool);
    // 130 reports an interrupt that came before anything was sent.
    QVERIFY2(run.code == 130, run.err.constData());
    QVERIFY(run.out.isEmpty());
    QVERIFY(!m_sim.output().contains("code 108"));

    // Once: nothing more is sent, the search after runs to its end and finds each device
    // that was sent to at its new address; the others were never sent.
    for (const bool twice : {false, true}) {
        // A fresh simulator each round, so its log counts only this round's requests.
        QVERIFY(m_sim.start(m_devices, simulator, true));
        tool = start(arguments);
        // Waits until the simulator has logged a readdress request, then interrupts.
        QTRY_VERIFY_WITH_TIMEOUT(m_sim.output().contains("code 108"), 10000);
        tool->terminate();
        QByteArray err;
        if (twice) {
            // Twice: the wait for the devices is cut short, and the rows still come.
            QTRY_VERIFY_WITH_TIMEOUT((err += tool->readAllStandardError()).contains("interrupted"),
                                     5000);
            tool->terminate();
        }
        run = finish(*tool);
        err += run.err;
        QVERIFY2(run.code == 3, err.constData());
        QVERIFY2(err.contains("interrupted: nothing more is sent"), err.constData());
        const QJsonArray rows = jsonArrayOf(run.out);
        QCOMPARE(rows.size(), 30);
        // The count of "code 108" lines is taken as the number of devices sent to, and plan order
        // as send order: rows before that index were sent, the others were not.
        const int sent = int(m_sim.output().count("code 108"));
        // At least one sent and fewer than all, so rows of both kinds get checked.
        QVERIFY2(sent >= 1 && sent < 30, m_sim.output().constData());
        for (int i = 0; i < 30; ++i) {
            const QJsonObject row = rows[i].toObject();
            if (i >= sent) {
                QCOMPARE(row["result"].toString(), QString("not_sent"));
                QCOMPARE(row["detail"].toString(), QString("not sent: interrupted"));
            } else if (!twice) {
                QCOMPARE(row["result"].toString(), QString("changed"));
            } else {
                QCOMPARE(row["result"].toString(), QString("no_answer"));
                QVERIFY2(row["detail"].toString().contains("cut short"),
                         qPrintable(row["detail"].toString()));
            }
        }
        // Stopped here so the next round starts a new simulator; cleanup stops the last one again.
        QVERIFY(m_sim.stop());
    }
}

void tst_CliLan::everyOutputReadsBack()
{
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1", "--gateway",
                                    "192.168.0.254", "--firmware", "3.6"}));
    const QStringList password{"KORVEX_PASSWORD=admin1"};

    // cards: the index is a number, the interface name apart from its description.
    Run run = korvex({"cards", "--json"});
    QVERIFY2(run.code == 0, run.err.constData());
    const QJsonArray cards = jsonArrayOf(run.out);
    QVERIFY(!cards.isEmpty());
    // The index must be the JSON number 1, not a string.
    QCOMPARE(cards[0]["index"], QJsonValue(1));
    const QString name = cards[0]["name"].toString();
    QVERIFY(!name.isEmpty() && cards[0]["description"].isString());
    run = korvex({"cards", "--csv"});
    QCOMPARE(csvOf(run.out).value(0),
             (QStringList{"index", "name", "description", "ip", "mask", "gateway", "mac"}));

    // discover by the card's interface name, from KORVEX_CARD: sorted, keys in CSV order.
    run = korvex({"discover", "--json", "--settle", "300"}, {"KORVEX_CARD=" + name});
    QVERIFY2(run.code == 0, run.err.constData());
    // Positions in the raw text, since a QJsonObject would give its keys sorted and hide the order
    // the tool wrote.
    QVERIFY2(run.out.indexOf("\"mac\"") < run.out.indexOf("\"ip\"") &&
                 run.out.indexOf("\"gateway\"") < run.out.indexOf("\"shared\""),
             run.out.constData());
    QStringList macs;
    for (const QJsonValue &d : jsonArrayOf(run.out))
        macs << d["mac"].toString();
    QCOMPARE(macs, (QStringList{"02-4B-56-00-00-01", "02-4B-56-00-00-02", "02-4B-56-00-00-03"}));
    run = korvex({"discover", "--card", Card, "--settle", "300"});
    QCOMPARE(run.out.split('\n').value(1),
             QByteArray("02-4B-56-00-00-01  192.168.0.1  255.255.255.0  192.168.0.254"));

    run = korvex({"get", "--card", Card, "192.168.0.2", "--json"});
    QVERIFY2(run.code == 0, run.err.constData());
    // Raw-text order again: mac before firmware.
    QVERIFY(run.out.indexOf("\"mac\"") < run.out.indexOf("\"firmware\""));
    QCOMPARE(QJsonDocument::fromJson(run.out).object()["firmware"].toString(), QString("3.06"));

    // A plan on standard input as a spreadsheet writes it: BOM, ";", CRLF, its own order.
    const QByteArray plan =
        "\xEF\xBB\xBF"
        "IP;Gateway;Mask;MAC;Site\r\n"
        "192.168.0.53;192.168.0.254;255.255.255.0;02-4B-56-00-00-03;\"A; 2\"\r\n";
    // "-" reads the plan from standard input, which korvexWithInput closes after the text; the
    // quoted "A; 2" keeps its ';' inside one field, so the extra column does not shift the others.
    run = korvexWithInput(
        {"readdress", "--card", Card, "--plan", "-", "--json", "--settle", "300", "--progress"},
        plan);
    QVERIFY2(run.code == 0, run.err.constData());
    // Off a terminal, progress only when asked for: JSON lines on stderr, like the notes.
    int progressLines = 0;
    // Every stderr line must parse as JSON, notes included, and not only the progress lines.
    for (const QByteArray &line : run.err.trimmed().split('\n')) {
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        if (object.contains("progress")) {
            ++progressLines;
            QCOMPARE(object["mac"].toString(), QString("02-4B-56-00-00-03"));
            QCOMPARE(object["sent"], QJsonValue(1));
            QCOMPARE(object["total"], QJsonValue(1));
        }
    }
    QCOMPARE(progressLines, 1);
    QJsonArray rows = jsonArrayOf(run.out);
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows[0].toObject();
    // Sorted keys, so this shows the row has exactly these six.
    QCOMPARE(row.keys(), (QStringList{"after", "before", "changed", "detail", "mac", "result"}));
    QCOMPARE(row["result"].toString(), QString("changed"));
    QCOMPARE(row["changed"], QJsonValue(true));
    QCOMPARE(row["before"].toObject()["ip"].toString(), QString("192.168.0.3"));
    QCOMPARE(row["after"].toObject()["ip"].toString(), QString("192.168.0.53"));
    // The same plan again, written as CSV, reads back as a plan with nothing to change.
    run = korvexWithInput({"readdress", "--card", Card, "--plan", "-", "--csv", "--settle", "300"},
                          plan);
    QVERIFY2(run.code == 0, run.err.constData());
    // The result column of the first data row.
    QCOMPARE(csvOf(run.out).value(1).value(4), QString("unchanged"));
    // The tool's own CSV becomes the next plan, with a plain-text run that must report nothing to
    // change.
    run = korvexWithInput({"readdress", "--card", Card, "--plan", "-", "--settle", "300"}, run.out);
    QVERIFY2(run.code == 0 && run.out.contains("nothing to change"), run.out.constData());

    // -q: nothing but errors.
    run = korvex({"set", "--card", Card, "192.168.0.1", "--ip", "192.168.0.1", "--mask",
                  "255.255.255.0", "--gateway", "192.168.0.254", "-q"},
                 password);
    // Settings the device already has, with -q: exit 0 and nothing on either stream.
    QVERIFY2(run.code == 0 && run.out.isEmpty() && run.err.isEmpty(), run.err.constData());

    // watch: one JSON object a line.
    auto watch = start({"watch", "--card", Card, "192.168.0.2", "--json"}, password);
    QByteArray lines;
    // At least two lines before the stop, so more than one poll is checked.
    QTRY_VERIFY_WITH_TIMEOUT((lines += watch->readAllStandardOutput()).count('\n') >= 2, 8000);
    watch->terminate();
    run = finish(*watch);
    QVERIFY2(run.code == 0, run.err.constData());
    lines += run.out;
    // A date, 'T', a time to the second and 'Z', with nothing around it.
    static const QRegularExpression utc(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    for (const QByteArray &line : lines.trimmed().split('\n')) {
        const QJsonObject poll = QJsonDocument::fromJson(line).object();
        QVERIFY2(utc.match(poll["time"].toString()).hasMatch(), line.constData());
        QCOMPARE(poll["status"].toString(), QString("logged_in"));
        QVERIFY2(poll["login_time"].toString().contains(':'), line.constData());
    }

    // Both passwords on standard input; a wrong old one is exit 5, as a JSON error.
    run = korvexWithInput({"passwd", "--card", Card, "192.168.0.2", "--password-file", "-"},
                          "admin1\nfresh42\n");
    QVERIFY2(run.code == 0 && run.out.contains("has its new password"), run.err.constData());
    // The old password now fails: exit 5, no stdout, and stderr ends with the JSON error.
    run = korvex({"watch", "--card", Card, "192.168.0.2", "--json"}, password);
    QCOMPARE(run.code, 5);
    QVERIFY(run.out.isEmpty());
    const QJsonObject error = lastJsonLine(run.err);
    QVERIFY2(error["error"].toString().contains("refused the login"), run.err.constData());
    QCOMPARE(error["exit"], QJsonValue(5));

    // The factory reset needs no password here and still succeeds after the passwd above.
    run = korvex({"factory", "--card", Card, "02-4B-56-00-00-02", "--yes"});
    QVERIFY2(run.code == 0 && run.out.contains("back at its factory settings"),
             run.err.constData());
}

void tst_CliLan::discoverEmptyAndShared()
{
    // Nobody answers: still a document, and the status says so.
    Run run = korvex({"discover", "--card", Card, "--json", "--timeout", "500"});
    QCOMPARE(run.code, 3);
    // An empty array and a newline, so a reader still gets a document.
    QCOMPARE(run.out, QByteArray("[]\n"));
    QCOMPARE(lastJsonLine(run.err)["exit"], QJsonValue(3));
    run = korvex({"discover", "--card", Card, "--csv", "--timeout", "500"});
    QCOMPARE(run.code, 3);
    // Just the header row.
    QCOMPARE(run.out, QByteArray("mac,ip,mask,gateway,shared,conflict\n"));

    // Three devices fresh from the factory at one address.
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1", "--same-ip"}));
    run = korvex({"discover", "--card", Card, "--json", "--settle", "300"});
    QVERIFY2(run.code == 0, run.err.constData());
    const QJsonArray devices = jsonArrayOf(run.out);
    QCOMPARE(devices.size(), 3);
    for (const QJsonValue &d : devices)
        QCOMPARE(d["shared"], QJsonValue(true));
    run = korvex({"discover", "--card", Card, "--settle", "300"});
    // The plain listing marks each of the three.
    QCOMPARE(run.out.count("address shared"), 3);

    // A stranger at .60 answers each search as the first device, once from its own address
    // (listed: the MAC is in conflict) and once claiming .1 (not listed, and said).
    DevicePeer stranger(m_lan, m_other, QHostAddress::AnyIPv4);
    QVERIFY(stranger.isValid());
    connect(&stranger.socket(), &QUdpSocket::readyRead, this, [&] {
        while (stranger.socket().hasPendingDatagrams()) {
            if (stranger.socket().receiveDatagram().data().left(3) == QByteArray("<#k", 3)) {
                stranger.reply(
                    107, bytesFromHex("02 4B 56 00 00 01 C0 A8 00 3C FF FF FF 00 00 00 00 00"));
                stranger.reply(
                    107, bytesFromHex("02 4B 56 00 00 01 C0 A8 00 01 FF FF FF 00 00 00 00 00"));
            }
        }
    });
    run = korvex({"discover", "--card", Card, "--csv", "--settle", "300"});
    QVERIFY2(run.code == 0, run.err.constData());
    const QList<QStringList> rows = csvOf(run.out);
    // A header, three simulated devices and the stranger's own-address answer; the answer that
    // claims .1 is left out.
    QCOMPARE(rows.size(), 5);
    // The real first device at .1 both shares its address with the other two and is in conflict
    // over its MAC.
    QCOMPARE(rows[1], (QStringList{"02-4B-56-00-00-01", "192.168.0.1", "255.255.255.0", "0.0.0.0",
                                   "true", "true"}));
    QCOMPARE(rows[2], (QStringList{"02-4B-56-00-00-01", "192.168.0.60", "255.255.255.0", "0.0.0.0",
                                   "false", "true"}));
    // The second device shares .1, but its MAC has no conflict.
    QCOMPARE(rows[3].value(5), QString("false"));
    QVERIFY2(run.err.contains("an answer from 192.168.0.60 says it is 02-4B-56-00-00-01 at "
                              "192.168.0.1: not listed"),
             run.err.constData());
}

void tst_CliLan::watchTellsEachLostPoll()
{
    // A device that takes the login and then answers no poll.
    DevicePeer device(m_lan, m_devices, QHostAddress::AnyIPv4);
    QVERIFY(device.isValid());
    auto tool = start({"watch", "--card", Card, "192.168.0.1", "--json", "--timeout", "4500"},
                      {"KORVEX_PASSWORD=admin1"});
    // The first datagram is taken as the login without checking its bytes.
    QVERIFY(device.next(5000).isValid());
    // "FF FF" accepts the login, as in wireBytes.
    device.reply(100, bytesFromHex("FF FF"));
    const Run run = finish(*tool);
    QCOMPARE(run.code, 3);
    // Each lost poll on stderr as it happens, and a line on stdout that says so.
    QVERIFY2(run.err.count("does not answer the poll") >= 1, run.err.constData());
    const QJsonObject error = lastJsonLine(run.err);
    // The run ends once no poll has been answered for --timeout 4500 ms.
    QCOMPARE(error["error"].toString(), QString("192.168.0.1 answered no poll for 4500 ms"));
    QCOMPARE(error["exit"], QJsonValue(3));
    // An empty stdout would split into one empty line with an empty status, so at least one
    // no_answer line is required.
    for (const QByteArray &line : run.out.trimmed().split('\n')) {
        const QJsonObject poll = QJsonDocument::fromJson(line).object();
        QCOMPARE(poll["status"].toString(), QString("no_answer"));
        QVERIFY(poll["login_time"].isNull());
    }
    // Polls left unread on the device's socket are drained before the peer goes out of scope.
    while (device.socket().hasPendingDatagrams())
        device.socket().receiveDatagram();
}

void tst_CliLan::refusedAfterTheSearch_data()
{
    QTest::addColumn<QStringList>("arguments");
    // What a device of the test, at 192.168.0.60, answers each search with; none when empty.
    QTest::addColumn<QString>("stranger");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on stderr, or the row's result and detail

    const QStringList settings{"--ip",          "192.168.0.20", "--mask",
                               "255.255.255.0", "--gateway",    "192.168.0.254"};
    const QString one = QStringLiteral("02-4B-56-00-00-01");
    // The first simulated device's MAC, answered from another address with other settings.
    const QString twin = QStringLiteral("02 4B 56 00 00 01 C0 A8 00 3C FF FF FF 00 C0 A8 00 FE");
    // Three devices share .1; set and get to it are refused with exit 2 before anything but the
    // search is sent.
    QTest::newRow("set to an address three devices share")
        << (QStringList{"set", "--card", Card, "192.168.0.1"} + settings) << QString() << 2
        << "192.168.0.1 is held by 3 devices (02-4B-56-00-00-01, 02-4B-56-00-00-02, "
           "02-4B-56-00-00-03): a request to it would reach them all; give each its own "
           "address "
           "with korvex readdress MAC";
    QTest::newRow("get from an address three devices share")
        << QStringList{"get", "--card", Card, "192.168.0.1"} << QString() << 2
        << "is held by 3 devices";
    // The target .60 is the stranger, and moving it to .1 is refused because three simulated
    // devices hold .1.
    QTest::newRow("set to an address another device holds")
        << QStringList{"set",       "--card",      Card,     "192.168.0.60",
                       "--ip",      "192.168.0.1", "--mask", "255.255.255.0",
                       "--gateway", "0.0.0.0"}
        << QStringLiteral("0A 00 00 00 00 60 C0 A8 00 3C FF FF FF 00 C0 A8 00 FE") << 2
        << "192.168.0.1 is already held by 02-4B-56-00-00-01, 02-4B-56-00-00-02, "
           "02-4B-56-00-00-03; nothing was sent";
    // With --json the message is compared with the first row's result and detail joined by ": ".
    QTest::newRow("readdress of a MAC two devices claim")
        << (QStringList{"readdress", "--card", Card, one, "--json"} + settings) << twin << 3
        << "conflict: two different devices answer as this MAC; nothing was sent";
    // factory writes no row, so its text is on stderr, with exit 2.
    QTest::newRow("factory reset of a MAC two devices claim")
        << QStringList{"factory", "--card", Card, one, "--yes"} << twin << 2
        << "two different devices answer as 02-4B-56-00-00-01";
    QTest::newRow("readdress onto an address a device outside the plan holds")
        << QStringList{"readdress", "--card",       Card,     one,
                       "--ip",      "192.168.0.60", "--mask", "255.255.255.0",
                       "--gateway", "0.0.0.0",      "--json"}
        << QStringLiteral("0A 00 00 00 00 60 C0 A8 00 3C FF FF FF 00 C0 A8 00 FE") << 3
        << "address_taken: 0A-00-00-00-00-60 holds 192.168.0.60";
    // An answer from .60 that claims to be a device at .77 speaks for no device.
    QTest::newRow("readdress of a MAC only a stranger speaks for")
        << QStringList{"readdress", "--card",       "1",      "0A-00-00-00-00-77",
                       "--ip",      "192.168.0.78", "--mask", "255.255.255.0",
                       "--gateway", "0.0.0.0",      "--json", "--settle",
                       "300"}
        << QStringLiteral("0A 00 00 00 00 77 C0 A8 00 4D FF FF FF 00 C0 A8 00 FE") << 3
        << "not_found: no device with this MAC answered the search";
}

void tst_CliLan::refusedAfterTheSearch()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, stranger);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Three devices at .1 for every row; with --verbose the log is read at the end.
    QVERIFY(m_sim.start(
        m_devices, {"--count", "3", "--first-ip", "192.168.0.1", "--same-ip", "--verbose"}, true));
    DevicePeer peer(m_lan, m_other, QHostAddress::AnyIPv4);
    QVERIFY(peer.isValid());
    // The peer at .60 answers searches only, and only in rows that give it an answer.
    connect(&peer.socket(), &QUdpSocket::readyRead, this, [&] {
        while (peer.socket().hasPendingDatagrams()) {
            if (peer.socket().receiveDatagram().data().left(3) == QByteArray("<#k", 3) &&
                !stranger.isEmpty())
                peer.reply(107, bytesFromHex(stranger.toLatin1().constData()));
        }
    });
    const Run run = korvex(arguments, {"KORVEX_PASSWORD=admin1"});
    QVERIFY2(run.code == exitCode, run.err.constData());
    // Only the row whose stranger answer holds these bytes expects the note on an answer that is
    // not listed.
    if (stranger.contains("C0 A8 00 4D"))
        QVERIFY2(run.err.contains("an answer from 192.168.0.60 says it is 0A-00-00-00-00-77 at "
                                  "192.168.0.77: not listed"),
                 run.err.constData());
    if (arguments.contains("--json")) {
        const QJsonObject row = jsonArrayOf(run.out).at(0).toObject();
        QCOMPARE(row["result"].toString() + ": " + row["detail"].toString(), message);
    } else {
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        // A single line means the refusal is the whole of stderr.
        QCOMPARE(run.err.count('\n'), 1);
    }
    // Nothing but searches reached the devices.
    const QByteArray &seen = m_sim.output();
    // If every "-> " line is also a "code 107 (" line, the rest of those are "<- " lines, so the
    // equality leaves no "<- " line of any other code.
    QVERIFY2(seen.count("<- ") == seen.count("code 107 (") - seen.count("-> "), seen.constData());
}

void tst_CliLan::checkSendsNothingButTheSearch()
{
    QVERIFY(m_sim.start(
        m_devices, {"--count", "3", "--first-ip", "192.168.0.1", "--same-ip", "--verbose"}, true));
    const QString plan =
        writePlan(QStringLiteral("mac,ip,mask,gateway\n"
                                 "02-4B-56-00-00-01,192.168.0.101,255.255.255.0,192.168.0.254\n"
                                 "02-4B-56-00-00-02,192.168.0.102,255.255.255.0,0.0.0.0\n"
                                 "02-4B-56-00-00-03,192.168.0.1,255.255.255.0,192.168.0.254\n"));
    // --check searches and reports, and sends nothing to change a device.
    Run run = korvex(
        {"readdress", "--card", Card, "--plan", plan, "--check", "--json", "--settle", "300"});
    QVERIFY2(run.code == 0, run.err.constData());
    QJsonArray rows = jsonArrayOf(run.out);
    QCOMPARE(rows.size(), 3);
    for (const QJsonValue &row : rows)
        QCOMPARE(row.toObject()["result"].toString(), QString("would_change"));
    // The detail shows settings before and after, joined by "->".
    QCOMPARE(rows[0].toObject()["detail"].toString(),
             QString("192.168.0.1 mask 255.255.255.0 gateway 0.0.0.0 -> 192.168.0.101 mask "
                     "255.255.255.0 gateway 192.168.0.254"));
    // The third stays at its address, which the two others leave first.
    QVERIFY2(rows[2].toObject()["detail"].toString().endsWith(
                 ", once 02-4B-56-00-00-01, 02-4B-56-00-00-02 has moved away"),
             qPrintable(rows[2].toObject()["detail"].toString()));
    QVERIFY2(run.err.contains("check only, nothing was sent"), run.err.constData());

    // A device nobody has: the check is made, and 3 says that a row's device is missing.
    run = korvex({"readdress", "--card", Card, "0A-00-00-00-00-99", "--ip", "192.168.0.99",
                  "--mask", "255.255.255.0", "--gateway", "0.0.0.0", "--check", "--settle", "300"});
    QVERIFY2(run.code == 3, run.err.constData());
    QVERIFY2(run.out.contains("not_found"), run.out.constData());

    const QByteArray &seen = m_sim.output();
    // No readdress request was logged in either run.
    QVERIFY2(!seen.contains("code 108"), seen.constData());
    QVERIFY2(seen.count("<- ") == seen.count("code 107 (") - seen.count("-> "), seen.constData());
}

void tst_CliLan::planConvergesUnderLoss()
{
    // One request or answer in twenty is lost, to and from each device on its own.
    QVERIFY(m_sim.start(m_devices,
                        {"--count", "50", "--first-ip", "192.168.0.1", "--same-ip", "--loss", "5",
                         "--seed", "7", "--verbose"},
                        true));
    const QStringList arguments{
        "readdress", "--card",   Card, "--plan", writePlan(planText(1, 50, 101)),
        "--json",    "--settle", "300"};
    // Despite the losses every row must end changed, so the tool has to send again until each
    // device confirms.
    Run run = korvex(arguments, {}, 120000);
    QVERIFY2(run.code == 0, run.err.constData());
    QJsonArray rows = jsonArrayOf(run.out);
    QCOMPARE(rows.size(), 50);
    for (const QJsonValue &row : rows)
        QCOMPARE(row.toObject()["result"].toString(), QString("changed"));
    // Makes sure the run really met a loss.
    QVERIFY2(m_sim.output().contains("lost on the way"), "the simulator lost nothing");

    // Again: every row in place, and nothing but the search was sent.
    const qsizetype before = m_sim.output().size();
    run = korvex(arguments, {}, 120000);
    QVERIFY2(run.code == 0, run.err.constData());
    rows = jsonArrayOf(run.out);
    QCOMPARE(rows.size(), 50);
    for (const QJsonValue &row : rows)
        QCOMPARE(row.toObject()["result"].toString(), QString("unchanged"));
    const QByteArray again = m_sim.output().mid(before);
    // At least one "<- " line, and each must be the broadcast search from the card's port 65000.
    QVERIFY2(again.count("<- ") >= 1 && again.count("<- ") == again.count("<- 192.168.0.10:65000 "
                                                                          "to 255.255.255.255: "
                                                                          "code 107"),
             again.constData());
}

void tst_CliLan::followCountsOnlyTheDeviceThatMoved()
{
    // The device moves to .60, where another device (which answers no search) already
    // answers every settings request with its own MAC: that answer proves nothing.
    DevicePeer device(m_lan, m_devices, QHostAddress::AnyIPv4);
    DevicePeer reboot(m_lan, m_devices, QHostAddress::AnyIPv4, 5600);
    DevicePeer stranger(m_lan, m_other, QHostAddress::AnyIPv4);
    QVERIFY(device.isValid() && reboot.isValid() && stranger.isValid());
    int asked = 0;
    // Counts each datagram to .60 that starts with the settings request's bytes and answers it
    // with the stranger's own MAC.
    connect(&stranger.socket(), &QUdpSocket::readyRead, this, [&] {
        while (stranger.socket().hasPendingDatagrams()) {
            if (stranger.socket().receiveDatagram().data().left(3) == QByteArray("<#a", 3)) {
                ++asked;
                stranger.reply(
                    97, bytesFromHex("0A 00 00 00 00 60 C0 A8 00 3C FF FF FF 00 C0 A8 00 FE 00 "
                                     "00 00 00 00 00 00 00 00 00 03 06"));
            }
        }
    });
    auto tool = start({"set", "--card", Card, "192.168.0.1", "--ip", "192.168.0.60", "--mask",
                       "255.255.255.0", "--gateway", "0.0.0.0", "--reboot", "--follow",
                       "--follow-timeout", "2500"},
                      {"KORVEX_PASSWORD=admin1"});
    // Reads the next datagram, skips polls as wireBytes does, and checks its third byte against
    // code; code 0 accepts any datagram, for the reboot port.
    const auto expect = [&](DevicePeer &peer, char code) {
        QNetworkDatagram d = peer.next(5000);
        while (d.isValid() && d.data().size() > 2 && d.data()[2] == 'f') // the poll
            d = peer.next(5000);
        return d.isValid() && (code == 0 || (d.data().size() > 2 && d.data()[2] == code));
    };
    // Search, login, upload, each answered here as the device would; then the restart datagram on
    // 5600.
    QVERIFY(expect(device, 'k'));
    device.reply(107, bytesFromHex("00 1A 2B 3C 4D 5E C0 A8 00 01 FF FF FF 00 C0 A8 00 FE"));
    QVERIFY(expect(device, 'd'));
    device.reply(100, bytesFromHex("FF FF"));
    QVERIFY(expect(device, 'b'));
    device.reply(98, bytesFromHex("AA AA"));
    QVERIFY(expect(reboot, 0));
    const Run run = finish(*tool);
    // Exit 3 after --follow-timeout 2500: the answer from .60 does not count as the device.
    QVERIFY2(run.code == 3, run.err.constData());
    // Shows --follow did ask at .60 and got the stranger's answer.
    QVERIFY(asked > 0);
    QVERIFY2(run.err.contains("00-1A-2B-3C-4D-5E does not answer at 192.168.0.60") &&
                 run.err.contains("(0A-00-00-00-00-60 answers there)"),
             run.err.constData());
}

// Runs the tests under a QCoreApplication, whose event loop the sockets, timers and qWaitFor need.
QTEST_GUILESS_MAIN(tst_CliLan)
#include "tst_cli_lan.moc"
