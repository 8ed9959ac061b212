// The Wireshark dissector on crafted captures: every layout it decodes, the faults it
// flags, and inputs that must never make it raise a Lua error.

#include "addresses.h"
#include "catalogue.h"
#include "dissector.h"
#include "frame.h"
#include "payloads.h"
#include "wirebytes.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using dissector::Datagram;
using dissector::Decode;

namespace {

// Addresses of the PC and the device. toDevice and toPc put them in the source and destination
// slots so that each direction is exercised, and the PC side always uses port 65000 in those
// helpers.
const QHostAddress Pc(QStringLiteral("192.168.0.10"));
const QHostAddress Device(QStringLiteral("192.168.0.1"));

// Copies the protocol's reboot datagram byte for byte into a fresh QByteArray. A row may then
// alter its copy, as the bad-CRC row does, without touching the next call's bytes.
QByteArray reboot()
{
    return asByteArray({protocol::RebootDatagram.begin(), protocol::RebootDatagram.end()});
}

// What one crafted datagram must decode to. `fields` holds only the fields a row is
// about; `experts` is the whole set the packet must raise, sorted.
struct Case
{
    // Row name that QtTest shows in decodes. The catalogue rows leave it empty and are named by
    // their Info text when they fail.
    const char *name;
    Datagram datagram;
    // The exact Info column text, compared whole, including bracketed notes such as "[Bad
    // checksum]".
    QString info;
    // Keys are field names as tshark prints them. An empty value requires the field to read as
    // empty, which rows use to say that a field must not be decoded.
    QMap<QString, QString> fields;
    // Compared as a whole list with the packet's experts, so an empty list also requires that no
    // expert info is raised.
    QStringList experts;
    // What claims the packet: the dissector, or whatever Wireshark gives it to otherwise.
    QString protocol = QStringLiteral("KORVEX");
};

// A PC-to-device datagram from port 65000. The default destination 4096 is the port most rows use,
// and the reboot rows pass 5600.
Datagram toDevice(const QByteArray &data, quint16 port = 4096)
{
    return {Pc, 65000, Device, port, data};
}

// A device-to-PC datagram from device port 4096 to PC port 65000, the direction that carries
// replies in these rows.
Datagram toPc(const QByteArray &data)
{
    return {Device, 4096, Pc, 65000, data};
}

// The datagram as a capture with a short snapshot length holds it: its first `bytes`.
Datagram cutAt(Datagram d, qsizetype bytes)
{
    // Only the capture length changes and data keeps the whole datagram, so the dissector can tell
    // a packet cut by the snapshot from one that was short on the wire. The hostile-input test
    // treats a negative captured as unset.
    d.captured = bytes;
    return d;
}

// The datagram as the device's ICMP "port unreachable" quotes it: its first `bytes`.
Datagram quotedIn(Datagram d, qsizetype bytes)
{
    // The datagram is written as quoted inside an ICMP error, so tshark reports it under ICMP. A
    // negative quoted means not quoted, as noInputRaisesALuaError reads it.
    d.quoted = bytes;
    return d;
}

// Info column that tshark shows for the ICMP packet quoting a datagram. The quoted rows still
// check the KORVEX fields decoded inside it.
const QString Unreachable = QStringLiteral("Destination unreachable (Port unreachable)");

// MAC used throughout. Fields show it as 00:1a:2b:3c:4d:5e, while the Info column uses the
// program's dashed capitals.
const QByteArray Mac = QByteArray::fromHex("001A2B3C4D5E");
const QByteArray Settings = Mac + QByteArray::fromHex("C0A8000A FFFFFF00 C0A80001");

const QList<Case> &cases()
{
    // Built once on first call. The order matters because initTestCase writes the datagrams into
    // one capture in this order, and decodes matches packet i with row i.
    static const QList<Case> all = [] {
        // First row: requestFrame with no payload still gives a declared length of 2, a checksum
        // that verifies (status 1) and the end marker 0x3e.
        QList<Case> c;
        // Layouts of the requests.
        c << Case{"request poll",
                  toDevice(requestFrame(102)),
                  "Request Poll",
                  {{"korvex.kind", "request"},
                   {"korvex.code", "102"},
                   {"korvex.length", "2"},
                   {"korvex.checksum", "0xbc"},
                   {"korvex.checksum.status", "1"},
                   {"korvex.end_marker", "0x3e"}},
                  {}};
        // 27-byte payload: six zero bytes where a MAC would sit, the three addresses, then nine
        // zero bytes. The zero MAC is left undecoded, so the mac field stays empty.
        c << Case{"request upload settings",
                  toDevice(requestFrame(
                      98, QByteArray::fromHex("000000000000 C0A8000A FFFFFF00 C0A80001") +
                              QByteArray(9, 0))),
                  "Request Upload Settings 192.168.0.10",
                  {{"korvex.checksum", "0x55"},
                   {"korvex.ip", "192.168.0.10"},
                   {"korvex.mask", "255.255.255.0"},
                   {"korvex.gateway", "192.168.0.1"},
                   {"korvex.mac", ""}},
                  {}};
        // Twelve bytes of space-padded password. By default only its size is shown, never the
        // text.
        c << Case{"request login hides the password",
                  toDevice(requestFrame(100, "      admin1")),
                  "Request Login",
                  {{"korvex.password", "(12 bytes)"}},
                  {}};
        // Two 12-byte passwords, old then new, so the password field reads as two comma-separated
        // values.
        c << Case{"request change password hides both",
                  toDevice(requestFrame(101, "      admin1    secret99")),
                  "Request Change Password",
                  {{"korvex.password", "(12 bytes),(12 bytes)"}},
                  {}};
        // 82 bytes: the target MAC, the new MAC, the three addresses and 58 zero bytes. The Info
        // column names the target in dashed form and then the new IP.
        c << Case{"request upload selected device",
                  toDevice(requestFrame(108, Mac + Mac +
                                                 QByteArray::fromHex("C0A80014 FFFFFF00 C0A80001") +
                                                 QByteArray(58, 0))),
                  "Request Upload Selected Device 00-1A-2B-3C-4D-5E 192.168.0.20",
                  {{"korvex.target_mac", "00:1a:2b:3c:4d:5e"},
                   {"korvex.mac", "00:1a:2b:3c:4d:5e"},
                   {"korvex.ip", "192.168.0.20"},
                   {"korvex.checksum", "0xf8"}},
                  {}};
        // The payload is the target MAC alone, six bytes.
        c << Case{"request factory setting",
                  toDevice(requestFrame(109, Mac)),
                  "Request Factory Setting 00-1A-2B-3C-4D-5E",
                  {{"korvex.target_mac", "00:1a:2b:3c:4d:5e"}, {"korvex.checksum", "0x9f"}},
                  {}};
        // A 6-byte password where 12 are expected. The frame still decodes, with declared length
        // 6, and raises only length.unexpected.
        c << Case{"request login of the wrong length",
                  toDevice(requestFrame(100, "admin1")),
                  "Request Login",
                  {{"korvex.length", "6"}},
                  {"korvex.length.unexpected"}};

        // Layouts of the replies.
        c << Case{"reply settings",
                  toPc(replyFrame(97, Settings + QByteArray(10, 0) + QByteArray::fromHex("0C7B"))),
                  "Reply Download Settings 00-1A-2B-3C-4D-5E 192.168.0.10 firmware 12.23",
                  {{"korvex.kind", "reply"},
                   {"korvex.mac", "00:1a:2b:3c:4d:5e"},
                   {"korvex.ip", "192.168.0.10"},
                   {"korvex.mask", "255.255.255.0"},
                   {"korvex.gateway", "192.168.0.1"},
                   {"korvex.firmware", "12.23"}},
                  {}};
        // The row above appends ten zero bytes and two firmware bytes to Settings, making 30. With
        // 18 bytes alone the addresses still decode, the firmware is absent and payload.short is
        // raised.
        c << Case{"reply settings too short for the firmware",
                  toPc(replyFrame(97, Settings)),
                  "Reply Download Settings 00-1A-2B-3C-4D-5E 192.168.0.10",
                  {{"korvex.gateway", "192.168.0.1"}, {"korvex.firmware", ""}},
                  {"korvex.payload.short"}};
        // A discovery reply takes exactly the 18 settings bytes, with no firmware and no
        // complaint.
        c << Case{"reply discovery",
                  toPc(replyFrame(107, Settings)),
                  "Reply Discovery 00-1A-2B-3C-4D-5E 192.168.0.10",
                  {{"korvex.mac", "00:1a:2b:3c:4d:5e"}, {"korvex.ip", "192.168.0.10"}},
                  {}};
        // Status bytes FFFF read as success.
        c << Case{"reply login success",
                  toPc(replyFrame(100, QByteArray::fromHex("FFFF"))),
                  "Reply Login success",
                  {{"korvex.status", "success"}},
                  {}};
        // Status bytes 0000 read as failure.
        c << Case{"reply change password failure",
                  toPc(replyFrame(101, QByteArray::fromHex("0000"))),
                  "Reply Change Password failure",
                  {{"korvex.status", "failure"}},
                  {}};
        // Any other pair, such as FF00, reads as "neither" and raises its own expert.
        c << Case{"reply login neither",
                  toPc(replyFrame(100, QByteArray::fromHex("FF00"))),
                  "Reply Login neither",
                  {{"korvex.status", "neither"}},
                  {"korvex.status.neither"}};
        // After the status, two bytes give minutes and seconds, shown zero-padded as 05:07.
        c << Case{"reply poll with a login time",
                  toPc(replyFrame(102, QByteArray::fromHex("FFFF0507"))),
                  "Reply Poll success 05:07",
                  {{"korvex.status", "success"}, {"korvex.login_time", "05:07"}},
                  {}};
        // Minutes are not limited to two digits: 0x7B is 123 and 0x2D is 45, giving 123:45.
        c << Case{"reply poll, three-digit minutes",
                  toPc(replyFrame(102, QByteArray::fromHex("FFFF7B2D"))),
                  "Reply Poll success 123:45",
                  {{"korvex.login_time", "123:45"}},
                  {}};
        // Code 112 has a bracketed catalogue name, so Info puts the number before it.
        c << Case{"reply only code",
                  toPc(replyFrame(112)),
                  "Reply 112 (reply only)",
                  {{"korvex.code", "112"}},
                  {}};
        // A code marked of no use is shown the same way, by number and bracketed name, with no
        // expert.
        c << Case{"code of no use", toPc(replyFrame(104)), "Reply 104 (no use)", {}, {}};
        // A reply with 95 payload bytes, 101 in the frame, is the largest these two rows accept
        // without the window expert.
        c << Case{"reply of 95 bytes fits the receive window",
                  toPc(replyFrame(105, QByteArray(95, 0))),
                  "Reply 105 (reply only)",
                  {},
                  {}};
        // One byte more, 96 payload bytes, crosses that boundary: Info gains a note and
        // reply.window is raised.
        c << Case{"reply of 96 bytes overruns the receive window",
                  toPc(replyFrame(105, QByteArray(96, 0))),
                  "Reply 105 (reply only) [Beyond the receive window]",
                  {},
                  {"korvex.reply.window"}};

        // The reboot datagram.
        c << Case{"reboot",
                  toDevice(reboot(), 5600),
                  "Reboot SWRESET",
                  {{"korvex.reboot.command", "SWRESET"},
                   {"korvex.reboot.crc", "0x1474"},
                   {"korvex.reboot.crc.status", "1"},
                   {"korvex.kind", ""}},
                  {}};
        // The good reboot row above checks the command text, CRC status 1 and that no frame kind
        // is decoded. Changing byte 12 here makes the CRC fail: status 0 and crc.bad, while the
        // command still decodes.
        QByteArray badCrc = reboot();
        badCrc[12] = char(0x75);
        c << Case{"reboot with a bad CRC",
                  toDevice(badCrc, 5600),
                  "Reboot SWRESET [Bad CRC]",
                  {{"korvex.reboot.crc.status", "0"}},
                  {"korvex.reboot.crc.bad"}};
        // Only the first five bytes remain. The datagram is still claimed as a reboot, Info says
        // Truncated and reboot.malformed is raised.
        c << Case{"reboot of the wrong length",
                  toDevice(reboot().left(5), 5600),
                  "Reboot [Truncated]",
                  {},
                  {"korvex.reboot.malformed"}};

        // What the receiver drops or ignores.
        QByteArray badChecksum = replyFrame(100, QByteArray::fromHex("FFFF"));
        // The frame is 8 bytes: two markers, code, length, two payload bytes, checksum, end
        // marker. Raising index 6 by one makes the stored checksum disagree, while the rest still
        // decodes.
        ++badChecksum[6];
        c << Case{"bad checksum",
                  toPc(badChecksum),
                  "Reply Login success [Bad checksum]",
                  {{"korvex.checksum", "0x65"}, {"korvex.checksum.status", "0"}},
                  {"korvex.checksum.bad"}};
        // Overwrites the last byte, the end marker, with '?'. The checksum still verifies, so it
        // does not cover the end marker, and only end_marker.missing is raised.
        QByteArray noEnd = replyFrame(103);
        noEnd[7] = '?';
        c << Case{"no end marker",
                  toPc(noEnd),
                  "Reply Logout [No end marker]",
                  {{"korvex.checksum.status", "1"}},
                  {"korvex.end_marker.missing"}};
        // Header bytes: the markers "<$", code 0x61 (97) and declared length 0x28 (40), followed
        // by only the six MAC bytes. The MAC is decoded from what is there, no checksum is read,
        // and length.beyond and end_marker.missing are both raised.
        c << Case{"declared length beyond the datagram",
                  toPc(QByteArray::fromHex("3C246128") + Mac),
                  "Reply Download Settings 00-1A-2B-3C-4D-5E [Truncated] [No end marker]",
                  {{"korvex.checksum", ""}, {"korvex.mac", "00:1a:2b:3c:4d:5e"}},
                  {"korvex.end_marker.missing", "korvex.length.beyond"}};
        // Two markers and a code byte but no length byte: only the direction is shown, with
        // korvex.truncated.
        c << Case{"truncated before the length",
                  toPc("<$a"),
                  "Reply [Truncated]",
                  {},
                  {"korvex.truncated"}};
        // The two markers alone are enough to claim the packet as a request.
        c << Case{
            "request marker only", toDevice("<#"), "Request [Truncated]", {}, {"korvex.truncated"}};
        // What is not a frame is left to the other dissectors.
        c << Case{"no start marker",
                  toPc("hello"),
                  QStringLiteral("4096 \u2192 65000 Len=5"),
                  {{"korvex.kind", ""}},
                  {},
                  "UDP"};
        // A single '<' cannot tell a frame, so UDP keeps the packet and Info is UDP's
        // ports-and-length line.
        c << Case{"one byte of a marker",
                  toDevice("<"),
                  QStringLiteral("65000 \u2192 4096 Len=1"),
                  {{"korvex.kind", ""}},
                  {},
                  "UDP"};
        // On the reboot port the datagram must begin with the reboot header. Plain text there
        // stays UDP.
        c << Case{"no reboot header on the reboot port",
                  toDevice("SWRESET", 5600),
                  QStringLiteral("65000 \u2192 5600 Len=7"),
                  {{"korvex.reboot.command", ""}},
                  {},
                  "UDP"};
        // Frames are found by content, not only on ports 4096 and 65000: a well-formed request
        // between other ports is still decoded.
        c << Case{"a frame on another port",
                  {Pc, 40000, Device, 12345, requestFrame(107)},
                  "Request Discovery",
                  {{"korvex.code", "107"}, {"korvex.checksum.status", "1"}},
                  {}};
        // The same holds for a reply, including its status and login time.
        c << Case{"a reply on another port",
                  {Device, 5000, Pc, 40000, replyFrame(102, QByteArray::fromHex("FFFF0507"))},
                  "Reply Poll success 05:07",
                  {{"korvex.login_time", "05:07"}},
                  {}};
        // Off the usual ports the bar is higher. The bad-checksum frame that is decoded with an
        // expert on ports 4096 and 65000 is left to UDP here.
        c << Case{"a damaged frame on another port is not taken for one",
                  {Pc, 40000, Device, 12345, badChecksum},
                  QStringLiteral("40000 \u2192 12345 Len=8"),
                  {{"korvex.code", ""}},
                  {},
                  "UDP"};

        // Only what was on the wire is judged.
        const QByteArray change = requestFrame(101, "      admin1    secret99");
        // change is a 30-byte frame, 24 payload bytes plus six. Cut at 12, the declared length is
        // still read but the checksum and end marker are not. The row expects status 2 for the
        // uncaptured checksum and no expert, since nothing was missing on the wire.
        c << Case{"cut by the snapshot length",
                  cutAt(toDevice(change), 12),
                  "Request Change Password [Cut by the capture]",
                  {{"korvex.length", "24"},
                   {"korvex.checksum", ""},
                   {"korvex.checksum.status", "2"},
                   {"korvex.end_marker", ""}},
                  {}};
        // Three captured bytes: the kind comes from the markers, yet the row requires the code to
        // be absent, and Info only notes the cut.
        c << Case{"cut before the length",
                  cutAt(toDevice(change), 3),
                  "Request [Cut by the capture]",
                  {{"korvex.kind", "request"}, {"korvex.code", ""}},
                  {}};
        // Seven of eight bytes are captured: the checksum at index 6 is there and verifies. Only
        // the end marker is lost, which raises nothing.
        c << Case{"cut after the checksum",
                  cutAt(toPc(replyFrame(100, QByteArray::fromHex("FFFF"))), 7),
                  "Reply Login success [Cut by the capture]",
                  {{"korvex.checksum.status", "1"}, {"korvex.end_marker", ""}},
                  {}};
        // The wire length is 10 bytes against the 46 that a declared 40-byte payload needs. So
        // both experts stay even though the capture is cut at 6, and the checksum status is
        // absent.
        c << Case{"cut, and declared beyond the datagram",
                  cutAt(toPc(QByteArray::fromHex("3C246128") + Mac), 6),
                  "Reply Download Settings [Truncated] [No end marker] [Cut by the capture]",
                  {{"korvex.checksum.status", ""}},
                  {"korvex.end_marker.missing", "korvex.length.beyond"}};
        // The first frame is 24 bytes (18 payload plus six). A cut at 26 keeps two bytes of the
        // second frame, its markers 3c24, which are reported as ignored trailing bytes.
        c << Case{"cut in its trailing bytes",
                  cutAt(toPc(replyFrame(107, Settings) + replyFrame(99)), 26),
                  "Reply Discovery 00-1A-2B-3C-4D-5E 192.168.0.10",
                  {{"korvex.trailing", "3c24"}},
                  {"korvex.trailing.ignored"}};
        // Quoted to 4 bytes (markers, code, length), the ICMP packet still yields code 101 and
        // length 24, with checksum status 2 as in the snapshot-cut row.
        c << Case{
            "quoted in an ICMP error",
            quotedIn(toDevice(change), 4),
            Unreachable,
            {{"korvex.code", "101"}, {"korvex.length", "24"}, {"korvex.checksum.status", "2"}},
            {},
            "ICMP"};
        // requestFrame(109, Mac) is 12 bytes in all, so a 12-byte quote holds the whole frame and
        // its checksum verifies.
        c << Case{"quoted whole in an ICMP error",
                  quotedIn(toDevice(requestFrame(109, Mac)), 12),
                  Unreachable,
                  {{"korvex.target_mac", "00:1a:2b:3c:4d:5e"}, {"korvex.checksum.status", "1"}},
                  {},
                  "ICMP"};
        // Nine captured bytes end the command text early: Info shows the captured part followed by
        // "...", and the CRC status is 2.
        c << Case{"reboot cut by the snapshot length",
                  cutAt(toDevice(reboot(), 5600), 9),
                  "Reboot SWRES... [Cut by the capture]",
                  {{"korvex.reboot.crc.status", "2"}},
                  {}};
        // Code 120 has no catalogue entry. Info shows "Code 120", the payload "x" comes out as
        // data hex 78, and code.unknown is raised.
        c << Case{"unknown code",
                  toPc(replyFrame(120, "x")),
                  "Reply Code 120",
                  {{"korvex.code", "120"}, {"korvex.data", "78"}},
                  {"korvex.code.unknown"}};
        // Only the first frame is decoded. The second, whole, is reported as trailing bytes equal
        // to its own hex.
        c << Case{"two frames in one datagram",
                  toPc(replyFrame(107, Settings) + replyFrame(99)),
                  "Reply Discovery 00-1A-2B-3C-4D-5E 192.168.0.10",
                  {{"korvex.code", "107"}, {"korvex.trailing", replyFrame(99).toHex()}},
                  {"korvex.trailing.ignored"}};
        // The largest datagram an IPv4 header can carry.
        const QByteArray big = replyFrame(106, QByteArray(255, 'x'));
        // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of
        // UDP. A frame declaring 255, the largest one-byte value, is padded with '<' to that size.
        // The next row pads four reboot header bytes with 65503 bytes of 0x01 to the same size,
        // and Info shows only 16 escaped bytes of the command.
        c << Case{"64 KB datagram",
                  toPc(big + QByteArray(65507 - big.size(), '<')),
                  "Reply 106 (reply only) [Beyond the receive window]",
                  {{"korvex.length", "255"}, {"korvex.checksum.status", "1"}},
                  {"korvex.reply.window", "korvex.trailing.ignored"}};
        // The column shows a bounded part of a long command, whatever its bytes.
        c << Case{"64 KB reboot datagram",
                  toDevice(QByteArray::fromHex("0001FF02") + QByteArray(65503, '\x01'), 5600),
                  "Reboot " + QString("\\x01").repeated(16) + "... [Bad CRC]",
                  {{"korvex.reboot.crc.status", "0"}},
                  {"korvex.reboot.crc.bad", "korvex.reboot.malformed"}};
        return c;
    }();
    return all;
}

} // namespace

// Data-driven tests that run tshark over captures written to a temporary directory. initTestCase
// decodes every table row once into m_decoded, decodes checks one row per run, and the other slots
// write and decode their own captures.
class tst_Dissector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodes_data();
    void decodes();
    void agreesWithTheCatalogue();
    void passwordsHiddenUnlessShown();
    void noInputRaisesALuaError();

private:
    // Writes the datagrams as a capture file of that name inside m_dir. Returns the path, or an
    // empty string when writing fails, which every caller checks with QVERIFY.
    QString capture(const QString &name, const QList<Datagram> &datagrams);

    // Holds this run's capture files. QTemporaryDir removes the directory on destruction by
    // default.
    QTemporaryDir m_dir;
    // Filled by initTestCase and read by every run of decodes; packet i belongs to cases()[i].
    Decode m_decoded;
};

QString tst_Dissector::capture(const QString &name, const QList<Datagram> &datagrams)
{
    const QString path = m_dir.filePath(name);
    if (!dissector::writeCapture(path, datagrams))
        return {};
    return path;
}

void tst_Dissector::initTestCase()
{
    // tshark and the Lua script must both exist before any capture is decoded. Each message says
    // what to set up.
    QVERIFY2(!dissector::tshark().isEmpty(), "tshark is missing: run scripts/install-deps.sh");
    QVERIFY2(QFile::exists(dissector::script()), "KORVEX_DISSECTOR must name korvex.lua");
    QVERIFY(m_dir.isValid());
    QList<Datagram> datagrams;
    for (const Case &c : cases())
        datagrams << c.datagram;
    // All rows go into a single capture, so tshark runs once for the whole table.
    const QString path = capture(QStringLiteral("cases.pcap"), datagrams);
    QVERIFY(!path.isEmpty());
    m_decoded = dissector::decode(path);
    // decode must succeed and write nothing to its error output. The count check below then
    // guarantees the index mapping that decodes relies on.
    QVERIFY2(m_decoded.ok && m_decoded.errors.isEmpty(), qPrintable(m_decoded.errors));
    QCOMPARE(m_decoded.packets.size(), cases().size());
}

void tst_Dissector::decodes_data()
{
    // Rows carry only an index, and decodes looks the Case up again in cases().
    QTest::addColumn<int>("index");
    for (int i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << i;
}

// Compares one decoded packet with one Case: the Protocol and Info columns, each listed field, the
// sorted expert list, and that the expert count equals the number of expert messages. A failing
// QCOMPARE returns only from check, so callers that loop must test for failure themselves.
static void check(const Case &expected, const dissector::Packet &packet)
{
    QCOMPARE(packet["_ws.col.Protocol"], expected.protocol);
    QCOMPARE(packet["_ws.col.Info"], expected.info);
    for (auto it = expected.fields.begin(); it != expected.fields.end(); ++it)
        QVERIFY2(packet[it.key()] == it.value(),
                 qPrintable(QStringLiteral("%1 is \"%2\", not \"%3\"")
                                .arg(it.key(), packet[it.key()], it.value())));
    QCOMPARE(packet.experts, expected.experts);
    QCOMPARE(packet.experts.size(), packet.fields.value("_ws.expert.message").size());
}

void tst_Dissector::decodes()
{
    // initTestCase has already verified one packet per case, so the fetched index is in range.
    QFETCH(int, index);
    check(cases()[index], m_decoded.packets[index]);
}

// The script cannot share the program's catalogue and codecs, so it is held to them: every
// code under its catalogue name, every request the program sends at the catalogue's length
// without a complaint and decoded by its layout (and none it never sends), and every field
// of a request or reply read where the program's encoder put it.
void tst_Dissector::agreesWithTheCatalogue()
{
    using protocol::Command;
    // MACs and settings that differ from the table's, so expectations are built from the program's
    // own text functions rather than copied literals.
    const protocol::Mac mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const protocol::Mac target{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    const protocol::NetworkSettings settings{{10, 1, 2, 3}, {255, 255, 254, 0}, {10, 1, 2, 254}};
    // Wireshark writes a MAC address field as 02:11:22:33:44:55.
    const auto ether = [](const protocol::Mac &m) {
        // Lower-cases the program's MAC text and replaces dashes with colons, so 02-11-22-33-44-55
        // becomes 02:11:22:33:44:55.
        return QString::fromStdString(protocol::macText(m)).toLower().replace(u'-', u':');
    };
    const auto text = [](const std::string &t) { return QString::fromStdString(t); };
    const QString ip = text(protocol::addressText(settings.ip));
    // Fields shared by every layout that carries settings. Cases copy them and adjust, as
    // UploadSettings clears the MAC.
    const QMap<QString, QString> identity = {
        {"korvex.mac", ether(mac)},
        {"korvex.ip", ip},
        {"korvex.mask", text(protocol::addressText(settings.mask))},
        {"korvex.gateway", text(protocol::addressText(settings.gateway))}};
    // Payload for every code without one of its own, used for requests and replies alike.
    const QByteArray noData = noDataPayload();

    QList<Case> rows;
    // Two rows per catalogue entry, a request and a reply, in catalogue order.
    for (const protocol::CommandInfo &info : protocol::Catalogue) {
        const int code = protocol::code(info.command);
        // The catalogue's name with capitals; a bracketed one follows its code.
        QString name = QString::fromUtf8(info.name.data(), qsizetype(info.name.size()));
        // Example: "(reply only)" for code 112 becomes "112 (reply only)". "upload settings"
        // becomes "Upload Settings" by raising each letter that starts the name or follows a
        // space.
        if (name.startsWith(u'('))
            name = QString::number(code) + u' ' + name;
        else
            for (qsizetype i = 0; i < name.size(); ++i)
                if (i == 0 || name[i - 1] == u' ')
                    name[i] = name[i].toUpper();

        // Codes without a payload of their own carry the two bytes of no data.
        QByteArray asked = noData;
        QByteArray answered = noData;
        QMap<QString, QString> askedFields;
        QMap<QString, QString> answeredFields;
        QString askedWords;
        QString answeredWords;
        // Each sent command gets a payload from the program's own encoder, plus the fields and
        // Info words its values should yield. Any other code keeps the no-data payload both ways.
        switch (info.command) {
        case Command::DownloadSettings:
            // Firmware version {7, 42} must come out as 7.42.
            answered = asByteArray(protocol::encodeSettingsReply({mac, settings, {7, 42}}));
            answeredFields = identity;
            answeredFields["korvex.firmware"] = "7.42";
            answeredWords = " " + text(protocol::macText(mac)) + " " + ip + " firmware 7.42";
            break;
        case Command::UploadSettings:
            asked = asByteArray(protocol::encodeUploadSettings(settings));
            askedFields = identity;
            askedFields["korvex.mac"] = ""; // left zero, shown as reserved bytes
            askedWords = " " + ip;
            break;
        case Command::Login:
            // padPassword brings "admin1" to the twelve bytes a login requires. The reply is a
            // success status.
            asked = asByteArray(protocol::encodeLogin(protocol::padPassword("admin1")));
            askedFields = {{"korvex.password", "(12 bytes)"}};
            answered = asByteArray(protocol::encodeStatus(true));
            answeredFields = {{"korvex.status", "success"}};
            answeredWords = " success";
            break;
        case Command::ChangePassword:
            asked = asByteArray(protocol::encodeChangePassword(
                {protocol::padPassword("admin1"), protocol::padPassword("secret99")}));
            askedFields = {{"korvex.password", "(12 bytes),(12 bytes)"}};
            // A false status must read as failure.
            answered = asByteArray(protocol::encodeStatus(false));
            answeredFields = {{"korvex.status", "failure"}};
            answeredWords = " failure";
            break;
        case Command::Poll:
            // true with 5 and 7 must read as success with login time 05:07.
            answered = asByteArray(protocol::encodePollReply(true, 5, 7));
            answeredFields = {{"korvex.status", "success"}, {"korvex.login_time", "05:07"}};
            answeredWords = " success 05:07";
            break;
        case Command::Discovery:
            answered = asByteArray(protocol::encodeDiscoveryReply(mac, settings));
            answeredFields = identity;
            answeredWords = " " + text(protocol::macText(mac)) + " " + ip;
            break;
        case Command::UploadSelectedDevice:
            // target names the device to re-address and mac the address it takes.
            asked = asByteArray(protocol::encodeReaddress({target, mac, settings}));
            askedFields = identity;
            askedFields["korvex.target_mac"] = ether(target);
            askedWords = " " + text(protocol::macText(target)) + " " + ip;
            break;
        case Command::FactorySetting:
            asked = asByteArray(protocol::encodeFactory(target));
            askedFields = {{"korvex.target_mac", ether(target)}};
            askedWords = " " + text(protocol::macText(target));
            break;
        default:
            break;
        }
        // A request the program never sends has no layout: its bytes are plain data.
        askedFields["korvex.data"] = protocol::isSent(std::uint8_t(code)) ? "" : "aaaa";
        // The declared length must equal the encoder's payload size, and the empty expert list
        // rules out length.unexpected.
        askedFields["korvex.length"] = QString::number(asked.size());
        rows << Case{"",
                     toDevice(requestFrame(code, asked)),
                     "Request " + name + askedWords,
                     askedFields,
                     {}};
        rows << Case{"",
                     toPc(replyFrame(code, answered)),
                     "Reply " + name + answeredWords,
                     answeredFields,
                     {}};
    }

    QList<Datagram> datagrams;
    for (const Case &row : rows)
        datagrams << row.datagram;
    // As in initTestCase, one capture holds every row.
    const QString path = capture(QStringLiteral("catalogue.pcap"), datagrams);
    QVERIFY(!path.isEmpty());
    const Decode decoded = dissector::decode(path);
    QVERIFY2(decoded.ok && decoded.errors.isEmpty(), qPrintable(decoded.errors));
    QCOMPARE(decoded.packets.size(), rows.size());
    // check stops only itself on a failed comparison, so the loop tests currentTestFailed after
    // each row and stops with the row's Info text, which names the code.
    for (int i = 0; i < rows.size(); ++i) {
        check(rows[i], decoded.packets[i]);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("in the row for \"%1\"").arg(rows[i].info)));
    }
}

void tst_Dissector::passwordsHiddenUnlessShown()
{
    // A login, a change request, and a 12-byte password with no padding to trim.
    const QString path = capture(QStringLiteral("passwords.pcap"),
                                 {toDevice(requestFrame(100, "      admin1")),
                                  toDevice(requestFrame(101, "      admin1    secret99")),
                                  toDevice(requestFrame(100, "abcdefghijkl"))});
    QVERIFY(!path.isEmpty());

    // Default preferences, with passwords hidden.
    const Decode hidden = dissector::decode(path);
    QVERIFY2(hidden.ok && hidden.errors.isEmpty(), qPrintable(hidden.errors));
    QCOMPARE(hidden.packets.size(), 3);
    for (const dissector::Packet &packet : hidden.packets) {
        // startsWith, because the change-password packet reads "(12 bytes),(12 bytes)".
        QVERIFY(packet["korvex.password"].startsWith(QLatin1String("(12 bytes)")));
        // Neither as text nor as the hex of a bytes field.
        for (const QStringList &values : packet.fields)
            for (const QString &value : values)
                for (const char *secret : {"admin1", "secret99", "abcdefghijkl"})
                    QVERIFY2(!value.contains(QLatin1String(secret)) &&
                                 !value.contains(QLatin1String(QByteArray(secret).toHex())),
                             qPrintable(value));
    }

    // Same capture with the show_passwords preference set on tshark's command line. Padding spaces
    // are trimmed, and the change request lists the old password, then the new one.
    const Decode shown = dissector::decode(
        path, {QStringLiteral("-o"), QStringLiteral("korvex.show_passwords:TRUE")});
    QVERIFY2(shown.ok && shown.errors.isEmpty(), qPrintable(shown.errors));
    QCOMPARE(shown.packets.size(), 3);
    QCOMPARE(shown.packets[0]["korvex.password"], QStringLiteral("admin1"));
    QCOMPARE(shown.packets[1]["korvex.password"], QStringLiteral("admin1,secret99"));
    QCOMPARE(shown.packets[2]["korvex.password"], QStringLiteral("abcdefghijkl"));
}

// Every prefix of every layout, sent so, cut by the capture or quoted by an ICMP error,
// and random bytes behind both markers and the reboot header: none may raise a Lua error,
// and each that starts like one of ours comes out as a KORVEX packet.
void tst_Dissector::noInputRaisesALuaError()
{
    // Every hostile datagram goes into one capture, decoded by a single tshark run.
    QList<Datagram> datagrams;
    // One full-length datagram per layout: upload settings, change password, upload selected
    // device, settings reply, poll reply, discovery reply and reboot.
    const QList<Datagram> whole = {
        toDevice(requestFrame(98, QByteArray(27, 0))),
        toDevice(requestFrame(101, QByteArray(24, ' '))),
        toDevice(requestFrame(108, QByteArray(82, 0))),
        toPc(replyFrame(97, QByteArray(30, 1))),
        toPc(replyFrame(102, QByteArray::fromHex("FFFF0102"))),
        toPc(replyFrame(107, Settings)),
        toDevice(reboot(), 5600),
    };
    for (const Datagram &d : whole) {
        // For each n from 1 to the full size there are three forms: shortened on the wire, whole
        // with only n bytes captured, and whole but quoted to n bytes in an ICMP error.
        for (qsizetype n = 1; n <= d.data.size(); ++n) {
            Datagram prefix = d;
            prefix.data = d.data.left(n);
            datagrams << prefix << cutAt(d, n) << quotedIn(d, n);
        }
    }
    // A fixed seed gives the same 600 datagrams on every run, so a reported packet number points
    // at the same bytes again.
    QRandomGenerator random(15);
    for (int i = 0; i < 600; ++i) {
        // Between 1 and 300 random bytes, since bounded(300) yields 0 to 299.
        QByteArray data(1 + random.bounded(300), Qt::Uninitialized);
        for (char &b : data)
            b = char(random.bounded(256));
        // Split by i modulo 3: the reboot header to port 5600, the request marker to the device,
        // or the reply marker to the PC.
        if (i % 3 == 0)
            datagrams << toDevice(QByteArray::fromHex("0001") + data, 5600);
        else
            datagrams << (i % 3 == 1 ? toDevice("<#" + data) : toPc("<$" + data));
    }
    const QString path = capture(QStringLiteral("hostile.pcap"), datagrams);
    QVERIFY(!path.isEmpty());
    const Decode decoded = dissector::decode(path);
    QVERIFY2(decoded.ok && decoded.errors.isEmpty(), qPrintable(decoded.errors));
    QCOMPARE(decoded.packets.size(), datagrams.size());
    for (int i = 0; i < decoded.packets.size(); ++i) {
        const dissector::Packet &packet = decoded.packets[i];
        // A script failure shows up in _ws.lua.error. The message gives a 1-based packet number,
        // as Wireshark counts frames.
        QVERIFY2(packet["_ws.lua.error"].isEmpty(),
                 qPrintable(
                     QStringLiteral("packet %1: %2").arg(i + 1).arg(packet["_ws.expert.message"])));
        // Two bytes tell a frame or a reboot datagram; all of these start like one.
        const Datagram &d = datagrams[i];
        // Bytes the dissector saw: the captured count when set, otherwise the whole datagram.
        const qsizetype seen = d.captured >= 0 ? d.captured : d.data.size();
        // ICMP comes first when quoted. With fewer than two bytes nothing can be recognised, so
        // UDP keeps the packet, and anything else must be KORVEX. Example: a one-byte prefix "<"
        // is UDP, while "<#" followed by one random byte is KORVEX.
        const QString protocol = d.quoted >= 0 ? QStringLiteral("ICMP")
                                 : seen < 2    ? QStringLiteral("UDP")
                                               : QStringLiteral("KORVEX");
        QCOMPARE(packet["_ws.col.Protocol"], protocol);
    }
}

QTEST_GUILESS_MAIN(tst_Dissector)
#include "tst_dissector.moc"
