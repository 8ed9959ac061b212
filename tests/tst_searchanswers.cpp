// The answers of one search judged together, as tables: each step is one answer
// "<MAC> <ip> <mask> <gateway> from <source> = <verdict>", then "conflict <MAC> = yes|no".

#include "searchanswers.h"

#include "tablestep.h"

#include <QHostAddress>
#include <QtTest>

using session::SearchAnswers;

namespace {

// Turns a verdict into the table's wording. A value outside the four enumerators gives an empty
// text, which no outcome in the tables matches.
QString verdictText(SearchAnswers::Verdict verdict)
{
    switch (verdict) {
    case SearchAnswers::Verdict::Listed:
        return QStringLiteral("listed");
    case SearchAnswers::Verdict::Repeat:
        return QStringLiteral("repeat");
    case SearchAnswers::Verdict::Conflict:
        return QStringLiteral("conflict");
    case SearchAnswers::Verdict::NotItsOwn:
        return QStringLiteral("not its own");
    }
    return {};
}

} // namespace

// A single table test: steps_data lists the scenarios and steps replays each one against a fresh
// SearchAnswers.
class tst_SearchAnswers : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
};

void tst_SearchAnswers::steps_data()
{
    QTest::addColumn<QStringList>("steps");
    const auto row = [](const char *name, QStringList steps) { QTest::newRow(name) << steps; };
    // A second answer with the same MAC, settings and source is a repeat and does not mark the MAC
    // as in conflict.
    row("one device answering twice is listed once",
        {"00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = listed",
         "00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = repeat",
         "conflict 00-1A-2B-3C-4D-5E = no"});
    row("two devices, two MACs",
        {"00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = listed",
         "00-1A-2B-3C-4D-5F 192.168.0.2 255.255.255.0 0.0.0.0 from 192.168.0.2 = listed",
         "conflict 00-1A-2B-3C-4D-5E = no", "conflict 00-1A-2B-3C-4D-5F = no"});
    // A second set of settings under a listed MAC is added as a conflict and marks that MAC. After
    // that, both sets only repeat, and the mark does not spread to another MAC.
    row("a stranger claiming the MAC with other settings",
        {"00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = listed",
         "00-1A-2B-3C-4D-5E 10.99.99.99 255.0.0.0 0.0.0.0 from 10.99.99.99 = conflict",
         "00-1A-2B-3C-4D-5E 10.99.99.99 255.0.0.0 0.0.0.0 from 10.99.99.99 = repeat",
         "00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = repeat",
         "conflict 00-1A-2B-3C-4D-5E = yes", "conflict 00-1A-2B-3C-4D-5F = no"});
    // A difference in any one field counts, the gateway included.
    row("the same settings with only another gateway",
        {"00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = listed",
         "00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 192.168.0.254 from 192.168.0.1 = conflict",
         "conflict 00-1A-2B-3C-4D-5E = yes"});
    // An answer whose source differs from the IP it reports is never listed and never marks a
    // conflict, whether it comes before or after the device's own answer.
    row("an answer from another address than it reports is not listed",
        {"00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.66 = not its own",
         "conflict 00-1A-2B-3C-4D-5E = no",
         "00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = listed",
         "00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.66 = not its own",
         "conflict 00-1A-2B-3C-4D-5E = no"});
    // clear drops both the stored answers and the conflict mark, so the once conflicting settings
    // are listed afresh.
    row("a new search forgets the old answers",
        {"00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 0.0.0.0 from 192.168.0.1 = listed",
         "00-1A-2B-3C-4D-5E 192.168.0.9 255.255.255.0 0.0.0.0 from 192.168.0.9 = conflict", "clear",
         "conflict 00-1A-2B-3C-4D-5E = no",
         "00-1A-2B-3C-4D-5E 192.168.0.9 255.255.255.0 0.0.0.0 from 192.168.0.9 = listed"});
}

// "clear" resets the state and "conflict" queries one MAC. Any other step is an answer built from
// words 0 to 3, with the source in words[5]; words[4] is the literal "from".
void tst_SearchAnswers::steps()
{
    QFETCH(QStringList, steps);
    SearchAnswers answers;
    // The expected size of answers(): Listed and Conflict each add one entry, while Repeat and
    // NotItsOwn add none. In the stranger row the count goes listed 1, conflict 2, then stays 2
    // through both repeats.
    int listed = 0;
    for (const QString &line : steps) {
        const TableStep step(line);
        if (step.words[0] == QLatin1String("clear")) {
            answers.clear();
            listed = 0;
            continue;
        }
        if (step.words[0] == QLatin1String("conflict")) {
            // A conflict step whose MAC parseMac cannot read fails the test at QVERIFY, before any
            // comparison.
            const auto mac = session::parseMac(step.words[1]);
            QVERIFY(mac);
            QCOMPARE(step.at(answers.inConflict(*mac) ? "yes" : "no"), step.at(step.outcome));
            continue;
        }
        session::DiscoveredDevice device;
        device.mac = step.words[0];
        device.macBytes = session::parseMac(device.mac);
        device.ip = step.words[1];
        device.mask = step.words[2];
        device.gateway = step.words[3];
        // QHostAddress gives 0 for text that is not an IPv4 address, so a mistyped source would be
        // taken as address 0.
        device.source = QHostAddress(step.words[5]).toIPv4Address();
        const auto verdict = answers.add(device);
        QCOMPARE(step.at(verdictText(verdict)), step.at(step.outcome));
        if (verdict == SearchAnswers::Verdict::Listed ||
            verdict == SearchAnswers::Verdict::Conflict)
            ++listed;
        // Checked after every answer, so an entry added by a repeat fails at that very step.
        QCOMPARE(int(answers.answers().size()), listed);
    }
}

QTEST_APPLESS_MAIN(tst_SearchAnswers)
#include "tst_searchanswers.moc"
