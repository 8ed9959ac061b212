// korvex, the command-line tool, timed as a script sees it: from process start to exit.
// (a) `korvex discover` answered by a whole segment, beside the bare receive loop timed in
// the same run; (b) a plan that commissions a batch of devices which all start at one
// address, on a clean segment and with 5% of the requests and replies lost, and the same
// plan run again.

#include "benchsupport.h"
#include "simrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>

namespace {

constexpr int Devices = 1000;
constexpr int Rounds = 7; // the first of each kind warms caches and is not counted
constexpr int Batch = 1000;
constexpr int BatchRounds = 3;

struct Timed
{
    double ns = 0;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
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
    t.err = process.readAllStandardError();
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

// The summary korvex writes under a plan: "... (N requests in R rounds)".
int roundsOf(const QByteArray &err)
{
    const qsizetype at = err.lastIndexOf(" rounds)");
    if (at < 0)
        return 0;
    const qsizetype from = err.lastIndexOf(' ', at - 1);
    return err.mid(from + 1, at - from - 1).toInt();
}

int requestsOf(const QByteArray &err)
{
    const QByteArray sent = err.mid(err.lastIndexOf('(') + 1);
    return sent.left(sent.indexOf(' ')).toInt();
}

// A batch fresh from the factory, all at one address, to as many planned addresses, with
// `loss` percent of the requests and of the replies lost on the way.
bool commissioning(int loss, const QString &settle)
{
    QList<double> first, again;
    int worstRounds = 0, requests = 0;
    for (int r = 0; r < BatchRounds; ++r) {
        // A fresh segment each round: the simulator adds every new address to its host.
        TestLan lan;
        const QString host = bench::segment(lan, 1);
        SimRunner sim(lan);
        if (host.isEmpty() ||
            !sim.start(host,
                       {"--count", QString::number(Batch), "--first-ip", bench::deviceAddress(0),
                        "--mask", "255.255.0.0", "--same-ip", "--loss", QString::number(loss),
                        "--seed", QString::number(r + 1)},
                       false, 60'000)) {
            std::fprintf(stderr, "the simulator did not start\n");
            return false;
        }
        QTemporaryFile plan;
        if (!plan.open())
            return false;
        plan.write("mac,ip,mask,gateway\n");
        for (int i = 1; i <= Batch; ++i)
            plan.write(QStringLiteral("02-4B-56-00-%1-%2,%3,255.255.0.0,0.0.0.0\n")
                           .arg(i >> 8, 2, 16, QLatin1Char('0'))
                           .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                           .arg(bench::deviceAddress(255 + i))
                           .toLatin1());
        plan.close();
        QStringList arguments{"readdress", "--card",        bench::PcCard,
                              "--plan",    plan.fileName(), "--csv"};
        if (!settle.isEmpty())
            arguments << "--settle" << settle;
        const Timed run = korvex(arguments);
        if (run.exitCode != 0 || run.out.count(",changed,") != Batch) {
            std::fprintf(stderr, "commissioning failed (%d): %s\n", run.exitCode,
                         run.err.constData());
            return false;
        }
        worstRounds = std::max(worstRounds, roundsOf(run.err));
        requests = std::max(requests, requestsOf(run.err));
        const Timed rerun = korvex(arguments);
        if (rerun.exitCode != 0 || rerun.out.count(",unchanged,") != Batch ||
            !rerun.err.contains("nothing to change")) {
            std::fprintf(stderr, "the same plan again (%d): %s\n", rerun.exitCode,
                         rerun.err.constData());
            return false;
        }
        first << run.ns;
        again << rerun.ns;
    }
    const QString how = QStringLiteral("%1% loss, %2")
                            .arg(loss)
                            .arg(settle.isEmpty() ? QStringLiteral("default --settle 1000")
                                                  : QStringLiteral("--settle %1").arg(settle));
    bench::row(QStringLiteral("(e) korvex readdress, %1 devices at one address to %1 planned "
                              "addresses, %2")
                   .arg(Batch)
                   .arg(how),
               bench::ms(bench::median(first), 0),
               QStringLiteral("all %1 changed in every run, in at most %2 rounds and %3 "
                              "requests (%4 runs, seeds 1 to %4; median, worst %5)")
                   .arg(Batch)
                   .arg(worstRounds)
                   .arg(requests)
                   .arg(BatchRounds)
                   .arg(bench::ms(*std::max_element(first.begin(), first.end()), 0)));
    bench::row(QStringLiteral("(e) the same plan again, %1").arg(how),
               bench::ms(bench::median(again), 0),
               QStringLiteral("one search, nothing sent: every row unchanged (worst %1)")
                   .arg(bench::ms(*std::max_element(again.begin(), again.end()), 0)));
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
    // KORVEX_BENCH_PLANS_ONLY skips the search burst, for a quicker look at the plans.
    const bool plansOnly = qEnvironmentVariableIsSet("KORVEX_BENCH_PLANS_ONLY");
    return (plansOnly || discoverBurst()) && commissioning(0, {}) && commissioning(5, {}) &&
                   commissioning(5, QStringLiteral("300"))
               ? 0
               : 1;
}
