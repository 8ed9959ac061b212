// korvex-sim on a private test LAN: the real program runs in a device host, and the test
// talks to it as the PC does, from 192.168.0.10:65000.

#include "frame.h"
#include "simrunner.h"
#include "testlan.h"
#include "wirebytes.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

// A received reply frame: its code and payload, or code -1 when the frame is not valid.
struct Reply
{
    QHostAddress from;
    int port = 0;
    int code = -1;
    QByteArray payload;
};

Reply parse(const QNetworkDatagram &d)
{
    const QByteArray data = d.data();
    const protocol::ReplyBuffer buffer(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                       std::size_t(data.size()));
    Reply r;
    r.from = d.senderAddress();
    r.port = d.senderPort();
    if (protocol::IsValidReplyFrame(buffer)) {
        r.code = quint8(data[2]);
        r.payload = data.mid(4, quint8(data[3]));
    }
    return r;
}

QString quad(const QByteArray &payload, int offset)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(payload[offset]))
        .arg(quint8(payload[offset + 1]))
        .arg(quint8(payload[offset + 2]))
        .arg(quint8(payload[offset + 3]));
}

} // namespace

class tst_SimNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unicastReachesOnlyItsDevice_data();
    void unicastReachesOnlyItsDevice();
    void broadcastAnsweredByEveryDevice_data();
    void broadcastAnsweredByEveryDevice();
    void foreignDeviceAnswersByBroadcast_data();
    void foreignDeviceAnswersByBroadcast();
    void readdressingMovesTheDevice();
    void rebootTakesTheUploadOfThatDeviceOnly();
    void verboseOutputHoldsNoPassword();

private:
    void send(const QByteArray &datagram, const QString &to, quint16 port = 4096);
    // Everything the PC receives up to and including the reply `code` from `from`. The
    // simulator answers in order, so what came before that reply is all that the request
    // sent before it provoked.
    QList<Reply> receiveThrough(const QString &from, int code, int timeoutMs = 5000);
    // Sends a poll to `device` and returns what arrived before its reply; without that
    // reply, the list ends in an invalid one, so that it cannot pass for "nothing else".
    QList<Reply> flushWith(const QString &device);
    // Sends `datagram` to `device` and returns its reply with the same code, or a reply
    // with code -1 when none came in time.
    Reply ask(const QString &device, const QByteArray &datagram, int timeoutMs = 5000);
    Reply settingsOf(const QString &device, int timeoutMs = 5000)
    {
        return ask(device, requestFrame(97), timeoutMs);
    }

    TestLan m_lan;
    QString m_devices; // 192.168.0.1 .. .3
    QString m_foreign; // 10.1.2.3: on the PC's segment, outside its subnet
    SimRunner m_sim{m_lan};
    std::unique_ptr<QUdpSocket> m_pc;
};

void tst_SimNetwork::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    QVERIFY(!card.isEmpty());
    m_devices = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24"),
                                           QStringLiteral("192.168.0.2/24"),
                                           QStringLiteral("192.168.0.3/24")});
    QVERIFY(!m_devices.isEmpty());
    m_foreign = m_lan.addDeviceHost(card, {QStringLiteral("10.1.2.3/24")});
    QVERIFY(!m_foreign.isEmpty());
}

void tst_SimNetwork::init()
{
    m_pc = std::make_unique<QUdpSocket>();
    QVERIFY(m_pc->bind(QHostAddress(QStringLiteral("192.168.0.10")), 65000));
}

void tst_SimNetwork::cleanup()
{
    m_pc.reset();
    QVERIFY2(m_sim.stop(), "SIGTERM ends the simulator the ordinary way");
}

void tst_SimNetwork::send(const QByteArray &datagram, const QString &to, quint16 port)
{
    QCOMPARE(m_pc->writeDatagram(datagram, QHostAddress(to), port), datagram.size());
}

QList<Reply> tst_SimNetwork::receiveThrough(const QString &from, int code, int timeoutMs)
{
    QList<Reply> got;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (m_pc->hasPendingDatagrams()) {
            got << parse(m_pc->receiveDatagram());
            if (got.last().from == QHostAddress(from) && got.last().code == code)
                return got;
        }
        m_pc->waitForReadyRead(100);
    }
    return got;
}

QList<Reply> tst_SimNetwork::flushWith(const QString &device)
{
    send(requestFrame(102), device);
    QList<Reply> got = receiveThrough(device, 102);
    if (got.isEmpty() || got.last().code != 102) {
        qWarning() << "no poll reply from" << device;
        got << Reply{};
        return got;
    }
    got.removeLast();
    return got;
}

Reply tst_SimNetwork::ask(const QString &device, const QByteArray &datagram, int timeoutMs)
{
    send(datagram, device);
    const int code = quint8(datagram[2]);
    const QList<Reply> got = receiveThrough(device, code, timeoutMs);
    return got.isEmpty() || got.last().code != code ? Reply{} : got.last();
}

void tst_SimNetwork::unicastReachesOnlyItsDevice_data()
{
    QTest::addColumn<int>("device");
    for (int n = 1; n <= 3; ++n)
        QTest::addRow("device %d", n) << n;
}

void tst_SimNetwork::unicastReachesOnlyItsDevice()
{
    QFETCH(int, device);
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1"}));
    const QString address = QStringLiteral("192.168.0.%1").arg(device);
    send(requestFrame(97), address);
    const QList<Reply> got = flushWith(QStringLiteral("192.168.0.%1").arg(device % 3 + 1));
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].from, QHostAddress(address));
    QCOMPARE(got[0].port, 4096);
    QCOMPARE(got[0].code, 97);
    QCOMPARE(got[0].payload.size(), 30);
    QCOMPARE(got[0].payload.left(6), QByteArray::fromHex("024B560000") + char(device));
    QCOMPARE(quad(got[0].payload, 6), address);
    QCOMPARE(quad(got[0].payload, 10), QString("255.255.255.0"));
    QCOMPARE(got[0].payload.right(2), QByteArray::fromHex("0306"));
}

void tst_SimNetwork::broadcastAnsweredByEveryDevice_data()
{
    QTest::addColumn<QString>("destination");
    QTest::newRow("limited broadcast") << "255.255.255.255";
    QTest::newRow("subnet broadcast") << "192.168.0.255";
}

void tst_SimNetwork::broadcastAnsweredByEveryDevice()
{
    QFETCH(QString, destination);
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1"}));
    send(requestFrame(107), destination);
    const QList<Reply> got = flushWith(QStringLiteral("192.168.0.1"));
    QCOMPARE(got.size(), 3);
    QSet<QString> seen;
    for (const Reply &r : got) {
        QCOMPARE(r.code, 107);
        QCOMPARE(r.payload.size(), 18);
        // Each device answers from the address it reports.
        QCOMPARE(r.from, QHostAddress(quad(r.payload, 6)));
        QCOMPARE(r.payload.left(5), QByteArray::fromHex("024B560000"));
        QCOMPARE(int(r.payload[5]), int(r.from.toIPv4Address() & 0xFF));
        seen << r.from.toString();
    }
    QCOMPARE(seen.size(), 3);
}

void tst_SimNetwork::foreignDeviceAnswersByBroadcast_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("device");

    QTest::newRow("device outside the PC's subnet")
        << true << QStringList{"--device", "00-1A-2B-3C-4D-5E,10.1.2.3,255.255.255.0,10.1.2.254"}
        << "10.1.2.3";
    QTest::newRow("--answer-by-broadcast")
        << false
        << QStringList{"--device", "00-1A-2B-3C-4D-5E,192.168.0.2,255.255.255.0,0.0.0.0",
                       "--answer-by-broadcast"}
        << "192.168.0.2";
}

void tst_SimNetwork::foreignDeviceAnswersByBroadcast()
{
    QFETCH(bool, foreign);
    QFETCH(QStringList, arguments);
    QFETCH(QString, device);
    // Linux hands a datagram sent to 255.255.255.255 only to sockets bound to the wildcard
    // or to the broadcast address itself, never to one bound to 192.168.0.10; this second
    // socket on the PC is where such replies can be seen.
    QUdpSocket broadcasts;
    QVERIFY(broadcasts.bind(QHostAddress::Broadcast, 65000));
    QVERIFY(m_sim.start(foreign ? m_foreign : m_devices, arguments));

    send(requestFrame(107), QStringLiteral("255.255.255.255"));
    QTRY_VERIFY(broadcasts.hasPendingDatagrams());
    const QNetworkDatagram d = broadcasts.receiveDatagram();
    QCOMPARE(d.destinationAddress(), QHostAddress(QHostAddress::Broadcast));
    const Reply r = parse(d);
    QCOMPARE(r.from, QHostAddress(device));
    QCOMPARE(r.port, 4096);
    QCOMPARE(r.code, 107);
    QCOMPARE(quad(r.payload, 6), device);
}

void tst_SimNetwork::readdressingMovesTheDevice()
{
    QUdpSocket broadcasts;
    QVERIFY(broadcasts.bind(QHostAddress::Broadcast, 65000));
    QVERIFY(m_sim.start(m_devices, {"--count", "3", "--first-ip", "192.168.0.1"}, true));
    QString addresses;
    const QByteArray mac2 = QByteArray::fromHex("024B56000002");
    auto readdress = [&](const char *settings) {
        QByteArray p = mac2 + mac2 + QByteArray::fromHex(settings);
        p.append(58, '\0');
        return requestFrame(108, p);
    };

    // Only the device with that MAC acts, and it answers from where it now is.
    send(readdress("C0A8002A FFFFFF00 C0A80001"), QStringLiteral("255.255.255.255"));
    QList<Reply> got = receiveThrough(QStringLiteral("192.168.0.42"), 108);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].payload, QByteArray::fromHex("AAAA"));
    QVERIFY(flushWith(QStringLiteral("192.168.0.1")).isEmpty());

    Reply settings = settingsOf(QStringLiteral("192.168.0.42"));
    QCOMPARE(settings.code, 97);
    QCOMPARE(settings.payload.left(6), mac2);
    QCOMPARE(quad(settings.payload, 6), QString("192.168.0.42"));
    QCOMPARE(quad(settings.payload, 14), QString("192.168.0.1"));
    send(requestFrame(97), QStringLiteral("192.168.0.2"));
    QVERIFY(flushWith(QStringLiteral("192.168.0.1")).isEmpty()); // nobody is left there

    // The factory setting brings it back to its first address.
    send(requestFrame(109, mac2), QStringLiteral("255.255.255.255"));
    got = receiveThrough(QStringLiteral("192.168.0.2"), 109);
    QCOMPARE(got.size(), 1);
    QCOMPARE(settingsOf(QStringLiteral("192.168.0.2")).code, 97);

    // Sent outside the subnet its interface serves, or with a mask shorter than /8, it
    // takes the settings but the host is not given the address: the device falls silent
    // and the simulator says why, instead of leaving addresses and routes behind.
    for (const char *settings : {"0A090909 FFFFFF00 0A090901", "C0A8002B FE000000 00000000"}) {
        const qsizetype silent = m_sim.output().count("it stays silent");
        send(readdress(settings), QStringLiteral("255.255.255.255"));
        QTRY_COMPARE(m_sim.output().count("it stays silent"), silent + 1);
        QVERIFY(!broadcasts.hasPendingDatagrams());
        QVERIFY(flushWith(QStringLiteral("192.168.0.3")).isEmpty());
        QVERIFY(m_lan.run(QStringLiteral("ip"), {"-n", m_devices, "-4", "-o", "addr", "show"},
                          &addresses));
        QVERIFY2(!addresses.contains("10.9.9.9") && !addresses.contains("192.168.0.43"),
                 qPrintable(addresses));
        // Back where it was for the next case.
        send(requestFrame(109, mac2), QStringLiteral("255.255.255.255"));
        QCOMPARE(receiveThrough(QStringLiteral("192.168.0.2"), 109).last().code, 109);
    }
}

void tst_SimNetwork::rebootTakesTheUploadOfThatDeviceOnly()
{
    QVERIFY(m_sim.start(m_devices, {"--count", "2", "--first-ip", "192.168.0.1"}));
    const QString one = QStringLiteral("192.168.0.1");
    const QString two = QStringLiteral("192.168.0.2");
    for (const QString &device : {one, two}) {
        QCOMPARE(ask(device, requestFrame(100, QByteArray("      admin1"))).payload,
                 QByteArray::fromHex("FFFF"));
    }

    QByteArray upload(6, '\0');
    upload += QByteArray::fromHex("C0A8004D FFFFFF00 C0A80001") + QByteArray(9, '\0');
    send(requestFrame(98, upload), one);
    QCOMPARE(receiveThrough(one, 98).size(), 1);
    // Until the reboot the device stays where it was.
    QCOMPARE(quad(settingsOf(one).payload, 6), one);

    send(QByteArray(reinterpret_cast<const char *>(protocol::RebootDatagram.data()),
                    qsizetype(protocol::RebootDatagram.size())),
         one, 5600);
    // The reboot arrives on a port of its own, so a request may overtake it: ask again
    // until the device answers from its new address.
    QTRY_COMPARE(settingsOf(QStringLiteral("192.168.0.77"), 300).code, 97);
    const Reply moved = settingsOf(QStringLiteral("192.168.0.77"));
    QCOMPARE(moved.from, QHostAddress(QStringLiteral("192.168.0.77")));
    QCOMPARE(quad(moved.payload, 6), QString("192.168.0.77"));

    // The restart ended that device's login, and the other device did not restart.
    QCOMPARE(ask(QStringLiteral("192.168.0.77"), requestFrame(102)).payload.left(2),
             QByteArray::fromHex("0000"));
    QCOMPARE(ask(two, requestFrame(102)).payload.left(2), QByteArray::fromHex("FFFF"));
}

void tst_SimNetwork::verboseOutputHoldsNoPassword()
{
    QTemporaryFile secret;
    QVERIFY(secret.open());
    secret.write("Zq9xW7k\n");
    secret.flush();
    QVERIFY(m_sim.start(m_devices, {"--verbose", "--password-file", secret.fileName()}, true));
    const QString device = QStringLiteral("192.168.0.1");
    QCOMPARE(ask(device, requestFrame(100, QByteArray("     Zq9xW7k"))).payload,
             QByteArray::fromHex("FFFF"));
    QCOMPARE(ask(device, requestFrame(101, QByteArray("     Zq9xW7k") + QByteArray("   N3wSecret")))
                 .payload,
             QByteArray::fromHex("FFFF"));
    QCOMPARE(ask(device, requestFrame(102)).code, 102);

    // The poll's lines are the last; once they are in, so are those of the logins.
    QTRY_COMPARE(m_sim.output().count("code 102 (poll)"), 2);
    const QByteArray output = m_sim.output();
    QCOMPARE(output.count("code 100 (login)"), 2);
    QCOMPARE(output.count("code 101 (change password)"), 2);
    for (const QByteArray &secret : {QByteArray("Zq9xW7k"), QByteArray("N3wSecret")}) {
        for (const QByteArray &form : {secret, secret.toHex(), secret.toHex().toUpper(),
                                       secret.toHex(' '), secret.toHex(' ').toUpper()})
            QVERIFY2(!output.contains(form), output.constData());
    }
}

QTEST_GUILESS_MAIN(tst_SimNetwork)
#include "tst_simnetwork.moc"
