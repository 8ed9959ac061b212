// What is outstanding, which replies count and when a loss is reported, walked through as
// tables of events on a clock the test sets: no socket, no sleep, no root.
//
// Each step is "<ms> <event> [= <outcome>]":
//   send CODE TO        a request went out to address TO (a name: A, B, X, -)
//   reply CODE FROM     a valid reply arrived; outcome "yes" when it counts, "no" when not
//   expect ADDR         the expected device changed
//   expire              the watchdog looked; outcome "none", "lost 97,98", "failed"
//   pending / searching the state now (pending: a request other than a search awaits its
//                       answer); outcome "yes" or "no"

#include "requesttracker.h"

#include "tablestep.h"

#include <QtTest>

using session::RequestTracker;

namespace {

// Maps a step's address name to a fixed address using only its first character: "A" gives
// 0x0A000000 + 0x41 = 0x0A000041, and "AB" would give the same. "-" gives 0, the address the
// tables give requests not sent to one device. The name must not be empty, since at(0) reads its
// first character.
RequestTracker::Address address(const QString &name)
{
    if (name == QLatin1String("-"))
        return 0;
    return 0x0A000000u + static_cast<quint32>(name.at(0).unicode());
}

QString expiryText(const RequestTracker::Expiry &expiry)
{
    QStringList lost;
    for (protocol::Command command : expiry.lost)
        lost << QString::number(protocol::code(command));
    if (expiry.failedSearch)
        return lost.isEmpty() ? QStringLiteral("failed")
                              : lost.join(',') + QStringLiteral(" failed");
    return lost.isEmpty() ? QStringLiteral("none") : QStringLiteral("lost ") + lost.join(',');
}

} // namespace

// Replays each table row from steps_data through steps on a fresh tracker, and checks nextDeadline
// separately with fixed calls.
class tst_RequestTracker : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void nextDeadlineIsTheNearest();
};

// Each row is a scenario name and its step strings. Times are milliseconds on the tracker's clock,
// which moves only when a step passes a time.
void tst_RequestTracker::steps_data()
{
    QTest::addColumn<QStringList>("steps");
    const auto row = [](const char *name, QStringList steps) { QTest::newRow(name) << steps; };
    row("a reply nobody asked for counts for nothing",
        {"0 expect A", "0 reply 102 A = no", "0 reply 98 A = no", "0 reply 97 A = no",
         "0 pending = no"});
    row("a unicast reply counts once, from the address asked",
        {"0 expect A", "0 send 102 A", "10 reply 102 B = no", "20 reply 102 A = yes",
         "30 reply 102 A = no", "2000 expire = none"});
    // The poll 102 sent at 500 and answered at 600 is not taken as the answer to 98 sent at 0. So
    // 98's 2000 ms runs out exactly at 2000: the expire at 1999 reports nothing and the one at
    // 2000 reports it.
    row("an answered poll hides no lost upload",
        {"0 expect A", "0 send 98 A", "500 send 102 A", "600 reply 102 A = yes",
         "1999 expire = none", "2000 expire = lost 98", "2000 pending = no"});
    row("the download's own poll hides no lost download",
        {"0 expect A", "0 send 102 A", "0 send 97 A", "100 reply 102 A = yes",
         "2000 expire = lost 97"});
    // 103 is reported at 2000 and then forgotten. The expire at 4000 does not report it again and
    // its late reply at 4500 does not count; only the resend at 4600 makes a reply count again.
    row("a request reported lost is closed: a late answer does not count, a new request does",
        {"0 expect A", "0 send 103 A", "2000 expire = lost 103", "4000 expire = none",
         "4500 reply 103 A = no", "4500 pending = no", "4600 send 103 A",
         "4700 reply 103 A = yes"});
    row("a late upload or factory confirmation counts for nothing",
        {"0 expect A", "0 send 98 A", "0 send 109 -", "2000 expire = lost 98,109",
         "22000 reply 98 A = no", "22000 reply 109 X = no"});
    // The resend at 1500 restarts the 2000 ms, so the deadline moves from 2000 to 3500.
    row("a request sent again gets its full time", {"0 expect A", "0 send 97 A", "1500 send 97 A",
                                                    "2000 expire = none", "3500 expire = lost 97"});
    // Unlike the resend above, the poll resent at 1000 keeps the first poll's deadline of 2000
    // instead of moving it to 3000.
    row("a poll every second keeps the first unanswered one's countdown",
        {"0 expect A", "0 send 102 A", "1000 send 102 A", "2000 expire = lost 102"});
    // After 102 is reported at 2000, the unanswered polls at 2000, 3000, 5000 and 7000 are not
    // reported at 4000 or 7000. The reply at 7100 ends that silence, so the poll at 8000 is
    // reported lost at 10000.
    row("a silent device is reported once until it answers a poll",
        {"0 expect A", "0 send 102 A", "2000 expire = lost 102", "2000 send 102 A",
         "3000 send 102 A", "4000 expire = none", "5000 send 102 A", "7000 expire = none",
         "7000 send 102 A", "7100 reply 102 A = yes", "8000 send 102 A",
         "10000 expire = lost 102"});
    // The silence that hides repeated 102 polls does not cover 103: sent at 2000, it is reported
    // at 4000.
    row("a silent device does not hide another lost request",
        {"0 expect A", "0 send 102 A", "2000 expire = lost 102", "2000 send 103 A",
         "2000 send 102 A", "4000 expire = lost 103"});
    // Each request keeps the address it was sent to. 100, sent to A, still counts from A after the
    // switch to B; 101, sent to A, does not count from B, so it stays pending until it is lost at
    // 2000.
    row("a request in flight when the expected device changes keeps its peer and deadline",
        {"0 expect A", "0 send 100 A", "0 send 101 A", "10 expect B", "20 reply 100 A = yes",
         "30 reply 101 B = no", "30 pending = yes", "2000 expire = lost 101", "2000 pending = no"});
    // Search replies count from any host, X and then Y, and more than once, until the 5000 ms
    // window closes. The search does not make pending true, and because it was heard, its close
    // reports nothing.
    row("a search listens for five seconds, from any host",
        {"0 expect A", "0 send 107 -", "0 searching = yes", "0 pending = no",
         "100 reply 107 X = yes", "100 searching = no", "4999 reply 107 Y = yes",
         "5000 expire = none", "5000 reply 107 X = no"});
    // A search that gets no reply is reported as failed at exactly 5000. After that nothing is
    // searching, and a reply to it no longer counts.
    row("a search that heard nothing has failed",
        {"0 send 107 -", "4999 expire = none", "5000 expire = failed", "5000 searching = no",
         "5001 reply 107 X = no"});
    // Sending 107 again at 3000 moves the window's end from 5000 to 8000. So 5000 reports nothing,
    // the reply at 7999 still counts, and 8000 closes quietly because 7999 was heard.
    row("a new search gets its full time and starts unheard",
        {"0 send 107 -", "100 reply 107 X = yes", "3000 send 107 -", "3000 searching = yes",
         "5000 expire = none", "7999 reply 107 X = yes", "8000 expire = none",
         "8000 reply 107 X = no"});
    // The 107 reply from A, the expected device, is not taken as 103's reply.
    row("a search answered is no reply to anything else",
        {"0 expect A", "0 send 103 A", "0 send 107 -", "100 reply 107 A = yes",
         "2000 expire = lost 103"});
    // A 109 reply that arrives before any 109 was sent does not count. 108 counts from X, the
    // first host to answer, and not again from Y. Nothing is outstanding at 2000, so nothing is
    // reported.
    row("re-addressing and factory answers come from any host, once",
        {"0 expect A", "0 send 108 -", "10 reply 109 X = no", "20 reply 108 X = yes",
         "30 reply 108 Y = no", "0 send 109 -", "40 reply 109 Y = yes", "2000 expire = none"});
    // With no expected device set, a 108 sent to address 0 is still lost after 2000 ms.
    row("a lost re-addressing is reported", {"0 send 108 -", "2000 expire = lost 108"});
    // Codes 112, 113, 105, 106, 110 and 111 count from A without any request, do not count from B,
    // and leave 103 outstanding.
    row("unasked codes count from the expected device only, and clear nothing",
        {"0 expect A", "0 send 103 A", "10 reply 112 A = yes", "10 reply 113 A = yes",
         "10 reply 105 A = yes", "10 reply 106 A = yes", "10 reply 110 A = yes",
         "10 reply 111 A = yes", "20 reply 112 B = no", "20 reply 105 B = no",
         "2000 expire = lost 103"});
    // 104, 96, 114 and 255 are refused even from the expected device.
    row("codes outside the catalogue never count",
        {"0 expect A", "0 reply 104 A = no", "0 reply 96 A = no", "0 reply 114 A = no",
         "0 reply 255 A = no"});
    // Only 99, 101 and 109 are answered. Every other request is reported together at 2000, listed
    // here in ascending code order.
    row("every kind at once, each on its own",
        {"0 expect A", "0 send 97 A", "0 send 98 A", "0 send 99 A", "0 send 100 A", "0 send 101 A",
         "0 send 103 A", "0 send 108 -", "0 send 109 -", "10 reply 99 A = yes",
         "10 reply 101 A = yes", "10 reply 109 X = yes", "2000 expire = lost 97,98,100,103,108"});
}

// TableStep splits each step into words and an outcome. words[0] is the time and words[1] the
// event. For send and reply, words[2] is the code and words[3] the address name; for expect,
// words[2] is the address name.
void tst_RequestTracker::steps()
{
    QFETCH(QStringList, steps);
    RequestTracker tracker;
    for (const QString &step : std::as_const(steps)) {
        const TableStep parsed(step);
        const QStringList &words = parsed.words;
        const QString &outcome = parsed.outcome;
        const qint64 now = words[0].toLongLong();
        const QString &event = words[1];
        // The code is read only when it is used, because expire, pending and searching steps have
        // no third word.
        const auto code = [&words] { return static_cast<std::uint8_t>(words[2].toInt()); };
        if (event == QLatin1String("send")) {
            tracker.sent(static_cast<protocol::Command>(code()), address(words[3]), now);
        } else if (event == QLatin1String("reply")) {
            // Asking first changes nothing: the answer then is the same.
            const bool would = tracker.answers(code(), address(words[3]), now);
            const bool counted = tracker.accept(code(), address(words[3]), now);
            QVERIFY2(would == counted, qPrintable(step));
            QVERIFY2(counted == parsed.expectsYes(), qPrintable(step));
        } else if (event == QLatin1String("expect")) {
            tracker.setExpectedAddress(address(words[2]));
        } else if (event == QLatin1String("expire")) {
            // expiryText puts the expiry into the table's own wording, so that the two texts can
            // be compared.
            QCOMPARE(parsed.at(expiryText(tracker.expire(now))), parsed.at(outcome));
        } else if (event == QLatin1String("pending")) {
            QVERIFY2(tracker.replyPending() == parsed.expectsYes(), qPrintable(step));
        } else if (event == QLatin1String("searching")) {
            QVERIFY2(tracker.searching() == parsed.expectsYes(), qPrintable(step));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
    }
}

// The search sent at 0 ends at 5000, and the Logout sent at 1000 ends 2000 ms later at 3000, which
// is nearer. Accepting 103 from A at 1500 removes the 3000 deadline and leaves 5000. The
// unanswered search then fails at 5000 and leaves no deadline at all.
void tst_RequestTracker::nextDeadlineIsTheNearest()
{
    RequestTracker tracker;
    QVERIFY(!tracker.nextDeadline());
    tracker.setExpectedAddress(address("A"));
    tracker.sent(protocol::Command::Discovery, 0, 0);
    QCOMPARE(*tracker.nextDeadline(), 5000);
    tracker.sent(protocol::Command::Logout, address("A"), 1000);
    QCOMPARE(*tracker.nextDeadline(), 3000);
    QVERIFY(tracker.accept(103, address("A"), 1500));
    QCOMPARE(*tracker.nextDeadline(), 5000);
    QVERIFY(tracker.expire(5000).failedSearch);
    QVERIFY(!tracker.nextDeadline());
}

// No application object is made, since these tests create no widgets and pass every time
// explicitly.
QTEST_APPLESS_MAIN(tst_RequestTracker)
#include "tst_requesttracker.moc"
