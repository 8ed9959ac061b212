// The course of a run: the selection window first, the main window after OK, and the end
// of the program by the selection window's close box or a failed adapter listing.

#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "frm08selectnetwork.h"
#include "programstart.h"
#include "sharedstate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class tst_ProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void okOpensMainWindowOnChosenCard();
    void closingSelectionEndsProgram();
    void listingFailureAtStartEndsProgram();
    void listingFailureOnRefreshEndsProgram();
};

namespace {
void listTwoCards(FakePlatform &fake)
{
    platform::AdapterRecord first;
    first.description = "eth0 (Ethernet)";
    first.ipAddress = "192.0.2.7";
    platform::AdapterRecord second;
    second.description = "lo (Loopback)";
    second.ipAddress = "127.0.0.1";
    fake.networkInfo.records = {first, second};
}

bool anyWindowVisible()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](QWidget *w) { return w->isVisible(); });
}
} // namespace

void tst_ProgramStart::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_ProgramStart::okOpensMainWindowOnChosenCard()
{
    FakePlatform fake;
    listTwoCards(fake);
    ProgramStart start;
    QSignalSpy finished(&start, &ProgramStart::finished);
    QVERIFY(start.begin());
    QPointer<frm08SelectNetwork> selection = start.selectionWindow();
    QVERIFY(selection && selection->isVisible());
    QVERIFY(!start.mainWindow());
    // Nothing was set before the first window: the address comes from its OK alone.
    QCOMPARE(shared().NetworkCardIP, QString());

    selection->findChild<QLineEdit *>("txtNetCard")->setText("2");
    selection->findChild<QPushButton *>("cmdOk")->click();
    QTRY_VERIFY(!selection); // closed for good, not hidden
    QCOMPARE(shared().NetworkCardIP, QString("127.0.0.1"));
    QVERIFY(start.mainWindow() && start.mainWindow()->isVisible());
    QCOMPARE(start.mainWindow()->link().localAddressText(), QString("127.0.0.1"));
    QCOMPARE(finished.count(), 0);
    QVERIFY(fake.dialogs.shown.isEmpty());

    start.mainWindow()->findChild<QPushButton *>("cmdExit")->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), EXIT_SUCCESS);
}

void tst_ProgramStart::closingSelectionEndsProgram()
{
    FakePlatform fake;
    listTwoCards(fake);
    ProgramStart start;
    QSignalSpy finished(&start, &ProgramStart::finished);
    QVERIFY(start.begin());
    start.selectionWindow()->close();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), EXIT_SUCCESS);
    QVERIFY(!start.mainWindow());
    QVERIFY(!anyWindowVisible());
}

void tst_ProgramStart::listingFailureAtStartEndsProgram()
{
    FakePlatform fake;
    listTwoCards(fake);
    fake.networkInfo.sizeCode = platform::status::Success;
    ProgramStart start;
    QVERIFY(!start.begin());
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QVERIFY(fake.dialogs.shown.first().text.contains("8004B700"));
    QVERIFY(
        fake.dialogs.shown.first().text.contains("GetAdaptersInfo Early Success: internal error"));
    QVERIFY(!start.selectionWindow());
    QVERIFY(!anyWindowVisible());
}

void tst_ProgramStart::listingFailureOnRefreshEndsProgram()
{
    FakePlatform fake;
    listTwoCards(fake);
    ProgramStart start;
    QSignalSpy finished(&start, &ProgramStart::finished);
    QVERIFY(start.begin());
    fake.networkInfo.fillCode = 31;
    fake.networkInfo.lastErrorValue = 31;
    start.selectionWindow()->findChild<QPushButton *>("cmdRefresh")->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), EXIT_FAILURE);
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QVERIFY(
        fake.dialogs.shown.first().text.contains("GetAdaptersInfo Late Failure: system error 31"));
    QVERIFY(!start.mainWindow());
}

QTEST_MAIN(tst_ProgramStart)
#include "tst_programstart.moc"
