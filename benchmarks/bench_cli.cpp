// korvex, the command-line tool, timed as a script sees it: from process start to exit.
// (a) `korvex discover` answered by a whole segment, beside the bare receive loop timed in
// the same run; (b) a plan that commissions a batch of devices which all start at one
// address, total and per device, and the same plan run again.

#include "benchsupport.h"
#include "simrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

namespace {

constexpr int Devices = 1000;
constexpr int Rounds = 7; // the first of each kind warms caches and is not counted
constexpr int Batch = 250;
constexpr int BatchRounds = 3;

struct Timed
{
    double ns = 0;
    int exitCode = -1;
    QByteArray out;
};

Timed korvex(const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(qEnvironmentVariable("KORVEX_CLI"), arguments);
    process.waitForFinished(600'000);
    Timed t;
    t.ns = double(clock.nsecsElapsed());
    t.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    t.out = process.readAllStandardOutput();
    return t;
}

int csvRows(const QByteArray &out)
{
    return int(out.count('\n')) - 1;
}

// What starting and ending the tool costs by itself: Qt, the card list, no socket.
double startCost()
{
    QList<double> runs;
    for (int r = 0; r <= Rounds; ++r) {
        const Timed t = korvex({"--version"});
        if (r > 0)
            runs << t.ns;
    }
    return bench::median(runs);
}

bool discoverBurst()
{
    TestLan lan;
    const QString host = bench::segment(lan, Devices);
    const int fd = bench::bareSocket(65001, 3000);
    SimRunner sim(lan);
    if (host.isEmpty() || fd < 0 ||
        !sim.start(host,
                   {"--count", QString::number(Devices), "--first-ip", bench::deviceAddress(0),
                    "--mask", "255.255.0.0"},
                   false, 300'000))
        return false;
    QList<double> settled, quick, bare, ratios;
    int lost = 0, quickLost = 0, bareLost = 0;
    for (int r = 0; r <= Rounds; ++r) {
        const Timed full = korvex({"discover", "--card", bench::PcCard, "--csv"});
        const Timed fast =
            korvex({"discover", "--card", bench::PcCard, "--csv", "--settle", "200"});
        const bench::Burst b = bench::bareBurst(fd, Devices, false, 3000);
        if (full.exitCode != 0 || fast.exitCode != 0)
            return false;
        if (r == 0)
            continue;
        settled << full.ns;
        quick << fast.ns;
        bare << b.ns;
        ratios << fast.ns / b.ns;
        lost += Devices - csvRows(full.out);
        quickLost += Devices - csvRows(fast.out);
        bareLost += Devices - b.received;
    }
    ::close(fd);
    bench::row(QStringLiteral("(e) korvex discover, %1 devices, start to exit").arg(Devices),
               bench::ms(bench::median(settled), 0),
               QStringLiteral("default --settle 1000: the search ends 1 s after the last "
                              "answer; lost %1 of %2 (median of %3 rounds)")
                   .arg(lost)
                   .arg(Devices * Rounds)
                   .arg(Rounds));
    bench::row(
        QStringLiteral("(e) korvex discover --settle 200, %1 devices, start to exit").arg(Devices),
        bench::ms(bench::median(quick), 0),
        QStringLiteral("bare receive loop in the same run %1 (broadcast to last reply), ratio "
                       "%2; without the 200 ms of quiet that end the search %3, of which %4 "
                       "is starting and ending the process (korvex --version); lost %5 by the "
                       "tool, %6 by the bare loop, of %7")
            .arg(bench::ms(bench::median(bare)))
            .arg(bench::median(ratios), 0, 'f', 1)
            .arg(bench::ms(bench::median(quick) - 200e6))
            .arg(bench::ms(startCost()))
            .arg(quickLost)
            .arg(bareLost)
            .arg(Devices * Rounds));
    return true;
}

bool commissioning()
{
    QList<double> first, again;
    for (int r = 0; r < BatchRounds; ++r) {
        // A fresh segment each round: the simulator adds every new address to its host.
        TestLan lan;
        const QString host = bench::segment(lan, 1);
        SimRunner sim(lan);
        if (host.isEmpty() ||
            !sim.start(host, {"--count", QString::number(Batch), "--first-ip",
                              bench::deviceAddress(0), "--mask", "255.255.0.0", "--same-ip"}))
            return false;
        QTemporaryFile plan;
        if (!plan.open())
            return false;
        plan.write("mac,ip,mask,gateway\n");
        for (int i = 1; i <= Batch; ++i)
            plan.write(QStringLiteral("02-4B-56-00-%1-%2,172.16.2.%3,255.255.0.0,0.0.0.0\n")
                           .arg(i >> 8, 2, 16, QLatin1Char('0'))
                           .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                           .arg(i)
                           .toLatin1());
        plan.close();
        const QStringList arguments{"readdress", "--card",        bench::PcCard,
                                    "--plan",    plan.fileName(), "--csv"};
        const Timed run = korvex(arguments);
        if (run.exitCode != 0 || run.out.count(",done,") != Batch) {
            std::fprintf(stderr, "commissioning failed (%d):\n%s", run.exitCode,
                         run.out.constData());
            return false;
        }
        const Timed rerun = korvex(arguments);
        if (rerun.exitCode != 0 || rerun.out.count(",already there,") != Batch)
            return false;
        first << run.ns;
        again << rerun.ns;
    }
    const double total = bench::median(first);
    const double nothing = bench::median(again);
    bench::row(QStringLiteral("(e) korvex readdress, plan of %1 devices at one address").arg(Batch),
               bench::ms(total, 0),
               QStringLiteral("%1 per device in all; without the two searches and the 2 s "
                              "pause before the second (%2 - %3 - 2000 ms) %4 per device, "
                              "the simulator adding each new address with ip(8) included "
                              "(median of %5 runs)")
                   .arg(bench::ms(total / Batch, 1))
                   .arg(bench::ms(total, 0))
                   .arg(bench::ms(2 * nothing, 0))
                   .arg(bench::ms((total - 2 * nothing - 2e9) / Batch, 2))
                   .arg(BatchRounds));
    bench::row(QStringLiteral("(e) the same plan again"), bench::ms(nothing, 0),
               QStringLiteral("one search, nothing sent: every row already there"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!bench::isolated(true))
        return 1;
    if (qEnvironmentVariableIsEmpty("KORVEX_CLI")) {
        std::fprintf(stderr, "run through benchmarks/run.sh: KORVEX_CLI names korvex\n");
        return 1;
    }
    return discoverBurst() && commissioning() ? 0 : 1;
}
