// The main window's start-up and its link, driven in a private test LAN: the PC at
// 192.168.0.10, the device host at 192.168.0.1.

#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "layoutcheck.h"
#include "sharedstate.h"
#include "testlan.h"

#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadOpensLinkTowardsDefaultDevice();
    void pollArrivesExactlyOnTheWire();
    void failedSendShowsErrorBox();
    void bindFailureIsReportedOnceAndSendsFail();
    void emptyCardAddressBindsToAnyAddress();
    void everyControlFullyVisible();

private:
    TestLan m_lan;
    QString m_device;
};

void tst_MainWindow::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    QVERIFY(!card.isEmpty());
    m_device = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24")});
    QVERIFY(!m_device.isEmpty());
}

void tst_MainWindow::loadOpensLinkTowardsDefaultDevice()
{
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    QCOMPARE(window.findChild<QLineEdit *>("txtExpIPAddress_0")->text(), QString("192"));
    QCOMPARE(window.findChild<QLineEdit *>("txtExpIPAddress_3")->text(), QString("1"));
    QCOMPARE(shared().ExpIPAddress, (std::array<std::int16_t, 4>{192, 168, 0, 1}));
    QCOMPARE(window.link().remoteHost(), QString("192.168.0.1"));
    QCOMPARE(window.link().remotePort(), std::uint16_t(4096));
    QVERIFY(window.link().isBound());
    QCOMPARE(window.link().localAddressText(), QString("192.168.0.10"));
    QVERIFY(window.session().IsDeviceLinkOpen());
    QVERIFY(!window.findChild<QPushButton *>("cmdCommand_b")->isEnabled());
    QVERIFY(!window.findChild<QLineEdit *>("txtMacAddress_2")->isEnabled());
    QVERIFY(fake.dialogs.shown.isEmpty());
}

void tst_MainWindow::pollArrivesExactlyOnTheWire()
{
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    auto device = m_lan.bindIn(m_device, QHostAddress("192.168.0.1"), 4096);
    QVERIFY(device);
    frm01UDPClient window;
    window.SendCommand(102);
    QTRY_VERIFY(device->hasPendingDatagrams());
    const QNetworkDatagram d = device->receiveDatagram();
    QCOMPARE(d.data().toHex(' ').toUpper(), QByteArray("3C 23 66 02 AA AA BC 3E"));
    QCOMPARE(d.senderAddress(), QHostAddress("192.168.0.10"));
    QCOMPARE(d.senderPort(), 65000);
    QVERIFY(window.session().ReplyPending());
    QVERIFY(window.Timer1().isRunning());
    QCOMPARE(window.Timer1().interval(), 2000);
}

void tst_MainWindow::failedSendShowsErrorBox()
{
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    // 300 is stored before any check, so the link points at no valid address.
    window.findChild<QLineEdit *>("txtExpIPAddress_0")->setText(QStringLiteral("300"));
    window.SendCommand(103);
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QVERIFY(fake.dialogs.shown[0].title.startsWith(QLatin1String("Errore  ")));
    QVERIFY(fake.dialogs.shown[0].title.size() > 8);
    QCOMPARE(fake.dialogs.shown[0].icon, platform::Icon::Warning);
    QVERIFY(!window.session().ReplyPending());
    QVERIFY(!window.Timer1().isRunning());
}

void tst_MainWindow::bindFailureIsReportedOnceAndSendsFail()
{
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("10.9.9.9"); // no address of this PC
    frm01UDPClient window;
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QVERIFY(fake.dialogs.shown[0].text.contains(QLatin1String("10.9.9.9")));
    QVERIFY(fake.dialogs.shown[0].text.contains(QLatin1String("65000")));
    QVERIFY(!window.link().isBound());
    window.SendCommand(102);
    QCOMPARE(fake.dialogs.shown.size(), 2);
    QVERIFY(fake.dialogs.shown[1].title.startsWith(QLatin1String("Errore  ")));
    QVERIFY(!window.session().ReplyPending());
}

void tst_MainWindow::emptyCardAddressBindsToAnyAddress()
{
    FakePlatform fake;
    frm01UDPClient window;
    QVERIFY(window.link().isBound());
    QCOMPARE(window.link().localAddressText(), QString("0.0.0.0"));
    QVERIFY(fake.dialogs.shown.isEmpty());
}

void tst_MainWindow::everyControlFullyVisible()
{
    FakePlatform fake;
    frm01UDPClient window;
    window.show();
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
    for (const char *row :
         {"txtMacAddress", "txtIPAddress", "txtSubnetMask", "txtGateway", "txtExpIPAddress"})
        for (int i = 0; i < (QByteArray(row) == "txtMacAddress" ? 6 : 4); ++i)
            names << QStringLiteral("%1_%2").arg(row).arg(i);
    const QStringList faults = cutControls(*window.centralWidget(), names);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QCOMPARE(window.windowTitle(), QString("KORVEX Configuration"));
    QVERIFY(!window.findChild<QPushButton *>("cmdCommand_c")->isVisible());
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
