// A whole segment answers one search at once: korvex-sim plays 1000 devices, 172.16.1.1
// onwards, behind the PC card 172.16.0.1/16.
//
// 1000 is the size that cannot lose a datagram on this path however busy the machine is:
// the receive buffer the link asks for holds many times the burst, and a device host's
// per-processor input queue takes 1000 frames before it drops any. Larger bursts are
// measured, with their losses, by benchmarks/bench_burst.

#include "discoverysession.h"
#include "simrunner.h"
#include "testlan.h"

#include <QNetworkInterface>
#include <QTemporaryFile>

namespace {

constexpr int Devices = 1000;
constexpr quint32 FirstDevice = (172u << 24) | (16u << 16) | (1u << 8) | 1u; // 172.16.1.1

QString deviceAddress(int index)
{
    return QHostAddress(FirstDevice + quint32(index)).toString();
}

// The grid rows korvex-sim's numbered devices give, sorted.
QList<QStringList> expectedRows()
{
    QList<QStringList> rows;
    for (int i = 0; i < Devices; ++i) {
        const int number = i + 1;
        rows << QStringList{QStringLiteral("02-4B-56-00-%1-%2")
                                .arg(number >> 8, 2, 16, QLatin1Char('0'))
                                .arg(number & 0xFF, 2, 16, QLatin1Char('0'))
                                .toUpper(),
                            deviceAddress(i), QStringLiteral("255.255.0.0"),
                            QStringLiteral("0.0.0.0")};
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Table rows shown otherwise than black on white; every cell of every row is checked.
QList<int> paintedRows(const QTableWidget &grid)
{
    QList<int> painted;
    for (int r = 0; r < grid.rowCount(); ++r) {
        for (int c = 0; c < grid.columnCount(); ++c) {
            const QTableWidgetItem *item = grid.item(r, c);
            if (cellColour(grid, item, QPalette::Text) != Qt::black ||
                cellColour(grid, item, QPalette::Base) != Qt::white) {
                painted << r;
                break;
            }
        }
    }
    return painted;
}

} // namespace

class tst_DiscoveryBurst : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void everyDeviceIsListedAndClickable();

private:
    TestLan m_lan;
    QString m_host;
    SimRunner m_sim{m_lan};
};

void tst_DiscoveryBurst::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    const QString card = m_lan.addPcCard(QStringLiteral("172.16.0.1/16"));
    QVERIFY(!card.isEmpty());
    m_host = m_lan.addDeviceHost(card, {});
    QVERIFY(!m_host.isEmpty());
    QTemporaryFile batch;
    QVERIFY(batch.open());
    for (int i = 0; i < Devices; ++i)
        batch.write(QStringLiteral("addr add %1/16 dev eth0\n").arg(deviceAddress(i)).toLatin1());
    batch.close();
    QVERIFY(TestLan::run("ip", {"-n", m_host, "-batch", batch.fileName()}));
    // The devices know the PC's hardware address already. Otherwise the device host holds
    // the replies while it asks for it, and its queue for that takes only a few hundred.
    const QString mac = QNetworkInterface::interfaceFromName(card).hardwareAddress();
    QVERIFY(!mac.isEmpty());
    QVERIFY(TestLan::run("ip", {"-n", m_host, "neigh", "replace", "172.16.0.1", "lladdr", mac,
                                "dev", "eth0", "nud", "permanent"}));
}

void tst_DiscoveryBurst::cleanup()
{
    QVERIFY(m_sim.stop());
}

void tst_DiscoveryBurst::everyDeviceIsListedAndClickable()
{
    // At start the simulator checks that the host carries each device's address: a while
    // for a thousand on a busy machine.
    QVERIFY(m_sim.start(m_host,
                        {"--count", QString::number(Devices), "--first-ip", deviceAddress(0),
                         "--mask", "255.255.0.0"},
                        true, 60000));
    DiscoverySession s(QStringLiteral("172.16.0.1"));
    QVERIFY(s.open());
    const int granted = s.main->session().link().grantedReceiveBuffer();
    qInfo("receive buffer granted: %d bytes", granted);
    QVERIFY(granted >= DeviceLink::RequestedReceiveBuffer);

    s.click("cmdRefresh");
    QTRY_COMPARE_WITH_TIMEOUT(s.grid()->rowCount(), Devices, 30000);
    QList<QStringList> rows = s.rows();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, expectedRows());
    QCOMPARE(s.text("lblMsg"), QStringLiteral("Found %1 Device").arg(Devices));
    QVERIFY2(!m_sim.output().contains("could not answer"), m_sim.output().constData());
    QVERIFY(s.fake.dialogs.shown.isEmpty());

    // A click far down the list paints that row alone; the next click moves the paint.
    QTableWidget *grid = s.grid();
    for (const int row : {Devices - 1, 2, Devices / 2}) {
        grid->scrollToItem(grid->item(row, 0));
        s.clickRow(row);
        QCOMPARE(paintedRows(*grid), QList<int>{row});
        QCOMPARE(grid->item(row, 27)->background().color(), QColor(0, 0, 255));
        QCOMPARE(grid->item(row, 27)->foreground().color(), QColor(255, 255, 255));
        const QStringList listed = s.row(row);
        QCOMPARE(s.text("txtIP_0") + '.' + s.text("txtIP_1") + '.' + s.text("txtIP_2") + '.' +
                     s.text("txtIP_3"),
                 listed[1]);
        QCOMPARE(s.text("txtMac_5"), listed[0].right(2));
    }
}

QTEST_MAIN(tst_DiscoveryBurst)
#include "tst_discoveryburst.moc"
