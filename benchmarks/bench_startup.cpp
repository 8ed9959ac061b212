// Start-up: the time from starting the program to its first window painted, and its
// resident memory after start, with the main window open, and after a search that lists
// 1000 devices.
//
// The parent builds the LAN (the card 172.16.0.1/16, 1000 devices of korvex-sim behind it)
// and starts itself again with --run as the program: the start of main.cpp with the real
// operating-system services, then the operator's steps driven from inside: the card
// chosen by its number, OK, Discovery, Refresh.

#include "benchsupport.h"
#include "frm01udpclient.h"
#include "frm03discovery.h"
#include "programstart.h"
#include "simrunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int Rounds = 5;
constexpr int Devices = 1000;

// Flushed at once: the parent times the first line.
void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

class FirstPaint final : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow())
            seen = true;
        return QObject::eventFilter(watched, event);
    }
};

template <typename T> T *find(const QObject *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
}

int runProgram(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvex_Config"));
    QApplication::setQuitOnLastWindowClosed(false);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    // The card confirmed below and the socket of a running copy go to a folder of this run:
    // the benchmark neither writes the user's settings nor meets a copy the user runs.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    ProgramStart start;
    if (!start.begin())
        return 1;
    if (!QTest::qWaitFor([&] { return firstPaint.seen; }, 10000))
        return 1;
    say("shown " + QByteArray::number(sinceMain.nsecsElapsed()));
    QTest::qWait(500);
    say("rss-start " + QByteArray::number(bench::residentKiB()));

    // The card is picked by its number in the list.
    frm08SelectNetwork *selection = start.selectionWindow();
    auto *cards = find<QTableWidget>(selection, "grdNetworkCard");
    int number = 0;
    for (int r = 0; cards && r < cards->rowCount() && number == 0; ++r) {
        if (cards->item(r, 2) && cards->item(r, 2)->text() == bench::PcCard)
            number = r + 1;
    }
    if (number == 0)
        return 1;
    find<QLineEdit>(selection, "txtNetCard")->setText(QString::number(number));
    find<QPushButton>(selection, "cmdOk")->click();
    frm01UDPClient *main = start.mainWindow();
    if (!main || !QTest::qWaitForWindowExposed(main))
        return 1;
    QTest::qWait(500);
    say("rss-main " + QByteArray::number(bench::residentKiB()));

    find<QPushButton>(main, "cmdDiscovery")->click();
    frm03Discovery *discovery = main->discoveryWindow();
    if (!discovery || !QTest::qWaitForWindowExposed(discovery))
        return 1;
    find<QPushButton>(discovery, "cmdRefresh")->click();
    auto *grid = find<QTableWidget>(discovery, "grdDevice");
    if (!QTest::qWaitFor([&] { return grid->rowCount() == Devices; }, 20000))
        return 1;
    QTest::qWait(500);
    say("rss-search " + QByteArray::number(bench::residentKiB()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--run") == 0)
        return runProgram(argc, argv);

    QCoreApplication app(argc, argv);
    if (!bench::isolated(true))
        return 1;
    TestLan lan;
    const QString host = bench::segment(lan, Devices);
    SimRunner sim(lan);
    if (host.isEmpty() || !sim.start(host, {"--count", QString::number(Devices), "--first-ip",
                                            bench::deviceAddress(0), "--mask", "255.255.0.0"}))
        return 1;

    QList<double> toShown, inProcess, start, withMain, afterSearch;
    // The first run fills the file cache and is not counted.
    for (int r = 0; r <= Rounds; ++r) {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run")});
        QMap<QByteArray, double> values;
        double shownAt = 0;
        while (program.state() != QProcess::NotRunning || program.canReadLine()) {
            if (!program.canReadLine() && !program.waitForReadyRead(30000))
                break;
            while (program.canReadLine()) {
                const QList<QByteArray> f = program.readLine().trimmed().split(' ');
                if (f.size() != 2)
                    continue;
                if (f[0] == "shown")
                    shownAt = double(clock.nsecsElapsed());
                values[f[0]] = f[1].toDouble();
            }
        }
        program.waitForFinished(5000);
        if (program.exitCode() != 0 || values.size() != 4) {
            std::fprintf(stderr, "the program run failed (exit code %d)\n", program.exitCode());
            return 1;
        }
        if (r == 0)
            continue;
        toShown << shownAt;
        inProcess << values["shown"];
        start << values["rss-start"];
        withMain << values["rss-main"];
        afterSearch << values["rss-search"];
    }
    bench::row(QStringLiteral("(c) start to first window painted"),
               bench::ms(bench::median(toShown)),
               QStringLiteral("median of %1 starts, from exec; %2 of it from main()")
                   .arg(Rounds)
                   .arg(bench::ms(bench::median(inProcess))));
    const auto mib = [](double kib) { return QStringLiteral("%1 MiB").arg(kib / 1024, 0, 'f', 1); };
    bench::row(QStringLiteral("(c) resident memory after start"), mib(bench::median(start)),
               QStringLiteral("selection window shown"));
    bench::row(QStringLiteral("(c) resident memory, main window open"),
               mib(bench::median(withMain)), QString());
    bench::row(QStringLiteral("(c) resident memory after a %1-device search").arg(Devices),
               mib(bench::median(afterSearch)),
               QStringLiteral("discovery window, %1 rows listed").arg(Devices));
    return 0;
}
