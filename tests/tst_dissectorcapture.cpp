// A real exchange with korvex-sim, captured by tshark on the PC's card of a private test
// LAN and decoded with the dissector: every request the program sends, every reply the
// device gives to it, and the reboot datagram.

#include "dissector.h"
#include "frame.h"
#include "simrunner.h"
#include "testlan.h"
#include "wirebytes.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

const QHostAddress PcAddress(QStringLiteral("192.168.0.10"));
const QString Device = QStringLiteral("192.168.0.1");
// Datagrams to this port only show that the capture runs; the decode leaves them out.
constexpr quint16 ProbePort = 9;
const QString Segment = QStringLiteral("192.168.0.255");
const QByteArray Mac = QByteArray::fromHex("001A2B3C4D5E");
// The simulator's device as it starts: the address of the test LAN and its own gateway.
const QByteArray Settings = QByteArray::fromHex("C0A80001 FFFFFF00 C0A800FE");

// One request of the exchange and the info lines of it and of its reply. The poll
// reply's login time depends on the clock, so that line is matched up to it.
struct Step
{
    int code;
    QByteArray payload;
    QString to;
    QString request;
    QString reply;
};

const QList<Step> &exchange()
{
    static const QList<Step> steps = {
        {107, QByteArray::fromHex("AAAA"), Segment, "Request Discovery",
         "Reply Discovery 00-1A-2B-3C-4D-5E 192.168.0.1"},
        {97, QByteArray::fromHex("AAAA"), Device, "Request Download Settings",
         "Reply Download Settings 00-1A-2B-3C-4D-5E 192.168.0.1 firmware 3.06"},
        {100, "      admin1", Device, "Request Login", "Reply Login success"},
        {102, QByteArray::fromHex("AAAA"), Device, "Request Poll", "Reply Poll success "},
        {101, "      admin1      admin2", Device, "Request Change Password",
         "Reply Change Password success"},
        {98, QByteArray(6, 0) + Settings + QByteArray(9, 0), Device,
         "Request Upload Settings 192.168.0.1", "Reply Upload Settings"},
        {99, QByteArray::fromHex("AAAA"), Device, "Request Default Configuration",
         "Reply Default Configuration"},
        {103, QByteArray::fromHex("AAAA"), Device, "Request Logout", "Reply Logout"},
        {108, Mac + Mac + Settings + QByteArray(58, 0), Segment,
         "Request Upload Selected Device 00-1A-2B-3C-4D-5E 192.168.0.1",
         "Reply Upload Selected Device"},
        {109, Mac, Segment, "Request Factory Setting 00-1A-2B-3C-4D-5E", "Reply Factory Setting"},
        {100, "     wrong12", Device, "Request Login", "Reply Login failure"},
        {102, QByteArray::fromHex("AAAA"), Device, "Request Poll", "Reply Poll failure 00:00"},
    };
    return steps;
}

} // namespace

class tst_DissectorCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void capturedExchangeDecodes();
    void replyOnlyCodesFromTheSimulator();

private:
    // Starts tshark on the PC's card and waits until it captures.
    bool startCapture(const QString &path);
    // Waits until tshark has written `datagrams` of the exchange, then ends it.
    bool waitForCaptured(int datagrams);
    bool exchangeWithDevice();
    // Sends `datagram` to port 4096 of `to` and waits for a reply with `replyCode`.
    bool ask(QUdpSocket &pc, const QByteArray &datagram, const QString &to, int replyCode);

    TestLan m_lan;
    QString m_card;
    QString m_host;
    SimRunner m_sim{m_lan};
    QProcess m_tshark;
    QByteArray m_taken; // tshark's lines: the port each captured datagram went to
    QTemporaryDir m_dir;
};

void tst_DissectorCapture::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    QVERIFY2(!dissector::tshark().isEmpty(), "tshark is missing: run scripts/install-deps.sh");
    QVERIFY2(QFile::exists(dissector::script()), "KORVEX_DISSECTOR must name korvex.lua");
    QVERIFY(m_dir.isValid());
    m_card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    QVERIFY(!m_card.isEmpty());
    m_host = m_lan.addDeviceHost(m_card, {QStringLiteral("192.168.0.1/24")});
    QVERIFY(!m_host.isEmpty());
    QVERIFY(m_sim.start(m_host, {}));
}

void tst_DissectorCapture::cleanupTestCase()
{
    if (m_tshark.state() != QProcess::NotRunning) {
        m_tshark.kill();
        m_tshark.waitForFinished();
    }
    QVERIFY(m_sim.stop());
}

bool tst_DissectorCapture::startCapture(const QString &path)
{
    m_taken.clear();
    // Besides writing the capture, tshark prints the port of each datagram it took, so
    // the test sees when the capture runs and when it holds everything.
    m_tshark.start(
        dissector::tshark(),
        {"-n", "-l", "-i", m_card, "-f",
         QStringLiteral("udp port 4096 or udp port 65000 or udp port 5600 or udp port %1")
             .arg(ProbePort),
         "-w", path, "-P", "-T", "fields", "-e", "udp.dstport"});
    // "Capturing on" comes before the kernel hands over the first packet, so the capture
    // counts as running once a probe has come through.
    QUdpSocket probe;
    QDeadlineTimer deadline(20000);
    const QByteArray probeText = QByteArray::number(ProbePort) + '\n';
    while (!m_taken.contains(probeText)) {
        if (m_tshark.state() == QProcess::NotRunning || deadline.hasExpired()) {
            qWarning().noquote() << "tshark did not start capturing:"
                                 << m_tshark.readAllStandardError();
            return false;
        }
        probe.writeDatagram("probe", QHostAddress(Device), ProbePort);
        m_tshark.waitForReadyRead(200);
        m_taken += m_tshark.readAllStandardOutput();
    }
    return true;
}

bool tst_DissectorCapture::waitForCaptured(int datagrams)
{
    QDeadlineTimer deadline(20000);
    const auto count = [this] {
        int n = 0;
        for (const QByteArray &line : m_taken.split('\n'))
            n += !line.isEmpty() && line.toInt() != ProbePort;
        return n;
    };
    while (count() < datagrams) {
        if (m_tshark.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        m_tshark.waitForReadyRead(200);
        m_taken += m_tshark.readAllStandardOutput();
    }
    m_tshark.terminate();
    return m_tshark.waitForFinished(20000) && m_tshark.exitStatus() == QProcess::NormalExit;
}

bool tst_DissectorCapture::ask(QUdpSocket &pc, const QByteArray &datagram, const QString &to,
                               int replyCode)
{
    if (pc.writeDatagram(datagram, QHostAddress(to), 4096) != datagram.size())
        return false;
    QDeadlineTimer deadline(5000);
    while (pc.waitForReadyRead(int(deadline.remainingTime()))) {
        while (pc.hasPendingDatagrams()) {
            const QByteArray got = pc.receiveDatagram().data();
            if (got.size() > 2 && quint8(got[2]) == replyCode)
                return true;
        }
    }
    qWarning() << "no reply with code" << replyCode;
    return false;
}

// Sends each request from the program's port and waits for the device's reply to it, so
// the capture holds every pair in order; the reboot datagram goes last, unanswered.
bool tst_DissectorCapture::exchangeWithDevice()
{
    QUdpSocket pc;
    if (!pc.bind(PcAddress, 65000))
        return false;
    for (const Step &step : exchange())
        if (!ask(pc, requestFrame(step.code, step.payload), step.to, step.code))
            return false;
    const QByteArray rebootDatagram(reinterpret_cast<const char *>(protocol::RebootDatagram.data()),
                                    qsizetype(protocol::RebootDatagram.size()));
    return pc.writeDatagram(rebootDatagram, QHostAddress(Device), 5600) == rebootDatagram.size();
}

void tst_DissectorCapture::capturedExchangeDecodes()
{
    const QString path = m_dir.filePath(QStringLiteral("exchange.pcapng"));
    const int packets = int(2 * exchange().size() + 1);
    QVERIFY(startCapture(path));
    QVERIFY(exchangeWithDevice());
    QVERIFY2(waitForCaptured(packets), m_taken.constData());

    const dissector::Decode decoded =
        dissector::decode(path, {"-Y", QStringLiteral("udp.dstport != %1").arg(ProbePort)});
    QVERIFY2(decoded.ok && decoded.errors.isEmpty(), qPrintable(decoded.errors));
    QCOMPARE(decoded.packets.size(), packets);
    for (int i = 0; i < exchange().size(); ++i) {
        const Step &step = exchange()[i];
        const dissector::Packet &request = decoded.packets[2 * i];
        const dissector::Packet &reply = decoded.packets[2 * i + 1];
        QCOMPARE(request["_ws.col.Info"], step.request);
        QVERIFY2(reply["_ws.col.Info"].startsWith(step.reply), qPrintable(reply["_ws.col.Info"]));
        QCOMPARE(request["korvex.kind"], QStringLiteral("request"));
        QCOMPARE(reply["korvex.kind"], QStringLiteral("reply"));
        QCOMPARE(request["korvex.code"], QString::number(step.code));
        QCOMPARE(reply["korvex.code"], QString::number(step.code));
        QCOMPARE(request["korvex.length"], QString::number(step.payload.size()));
        for (const dissector::Packet *p : {&request, &reply}) {
            QCOMPARE((*p)["korvex.checksum.status"], QStringLiteral("1"));
            QCOMPARE((*p)["korvex.end_marker"], QStringLiteral("0x3e"));
            // A device that keeps the protocol gives the dissector nothing to flag.
            QVERIFY2(p->experts.isEmpty(), qPrintable((*p)["_ws.expert.message"]));
            QVERIFY((*p)["_ws.expert.message"].isEmpty());
        }
    }

    const dissector::Packet &settings = decoded.packets[3];
    QCOMPARE(settings["korvex.mac"], QStringLiteral("00:1a:2b:3c:4d:5e"));
    QCOMPARE(settings["korvex.ip"], QStringLiteral("192.168.0.1"));
    QCOMPARE(settings["korvex.mask"], QStringLiteral("255.255.255.0"));
    QCOMPARE(settings["korvex.gateway"], QStringLiteral("192.168.0.254"));
    QCOMPARE(settings["korvex.firmware"], QStringLiteral("3.06"));
    QCOMPARE(decoded.packets[4]["korvex.password"], QStringLiteral("(12 bytes)"));
    QCOMPARE(decoded.packets[7]["korvex.status"], QStringLiteral("success"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$"))
                .match(decoded.packets[7]["korvex.login_time"])
                .hasMatch());
    QCOMPARE(decoded.packets[8]["korvex.password"], QStringLiteral("(12 bytes),(12 bytes)"));
    QCOMPARE(decoded.packets[16]["korvex.target_mac"], QStringLiteral("00:1a:2b:3c:4d:5e"));
    QCOMPARE(decoded.packets[18]["korvex.target_mac"], QStringLiteral("00:1a:2b:3c:4d:5e"));
    QCOMPARE(decoded.packets[21]["korvex.status"], QStringLiteral("failure"));

    const dissector::Packet &reboot = decoded.packets.last();
    QCOMPARE(reboot["_ws.col.Info"], QStringLiteral("Reboot SWRESET"));
    QCOMPARE(reboot["korvex.reboot.crc"], QStringLiteral("0x1474"));
    QCOMPARE(reboot["korvex.reboot.crc.status"], QStringLiteral("1"));
    QVERIFY2(reboot.experts.isEmpty(), qPrintable(reboot["_ws.expert.message"]));
}

// The codes that only ever come as replies, which korvex-sim sends when told to answer
// with another code than the request's.
void tst_DissectorCapture::replyOnlyCodesFromTheSimulator()
{
    const QList<int> codes = {105, 106, 110, 111, 112, 113};
    const QString path = m_dir.filePath(QStringLiteral("reply-only.pcapng"));
    QVERIFY(startCapture(path));
    QUdpSocket pc;
    QVERIFY(pc.bind(PcAddress, 65000));
    for (const int code : codes) {
        QVERIFY(m_sim.start(m_host, {"--wrong-code", QString::number(code)}));
        QVERIFY(ask(pc, requestFrame(102, QByteArray::fromHex("AAAA")), Device, code));
    }
    QVERIFY2(waitForCaptured(int(2 * codes.size())), m_taken.constData());
    QVERIFY(m_sim.start(m_host, {}));

    const dissector::Decode decoded =
        dissector::decode(path, {"-Y", QStringLiteral("udp.dstport != %1").arg(ProbePort)});
    QVERIFY2(decoded.ok && decoded.errors.isEmpty(), qPrintable(decoded.errors));
    QCOMPARE(decoded.packets.size(), 2 * codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        const dissector::Packet &reply = decoded.packets[2 * i + 1];
        QCOMPARE(decoded.packets[2 * i]["_ws.col.Info"], QStringLiteral("Request Poll"));
        QCOMPARE(reply["_ws.col.Info"], QStringLiteral("Reply %1 (reply only)").arg(codes[i]));
        QCOMPARE(reply["korvex.code"], QString::number(codes[i]));
        QCOMPARE(reply["korvex.checksum.status"], QStringLiteral("1"));
        QVERIFY2(reply.experts.isEmpty(), qPrintable(reply["_ws.expert.message"]));
    }
}

QTEST_GUILESS_MAIN(tst_DissectorCapture)
#include "tst_dissectorcapture.moc"
