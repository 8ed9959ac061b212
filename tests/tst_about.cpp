// The About dialog: what it shows, and the System Info button over a scripted launcher.

#include "fakeplatform.h"
#include "frm04about.h"
#include "layoutcheck.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class tst_About : public QObject
{
    Q_OBJECT

private slots:
    void showsTitleVersionAndDescription();
    void systemInfo_data();
    void systemInfo();
    void enterAndEscapeClose_data();
    void enterAndEscapeClose();
    void everyControlIsFullyVisible();
};

void tst_About::showsTitleVersionAndDescription()
{
    FakePlatform fake;
    frm04About about;
    QCOMPARE(about.windowTitle(), QString("Informazioni su Korvex Config"));
    QCOMPARE(about.findChild<QLabel *>("lblTitle")->text(), QString("Korvex_Config"));
    // The version CMake gave this build, so a release that forgets the dialog shows.
    QCOMPARE(about.findChild<QLabel *>("lblVersion")->text(),
             QStringLiteral("Versione " KORVEX_EXPECTED_VERSION));
    const QStringList lines = about.findChild<QLabel *>("lblDescription")->text().split('\n');
    QCOMPARE(lines, (QStringList{"Interfaccia utente per il rilevamento e configurazione",
                                 "dei dispositivi KORVEX"}));
    auto *ok = about.findChild<QPushButton *>("cmdOK");
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(ok->isDefault());
    QCOMPARE(about.findChild<QPushButton *>("cmdSysInfo")->text(), QString("&System Info..."));
    // The logo's pixel size is compared, so a missing image or one replaced by another size fails.
    const QPixmap logo = about.findChild<QLabel *>("Image1")->pixmap();
    QCOMPARE(logo.size(), QSize(136, 43));
    QVERIFY(!about.findChild<QLabel *>("lblDisclaimer")->text().isEmpty());
    QVERIFY(about.findChild<QWidget *>("Line1_0"));
    QVERIFY(about.findChild<QWidget *>("Line1_1"));
}

void tst_About::systemInfo_data()
{
    QTest::addColumn<bool>("started");
    QTest::newRow("no tool") << false;
    QTest::newRow("tool started") << true;
}

void tst_About::systemInfo()
{
    QFETCH(bool, started);
    FakePlatform fake;
    // Each row scripts whether the launcher manages to start the system information tool.
    fake.launcher.systemInfoResult = started;
    frm04About about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.findChild<QPushButton *>("cmdSysInfo")->click();
    // One click tries the launcher exactly once, whichever way it answers.
    QCOMPARE(fake.launcher.systemInfoStarts, 1);
    if (started) {
        // A started tool shows nothing; only a failed start brings up a notice, and that notice
        // offers OK alone.
        QVERIFY(fake.dialogs.shown.isEmpty());
    } else {
        QCOMPARE(fake.dialogs.shown.size(), 1);
        QCOMPARE(fake.dialogs.shown.first().text,
                 QString("Informazioni sul sistema non disponibili in questa fase."));
        QCOMPARE(fake.dialogs.shown.first().buttons, platform::Buttons::Ok);
    }
    // Neither outcome closes the About dialog.
    QVERIFY(about.isVisible());
}

void tst_About::enterAndEscapeClose_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void tst_About::enterAndEscapeClose()
{
    QFETCH(int, key);
    QFETCH(int, result);
    FakePlatform fake;
    frm04About about;
    // The result starts at -1 so that the comparison below proves the key set it. A dialog's
    // result starts at 0, which equals Rejected, so the Esc row would pass without this.
    about.setResult(-1);
    about.show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    // Enter reaches the default OK button and accepts, while Esc rejects.
    QTest::keyClick(&about, Qt::Key(key));
    // QTRY_VERIFY keeps the event loop running until the dialog has closed.
    QTRY_VERIFY(!about.isVisible());
    QCOMPARE(about.result(), result);
    // Neither key may reach the System Info button.
    QCOMPARE(fake.launcher.systemInfoStarts, 0);
}

void tst_About::everyControlIsFullyVisible()
{
    FakePlatform fake;
    frm04About about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // cutControls returns one text for each named control that is not fully visible, and these are
    // joined into the failure message.
    const QStringList faults =
        cutControls(about, {"lblTitle", "lblVersion", "lblDescription", "Line1_0", "Line1_1",
                            "Image1", "cmdOK", "cmdSysInfo", "lblDisclaimer"});
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
