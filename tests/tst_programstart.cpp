// The course of a run: the selection window first, the main window after OK, and the end
// of the program by the selection window's close box or a failed adapter listing.

#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "frm08selectnetwork.h"
#include "programstart.h"
#include "sharedstate.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

// Runs the program's start-up sequence with a fake platform and watches its windows and its
// finished signal instead of a real process exit.
class tst_ProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void okOpensMainWindowOnChosenCard();
    void closingSelectionEndsProgram();
    void listingFailureAtStartEndsProgram();
    void listingFailureOnRefreshEndsProgram();
    void secondCopyBringsTheFirstToTheFront();
    void windowsCarryProgramIcon_data();
    void windowsCarryProgramIcon();

private:
    // Temporary folder that takes the user-scope settings; it is removed when the test object is
    // destroyed.
    QTemporaryDir m_config;
};

namespace {
// The second record is the loopback card, so choosing "2" in the selection window must lead to
// 127.0.0.1.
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

// A 48-pixel icon theme in `root` with the program's icon in a single colour, so that a
// window shows which icon it got.
bool makeIconTheme(const QString &root, QColor colour)
{
    // A fixed 48x48 application directory is all the theme declares, matching the size
    // windowIconImage asks for.
    const QString apps = root + "/hicolor/48x48/apps";
    if (!QDir().mkpath(apps))
        return false;
    QFile index(root + "/hicolor/index.theme");
    if (!index.open(QIODevice::WriteOnly))
        return false;
    index.write("[Icon Theme]\nName=hicolor\nDirectories=48x48/apps\n\n"
                "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(colour);
    // The file name must match the program's desktop file name, korvex-config, for the theme
    // lookup to find it.
    return image.save(apps + "/korvex-config.png");
}

// The icon the windowing system gets for the window, as the platform plugin reads it.
QImage windowIconImage(QWidget *window)
{
    // A window without a native handle has no icon yet, so a null image is returned.
    if (!window || !window->windowHandle())
        return {};
    // Converted to the premultiplied format that the expected images use, so QCOMPARE compares
    // pixels in the same format.
    return window->windowHandle()->icon().pixmap(48, 48).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

bool anyWindowVisible()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](QWidget *w) { return w->isVisible(); });
}
} // namespace

void tst_ProgramStart::initTestCase()
{
    // Closing test windows must not quit the application; the end of the program is observed
    // through the finished signal instead.
    QApplication::setQuitOnLastWindowClosed(false);
    // The card confirmed by OK is kept in this run's folder, never in a real home.
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
}

void tst_ProgramStart::okOpensMainWindowOnChosenCard()
{
    FakePlatform fake;
    listTwoCards(fake);
    ProgramStart start;
    QSignalSpy finished(&start, &ProgramStart::finished);
    // begin returns true once the selection window is shown and the run goes on.
    QVERIFY(start.begin());
    QPointer<frm08SelectNetwork> selection = start.selectionWindow();
    QVERIFY(selection && selection->isVisible());
    QVERIFY(!start.mainWindow());
    // Nothing was set before the first window: the address comes from its OK alone.
    QCOMPARE(shared().NetworkCardIP, QString());

    // Card numbers count from 1, so "2" picks the second record, 127.0.0.1.
    selection->findChild<QLineEdit *>("txtNetCard")->setText("2");
    selection->findChild<QPushButton *>("cmdOk")->click();
    QTRY_VERIFY(!selection); // closed for good, not hidden
    QCOMPARE(shared().NetworkCardIP, QString("127.0.0.1"));
    QVERIFY(start.mainWindow() && start.mainWindow()->isVisible());
    QCOMPARE(start.mainWindow()->link().localAddressText(), QString("127.0.0.1"));
    QCOMPARE(finished.count(), 0);
    QVERIFY(fake.dialogs.shown.isEmpty());

    // Exit on the main window ends the run with exactly one finished signal carrying EXIT_SUCCESS.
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
    // The close box alone must end the program with success and leave no window open.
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
    // With the sizing step reporting success, the listing fails at once: begin returns false and
    // one box shows the code and the step's text.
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
    // The fill step now fails with 31, and the same value is given as the last error, so the
    // message reports "system error 31".
    fake.networkInfo.fillCode = 31;
    fake.networkInfo.lastErrorValue = 31;
    start.selectionWindow()->findChild<QPushButton *>("cmdRefresh")->click();
    // A failure on refresh ends the run at once with EXIT_FAILURE and no main window.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), EXIT_FAILURE);
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QVERIFY(
        fake.dialogs.shown.first().text.contains("GetAdaptersInfo Late Failure: system error 31"));
    QVERIFY(!start.mainWindow());
}

void tst_ProgramStart::secondCopyBringsTheFirstToTheFront()
{
    FakePlatform fake;
    listTwoCards(fake);
    // Held by a pointer so that the first copy can be destroyed in the middle of the test.
    auto first = std::make_unique<ProgramStart>();
    QVERIFY(first->begin());
    QPointer<frm08SelectNetwork> selection = first->selectionWindow();
    QVERIFY(QTest::qWaitForWindowExposed(selection));
    // Another active window is needed; otherwise the first copy would already be in front and
    // nothing would be shown.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Counts the visible top-level windows, so the test can show that the second copy opened none.
    const auto visibleWindows = [] {
        const auto windows = QApplication::topLevelWidgets();
        return std::count_if(windows.cbegin(), windows.cend(),
                             [](QWidget *w) { return w->isVisible(); });
    };
    const auto before = visibleWindows();

    // The second copy opens nothing and ends well; the first comes to the front.
    ProgramStart second;
    QVERIFY(!second.begin());
    QCOMPARE(second.startExitCode(), EXIT_SUCCESS);
    QVERIFY(!second.selectionWindow());
    QTRY_VERIFY(selection->isActiveWindow());
    QCOMPARE(visibleWindows(), before);

    // Past the selection, the main window is the one that comes.
    selection->findChild<QLineEdit *>("txtNetCard")->setText("2");
    selection->findChild<QPushButton *>("cmdOk")->click();
    QTRY_VERIFY(first->mainWindow());
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    ProgramStart third;
    QVERIFY(!third.begin());
    QTRY_VERIFY(first->mainWindow()->isActiveWindow());

    // Once the first copy has ended, the next one starts as the first.
    first.reset();
    ProgramStart next;
    QVERIFY(next.begin());
    QVERIFY(next.selectionWindow());
}

void tst_ProgramStart::windowsCarryProgramIcon_data()
{
    QTest::addColumn<bool>("themeHasIcon");
    QTest::newRow("installed theme") << true;
    QTest::newRow("no theme holds it") << false;
}

void tst_ProgramStart::windowsCarryProgramIcon()
{
    QFETCH(bool, themeHasIcon);
    QTemporaryDir themes;
    QVERIFY(themes.isValid());
    const QColor themeColour(200, 30, 40);
    if (themeHasIcon)
        QVERIFY(makeIconTheme(themes.path(), themeColour));
    // Only the temporary folder is searched, so an installed theme on the machine cannot supply
    // the icon.
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("hicolor");

    QImage expected;
    if (themeHasIcon) {
        expected = QImage(48, 48, QImage::Format_ARGB32_Premultiplied);
        expected.fill(themeColour);
    } else {
        // With no theme holding the icon, the windows must show the program's own icon file.
        QVERIFY(expected.load(KORVEX_OWN_ICON));
        expected = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    FakePlatform fake;
    listTwoCards(fake);
    ProgramStart start;
    QVERIFY(start.begin());
    // The desktop file name is what the theme lookup and the windowing system use to find the
    // icon.
    QCOMPARE(QGuiApplication::desktopFileName(), QString("korvex-config"));
    QCOMPARE(windowIconImage(start.selectionWindow()), expected);

    start.selectionWindow()->findChild<QLineEdit *>("txtNetCard")->setText("2");
    start.selectionWindow()->findChild<QPushButton *>("cmdOk")->click();
    QTRY_VERIFY(start.mainWindow());
    QCOMPARE(windowIconImage(start.mainWindow()), expected);
}

QTEST_MAIN(tst_ProgramStart)
#include "tst_programstart.moc"
