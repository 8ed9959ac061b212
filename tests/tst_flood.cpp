// The main window under a flood: the operator is logged in and the poll runs against
// korvex-sim at 192.168.0.1, while another host on the same card (192.168.0.50) sends
// 200,000 hostile datagrams to 192.168.0.10:65000 as fast as it can.

#include "fakeplatform.h"
#include "frame.h"
#include "frm01udpclient.h"
#include "hostnamespace.h"
#include "sharedstate.h"
#include "simrunner.h"
#include "testlan.h"

#include "loginsession.h"
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr int FloodSize = 200'000;
// The allocator and Qt's caches settle during a first, smaller flood.
constexpr int WarmUpSize = 20'000;
constexpr const char *FlooderAddress = "192.168.0.50";

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// The kernel's account of the sockets on port 65000: bytes waiting to be read, and
// datagrams dropped for want of room.
struct SocketAccount
{
    qint64 waiting = 0;
    qint64 dropped = 0;
};

SocketAccount port65000()
{
    SocketAccount account;
    QFile udp(QStringLiteral("/proc/net/udp"));
    if (!udp.open(QIODevice::ReadOnly))
        return {-1, -1};
    for (const QByteArray &line : udp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 12 && f[1].endsWith(":FDE8")) {
            account.waiting += f[4].split(':').value(1).toLongLong(nullptr, 16);
            account.dropped += f.last().toLongLong();
        }
    }
    return account;
}

// Keeps the calling thread on one processor; returns the set it could run on before.
cpu_set_t pinTo(int cpu)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ::sched_getaffinity(0, sizeof before, &before);
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    ::sched_setaffinity(0, sizeof only, &only);
    return before;
}

// A frame with the reply marker, built in place: the flooding thread allocates nothing.
std::size_t replyFrame(std::uint8_t *out, std::uint8_t code, const std::uint8_t *payload,
                       std::uint8_t n)
{
    out[0] = protocol::StartMarker;
    out[1] = protocol::ReplyMarker;
    out[2] = code;
    out[3] = n;
    std::memcpy(out + 4, payload, n);
    out[4 + n] = protocol::FrameChecksum(std::span(out + 2, std::size_t(n) + 2));
    out[5 + n] = protocol::EndMarker;
    return std::size_t(n) + 6;
}

// Another host of the segment sending hostile datagrams from its own thread, as fast as it
// can. A real flooder has processors of its own; this one shares the processor the program
// runs on, at a lower priority, so that it floods with whatever the program leaves over.
// Elsewhere on a busy machine it could take a whole processor while the program gets half
// of another, and then the kernel drops every reply for seconds, the device's too: that is
// a machine too slow for the flood, not a fault of the program.
class Flooder
{
public:
    // The socket is made inside `host` and stays there.
    explicit Flooder(const QString &host)
    {
        inHostNamespace(host, [this] { m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    }
    ~Flooder()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Flooder(const Flooder &) = delete;
    Flooder &operator=(const Flooder &) = delete;

    bool isValid() const { return m_fd >= 0; }

    // With `cpu` at -1 the thread runs wherever the system puts it.
    void start(int count, std::uint32_t seed, int cpu = -1)
    {
        m_done = false;
        m_sent = 0;
        m_thread = std::thread([this, count, seed, cpu] { run(count, seed, cpu); });
    }
    bool done() const { return m_done; }
    void join() { m_thread.join(); }
    int sent() const { return m_sent; }
    qint64 elapsedMs() const { return m_elapsedMs; }

private:
    void run(int count, std::uint32_t seed, int cpu)
    {
        if (cpu >= 0) {
            pinTo(cpu);
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        }
        QElapsedTimer clock;
        clock.start();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(65000);
        ::inet_pton(AF_INET, "192.168.0.10", &to.sin_addr);
        std::uint32_t state = seed;
        const auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        // Replies the expected device alone may give; from this host each one would log
        // the operator out, redirect the link or start a command file if it were taken.
        static constexpr std::uint8_t foreignCodes[] = {97,  98,  99,  100, 101, 102, 103,
                                                        105, 106, 110, 111, 112, 113};
        std::array<std::uint8_t, 512> datagram{};
        std::array<std::uint8_t, 96> payload{};
        for (int i = 0; i < count; ++i) {
            for (auto &b : payload)
                b = static_cast<std::uint8_t>(next());
            std::size_t size = 0;
            switch (i % 4) {
            case 0: // random bytes, now and then longer than any frame
                size = 1 + next() % 300;
                for (std::size_t k = 0; k < size; ++k)
                    datagram[k] = static_cast<std::uint8_t>(next());
                break;
            case 1: { // a reply frame with one byte spoilt: marker, length, checksum or end
                const auto n = static_cast<std::uint8_t>(next() % 40);
                size = replyFrame(datagram.data(), 100, payload.data(), n);
                const std::size_t spoilt[] = {0, 1, 3, std::size_t(4 + n), std::size_t(5 + n)};
                datagram[spoilt[next() % 5]] ^= static_cast<std::uint8_t>(1 + next() % 255);
                break;
            }
            case 2: { // a valid frame of a code that means nothing
                std::uint8_t code = static_cast<std::uint8_t>(next());
                if ((code >= 97 && code <= 113))
                    code = code == 104 ? 104 : static_cast<std::uint8_t>(code + 20);
                size = replyFrame(datagram.data(), code, payload.data(),
                                  static_cast<std::uint8_t>(next() % 40));
                break;
            }
            default: { // a valid reply, from the wrong address
                const std::uint8_t code = foreignCodes[next() % std::size(foreignCodes)];
                payload[0] = payload[1] = (next() & 1) ? 0x00 : 0xFF;
                size = replyFrame(datagram.data(), code, payload.data(),
                                  static_cast<std::uint8_t>(2 + next() % 30));
                break;
            }
            }
            if (::sendto(m_fd, datagram.data(), size, 0, reinterpret_cast<sockaddr *>(&to),
                         sizeof to) == static_cast<ssize_t>(size))
                ++m_sent;
        }
        m_elapsedMs = clock.elapsed();
        m_done = true;
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_done{true};
    std::atomic<int> m_sent{0};
    std::atomic<qint64> m_elapsedMs{0};
};

} // namespace

class tst_Flood : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pollSurvivesAFlood();
    void backlogIsWorkedThroughInTurns();

private:
    TestLan m_lan;
    QString m_device;
    QString m_flooder;
    SimRunner m_sim{m_lan};
};

void tst_Flood::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    QVERIFY(!card.isEmpty());
    m_device = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24")});
    m_flooder = m_lan.addDeviceHost(card, {QStringLiteral("%1/24").arg(FlooderAddress)});
    QVERIFY(!m_device.isEmpty() && !m_flooder.isEmpty());
}

void tst_Flood::cleanup()
{
    QVERIFY(m_sim.stop());
}

void tst_Flood::pollSurvivesAFlood()
{
    QVERIFY(m_sim.start(m_device, {"--verbose"}, true));
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *status = window.findChild<QLabel *>(QStringLiteral("lblLoginStatus"));
    QVERIFY(status);

    setLoginPassword("admin1");
    window.SendLoginCommand();
    QTRY_VERIFY2(isLoginTimeLine(status->text()), qPrintable(status->text()));

    QElapsedTimer clock;
    clock.start();
    int fromFlooder = 0;
    qint64 lastFromFlooder = 0;
    int pollAnswers = 0;
    const QHostAddress flooderAddress{QLatin1String(FlooderAddress)};
    const QHostAddress deviceAddress{QStringLiteral("192.168.0.1")};
    connect(&window.session().link(), &DeviceLink::datagramReceived, this,
            [&](const QByteArray &datagram, const QHostAddress &sender) {
                if (sender == flooderAddress) {
                    ++fromFlooder;
                    lastFromFlooder = clock.elapsed();
                } else if (sender == deviceAddress && datagram.size() > 2 && datagram[2] == 102) {
                    ++pollAnswers;
                }
            });
    // The program has read all that the kernel kept for it.
    const auto caughtUp = [&] {
        return port65000().waiting == 0 && clock.elapsed() - lastFromFlooder > 200;
    };
    // What the program does on its own: polls, and the login time it shows.
    QList<qint64> polls;
    connect(&window.session().Timer2(), &IntervalTimer::timeout, this,
            [&] { polls << clock.elapsed(); });
    QList<qint64> lineChanges;
    QString lastLine = status->text();
    // What the device sees: every poll it receives, as its log tells.
    QList<qint64> seenPolls;
    int pollAnswersSent = 0;
    qsizetype logRead = m_sim.output().size();
    // The longest the event loop went without running a 10 ms timer.
    qint64 lastTick = clock.elapsed();
    qint64 longestStall = 0;
    bool measuring = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        if (measuring)
            longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
        if (status->text() != lastLine) {
            lastLine = status->text();
            lineChanges << now;
        }
        const QByteArray &log = m_sim.output();
        for (qsizetype end; (end = log.indexOf('\n', logRead)) >= 0; logRead = end + 1) {
            const QByteArray line = log.mid(logRead, end - logRead);
            if (line.contains("<- 192.168.0.10:65000") && line.contains(": code 102"))
                seenPolls << now;
            else if (line.contains("-> 192.168.0.10:65000") && line.contains(": code 102"))
                ++pollAnswersSent;
        }
    });
    ticker.start(10);

    // The program and the flooder share one processor from now on.
    const int cpu = ::sched_getcpu();
    QVERIFY(cpu >= 0);
    const cpu_set_t everywhere = pinTo(cpu);
    const auto unpin = qScopeGuard([&] { ::sched_setaffinity(0, sizeof everywhere, &everywhere); });
    Flooder flooder(m_flooder);
    QVERIFY(flooder.isValid());
    flooder.start(WarmUpSize, 0x2545F491u, cpu);
    QTRY_VERIFY_WITH_TIMEOUT(flooder.done(), 60000);
    flooder.join();
    QTRY_VERIFY_WITH_TIMEOUT(caughtUp(), 10000);
    QTest::qWait(1500); // the poll runs on a little after the warm-up
    const qint64 baseline = residentBytes();
    QVERIFY(baseline > 0);
    const SocketAccount before = port65000();
    fromFlooder = 0;
    const int answersBefore = pollAnswers;
    const int answersSentBefore = pollAnswersSent;

    const qint64 floodStart = clock.elapsed();
    measuring = true;
    lastTick = floodStart;
    flooder.start(FloodSize, 0x9E3779B9u, cpu);
    QTRY_VERIFY_WITH_TIMEOUT(flooder.done(), 120000);
    flooder.join();
    QCOMPARE(flooder.sent(), FloodSize);
    QTRY_VERIFY_WITH_TIMEOUT(caughtUp(), 30000);
    // One more poll after the flood: the rhythm holds to the end.
    const qsizetype pollsAtEnd = polls.size();
    QTRY_VERIFY_WITH_TIMEOUT(polls.size() > pollsAtEnd && !seenPolls.isEmpty() &&
                                 seenPolls.last() >= polls.last(),
                             5000);
    const qint64 floodEnd = clock.elapsed();
    measuring = false;
    const qint64 grown = residentBytes() - baseline;
    const qint64 dropped = port65000().dropped - before.dropped;
    qInfo("flood: %d datagrams sent in %lld ms; the program read %d, the kernel dropped %lld; "
          "%d of %d poll answers arrived; longest event-loop stall %lld ms; resident memory "
          "grew by %lld KiB",
          flooder.sent(), flooder.elapsedMs(), fromFlooder, dropped, pollAnswers - answersBefore,
          pollAnswersSent - answersSentBefore, longestStall, grown / 1024);

    QVERIFY2(fake.dialogs.shown.isEmpty(), qPrintable(fake.dialogs.shown.value(0).title));
    QVERIFY2(longestStall <= 100, qPrintable(QString::number(longestStall)));
    QVERIFY2(grown < 5 * 1024 * 1024, qPrintable(QString::number(grown)));

    // Longest time without an event of `times`, from the flood's start to its end.
    const auto longestGap = [&](const QList<qint64> &times) {
        qint64 previous = floodStart;
        qint64 longest = 0;
        for (qint64 t : times) {
            if (t < floodStart)
                continue;
            longest = std::max(longest, t - previous);
            previous = t;
        }
        return std::max(longest, floodEnd - previous);
    };
    // The poll went out about every second, and the device saw each one.
    QVERIFY2(longestGap(polls) <= 1500, qPrintable(QString::number(longestGap(polls))));
    QVERIFY2(longestGap(seenPolls) <= 1700, qPrintable(QString::number(longestGap(seenPolls))));
    // The answers kept changing the login time, and nothing of the flooder's changed the
    // line in any other way. The kernel may drop one answer among the flood's datagrams;
    // two lost in a row would be a fault.
    QVERIFY2(longestGap(lineChanges) <= 2600, qPrintable(QString::number(longestGap(lineChanges))));
    QVERIFY2(isLoginTimeLine(status->text()), qPrintable(status->text()));
    QVERIFY(shared().LoggedIn);
}

void tst_Flood::backlogIsWorkedThroughInTurns()
{
    // The program was busy while a flood arrived: a large backlog waits when it comes back
    // to its event loop. It is read and handled in turns, so that timers and painting are
    // not held up until the last of it is done.
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    window.session().Timer2().setEnabled(false);

    int turns = 0;
    QTimer eachTurn;
    connect(&eachTurn, &QTimer::timeout, this, [&] { ++turns; });
    eachTurn.start(0);
    int delivered = 0;
    int turnsAtFirst = -1;
    int turnsAtLast = -1;
    connect(&window.session().link(), &DeviceLink::datagramReceived, this, [&] {
        if (++delivered == 1)
            turnsAtFirst = turns;
        turnsAtLast = turns;
    });

    Flooder flooder(m_flooder);
    QVERIFY(flooder.isValid());
    constexpr int BacklogSize = 10'000; // well within what the receive buffer holds
    flooder.start(BacklogSize, 0x6A09E667u);
    flooder.join(); // no event is processed meanwhile
    QCOMPARE(delivered, 0);
    QTRY_VERIFY_WITH_TIMEOUT(port65000().waiting == 0 && delivered > 0 && turns - turnsAtLast > 10,
                             10000);
    qInfo("backlog: %d datagrams handled over %d turns of the event loop", delivered,
          turnsAtLast - turnsAtFirst);
    QVERIFY2(turnsAtLast - turnsAtFirst >= 4,
             qPrintable(QString::number(turnsAtLast - turnsAtFirst)));
    QVERIFY(fake.dialogs.shown.isEmpty());
}

QTEST_MAIN(tst_Flood)
#include "tst_flood.moc"
