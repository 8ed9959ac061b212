// Discovery across a PC with several network cards, each on a private LAN of its own:
//   card A 192.168.0.10/24: devices 192.168.0.1 and .2 on one host;
//   card B 192.168.1.10/24: devices 192.168.1.1 and .2 on one host, and a device in the
//                            foreign subnet 10.77.0.0/16 that can only answer by broadcast;
//   card C 172.16.0.1/16:   250 devices 172.16.1.1 .. 172.16.1.250 on one host.

#include "discoverysession.h"
#include "simrunner.h"
#include "testlan.h"

#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

namespace {

FakeDevice device(int number, const QString &ip, const QString &mask = "255.255.255.0")
{
    return FakeDevice::make(QStringLiteral("02-4B-56-00-%1-%2")
                                .arg(number >> 8, 2, 16, QLatin1Char('0'))
                                .arg(number & 0xFF, 2, 16, QLatin1Char('0'))
                                .toUpper(),
                            ip, mask, QStringLiteral("0.0.0.0"));
}

const QList<FakeDevice> LanA = {device(1, "192.168.0.1"), device(2, "192.168.0.2")};
const QList<FakeDevice> LanB = {device(3, "192.168.1.1"), device(4, "192.168.1.2")};
const FakeDevice Foreign = device(5, "10.77.0.5", "255.255.0.0");
constexpr int BurstSize = 250;

// Picks `entry` from the context menu of the grid, as the operator does with the mouse.
void chooseFromContextMenu(QTableWidget *grid, const QString &entry)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll, entry] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction *action : menu->actions()) {
            if (action->text() == entry)
                action->trigger();
        }
        menu->close();
    });
    poll.start(10);
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
}

QList<QStringList> sortedRows(const QList<FakeDevice> &devices)
{
    QList<QStringList> rows;
    for (const FakeDevice &d : devices)
        rows << d.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

class tst_DiscoveryLan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void searchStaysOnTheChosenCard_data();
    void searchStaysOnTheChosenCard();
    void answersByBroadcastAreHeard_data();
    void answersByBroadcastAreHeard();
    void everyDeviceOfABurstIsListed();
    void copiedAndSavedListsReadAsKorvexWritesThem();

private:
    TestLan m_lan;
    QString m_hostA, m_hostB, m_hostForeign, m_hostBurst;
};

void tst_DiscoveryLan::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    const QString cardA = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    const QString cardB = m_lan.addPcCard(QStringLiteral("192.168.1.10/24"));
    const QString cardC = m_lan.addPcCard(QStringLiteral("172.16.0.1/16"));
    QVERIFY(!cardA.isEmpty() && !cardB.isEmpty() && !cardC.isEmpty());
    m_hostA = m_lan.addDeviceHost(cardA, {"192.168.0.1/24", "192.168.0.2/24"});
    m_hostB = m_lan.addDeviceHost(cardB, {"192.168.1.1/24", "192.168.1.2/24"});
    m_hostForeign = m_lan.addDeviceHost(cardB, {"10.77.0.5/16"});
    m_hostBurst = m_lan.addDeviceHost(cardC, {});
    QVERIFY(!m_hostA.isEmpty() && !m_hostB.isEmpty() && !m_hostForeign.isEmpty() &&
            !m_hostBurst.isEmpty());
    QTemporaryFile batch;
    QVERIFY(batch.open());
    for (int i = 1; i <= BurstSize; ++i)
        batch.write(QStringLiteral("addr add 172.16.1.%1/16 dev eth0\n").arg(i).toLatin1());
    batch.close();
    QVERIFY(TestLan::run("ip", {"-n", m_hostBurst, "-batch", batch.fileName()}));
}

void tst_DiscoveryLan::searchStaysOnTheChosenCard_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("chooseA");
    QTest::newRow("card A") << "192.168.0.10" << true;
    QTest::newRow("card B") << "192.168.1.10" << false;
}

void tst_DiscoveryLan::searchStaysOnTheChosenCard()
{
    QFETCH(QString, card);
    QFETCH(bool, chooseA);
    DiscoverySession s(card);
    QVERIFY(s.open());
    FakeDeviceHost a(m_lan, m_hostA, LanA);
    FakeDeviceHost b(m_lan, m_hostB, LanB);
    FakeDeviceHost foreign(m_lan, m_hostForeign, {Foreign});
    foreign.answerByBroadcast = true;
    QVERIFY(a.isReady() && b.isReady() && foreign.isReady());
    FakeDeviceHost &near = chooseA ? a : b;
    FakeDeviceHost &far = chooseA ? b : a;
    const QList<FakeDevice> listed = chooseA ? LanA : LanB + QList{Foreign};

    s.click("cmdRefresh");
    QTRY_COMPARE(s.grid()->rowCount(), listed.size());
    QList<QStringList> rows = s.rows();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, sortedRows(listed));
    QCOMPARE(near.received.size(), 1);
    QCOMPARE(hexOf(near.received[0].data()), QByteArray("3C 23 6B 02 AA AA C1 3E"));
    // The broadcast left through the chosen card only.
    QCOMPARE(far.received.size(), 0);
    QCOMPARE(foreign.received.size(), chooseA ? 0 : 1);

    // Broadcast answers that reach the PC through the other card are not ours, whether to
    // 255.255.255.255 or to that card's subnet broadcast. A later answer on the chosen
    // card shows they were read and left out.
    const FakeDevice &stranger = far.devices[0];
    const QString farBroadcast = chooseA ? "192.168.1.255" : "192.168.0.255";
    QVERIFY(
        far.sendReply(stranger, 107, stranger.discoveryPayload(), QHostAddress::Broadcast, 65000));
    QVERIFY(far.sendReply(stranger, 107, stranger.discoveryPayload(), QHostAddress(farBroadcast),
                          65000));
    // A device not listed yet: one already listed keeps its row.
    FakeDevice marker = near.devices[1];
    marker.mac[5] ^= 0x80;
    QVERIFY(near.sendReply(marker, 107, marker.discoveryPayload(), QHostAddress::Broadcast, 65000));
    QTRY_COMPARE(s.grid()->rowCount(), listed.size() + 1);
    QCOMPARE(s.row(listed.size()), marker.row());
    QCOMPARE(s.rowOf(stranger.row()[0]), -1);
}

void tst_DiscoveryLan::answersByBroadcastAreHeard_data()
{
    QTest::addColumn<bool>("foreignSubnet");
    QTest::newRow("foreign subnet, to 255.255.255.255") << true;
    QTest::newRow("card's subnet, to 192.168.1.255") << false;
}

void tst_DiscoveryLan::answersByBroadcastAreHeard()
{
    QFETCH(bool, foreignSubnet);
    DiscoverySession s(QStringLiteral("192.168.1.10"));
    QVERIFY(s.open());
    const FakeDevice target = foreignSubnet ? Foreign : LanB[1];
    FakeDeviceHost host(m_lan, foreignSubnet ? m_hostForeign : m_hostB, {target});
    if (foreignSubnet)
        host.answerByBroadcast = true;
    else
        host.answerTo = QHostAddress(QStringLiteral("192.168.1.255"));

    s.click("cmdRefresh");
    QTRY_COMPARE(s.grid()->rowCount(), 1);
    QCOMPARE(s.row(0), target.row());

    // Found, and re-addressed by broadcast too: its confirmation comes back the same way.
    s.clickRow(0);
    s.setText("txtIP_3", QStringLiteral("9"));
    s.click("cmdNetSet");
    QTRY_COMPARE(s.fake.dialogs.shown.size(), 1);
    QCOMPARE(s.fake.dialogs.shown[0].text, QString("Upload device OK"));
    QTRY_COMPARE_WITH_TIMEOUT(host.received.size(), 3, 4000);
    QTRY_COMPARE(s.grid()->rowCount(), 1);
    QStringList moved = target.row();
    moved[1] = moved[1].section('.', 0, 2) + QStringLiteral(".9");
    QCOMPARE(s.row(0), moved);
}

void tst_DiscoveryLan::everyDeviceOfABurstIsListed()
{
    DiscoverySession s(QStringLiteral("172.16.0.1"));
    QVERIFY(s.open());
    QList<FakeDevice> devices;
    for (int i = 1; i <= BurstSize; ++i)
        devices << device(i, QStringLiteral("172.16.1.%1").arg(i), QStringLiteral("255.255.0.0"));
    FakeDeviceHost host(m_lan, m_hostBurst, devices);
    QVERIFY(host.isReady());
    qInfo("receive buffer granted: %d bytes", s.main->session().link().grantedReceiveBuffer());
    QVERIFY(s.main->session().link().grantedReceiveBuffer() >= DeviceLink::RequestedReceiveBuffer);

    // All answers leave at once, before the program reads the first.
    s.click("cmdRefresh");
    QTRY_COMPARE(host.received.size(), 1);
    QCOMPARE(host.failedSends, 0);
    QTRY_COMPARE_WITH_TIMEOUT(s.grid()->rowCount(), BurstSize, 15000);
    QList<QStringList> rows = s.rows();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, sortedRows(devices));
    QCOMPARE(s.text("lblMsg"), QStringLiteral("Found %1 Device").arg(BurstSize));
}

void tst_DiscoveryLan::copiedAndSavedListsReadAsKorvexWritesThem()
{
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    QVERIFY2(!qEnvironmentVariableIsEmpty("KORVEX_CLI"), "KORVEX_CLI must name korvex");
    // Three devices, two of them answering from one address.
    SimRunner sim(m_lan);
    QVERIFY(sim.start(m_hostA, {"--device", "02-4B-56-00-00-0B,192.168.0.2,255.255.255.0,0.0.0.0",
                                "--count", "2", "--first-ip", "192.168.0.1", "--same-ip"}));

    // korvex first: while it runs it holds the card's port.
    QProcess korvex;
    korvex.start(qEnvironmentVariable("KORVEX_CLI"),
                 {"discover", "--card", "192.168.0.10", "--settle", "500", "--csv"});
    QVERIFY(korvex.waitForFinished(30000));
    QCOMPARE(korvex.exitCode(), 0);
    const QByteArray expected = korvex.readAllStandardOutput();
    QCOMPARE(expected.count('\n'), 4);

    DiscoverySession s(QStringLiteral("192.168.0.10"));
    QVERIFY(s.open());
    s.click("cmdRefresh");
    QTRY_COMPARE(s.grid()->rowCount(), 3);
    // The files do not follow the grid's order: they list as korvex lists.
    QHeaderView *header = s.grid()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(3) + 20, header->height() / 2));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &entry :
         {QStringLiteral("Export as CSV..."), QStringLiteral("Save as plan...")}) {
        s.fake.dialogs.savePath = dir.filePath(entry.left(4) + ".csv");
        chooseFromContextMenu(s.grid(), entry);
        QFile saved(s.fake.dialogs.savePath);
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(entry));
        QCOMPARE(saved.readAll(), expected);
    }
    QVERIFY(s.fake.dialogs.shown.isEmpty());

    // The clipboard: a header line, then every row when none is picked, as the grid shows
    // them; the same devices as korvex's.
    const QString tsvHeader = "MAC Address\tIP Address\tSubnet Mask\tGateway Address";
    QStringList korvexRows;
    for (const QByteArray &line : expected.trimmed().split('\n').mid(1))
        korvexRows << QString::fromUtf8(line).section(',', 0, 3).replace(',', '\t');
    s.grid()->setFocus();
    QTest::keyClick(s.grid(), Qt::Key_C, Qt::ControlModifier);
    QStringList copied = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(copied.takeFirst(), tsvHeader);
    QStringList gridRows;
    for (const QStringList &row : s.rows())
        gridRows << row.join('\t');
    QCOMPARE(copied, gridRows);
    std::sort(copied.begin(), copied.end());
    QCOMPARE(copied, korvexRows);

    // With a device picked, Ctrl+C copies its row alone and Copy all every row.
    s.clickRow(1);
    QTest::keyClick(s.grid(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), tsvHeader + "\n" + gridRows[1] + "\n");
    chooseFromContextMenu(s.grid(), "Copy all");
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringList(QStringList{tsvHeader} + gridRows).join('\n') + "\n");
}

QTEST_MAIN(tst_DiscoveryLan)
#include "tst_discoverylan.moc"
