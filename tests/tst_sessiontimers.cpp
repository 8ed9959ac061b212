// The session's timers as a table of events on a clock that moves only when the test fires
// a timer: the poll, the deferred upload or default configuration, and the search that
// follows a confirmation. Requests go from 10.77.0.1 to 10.77.0.2, both on the loopback of
// the private namespace the test runs in (127.x is no device address).
//
// Each step is "<event> [= <outcome>]":
//   defer 98 | defer 99      the operator asked for an upload or a default configuration
//   poll on | poll off        a login reply switched the poll
//   rediscover                a confirmation's box was closed
//   fire TimerN               that timer's time ran out, if it was running
//   TimerN = on 2000 | off    the timer's state now (enabled and interval)
//   due = N                   how many times the upload was asked for its values so far
//   rediscovery = N           how many new searches were asked for so far
//   outstanding CODE = yes|no a request of that code awaits its answer

#include "devicesession.h"

#include "tablestep.h"
#include "testlan.h"

#include <QtTest>

class tst_SessionTimers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void steps_data();
    void steps();
};

void tst_SessionTimers::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    QVERIFY(TestLan::run("ip", {"addr", "add", "10.77.0.1/24", "dev", "lo"}));
}

void tst_SessionTimers::steps_data()
{
    QTest::addColumn<QStringList>("steps");
    const auto row = [](const char *name, QStringList steps) { QTest::newRow(name) << steps; };
    row("as created nothing runs",
        {"Timer1 = off", "Timer2 = off", "Timer3 = off", "Timer4 = off"});
    row("an upload asks for its values two seconds later",
        {"defer 98", "Timer4 = on 2000", "due = 0", "outstanding 98 = no", "fire Timer4",
         "Timer4 = off", "due = 1", "outstanding 98 = yes"});
    row("a default configuration is sent two seconds later",
        {"defer 99", "Timer4 = on 2000", "outstanding 99 = no", "fire Timer4",
         "outstanding 99 = yes", "Timer4 = off", "due = 0", "Timer1 = on 2000"});
    row("the last request asked for is the one that goes",
        {"defer 98", "defer 99", "fire Timer4", "due = 0", "outstanding 99 = yes"});
    row("a deferred request is not repeated",
        {"defer 98", "fire Timer4", "fire Timer4", "due = 1"});
    row("the poll goes out every second while on",
        {"poll on", "Timer2 = on 1000", "fire Timer2", "outstanding 102 = yes", "Timer2 = on 1000",
         "Timer1 = on 2000", "poll off", "Timer2 = off"});
    row("a search two seconds after a confirmation, once",
        {"rediscover", "Timer3 = on 2000", "fire Timer3", "rediscovery = 1", "Timer3 = off"});
}

void tst_SessionTimers::steps()
{
    QFETCH(QStringList, steps);
    DeviceSession session;
    session.setLocalAddress(QStringLiteral("10.77.0.1"));
    session.setExpectedAddress({10, 77, 0, 2});
    int due = 0;
    int rediscovery = 0;
    connect(&session, &DeviceSession::uploadDue, this, [&] {
        ++due;
        session.SendUploadSettings({10, 77, 0, 2}, {255, 255, 255, 0}, {0, 0, 0, 0});
    });
    connect(&session, &DeviceSession::rediscoveryDue, this, [&] { ++rediscovery; });
    const auto timer = [&session](const QString &name) -> IntervalTimer & {
        IntervalTimer *timers[] = {&session.Timer1(), &session.Timer2(), &session.Timer3(),
                                   &session.Timer4()};
        return *timers[name.back().digitValue() - 1];
    };
    for (const QString &step : std::as_const(steps)) {
        const TableStep parsed(step);
        const QStringList &words = parsed.words;
        const QString &outcome = parsed.outcome;
        const QString &event = words[0];
        if (event == QLatin1String("defer")) {
            session.deferCommand(static_cast<protocol::Command>(words[1].toInt()));
        } else if (event == QLatin1String("poll")) {
            session.setPolling(words[1] == QLatin1String("on"));
        } else if (event == QLatin1String("rediscover")) {
            session.scheduleRediscovery();
        } else if (event == QLatin1String("fire")) {
            // Only a timer that runs can run out.
            if (timer(words[1]).isRunning())
                emit timer(words[1]).timeout();
        } else if (event.startsWith(QLatin1String("Timer"))) {
            const IntervalTimer &t = timer(event);
            const QString state =
                t.isRunning() ? QStringLiteral("on %1").arg(t.interval()) : QStringLiteral("off");
            QCOMPARE(parsed.at(state), parsed.at(outcome));
        } else if (event == QLatin1String("due")) {
            QVERIFY2(due == outcome.toInt(), qPrintable(step));
        } else if (event == QLatin1String("rediscovery")) {
            QVERIFY2(rediscovery == outcome.toInt(), qPrintable(step));
        } else if (event == QLatin1String("outstanding")) {
            const bool outstanding =
                session.tracker().isOutstanding(static_cast<protocol::Command>(words[1].toInt()));
            QVERIFY2(outstanding == parsed.expectsYes(), qPrintable(step));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
    }
}

QTEST_GUILESS_MAIN(tst_SessionTimers)
#include "tst_sessiontimers.moc"
