// The main window's start-up and its link, driven in a private test LAN: the PC at
// 192.168.0.10, the device host at 192.168.0.1.

#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "frm02login.h"
#include "frm03discovery.h"
#include "layoutcheck.h"
#include "sharedstate.h"
#include "testlan.h"
#include "wirebytes.h"

#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QScreen>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <cstring>

// Drives the main window against a real isolated network, so these tests check the bytes on the
// wire and the addresses used, not just widget state.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadOpensLinkTowardsDefaultDevice();
    void pollArrivesExactlyOnTheWire();
    void failedSendShowsErrorBox();
    void failedSendShowsTheSystemsReason_data();
    void failedSendShowsTheSystemsReason();
    void bindFailureIsReportedOnceAndSendsFail();
    void emptyCardAddressBindsToAnyAddress();
    void everyControlFullyVisible();
    void windowsOpenCentred_data();
    void windowsOpenCentred();

private:
    // Set up once in initTestCase and shared by every test; the PC card and the device host it
    // creates stay in place for the whole run.
    TestLan m_lan;
    // Name of the device host returned by addDeviceHost; bindIn uses it to open a socket inside
    // that host.
    QString m_device;
};

void tst_MainWindow::initTestCase()
{
    // Every later step needs the isolated network, so the run stops here with a hint when it is
    // missing.
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    // An empty name means the card could not be made; nothing after this could work without it.
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    QVERIFY(!card.isEmpty());
    m_device = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24")});
    QVERIFY(!m_device.isEmpty());
    // A network the PC knows it cannot reach, beside the ones it has no route to at all.
    QVERIFY(TestLan::run("ip", {"route", "add", "unreachable", "192.168.7.0/24"}));
}

void tst_MainWindow::loadOpensLinkTowardsDefaultDevice()
{
    FakePlatform fake;
    // The card address is set before the window is built, because the window binds its link while
    // it is being constructed.
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    QCOMPARE(window.findChild<QLineEdit *>("txtExpIPAddress_0")->text(), QString("192"));
    QCOMPARE(window.findChild<QLineEdit *>("txtExpIPAddress_3")->text(), QString("1"));
    // The four shown fields and the shared address must agree: the window fills both from the same
    // default device 192.168.0.1.
    QCOMPARE(shared().ExpIPAddress, (std::array<std::int16_t, 4>{192, 168, 0, 1}));
    QCOMPARE(window.session().link().remoteHost(), QString("192.168.0.1"));
    QCOMPARE(window.session().link().remotePort(), std::uint16_t(4096));
    QVERIFY(window.session().link().isBound());
    QCOMPARE(window.session().link().localAddressText(), QString("192.168.0.10"));
    QVERIFY(window.session().IsDeviceLinkOpen());
    // Device commands and the MAC fields stay disabled until a login succeeds.
    QVERIFY(!window.findChild<QPushButton *>("cmdCommand_b")->isEnabled());
    QVERIFY(!window.findChild<QLineEdit *>("txtMacAddress_2")->isEnabled());
    // Nothing polls before a login: not even while a box shown at load keeps the window
    // from its first activation.
    QVERIFY(!window.session().Timer2().isEnabled());
    // No dialog must appear at load: a dialog here would also delay the first activation that the
    // comment above refers to.
    QVERIFY(fake.dialogs.shown.isEmpty());
}

void tst_MainWindow::pollArrivesExactlyOnTheWire()
{
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    auto device = m_lan.bindIn(m_device, QHostAddress("192.168.0.1"), 4096);
    QVERIFY(device);
    frm01UDPClient window;
    window.SendCommand(protocol::Command::Poll);
    // The datagram crosses a real network, so the test waits for it instead of checking at once.
    QTRY_VERIFY(device->hasPendingDatagrams());
    const QNetworkDatagram d = device->receiveDatagram();
    QCOMPARE(hexOf(d.data()), QByteArray("3C 23 66 02 AA AA BC 3E"));
    QCOMPARE(d.senderAddress(), QHostAddress("192.168.0.10"));
    // The reply must be able to come back to the port the link is bound to, which is 65000 on the
    // card address.
    QCOMPARE(d.senderPort(), 65000);
    // A successful send marks a reply as pending and starts Timer1 with a 2000 ms timeout.
    QVERIFY(window.session().ReplyPending());
    QVERIFY(window.session().Timer1().isRunning());
    QCOMPARE(window.session().Timer1().interval(), 2000);
}

void tst_MainWindow::failedSendShowsErrorBox()
{
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    // 300 is stored before any check, so the link points at no valid address.
    window.findChild<QLineEdit *>("txtExpIPAddress_0")->setText(QStringLiteral("300"));
    window.SendCommand(protocol::Command::Logout);
    // A failed send shows exactly one warning box and leaves no pending reply and no running
    // Timer1.
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QVERIFY(fake.dialogs.shown[0].title.startsWith(QLatin1String("Errore  ")));
    // More than the eight characters of the prefix, so a number must follow it.
    QVERIFY(fake.dialogs.shown[0].title.size() > 8);
    QCOMPARE(fake.dialogs.shown[0].icon, platform::Icon::Warning);
    QVERIFY(!window.session().ReplyPending());
    QVERIFY(!window.session().Timer1().isRunning());
}

void tst_MainWindow::failedSendShowsTheSystemsReason_data()
{
    // Written one octet per field; the split in the test function expects exactly four dotted
    // octets.
    QTest::addColumn<QString>("device"); // the expected address
    QTest::addColumn<int>("reason");     // the system's error number behind the failure
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("title");

    // The title's number is the socket layer's, as before; only the text is the system's.
    QTest::newRow("no route, poll") << "10.99.0.1" << ENETUNREACH << "poll"
                                    << "Errore  7";
    // The poll path's title keeps two spaces after the word and the login and upload paths use
    // one, so the rows pin each title exactly.
    QTest::newRow("no route, login") << "10.99.0.1" << ENETUNREACH << "login"
                                     << "Errore 7";
    QTest::newRow("unreachable network, upload") << "192.168.7.1" << EHOSTUNREACH << "upload"
                                                 << "Errore 7";
}

void tst_MainWindow::failedSendShowsTheSystemsReason()
{
    QFETCH(QString, device);
    QFETCH(int, reason);
    QFETCH(QString, sender);
    QFETCH(QString, title);
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    const QStringList octets = device.split('.');
    for (int i = 0; i < 4; ++i)
        window.findChild<QLineEdit *>(QStringLiteral("txtExpIPAddress_%1").arg(i))
            ->setText(octets[i]);
    if (sender == "poll") {
        window.SendCommand(protocol::Command::Poll);
    } else if (sender == "login") {
        window.SendLoginCommand();
    } else {
        // An address a device can take, so that the upload gets as far as the send.
        for (int i = 0; i < 4; ++i) {
            window.findChild<QLineEdit *>(QStringLiteral("txtIPAddress_%1").arg(i))
                ->setText(octets[i]);
            window.findChild<QLineEdit *>(QStringLiteral("txtSubnetMask_%1").arg(i))
                ->setText(i < 3 ? "255" : "0");
        }
        window.SendUploadSettings();
    }
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QCOMPARE(fake.dialogs.shown[0].title, title);
    // The box text must equal the system's own message for that error number, as strerror gives
    // it.
    QCOMPARE(fake.dialogs.shown[0].text, QString::fromLocal8Bit(std::strerror(reason)));
    QVERIFY(!window.session().ReplyPending());
}

void tst_MainWindow::bindFailureIsReportedOnceAndSendsFail()
{
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("10.9.9.9"); // no address of this PC
    frm01UDPClient window;
    // A failed bind is reported once while the window is built, and the message names both the
    // address and the port.
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QVERIFY(fake.dialogs.shown[0].text.contains(QLatin1String("10.9.9.9")));
    QVERIFY(fake.dialogs.shown[0].text.contains(QLatin1String("65000")));
    QVERIFY(!window.session().link().isBound());
    window.SendCommand(protocol::Command::Poll);
    // Each later send on the unbound link adds its own error box, but it is still one box per
    // send.
    QCOMPARE(fake.dialogs.shown.size(), 2);
    QVERIFY(fake.dialogs.shown[1].title.startsWith(QLatin1String("Errore  ")));
    QVERIFY(!window.session().ReplyPending());
}

void tst_MainWindow::emptyCardAddressBindsToAnyAddress()
{
    FakePlatform fake;
    frm01UDPClient window;
    QVERIFY(window.session().link().isBound());
    QCOMPARE(window.session().link().localAddressText(), QString("0.0.0.0"));
    QVERIFY(fake.dialogs.shown.isEmpty());
}

void tst_MainWindow::everyControlFullyVisible()
{
    FakePlatform fake;
    frm01UDPClient window;
    window.show();
    // Geometry is only final once the window has been exposed, so the layout check must wait for
    // it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList names = {"lblMacAddress",
                         "lblDeviceIPAddress",
                         "lblDeviceSubnetMask",
                         "lblDeviceGateway",
                         "Frame7",
                         "lblFirmware",
                         "Frame3",
                         "Label7",
                         "cmdCommand_a",
                         "cmdCommand_b",
                         "cmdDiscovery",
                         "cmdLogin",
                         "cmdLogout",
                         "cmdExit",
                         "Frame4",
                         "lblLoginStatus"};
    // MAC rows have six fields and address rows four, for example txtMacAddress_0 to _5 and
    // txtIPAddress_0 to _3, which adds 22 names to the 16 above.
    for (const char *row :
         {"txtMacAddress", "txtIPAddress", "txtSubnetMask", "txtGateway", "txtExpIPAddress"})
        for (int i = 0; i < (QByteArray(row) == "txtMacAddress" ? 6 : 4); ++i)
            names << QStringLiteral("%1_%2").arg(row).arg(i);
    // Each entry is one fault text; they are joined into the failure message so that every clipped
    // control is listed at once.
    const QStringList faults = cutControls(*window.centralWidget(), names);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QCOMPARE(window.windowTitle(), QString("KORVEX Configuration"));
    // The third command button exists but must stay hidden.
    QVERIFY(!window.findChild<QPushButton *>("cmdCommand_c")->isVisible());
}

void tst_MainWindow::windowsOpenCentred_data()
{
    QTest::addColumn<QString>("opener"); // the main window's button, or none for itself
    QTest::newRow("main window") << "";
    QTest::newRow("login dialog") << "cmdLogin";
    QTest::newRow("discovery window") << "cmdDiscovery";
}

void tst_MainWindow::windowsOpenCentred()
{
    QFETCH(QString, opener);
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget *window = &main;
    if (!opener.isEmpty()) {
        main.findChild<QPushButton *>(opener)->click();
        // Both branches are cast to QWidget* so the conditional has one type.
        window = opener == "cmdLogin" ? static_cast<QWidget *>(main.loginDialog())
                                      : static_cast<QWidget *>(main.discoveryWindow());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    const QPoint centre = window->screen()->availableGeometry().center();
    const QPoint offset = window->frameGeometry().center() - centre;
    // Within half the frame's decoration: the window is placed before it has a frame.
    const QSize decoration = window->frameGeometry().size() - window->size();
    // For a frame 10 pixels wider and 30 taller than the client area, the allowed offset is 5+2
    // horizontally and 15+2 vertically.
    QVERIFY2(std::abs(offset.x()) <= decoration.width() / 2 + 2 &&
                 std::abs(offset.y()) <= decoration.height() / 2 + 2,
             qPrintable(QStringLiteral("centre off by %1, %2").arg(offset.x()).arg(offset.y())));
    // The opened dialog or window is closed so that it does not stay open into the next data row.
    if (window != &main)
        window->close();
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
