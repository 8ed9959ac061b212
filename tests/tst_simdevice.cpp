// The simulated device without sockets: what it answers to each request, byte by byte,
// and how its login, re-addressing, reboot and fault options behave. Also its command line.

#include "commands.h"
#include "simdevice.h"
#include "simoptions.h"
#include "wirebytes.h"

#include <QtTest>

using namespace std::chrono_literals;
using sim::SimDevice;

// Registers sim::Faults with Qt's meta-type system, so faults_data can use it as a column type and
// faults can read it back with QFETCH.
Q_DECLARE_METATYPE(sim::Faults)

namespace {

// The MAC every test device starts with; replies_data expects these six bytes right after the
// first four bytes of the 97 and 107 replies, and options_data's default device prints them as
// 00-1A-2B-3C-4D-5E.
const sim::Mac DeviceMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const sim::NetworkSettings DeviceSettings = {
    {192, 168, 0, 1}, {255, 255, 255, 0}, {192, 168, 0, 254}};
// A default-constructed time point of the device's clock; answer() uses it when a test does not
// care about time, and loginClock adds offsets to it, so only the differences between calls
// matter.
const SimDevice::Clock::time_point T0{};

// Builds a fresh device per row; the password goes through sim::padPassword just as padded() does,
// so login bytes match whenever the texts match. The {3, 6} pair shows up as the bytes 03 06 near
// the end of the 97 reply.
SimDevice makeDevice(const sim::Faults &faults = {}, const char *password = "admin1")
{
    return SimDevice(DeviceMac, DeviceSettings, {3, 6}, sim::padPassword(password), faults);
}

// The device's reply as upper-case hex with blanks, or empty text when it stays quiet.
QByteArray answer(SimDevice &device, const QByteArray &datagram,
                  SimDevice::Clock::time_point now = T0)
{
    // Views the datagram's bytes as unsigned through a span that points into the QByteArray, so it
    // is valid only while datagram lives, which covers this call.
    const auto reply =
        device.answer(std::span(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                                std::size_t(datagram.size())),
                      now);
    // A missing reply becomes an empty array, so rows that expect silence compare against
    // QByteArray().
    if (!reply)
        return {};
    // Each byte takes three characters of the text ("3C "), so byte N starts at offset 3*N:
    // mid(12, 5) gives bytes 4 and 5, e.g. "FF FF" out of "3C 24 64 02 FF FF 64 3E".
    return hexOf(*reply);
}

// The IP address the device reports in its settings reply.
QString reportedIp(SimDevice &device)
{
    // fromHex skips the blanks that answer() put in and gives raw bytes back; bytes 10 to 13 of
    // the 97 reply are C0 A8 00 01 for a new device, printed as 192.168.0.1.
    const QByteArray reply = QByteArray::fromHex(answer(device, requestFrame(97, noDataPayload())));
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(reply[10]))
        .arg(quint8(reply[11]))
        .arg(quint8(reply[12]))
        .arg(quint8(reply[13]));
}

// Same span conversion as answer(); the result says whether the device took the datagram as a
// reboot, and rebootAppliesPendingSettings shows that only rebootDatagram's exact bytes are taken.
bool reboot(SimDevice &device, const QByteArray &datagram)
{
    return device.reboot(std::span(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                                   std::size_t(datagram.size())));
}

// A raw datagram, not built with requestFrame; fromHex skips the blank inside the literal, so the
// blank changes nothing. One byte fewer, one more, one changed or a framed request are all
// refused.
QByteArray rebootDatagram()
{
    return QByteArray::fromHex("00010D025357524553455414 74");
}

// "      admin1" as the 12 login bytes.
QByteArray padded(const char *password)
{
    // padPassword left-pads to twelve bytes with blanks; copying exactly 12 bytes gives the login
    // field that code 100 compares byte by byte.
    const auto p = sim::padPassword(password);
    return QByteArray(reinterpret_cast<const char *>(p.data()), 12);
}

// Re-addressing payload: the MAC it is for, the MAC to take, IP, mask, gateway, 58 zeros.
QByteArray readdress(const QByteArray &forMac, const QByteArray &newMac, const char *settings)
{
    // Sizes add up to 6 + 6 + 12 + 58 = 82 bytes; the "108 with 81 bytes" row chops one byte and
    // gets no reply.
    QByteArray p = forMac + newMac + QByteArray::fromHex(settings);
    p.append(58, '\0');
    return p;
}

QByteArray upload(const char *settings)
{
    return QByteArray(6, '\0') + QByteArray::fromHex(settings) + QByteArray(9, '\0');
}

} // namespace

// QtTest runs each slot X once per row that X_data adds, and QFETCH reads that row's columns.
// Every test that needs a device builds its own, so no state carries from one row to the next.
class tst_SimDevice : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void passwordCheck_data();
    void passwordCheck();
    void changePassword();
    void loginClock_data();
    void loginClock();
    void readdressingByMac_data();
    void readdressingByMac();
    void rebootAppliesPendingSettings_data();
    void rebootAppliesPendingSettings();
    void faults_data();
    void faults();
    void addressing_data();
    void addressing();
    void options_data();
    void options();
    void password_data();
    void password();
};

// Pairs one request with the exact reply text, or with an empty array for silence: answered codes
// first, then ignored codes, wrong payload lengths, broken frames and re-addressing meant for
// another MAC.
void tst_SimDevice::replies_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("reply");

    // DeviceMac as bytes, for building payloads that name the device itself.
    const QByteArray mac = QByteArray::fromHex("001A2B3C4D5E");
    // After the first four bytes come DeviceMac, then IP, mask and gateway from DeviceSettings,
    // then a run of zeros and 03 06.
    QTest::newRow("97 settings") << requestFrame(97, noDataPayload())
                                 << QByteArray("3C 24 61 1E 00 1A 2B 3C 4D 5E C0 A8 00 01 FF FF FF "
                                               "00 C0 A8 00 FE 00 00 00 00 00 00 00 00 00 00 03 06 "
                                               "80 3E");
    // Byte 2 of every reply is the request's code in hex (0x62 is 98). The replies to 98, 99, 103,
    // 108 and 109 carry AA AA, while the replies to 100 and 101 carry FF FF or 00 00.
    QTest::newRow("98 upload") << requestFrame(98, upload("C0A80014FFFFFF00C0A80001"))
                               << QByteArray("3C 24 62 02 AA AA B8 3E");
    QTest::newRow("99 defaults") << requestFrame(99, noDataPayload())
                                 << QByteArray("3C 24 63 02 AA AA B9 3E");
    // padded("admin1") matches the password makeDevice uses, so bytes 4 and 5 are FF FF; "admin2"
    // differs in one byte and gets 00 00.
    QTest::newRow("100 good password")
        << requestFrame(100, padded("admin1")) << QByteArray("3C 24 64 02 FF FF 64 3E");
    QTest::newRow("100 wrong password")
        << requestFrame(100, padded("admin2")) << QByteArray("3C 24 64 02 00 00 66 3E");
    // Code 101 takes the old password's 12 bytes followed by the new one's, 24 in all; both rows
    // send the same new password, so only the old one decides the result.
    QTest::newRow("101 old matches") << requestFrame(101, padded("admin1") + padded("secret7"))
                                     << QByteArray("3C 24 65 02 FF FF 65 3E");
    QTest::newRow("101 old wrong") << requestFrame(101, padded("admin9") + padded("secret7"))
                                   << QByteArray("3C 24 65 02 00 00 67 3E");
    // A fresh device has had no login, so the poll reports 00 00 and a zero clock.
    QTest::newRow("102 logged out")
        << requestFrame(102, noDataPayload()) << QByteArray("3C 24 66 04 00 00 00 00 6A 3E");
    QTest::newRow("103 logout") << requestFrame(103, noDataPayload())
                                << QByteArray("3C 24 67 02 AA AA BD 3E");
    // Discovery returns MAC, IP, mask and gateway, without the trailing zeros and 03 06 of the 97
    // reply.
    QTest::newRow("107 discovery") << requestFrame(107, noDataPayload())
                                   << QByteArray("3C 24 6B 12 00 1A 2B 3C 4D 5E C0 A8 00 01 FF FF "
                                                 "FF 00 C0 A8 00 FE 75 3E");
    // The device's own MAC twice keeps the MAC as it is and moves the device to 192.168.0.20.
    QTest::newRow("108 own MAC") << requestFrame(108,
                                                 readdress(mac, mac, "C0A80014FFFFFF00C0A80001"))
                                 << QByteArray("3C 24 6C 02 AA AA C2 3E");
    QTest::newRow("109 own MAC") << requestFrame(109, mac) << QByteArray("3C 24 6D 02 AA AA C3 3E");
    // Bytes after the frame's end are ignored: the reply is the plain 97 reply.
    QTest::newRow("extra bytes after the frame")
        << requestFrame(97, noDataPayload()) + "junk"
        << QByteArray("3C 24 61 1E 00 1A 2B 3C 4D 5E C0 A8 00 "
                      "01 FF FF FF 00 C0 A8 00 FE 00 00 00 00 "
                      "00 00 00 00 00 00 03 06 80 3E");

    // Requests the device does not take: no reply at all.
    for (int code : {0, 96, 104, 105, 106, 110, 111, 112, 113, 114})
        QTest::addRow("code %d unanswered", code)
            << requestFrame(code, noDataPayload()) << QByteArray();
    // Three bytes of payload instead of noDataPayload gets no reply, so the payload length is
    // checked for each code.
    QTest::newRow("97 with 3 payload bytes")
        << requestFrame(97, QByteArray::fromHex("AAAAAA")) << QByteArray();
    // mid(1) drops the first pad blank, leaving 11 of the 12 login bytes.
    QTest::newRow("100 with 11 bytes")
        << requestFrame(100, padded("admin1").mid(1)) << QByteArray();
    // One byte short of the 27-byte upload.
    QTest::newRow("98 with 26 bytes")
        << requestFrame(98, upload("C0A80014FFFFFF00C0A80001").chopped(1)) << QByteArray();
    // One byte short of the 82-byte re-addressing payload.
    QTest::newRow("108 with 81 bytes")
        << requestFrame(108, readdress(mac, mac, "C0A80014FFFFFF00C0A80001").chopped(1))
        << QByteArray();
    // The first three rows each differ from 3C2361 02AAAA B7 3E in one byte (B8 in place of B7, 24
    // in place of 23, a final 3F); the next two cut the frame short. None of them is answered.
    QTest::newRow("bad checksum") << QByteArray::fromHex("3C2361 02AAAA B8 3E") << QByteArray();
    QTest::newRow("reply marker") << QByteArray::fromHex("3C2461 02AAAA B7 3E") << QByteArray();
    QTest::newRow("no end marker") << QByteArray::fromHex("3C2361 02AAAA B7 3F") << QByteArray();
    QTest::newRow("cut after checksum") << QByteArray::fromHex("3C2361 02AAAA B7") << QByteArray();
    QTest::newRow("three bytes") << QByteArray::fromHex("3C2361") << QByteArray();
    // An empty datagram gets no reply either.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The payload names a MAC ending in 5F instead of 5E, so the device stays quiet even though
    // the MAC to take is its own.
    QTest::newRow("108 other MAC")
        << requestFrame(
               108, readdress(QByteArray::fromHex("001A2B3C4D5F"), mac, "C0A80014FFFFFF00C0A80001"))
        << QByteArray();
    // A 109 naming a MAC that differs only in its first byte is ignored as well.
    QTest::newRow("109 other MAC")
        << requestFrame(109, QByteArray::fromHex("011A2B3C4D5E")) << QByteArray();
}

void tst_SimDevice::replies()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, reply);
    // A new device for each row, so no earlier row's login or re-addressing affects the reply.
    SimDevice device = makeDevice();
    QCOMPARE(answer(device, datagram), reply);
}

// Each row gives the password the device is made with, the exact 12 bytes sent, and whether the
// login is taken; only the blank padding on the left that padPassword produces passes.
void tst_SimDevice::passwordCheck_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("six, left-padded") << "admin1" << QByteArray("      admin1") << true;
    // The same six characters padded on the right are refused, so the check compares bytes, not
    // trimmed text.
    QTest::newRow("six, right-padded") << "admin1" << QByteArray("admin1      ") << false;
    // Zero bytes in place of the blanks are refused too.
    QTest::newRow("six, padded with zeros") << "admin1" << QByteArray(6, '\0') + "admin1" << false;
    QTest::newRow("letter case counts") << "admin1" << QByteArray("      ADMIN1") << false;
    // Five blanks and "xadmin1": all 12 bytes are compared, so one extra leading character fails.
    QTest::newRow("longer password typed") << "admin1" << QByteArray("     xadmin1") << false;
    // Twelve characters fill the field with no padding at all.
    QTest::newRow("twelve, no padding") << "abcDEF123456" << QByteArray("abcDEF123456") << true;
    QTest::newRow("twelve, one wrong") << "abcDEF123456" << QByteArray("abcDEF123457") << false;
    // Nine characters get three blanks in front.
    QTest::newRow("nine") << "pass12345" << QByteArray("   pass12345") << true;
}

void tst_SimDevice::passwordCheck()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, sent);
    QFETCH(bool, accepted);
    // Keeps the table honest: an 11-byte login gets no reply at all, and the comparison below
    // would then fail for the wrong reason.
    QCOMPARE(sent.size(), 12);
    SimDevice device = makeDevice({}, password.toLatin1().constData());
    // mid(12, 5) reads bytes 4 and 5 of the login reply.
    QCOMPARE(answer(device, requestFrame(100, sent)).mid(12, 5),
             accepted ? QByteArray("FF FF") : QByteArray("00 00"));
    QCOMPARE(device.loggedIn(), accepted);
    // The poll reports the same state the login reply did.
    QCOMPARE(answer(device, requestFrame(102, noDataPayload())).mid(12, 5),
             accepted ? QByteArray("FF FF") : QByteArray("00 00"));
}

// Shows that a refused change keeps the old password, a taken change replaces it at once, and a
// refused login ends the session.
void tst_SimDevice::changePassword()
{
    SimDevice device = makeDevice();
    // The old password sent does not match admin1, so the reply is 00 00 and the next login with
    // admin1 still succeeds.
    QCOMPARE(answer(device, requestFrame(101, padded("wrong1") + padded("newpass9"))).mid(12, 5),
             QByteArray("00 00"));
    QCOMPARE(answer(device, requestFrame(100, padded("admin1"))).mid(12, 5), QByteArray("FF FF"));

    // Logged in now, and sending the right old password; from here on admin1 is refused and
    // newpass9 is taken.
    QCOMPARE(answer(device, requestFrame(101, padded("admin1") + padded("newpass9"))).mid(12, 5),
             QByteArray("FF FF"));
    QCOMPARE(answer(device, requestFrame(100, padded("admin1"))).mid(12, 5), QByteArray("00 00"));
    QVERIFY(!device.loggedIn()); // a refused login ends the session
    QCOMPARE(answer(device, requestFrame(100, padded("newpass9"))).mid(12, 5), QByteArray("FF FF"));
}

// Seconds between login and poll, and the minutes and seconds bytes the poll should carry, in hex.
void tst_SimDevice::loginClock_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QByteArray>("time");

    QTest::newRow("at once") << 0 << QByteArray("00 00");
    // 5 * 60 + 7 = 307 seconds, shown as 05 minutes and 07 seconds.
    QTest::newRow("5:07") << 5 * 60 + 7 << QByteArray("05 07");
    // 255 * 60 + 59 = 15359 seconds; 255 minutes is FF and 59 seconds is 3B.
    QTest::newRow("255:59") << 255 * 60 + 59 << QByteArray("FF 3B");
    // 18001 seconds is 300 minutes and 1 second; the minutes stay at FF while the seconds still
    // read 01.
    QTest::newRow("minutes stop at 255") << 300 * 60 + 1 << QByteArray("FF 01");
}

void tst_SimDevice::loginClock()
{
    QFETCH(int, seconds);
    QFETCH(QByteArray, time);
    SimDevice device = makeDevice();
    // The login is one hour past T0, so a correct clock counts from the login rather than from T0.
    const auto loginAt = T0 + 1h;
    answer(device, requestFrame(100, padded("admin1")), loginAt);
    const QByteArray poll =
        answer(device, requestFrame(102, noDataPayload()), loginAt + std::chrono::seconds(seconds));
    // mid(12, 11) covers bytes 4 to 7: FF FF for a session that is logged in, then minutes and
    // seconds.
    QCOMPARE(poll.mid(12, 11), "FF FF " + time);

    // A new login starts the clock again; a logout stops it and reports 00 00 00 00.
    answer(device, requestFrame(100, padded("admin1")), loginAt + 2h);
    // A second login two hours after the first, polled three seconds later, reads 00 03, not the
    // time since the first login.
    QCOMPARE(answer(device, requestFrame(102, noDataPayload()), loginAt + 2h + 3s).mid(12, 11),
             QByteArray("FF FF 00 03"));
    answer(device, requestFrame(103, noDataPayload()), loginAt + 3h);
    QCOMPARE(answer(device, requestFrame(102, noDataPayload()), loginAt + 3h + 10s).mid(12, 11),
             QByteArray("00 00 00 00"));
}

void tst_SimDevice::readdressingByMac_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("acts");
    QTest::addColumn<QString>("macAfter");
    QTest::addColumn<QString>("ipAfter");

    const QByteArray mac = QByteArray::fromHex("001A2B3C4D5E");
    const QByteArray newMac = QByteArray::fromHex("001A2B3C4D99");
    QTest::newRow("108 own MAC") << 108 << readdress(mac, newMac, "0A000005FF000000 0A0000FE")
                                 << true << "00-1A-2B-3C-4D-99"
                                 << "10.0.0.5";
    // One byte different at either end of the MAC is enough for the device to ignore the request.
    QTest::newRow("108 last byte differs")
        << 108 << readdress(QByteArray::fromHex("001A2B3C4D5F"), newMac, "0A000005FF0000000A0000FE")
        << false << "00-1A-2B-3C-4D-5E"
        << "192.168.0.20";
    QTest::newRow("108 first byte differs")
        << 108 << readdress(QByteArray::fromHex("011A2B3C4D5E"), newMac, "0A000005FF0000000A0000FE")
        << false << "00-1A-2B-3C-4D-5E"
        << "192.168.0.20";
    QTest::newRow("109 own MAC") << 109 << mac << true << "00-1A-2B-3C-4D-5E"
                                 << "192.168.0.1";
    QTest::newRow("109 other MAC")
        << 109 << QByteArray::fromHex("001A2B3C4D5D") << false << "00-1A-2B-3C-4D-5E"
        << "192.168.0.20";
}

void tst_SimDevice::readdressingByMac()
{
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(bool, acts);
    QFETCH(QString, macAfter);
    QFETCH(QString, ipAfter);

    SimDevice device = makeDevice();
    // Start away from the factory settings, with an upload waiting for a reboot.
    const QByteArray mac = QByteArray::fromHex("001A2B3C4D5E");
    QVERIFY(!answer(device, requestFrame(108, readdress(mac, mac, "C0A80014FFFFFF00C0A80001")))
                 .isEmpty());
    // Second set-up step: an upload is left pending, which a 108 or 109 that acts must discard.
    QVERIFY(!answer(device, requestFrame(98, upload("C0A80063FFFFFF00C0A80001"))).isEmpty());

    // A request is taken exactly when it is answered.
    QCOMPARE(!answer(device, requestFrame(code, payload)).isEmpty(), acts);
    QCOMPARE(sim::macText(device.mac()), macAfter);
    QCOMPARE(sim::quadText(device.settings().ip), ipAfter);
    if (acts) {
        // Taken at once, and no older upload is left to undo it at the next reboot.
        QVERIFY(!device.pendingSettings());
        // With nothing pending, the reboot is still taken and keeps the address that the request
        // set.
        QVERIFY(reboot(device, rebootDatagram()));
        QCOMPARE(sim::quadText(device.settings().ip), ipAfter);
    }
    // Only 108 carries a mask and a gateway; 109's payload is just the MAC.
    if (code == 108 && acts) {
        QCOMPARE(sim::quadText(device.settings().mask), QString("255.0.0.0"));
        QCOMPARE(sim::quadText(device.settings().gateway), QString("10.0.0.254"));
    }
}

// Each row gives the request left pending (0 for none), the datagram sent as a reboot, whether it
// is taken, and the IP expected afterwards.
void tst_SimDevice::rebootAppliesPendingSettings_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("restarts");
    QTest::addColumn<QString>("ipAfter");

    const QByteArray exact = rebootDatagram();
    QByteArray flipped = exact;
    // Changes the eighth byte to 'X' and keeps the length, so the row tests content, not size.
    flipped[7] = 'X';
    QTest::newRow("upload, exact datagram") << 98 << exact << true << "10.1.2.3";
    // One byte fewer, one more, one changed, or a well-formed 97 request: none of them restarts
    // the device, so the IP stays 192.168.0.1.
    QTest::newRow("upload, one byte short") << 98 << exact.chopped(1) << false << "192.168.0.1";
    QTest::newRow("upload, one byte more") << 98 << exact + '\0' << false << "192.168.0.1";
    QTest::newRow("upload, one byte changed") << 98 << flipped << false << "192.168.0.1";
    QTest::newRow("upload, framed request")
        << 98 << requestFrame(97, noDataPayload()) << false << "192.168.0.1";
    QTest::newRow("defaults, exact datagram") << 99 << exact << true << "192.168.0.1";
    // A reboot with nothing pending is still taken and leaves the IP as it was.
    QTest::newRow("nothing pending") << 0 << exact << true << "192.168.0.1";
}

void tst_SimDevice::rebootAppliesPendingSettings()
{
    QFETCH(int, code);
    QFETCH(QByteArray, datagram);
    QFETCH(bool, restarts);
    QFETCH(QString, ipAfter);

    SimDevice device = makeDevice();
    if (code == 99) {
        const QByteArray mac = QByteArray::fromHex("001A2B3C4D5E");
        answer(device, requestFrame(108, readdress(mac, mac, "C0A80014FFFFFF00C0A80001")));
        QCOMPARE(sim::quadText(device.settings().ip), QString("192.168.0.20"));
    }
    if (code != 0)
        QVERIFY(!answer(device, requestFrame(code, code == 98 ? upload("0A010203FF0000000A0000FE")
                                                              : noDataPayload()))
                     .isEmpty());
    const QString before = sim::quadText(device.settings().ip);
    // The upload waits: the device still reports, and answers at, its old address.
    QCOMPARE(reportedIp(device), before);
    // Logging in first lets the test show that a taken reboot ends the session while a refused one
    // leaves it open.
    answer(device, requestFrame(100, padded("admin1")));
    QVERIFY(device.loggedIn());

    QCOMPARE(reboot(device, datagram), restarts);
    QCOMPARE(sim::quadText(device.settings().ip), restarts ? ipAfter : before);
    QCOMPARE(reportedIp(device), restarts ? ipAfter : before);
    QCOMPARE(device.loggedIn(), !restarts);
    // Only the upload row sets a mask and gateway to check.
    if (restarts && code == 98) {
        QCOMPARE(sim::quadText(device.settings().mask), QString("255.0.0.0"));
        QCOMPARE(sim::quadText(device.settings().gateway), QString("10.0.0.254"));
    }
    if (restarts) // once taken, a second reboot changes nothing
        QVERIFY(!device.pendingSettings());
}

// Each row gives the faults, the codes sent in order and the reply text expected for each one; f
// is reused and set back to {} before most rows.
void tst_SimDevice::faults_data()
{
    QTest::addColumn<sim::Faults>("faults");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QList<QByteArray>>("replies");

    // The fault-free poll and logout replies that the other rows are compared against.
    const QByteArray poll = "3C 24 66 04 00 00 00 00 6A 3E";
    const QByteArray logout = "3C 24 67 02 AA AA BD 3E";
    sim::Faults f;
    QTest::newRow("none") << f << QList<int>{102, 103} << QList<QByteArray>{poll, logout};
    f = {};
    f.silent = true;
    // With silent set, nothing is answered, discovery included.
    QTest::newRow("silent") << f << QList<int>{102, 107} << QList<QByteArray>{{}, {}};
    f = {};
    // Two replies go out, then the device stays quiet, so the third and fourth requests get
    // nothing.
    f.silentAfter = 2;
    QTest::newRow("silent after 2")
        << f << QList<int>{102, 103, 102, 103} << QList<QByteArray>{poll, logout, {}, {}};
    f = {};
    // A silentAfter of 0 means quiet from the first request, unlike the "none" row, which leaves
    // silentAfter as the default.
    f.silentAfter = 0;
    QTest::newRow("silent after 0") << f << QList<int>{102} << QList<QByteArray>{{}};
    f = {};
    // Each reply differs from the fault-free one only in the byte before 3E, which is one higher:
    // 6A becomes 6B and BD becomes BE.
    f.badChecksum = true;
    QTest::newRow("bad checksum") << f << QList<int>{102, 103}
                                  << QList<QByteArray>{"3C 24 66 04 00 00 00 00 6B 3E",
                                                       "3C 24 67 02 AA AA BE 3E"};
    f = {};
    // Byte 2 reads 68 (104) instead of 66 (102), and the byte before 3E moves by the same 2, from
    // 6A to 6C.
    f.wrongCode = 104;
    QTest::newRow("wrong code 104")
        << f << QList<int>{102} << QList<QByteArray>{"3C 24 68 04 00 00 00 00 6C 3E"};
    // f is not reset here, so this row keeps wrongCode 104 and adds badChecksum: that byte goes
    // one further, to 6D.
    f.badChecksum = true;
    QTest::newRow("wrong code and bad checksum")
        << f << QList<int>{102} << QList<QByteArray>{"3C 24 68 04 00 00 00 00 6D 3E"};
    f = {};
    // The dropped 102 does not use up the one reply, so 103 is answered; after that the device is
    // quiet, including for the second 102.
    f.dropped = {102};
    f.silentAfter = 1;
    QTest::newRow("dropped replies do not count as answered")
        << f << QList<int>{102, 103, 102, 103} << QList<QByteArray>{{}, logout, {}, {}};
    f = {};
    // Dropping is per code: 99, which is not in the set, still gets its normal reply.
    f.dropped = {102, 103};
    QTest::newRow("drop two codes")
        << f << QList<int>{102, 103, 99} << QList<QByteArray>{{}, {}, "3C 24 63 02 AA AA B9 3E"};
}

void tst_SimDevice::faults()
{
    QFETCH(sim::Faults, faults);
    QFETCH(QList<int>, codes);
    QFETCH(QList<QByteArray>, replies);
    SimDevice device = makeDevice(faults);
    // Requests go out in the listed order, which the silentAfter rows depend on.
    for (qsizetype i = 0; i < codes.size(); ++i)
        QCOMPARE(answer(device, requestFrame(codes[i], noDataPayload())), replies[i]);

    // Whatever happens to the replies, the device still acts on what it receives.
    answer(device, requestFrame(100, padded("admin1")));
    // Checked on the device's state instead of a reply, because under some faults no reply comes
    // back at all.
    QVERIFY(device.loggedIn());
    answer(device, requestFrame(98, upload("C0A80014FFFFFF00C0A80001")));
    QVERIFY(device.pendingSettings());
}

// Each row gives the device's IP and mask, another address, and what addressedTo and outsideSubnet
// should return for it.
void tst_SimDevice::addressing_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("addressed");
    QTest::addColumn<bool>("outside");

    QTest::newRow("own address") << "192.168.0.1"
                                 << "255.255.255.0"
                                 << "192.168.0.1" << true << false;
    QTest::newRow("neighbour") << "192.168.0.1"
                               << "255.255.255.0"
                               << "192.168.0.10" << false << false;
    QTest::newRow("limited broadcast") << "192.168.0.1"
                                       << "255.255.255.0"
                                       << "255.255.255.255" << true << true;
    QTest::newRow("subnet broadcast") << "192.168.0.1"
                                      << "255.255.255.0"
                                      << "192.168.0.255" << true << false;
    QTest::newRow("other subnet's broadcast") << "192.168.0.1"
                                              << "255.255.255.0"
                                              << "192.168.1.255" << false << true;
    QTest::newRow("foreign requester") << "10.1.2.3"
                                       << "255.255.255.0"
                                       << "192.168.0.10" << false << true;
    QTest::newRow("wide mask") << "10.1.2.3"
                               << "255.0.0.0"
                               << "10.200.0.9" << false << false;
    // A zero mask puts every address inside the subnet.
    QTest::newRow("no mask") << "10.1.2.3"
                             << "0.0.0.0"
                             << "192.168.0.10" << false << false;
}

void tst_SimDevice::addressing()
{
    QFETCH(QString, device);
    QFETCH(QString, mask);
    QFETCH(QString, other);
    QFETCH(bool, addressed);
    QFETCH(bool, outside);
    // Each parseQuad result is dereferenced, so every address text in the table has to parse; the
    // gateway stays empty in these rows.
    const sim::NetworkSettings s = {*sim::parseQuad(device), *sim::parseQuad(mask), {}};
    QCOMPARE(sim::addressedTo(s, *sim::parseQuad(other)), addressed);
    QCOMPARE(sim::outsideSubnet(s, *sim::parseQuad(other)), outside);
}

// Each row gives the arguments, and either the devices expected in order or a piece of the refusal
// message.
void tst_SimDevice::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("devices"); // "MAC IP MASK GATEWAY" each
    QTest::addColumn<QString>("error");       // part of the message, when refused

    // With no options, the one device has the same MAC and settings that makeDevice uses.
    const QString def = "00-1A-2B-3C-4D-5E 192.168.0.1 255.255.255.0 192.168.0.254";
    QTest::newRow("default device") << QStringList{} << QStringList{def} << QString();
    // The MAC is read in lower case with colons and printed in upper case with dashes.
    QTest::newRow("one device") << QStringList{"--device",
                                               "0a:0b:0c:0d:0e:0f,10.0.0.5,255.0.0.0,10.0.0.1"}
                                << QStringList{"0A-0B-0C-0D-0E-0F 10.0.0.5 255.0.0.0 10.0.0.1"}
                                << QString();
    QTest::newRow("count") << QStringList{"--count", "3", "--first-ip", "192.168.0.254"}
                           << QStringList{"02-4B-56-00-00-01 192.168.0.254 255.255.255.0 0.0.0.0",
                                          "02-4B-56-00-00-02 192.168.0.255 255.255.255.0 0.0.0.0",
                                          "02-4B-56-00-00-03 192.168.1.0 255.255.255.0 0.0.0.0"}
                           << QString();
    // Also shows the --name=value form. The batch comes after one device and its MACs end in 02
    // and 03, so the number is the device's place in the whole list, not in the batch.
    QTest::newRow("count with mask and gateway, numbered after a device")
        << QStringList{"--device",
                       "00-1A-2B-3C-4D-5E,10.0.0.5,255.0.0.0,10.0.0.1",
                       "--first-ip=10.0.0.6",
                       "--count=2",
                       "--mask",
                       "255.255.0.0",
                       "--gateway",
                       "10.0.0.1"}
        << QStringList{"00-1A-2B-3C-4D-5E 10.0.0.5 255.0.0.0 10.0.0.1",
                       "02-4B-56-00-00-02 10.0.0.6 255.255.0.0 10.0.0.1",
                       "02-4B-56-00-00-03 10.0.0.7 255.255.0.0 10.0.0.1"}
        << QString();
    // The list follows the order of the arguments: the batch's one device comes first and ends in
    // 01.
    QTest::newRow("count before a device")
        << QStringList{"--count",  "1",        "--first-ip",
                       "10.0.0.6", "--device", "00-1A-2B-3C-4D-5E,10.0.0.5,255.0.0.0,10.0.0.1"}
        << QStringList{"02-4B-56-00-00-01 10.0.0.6 255.255.255.0 0.0.0.0",
                       "00-1A-2B-3C-4D-5E 10.0.0.5 255.0.0.0 10.0.0.1"}
        << QString();

    // --same-ip gives all three devices the first IP; only their MACs differ.
    QTest::newRow("count on one address")
        << QStringList{"--count", "3", "--first-ip", "192.168.0.1", "--same-ip"}
        << QStringList{"02-4B-56-00-00-01 192.168.0.1 255.255.255.0 0.0.0.0",
                       "02-4B-56-00-00-02 192.168.0.1 255.255.255.0 0.0.0.0",
                       "02-4B-56-00-00-03 192.168.0.1 255.255.255.0 0.0.0.0"}
        << QString();

    // A refused row expects no devices and gives a piece of the message that why must contain.
    auto refused = [](const char *name, const QStringList &args, const char *error) {
        QTest::newRow(name) << args << QStringList{} << QString::fromLatin1(error);
    };
    refused("count without first ip", {"--count", "2"}, "--first-ip");
    refused("count zero", {"--count", "0", "--first-ip", "10.0.0.1"}, "1 to 65535");
    refused("count past the last address", {"--count", "2", "--first-ip", "255.255.255.255"},
            "past");
    // --mask is only accepted together with --count.
    refused("mask without count", {"--mask", "255.0.0.0"}, "belong to --count");
    refused("octet 256", {"--device", "00-1A-2B-3C-4D-5E,192.168.0.256,255.0.0.0,0.0.0.0"},
            "MAC,IP,MASK,GATEWAY");
    refused("five octets", {"--device", "00-1A-2B-3C-4D-5E,1.2.3.4.5,255.0.0.0,0.0.0.0"},
            "MAC,IP,MASK,GATEWAY");
    refused("short MAC", {"--device", "00-1A-2B-3C-4D,1.2.3.4,255.0.0.0,0.0.0.0"},
            "MAC,IP,MASK,GATEWAY");
    refused("same address twice",
            {"--device", "00-1A-2B-3C-4D-5E,10.0.0.5,255.0.0.0,0.0.0.0", "--count", "1",
             "--first-ip", "10.0.0.5"},
            "10.0.0.5");
    refused("one address shared with a device outside the batch",
            {"--count", "2", "--first-ip", "10.0.0.5", "--same-ip", "--device",
             "00-1A-2B-3C-4D-5E,10.0.0.5,255.0.0.0,0.0.0.0"},
            "10.0.0.5");
    refused("same-ip without count", {"--same-ip"}, "belong to --count");
    // The device comes first, so the two-device batch is numbered 02 and 03, and its first MAC
    // equals the device's.
    refused("same MAC twice",
            {"--device", "02-4B-56-00-00-02,10.0.0.5,255.0.0.0,0.0.0.0", "--count", "2",
             "--first-ip", "10.0.0.6"},
            "02-4B-56-00-00-02");
    refused("firmware without minor", {"--firmware", "3"}, "MAJOR.MINOR");
    // 256.1 is refused, so the major part has to stay below 256.
    refused("firmware 256", {"--firmware", "256.1"}, "MAJOR.MINOR");
    // --drop takes a code from 0 to 255.
    refused("code out of range", {"--drop", "256"}, "0 to 255");
    refused("loss over 100", {"--loss", "101"}, "0 to 100");
    refused("loss not a number", {"--loss", "five"}, "0 to 100");
    refused("seed negative", {"--seed", "-1"}, "--seed");
    // An option at the end with no value is refused rather than taken as empty.
    refused("missing value", {"--wrong-code"}, "needs a value");
    // A misspelled option is named in the message.
    refused("unknown option", {"--silence"}, "--silence");
}

void tst_SimDevice::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, devices);
    QFETCH(QString, error);

    // why receives the reason when parsing fails; refused rows check only that it contains the
    // expected piece.
    QString why;
    const auto parsed = sim::parseSimOptions(arguments, why);
    if (!error.isEmpty()) {
        QVERIFY(!parsed);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(parsed, qPrintable(why));
    QStringList got;
    // Each parsed device becomes the same "MAC IP MASK GATEWAY" text that the table uses.
    for (const sim::DeviceSpec &d : parsed->devices)
        got << QStringList{sim::macText(d.mac), sim::quadText(d.settings.ip),
                           sim::quadText(d.settings.mask), sim::quadText(d.settings.gateway)}
                   .join(' ');
    QCOMPARE(got, devices);
}

void tst_SimDevice::password_data()
{
    QTest::addColumn<QStringList>("arguments"); // FILE stands for the password file's path
    QTest::addColumn<QByteArray>("file");       // the file's content; no file when null
    QTest::addColumn<QString>("variable");      // KORVEX_SIM_PASSWORD
    QTest::addColumn<QString>("password");      // empty: refused
    QTest::addColumn<QString>("error");         // part of the message, when refused

    // password() replaces "FILE" with the temporary file's path; rows with a null file keep their
    // arguments as they are.
    const QStringList fromFile = {"--password-file", "FILE"};
    QTest::newRow("default") << QStringList{} << QByteArray() << ""
                             << "admin1"
                             << "";
    QTest::newRow("file") << fromFile << QByteArray("Zq9xW7k\n") << ""
                          << "Zq9xW7k"
                          << "";
    // Only the first line is used, with its CR LF stripped, so "second" is never read.
    QTest::newRow("file with CRLF, no more lines read")
        << fromFile << QByteArray("Zq9xW7k\r\nsecond\n") << ""
        << "Zq9xW7k"
        << "";
    QTest::newRow("variable") << QStringList{} << QByteArray() << "Var1able"
                              << "Var1able"
                              << "";
    // A password file wins over the variable.
    QTest::newRow("file before variable") << fromFile << QByteArray("Zq9xW7k") << "Var1able"
                                          << "Zq9xW7k"
                                          << "";
    // A password given as an argument is refused, and the message points to --password-file
    // instead.
    QTest::newRow("on the command line refused")
        << QStringList{"--password", "Zq9xW7k"} << QByteArray() << ""
        << ""
        << "--password-file";
    // There is no content, so nothing replaces the path, which simply does not exist.
    QTest::newRow("missing file") << QStringList{"--password-file", "/nonexistent/korvex"}
                                  << QByteArray() << ""
                                  << ""
                                  << "cannot read";
    // Five characters is one short of six; the next row's thirteen is one more than twelve.
    QTest::newRow("file too short") << fromFile << QByteArray("abc12") << ""
                                    << ""
                                    << "6 to 12";
    QTest::newRow("file too long") << fromFile << QByteArray("abcdefghi1234") << ""
                                   << ""
                                   << "6 to 12";
    // A blank is refused, even though padPassword itself pads with blanks.
    QTest::newRow("file with a blank") << fromFile << QByteArray("abc 123") << ""
                                       << ""
                                       << "letters and digits";
    // A symbol in the variable's value is refused, and the message names the variable.
    QTest::newRow("variable with a symbol") << QStringList{} << QByteArray() << "abc-123"
                                            << ""
                                            << "KORVEX_SIM_PASSWORD";
}

void tst_SimDevice::password()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QString, variable);
    QFETCH(QString, password);
    QFETCH(QString, error);
    // The temporary file lives until the function returns, so it still exists while the parser
    // reads it.
    QTemporaryFile secret;
    // Only a null array means no file; every row without a file passes the default QByteArray().
    if (!file.isNull()) {
        QVERIFY(secret.open());
        secret.write(file);
        // Flushing puts the content in the file before the parser opens it by name, while it is
        // still open here.
        secret.flush();
        arguments.replaceInStrings(QStringLiteral("FILE"), secret.fileName());
    }
    QString why;
    // The variable's value is handed to the parser directly, so rows never touch the process
    // environment.
    const auto parsed = sim::parseSimOptions(arguments, why, variable);
    if (!error.isEmpty()) {
        QVERIFY(!parsed);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(parsed, qPrintable(why));
    // Compared as text, so a newline left over from the file would fail the row.
    QCOMPARE(parsed->password, password);
}

QTEST_GUILESS_MAIN(tst_SimDevice)
#include "tst_simdevice.moc"
