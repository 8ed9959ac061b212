// A whole segment answers one search at once. For each size: the time from the program's
// broadcast to its last listed row, beside the time a bare receive loop needs for the same
// burst (a plain socket bound to the card in the same namespace, reading and counting
// nothing else), the ratio of the two from the same run, and the datagrams either lost.

#include "benchsupport.h"
#include "discoverysession.h"
#include "simrunner.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int Rounds = 15;
constexpr int HeldRounds = 3;
constexpr int QuietMs = 3000; // a round ends when the last row is this late
constexpr int HoldMs = 1000;

struct Round
{
    double ns = 0; // until the last datagram of the burst, or the last that came
    int received = 0;
    double clickNs = 0;
};

// The program: a click on Refresh, then every reply through the link into the grid. The
// click reopens the link, empties the grid and sends the search as its last step, so the
// clock starts when the click returns; the click itself is timed apart.
Round programRound(DiscoverySession &s, int devices)
{
    QTableWidget *grid = s.grid();
    QElapsedTimer clock;
    qint64 last = 0;
    const auto connection =
        QObject::connect(&s.main->session().link(), &DeviceLink::datagramReceived, grid,
                         [&] { last = clock.nsecsElapsed(); }); // after the window's own handler
    QElapsedTimer click;
    click.start();
    s.click(QStringLiteral("cmdRefresh"));
    const double clickNs = double(click.nsecsElapsed());
    clock.start();
    while (grid->rowCount() < devices && clock.nsecsElapsed() - last < QuietMs * 1'000'000LL)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QObject::disconnect(connection);
    return {double(last), grid->rowCount(), clickNs};
}

// The program again, held busy (as on a loaded machine) until the whole burst has arrived:
// every reply must wait in the receive buffer.
Round heldRound(DiscoverySession &s, int devices, int holdMs)
{
    QTableWidget *grid = s.grid();
    QElapsedTimer clock;
    clock.start();
    s.click(QStringLiteral("cmdRefresh"));
    QThread::msleep(static_cast<unsigned long>(holdMs));
    qint64 last = clock.elapsed();
    int rows = -1;
    while (grid->rowCount() < devices && clock.elapsed() - last < QuietMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (grid->rowCount() != rows) {
            rows = grid->rowCount();
            last = clock.elapsed();
        }
    }
    return {double(clock.nsecsElapsed()), grid->rowCount()};
}

Round bareRound(int fd, int devices, bool spin)
{
    const bench::Burst burst = bench::bareBurst(fd, devices, spin, QuietMs);
    return {burst.ns, burst.received};
}

int bareSocket(quint16 port)
{
    return bench::bareSocket(port, QuietMs);
}

// How many discovery replies the receive buffer the link asks for keeps while nobody reads:
// a sender inside the device host fills a socket sized like the link's.
int bufferCapacity(const QString &host, int port)
{
    const int receiver = bareSocket(static_cast<quint16>(port));
    const int sender = bench::socketIn(host);
    if (receiver < 0 || sender < 0)
        return -1;
    const std::uint8_t payload[18] = {0x02, 0x4B, 0x56, 0, 0, 1, 172, 16, 1, 1, 255, 255, 0, 0};
    const protocol::Bytes reply = protocol::BuildReplyFrame(107, payload);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<quint16>(port));
    ::inet_pton(AF_INET, qPrintable(bench::PcCard), &to.sin_addr);
    for (int i = 0; i < 60000; ++i)
        ::sendto(sender, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&to),
                 sizeof to);
    int kept = 0;
    char buffer[2048];
    while (::recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
        ++kept;
    ::close(sender);
    ::close(receiver);
    return kept;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QList<int> sizes = {250, 1000, 4000};
    if (!bench::isolated(true))
        return 1;
    TestLan lan;
    const QString host = bench::segment(lan, sizes.last());
    const int fd = bareSocket(65001);
    if (host.isEmpty() || fd < 0)
        return 1;
    SimRunner sim(lan);
    DiscoverySession s(bench::PcCard);
    if (!s.open())
        return 1;

    for (const int devices : sizes) {
        // At start the simulator checks that the host carries every device's address, which
        // takes seconds for thousands of devices.
        if (!sim.start(host,
                       {"--count", QString::number(devices), "--first-ip", bench::deviceAddress(0),
                        "--mask", "255.255.0.0"},
                       false, 300'000))
            return 1;
        QList<double> program, bare, spinning, ratios, spinRatios, clicks;
        int programLost = 0, bareLost = 0, heldLost = 0;
        // The first round of each kind warms caches and is not counted.
        for (int r = 0; r <= Rounds; ++r) {
            const Round p = programRound(s, devices);
            const Round b = bareRound(fd, devices, false);
            const Round f = bareRound(fd, devices, true);
            if (r == 0)
                continue;
            if (r <= HeldRounds)
                heldLost += devices - heldRound(s, devices, HoldMs).received;
            program << p.ns;
            clicks << p.clickNs;
            bare << b.ns;
            spinning << f.ns;
            ratios << p.ns / b.ns;
            spinRatios << p.ns / f.ns;
            programLost += devices - p.received;
            bareLost += 2 * devices - b.received - f.received;
        }
        bench::row(
            QStringLiteral("(a) burst, %1 devices: broadcast to last listed row").arg(devices),
            bench::ms(bench::median(program)),
            QStringLiteral("bare loop %1, ratio %2 (median of %3 rounds, worst %4); spinning "
                           "bare loop %5, ratio %6; lost %7 of %8 by the program, %9 of %10 "
                           "by the bare loops; the click before (reopen, empty the grid, "
                           "send) %11")
                .arg(bench::ms(bench::median(bare)))
                .arg(bench::median(ratios), 0, 'f', 2)
                .arg(Rounds)
                .arg(bench::maximum(ratios), 0, 'f', 2)
                .arg(bench::ms(bench::median(spinning)))
                .arg(bench::median(spinRatios), 0, 'f', 2)
                .arg(programLost)
                .arg(devices * Rounds)
                .arg(bareLost)
                .arg(2 * devices * Rounds)
                .arg(bench::ms(bench::median(clicks), 2)));
        bench::row(
            QStringLiteral("(a) burst, %1 devices, program held %2 ms").arg(devices).arg(HoldMs),
            QStringLiteral("lost %1 of %2").arg(heldLost).arg(devices * HeldRounds),
            QStringLiteral("the event loop sleeps until the burst is over: every reply "
                           "waits in the receive buffer"));
    }
    const int kept = bufferCapacity(host, 65002);
    bench::row(QStringLiteral("(a) receive buffer, nobody reading"),
               QStringLiteral("%1 replies kept").arg(kept),
               QStringLiteral("granted %1 MiB (asked %2 MiB); 60000 sent at once")
                   .arg(s.main->session().link().grantedReceiveBuffer() / 1048576.0, 0, 'f', 0)
                   .arg(DeviceLink::RequestedReceiveBuffer / 1048576));
    ::close(fd);
    return 0;
}
