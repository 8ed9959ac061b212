/*
 * Exercises the device protocol library with Qt Test. It covers request and reply frames (start
 * byte 3C, 23 for a request or 24 for a reply, code, length, payload, checksum, end byte 3E), the
 * command catalogue, the payload encoders and decoders, and the text helpers for passwords, MACs,
 * addresses and numbers. Most tests come in pairs: a _data slot fills a table of named rows, and
 * the slot of the same name fetches each row and checks the library's result, often compared as
 * hexOf text so a mismatch prints readable bytes. The payload tables carry a lambda per row, so
 * one test body can check decoders of different result types. initTestCase runs first and sets a
 * comma-decimal locale that the number rows rely on.
 */
#include "addresses.h"
#include "catalogue.h"
#include "commalocale.h"
#include "commands.h"
#include "conversions.h"
#include "frame.h"
#include "payloads.h"
#include "requestframe.h"

#include "wirebytes.h"

#include <QtTest>

using protocol::Addressing;
using protocol::Bytes;
using Span = std::span<const std::uint8_t>;
// Whether a request payload decodes back to the value it was encoded from.
using Decodes = std::function<bool(Span)>;
// The bytes a reply decoder read, each with its payload offset.
using Positions = std::vector<std::pair<std::size_t, protocol::Octet>>;
using Read = std::function<Positions(Span)>;

// QTest::addColumn and QFETCH need every column type registered as a metatype, including these
// three.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Decodes)
Q_DECLARE_METATYPE(Read)

namespace {

// Appends N entries to out, pairing octets[i] with offset at + i, so a decoded field of N bytes
// records where in the payload each byte must have come from; a 4-byte address at 6 adds offsets
// 6, 7, 8 and 9.
template <std::size_t N>
void add(Positions &out, std::size_t at, const std::array<protocol::Octet, N> &octets)
{
    for (std::size_t i = 0; i < N; ++i)
        out.push_back({at + i, octets[i]});
}

} // namespace

// QtTest calls each private slot as a test function, initTestCase before all others, and runs each
// data-driven slot once for every row of its _data companion.
class tst_Protocol : public QObject
{
    Q_OBJECT

private slots:
    // If this fails, QtTest runs none of the other tests.
    void initTestCase();
    void requestFrames_data();
    void requestFrames();
    void checksumWrapsModulo256();
    void replyValidity_data();
    void replyValidity();
    void replyBufferKeepsOnly101Slots();
    void catalogueRows_data();
    void catalogueRows();
    void catalogueEnds();
    void requestPayloads_data();
    void requestPayloads();
    void replyPayloads_data();
    void replyPayloads();
    void wholeBytesOnly();
    void replyStatus_data();
    void replyStatus();
    void replyPayloadOfABuffer_data();
    void replyPayloadOfABuffer();
    void requestFrameParser_data();
    void requestFrameParser();
    void requestFramesParseBack();
    void passwordRule_data();
    void passwordRule();
    void macText_data();
    void macText();
    void addressText_data();
    void addressText();
    void hexToValue_data();
    void hexToValue();
    void twoHexDigits_data();
    void twoHexDigits();
    void dottedQuad();
    void numericValue_data();
    void numericValue();
    void roundToInt16_data();
    void roundToInt16();
    void catalogue();
    void deviceAddresses_data();
    void deviceAddresses();
    void gateways_data();
    void gateways();
};

// The number rows read "2.6" as 2.6 and "2,6" as 2. Under a comma locale, these rows prove that
// NumericValue ignores the locale. Under a point locale they would pass anyway, so the run stops
// here if no comma locale can be made.
void tst_Protocol::initTestCase()
{
    QVERIFY2(useCommaDecimalLocale(), "no German locale could be made for the number tables");
}

// Each row gives a code, a payload and the whole expected frame. The checksum is the low byte of
// code plus length plus every payload byte: for download 97, 0x61 + 0x02 + 0xAA + 0xAA = 0x1B7,
// kept as B7.
void tst_Protocol::requestFrames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<Bytes>("frame");
    const Bytes aa = {0xAA, 0xAA};
    QTest::newRow("download 97") << 97 << aa << bytesFromHex("3C 23 61 02 AA AA B7 3E");
    QTest::newRow("default configuration 99")
        << 99 << aa << bytesFromHex("3C 23 63 02 AA AA B9 3E");
    QTest::newRow("poll 102") << 102 << aa << bytesFromHex("3C 23 66 02 AA AA BC 3E");
    QTest::newRow("logout 103") << 103 << aa << bytesFromHex("3C 23 67 02 AA AA BD 3E");
    QTest::newRow("discovery 107") << 107 << aa << bytesFromHex("3C 23 6B 02 AA AA C1 3E");

    // An all-zero payload leaves only code plus length in the checksum: 0x62 + 0x1B = 0x7D.
    Bytes upload(27, 0);
    Bytes uploadFrame = bytesFromHex("3C 23 62 1B");
    uploadFrame.insert(uploadFrame.end(), 27, 0);
    uploadFrame.push_back(0x7D);
    uploadFrame.push_back(0x3E);
    QTest::newRow("upload 98, zero payload") << 98 << upload << uploadFrame;

    // Six zero bytes, then address, mask and gateway as four bytes each, then nine zero bytes: 27
    // bytes, the upload length the catalogue gives for 98.
    const Bytes settings = bytesFromHex("00 00 00 00 00 00 C0 A8 00 0A FF FF FF 00 C0 A8 00 01 "
                                        "00 00 00 00 00 00 00 00 00");
    QTest::newRow("upload 98, 192.168.0.10")
        << 98 << settings
        << bytesFromHex(
               "3C 23 62 1B 00 00 00 00 00 00 C0 A8 00 0A FF FF FF 00 C0 A8 00 01 00 00 00 00 "
               "00 00 00 00 00 55 3E");

    QTest::newRow("factory 109") << 109 << bytesFromHex("00 1A 2B 3C 4D 5E")
                                 << bytesFromHex("3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E");

    // Two MACs plus address, mask and gateway fill 24 bytes; the 58 zero bytes bring the payload
    // to 82, so the length byte is 0x52.
    Bytes select =
        bytesFromHex("00 1A 2B 3C 4D 5E 00 1A 2B 3C 4D 5E C0 A8 00 14 FF FF FF 00 C0 A8 00 01");
    select.insert(select.end(), 58, 0);
    Bytes selectFrame = bytesFromHex("3C 23 6C 52");
    selectFrame.insert(selectFrame.end(), select.begin(), select.end());
    selectFrame.push_back(0xF8);
    selectFrame.push_back(0x3E);
    QTest::newRow("upload selected device 108") << 108 << select << selectFrame;

    // Seven characters are padded in front with five 0x20 bytes to twelve. The frame is 12 + 6 =
    // 18 bytes, and its checksum is 0x64 + 0x0C + 5 * 0x20 + 0x61..0x67 = 972, kept as 0xCC.
    const Bytes password = bytesFromHex("20 20 20 20 20 61 62 63 64 65 66 67");
    QTest::newRow("login 100 is 18 bytes")
        << 100 << password << bytesFromHex("3C 23 64 0C 20 20 20 20 20 61 62 63 64 65 66 67 CC 3E");
}

void tst_Protocol::requestFrames()
{
    QFETCH(int, code);
    QFETCH(Bytes, payload);
    QFETCH(Bytes, frame);
    // The int column is narrowed to one byte; every row's code fits.
    const Bytes built = protocol::BuildRequestFrame(static_cast<std::uint8_t>(code), payload);
    QCOMPARE(hexOf(built), hexOf(frame));
    // Six framing bytes surround every payload: start marker, direction byte, code, length,
    // checksum and end marker.
    QCOMPARE(built.size(), payload.size() + 6);
}

void tst_Protocol::checksumWrapsModulo256()
{
    // 102 + 2 + 170 = 274 -> 18, + 170 = 188.
    QCOMPARE(protocol::FrameChecksum(bytesFromHex("66 02 AA AA")), std::uint8_t(0xBC));
    // 3 * 0xFF = 765 and 765 - 512 = 253 = 0xFD, so the sum may wrap more than once.
    QCOMPARE(protocol::FrameChecksum(bytesFromHex("FF FF FF")), std::uint8_t(0xFD));
}

// Rows change one property of a good login reply at a time. A valid reply starts 3C 24, has 3E
// right after the checksum, and its checksum matches: 0x64 + 0x02 + 0xFF + 0xFF = 0x264, kept as
// 0x64.
void tst_Protocol::replyValidity_data()
{
    QTest::addColumn<Bytes>("datagram");
    QTest::addColumn<bool>("valid");
    const Bytes login = bytesFromHex("3C 24 64 02 FF FF 64 3E");
    QTest::newRow("login reply") << login << true;
    Bytes off = login;
    off[6] = 0x65;
    QTest::newRow("checksum off by one") << off << false;
    QTest::newRow("request marker") << bytesFromHex("3C 23 64 02 FF FF 64 3E") << false;
    QTest::newRow("bad start") << bytesFromHex("3D 24 64 02 FF FF 64 3E") << false;
    QTest::newRow("no end marker") << bytesFromHex("3C 24 64 02 FF FF 64 3F") << false;
    Bytes trailing = login;
    trailing.insert(trailing.end(), {0x01, 0x02, 0x03});
    // Bytes after the end marker are not looked at, so a good frame at the start of a longer
    // datagram still counts.
    QTest::newRow("extra bytes after end marker") << trailing << true;
    QTest::newRow("truncated before end") << bytesFromHex("3C 24 64 02 FF FF 64") << false;
    QTest::newRow("only two bytes") << bytesFromHex("3C 24") << false;
    QTest::newRow("empty") << Bytes{} << false;
    // Validity does not depend on the catalogue: 104 has no use there, yet a well-formed frame
    // carrying it is accepted.
    QTest::newRow("unknown code is still a frame")
        << protocol::BuildReplyFrame(104, bytesFromHex("AA AA")) << true;
    // Length 0x40 asks for 64 payload bytes but only two follow, so checksum and end marker would
    // lie outside the datagram.
    QTest::newRow("length beyond datagram") << bytesFromHex("3C 24 61 40 00 00 A1 3E") << false;
    // 95 payload bytes plus six of framing give 101 bytes, exactly the ReplyBuffer capacity. With
    // 96 the frame is 102 bytes and its end marker falls in slot 101, which the buffer does not
    // keep.
    QTest::newRow("largest frame that fits, n = 95")
        << protocol::BuildReplyFrame(97, Bytes(95, 7)) << true;
    QTest::newRow("n = 96 lies beyond the window")
        << protocol::BuildReplyFrame(97, Bytes(96, 7)) << false;
    // With no payload the checksum is the code alone and the frame is six bytes.
    QTest::newRow("zero-length payload") << protocol::BuildReplyFrame(99, {}) << true;
}

void tst_Protocol::replyValidity()
{
    QFETCH(Bytes, datagram);
    QFETCH(bool, valid);
    // Each datagram passes through a ReplyBuffer first, so the 101-slot limit applies to every
    // row.
    QCOMPARE(protocol::IsValidReplyFrame(protocol::ReplyBuffer(datagram)), valid);
}

void tst_Protocol::replyBufferKeepsOnly101Slots()
{
    // 300 bytes are offered but only the first 101 are kept: slots 0 to 100 answer and slot 101 is
    // empty.
    const Bytes big(300, 0x41);
    const protocol::ReplyBuffer buffer(big);
    QCOMPARE(buffer.filled(), std::size_t(101));
    QVERIFY(buffer.slot(100).has_value());
    QVERIFY(!buffer.slot(101).has_value());
    // A two-byte buffer has no slot 2. payload(0) would read slot 4, after the four header bytes,
    // so it is empty too.
    const protocol::ReplyBuffer small(bytesFromHex("3C 24"));
    QVERIFY(!small.slot(2).has_value());
    QVERIFY(!small.payload(0).has_value());
}

// One row per code from 97 to 113. A sent command's frame length is its request length plus six.
// Codes never sent have addressing NotSent, zero lengths and zero timeout, and frameLength 0 marks
// them. Discovery alone waits 5000 ms. 104 is neither sent nor unasked, while 105, 106 and 110 to
// 113 are unasked.
void tst_Protocol::catalogueRows_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("addressing");
    QTest::addColumn<int>("requestLength");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("unasked");
    QTest::addColumn<int>("frameLength");
    const int none = int(Addressing::NotSent);
    const int unicast = int(Addressing::Unicast);
    const int broadcast = int(Addressing::Broadcast);
    QTest::newRow("97") << 97 << "download settings" << unicast << 2 << 2000 << false << 8;
    QTest::newRow("98") << 98 << "upload settings" << unicast << 27 << 2000 << false << 33;
    QTest::newRow("99") << 99 << "default configuration" << unicast << 2 << 2000 << false << 8;
    QTest::newRow("100") << 100 << "login" << unicast << 12 << 2000 << false << 18;
    QTest::newRow("101") << 101 << "change password" << unicast << 24 << 2000 << false << 30;
    QTest::newRow("102") << 102 << "poll" << unicast << 2 << 2000 << false << 8;
    QTest::newRow("103") << 103 << "logout" << unicast << 2 << 2000 << false << 8;
    QTest::newRow("104") << 104 << "(no use)" << none << 0 << 0 << false << 0;
    QTest::newRow("105") << 105 << "(reply only)" << none << 0 << 0 << true << 0;
    QTest::newRow("106") << 106 << "(reply only)" << none << 0 << 0 << true << 0;
    QTest::newRow("107") << 107 << "discovery" << broadcast << 2 << 5000 << false << 8;
    QTest::newRow("108") << 108 << "upload selected device" << broadcast << 82 << 2000 << false
                         << 88;
    QTest::newRow("109") << 109 << "factory setting" << broadcast << 6 << 2000 << false << 12;
    // Row names are built from the number, so each of 110 to 113 gets its own row.
    for (int c = 110; c <= 113; ++c)
        QTest::newRow(qPrintable(QString::number(c)))
            << c << "(reply only)" << none << 0 << 0 << true << 0;
}

void tst_Protocol::catalogueRows()
{
    QFETCH(int, code);
    QFETCH(int, requestLength);
    QFETCH(int, frameLength);
    // QVERIFY on the next line ends the row on a null entry before info is dereferenced.
    const protocol::CommandInfo *info = protocol::commandInfo(std::uint8_t(code));
    QVERIFY(info);
    QCOMPARE(int(protocol::code(info->command)), code);
    // QTEST compares with the current row's column by name, so name, addressing, timeout and
    // unasked need no QFETCH.
    QTEST(QString::fromUtf8(info->name.data(), qsizetype(info->name.size())), "name");
    QCOMPARE(protocol::commandName(std::uint8_t(code)), info->name);
    QTEST(int(info->addressing), "addressing");
    QCOMPARE(int(info->requestLength), requestLength);
    QTEST(info->replyTimeoutMs, "timeoutMs");
    QTEST(info->unasked, "unasked");
    // isSent is true exactly for codes whose row has a nonzero frame length.
    QCOMPARE(protocol::isSent(std::uint8_t(code)), frameLength > 0);
    // A zero payload of the catalogue length must build a frame of the row's length, tying
    // catalogue and frame builder together.
    if (frameLength > 0)
        QCOMPARE(int(protocol::BuildRequestFrame(std::uint8_t(code),
                                                 Bytes(std::size_t(requestLength), 0))
                         .size()),
                 frameLength);
}

void tst_Protocol::catalogueEnds()
{
    // Codes just outside 97..113 and both ends of the byte range have no entry, and neither
    // predicate treats them as sendable.
    for (int c : {0, 96, 114, 255}) {
        QVERIFY(!protocol::commandInfo(std::uint8_t(c)));
        QVERIFY(!protocol::isSent(std::uint8_t(c)));
        QVERIFY(!protocol::isSentUnasked(std::uint8_t(c)));
    }
}

// Each row pairs an encoder's output with the expected wire bytes. It also holds a lambda that
// decodes a payload and compares the result with the original value, so rows of different value
// types share one test body.
void tst_Protocol::requestPayloads_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<Bytes>("encoded");
    QTest::addColumn<Bytes>("expected");
    QTest::addColumn<Decodes>("decodesBack");

    const protocol::NetworkSettings settings{
        {192, 168, 0, 10}, {255, 255, 255, 0}, {192, 168, 0, 1}};
    QTest::newRow("upload settings 98")
        << 98 << protocol::encodeUploadSettings(settings)
        << bytesFromHex(
               "00 00 00 00 00 00 C0 A8 00 0A FF FF FF 00 C0 A8 00 01 00 00 00 00 00 00 00 00 00")
        << Decodes([settings](Span p) { return protocol::decodeUploadSettings(p) == settings; });

    // padPassword yields the fixed 12-byte form, and encodeLogin sends it unchanged.
    const protocol::Password login = protocol::padPassword("abcdefg");
    QTest::newRow("login 100") << 100 << protocol::encodeLogin(login)
                               << bytesFromHex("20 20 20 20 20 61 62 63 64 65 66 67")
                               << Decodes([login](Span p) {
                                      return protocol::decodeLogin(p) == login;
                                  });

    const protocol::PasswordChange change{protocol::padPassword("admin1"),
                                          protocol::padPassword("secret99")};
    // The old padded password comes first, then the new one: 12 + 12 = 24 bytes, the catalogue
    // length for 101.
    QTest::newRow("change password 101")
        << 101 << protocol::encodeChangePassword(change)
        << bytesFromHex("20 20 20 20 20 20 61 64 6D 69 6E 31 20 20 20 20 73 65 63 72 65 74 39 39")
        << Decodes([change](Span p) { return protocol::decodeChangePassword(p) == change; });

    const protocol::Mac mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // Here the MAC of the device to act and the MAC it keeps are the same, followed by address,
    // mask and gateway and 58 zero bytes, 82 in all.
    const protocol::Readdress readdress{
        mac, mac, {{192, 168, 0, 20}, {255, 255, 255, 0}, {192, 168, 0, 1}}};
    Bytes readdressBytes =
        bytesFromHex("00 1A 2B 3C 4D 5E 00 1A 2B 3C 4D 5E C0 A8 00 14 FF FF FF 00 C0 A8 00 01");
    readdressBytes.insert(readdressBytes.end(), 58, 0);
    QTest::newRow("upload selected device 108")
        << 108 << protocol::encodeReaddress(readdress) << readdressBytes
        << Decodes([readdress](Span p) { return protocol::decodeReaddress(p) == readdress; });

    // A new MAC of its own: the fields of the device to act and of what it becomes differ.
    const protocol::Readdress renamed{
        mac, {0x02, 0, 0, 0, 0, 0x01}, {{10, 0, 0, 2}, {255, 0, 0, 0}, {10, 0, 0, 1}}};
    Bytes renamedBytes =
        bytesFromHex("00 1A 2B 3C 4D 5E 02 00 00 00 00 01 0A 00 00 02 FF 00 00 00 0A 00 00 01");
    renamedBytes.insert(renamedBytes.end(), 58, 0);
    QTest::newRow("upload selected device 108, new MAC")
        << 108 << protocol::encodeReaddress(renamed) << renamedBytes
        << Decodes([renamed](Span p) { return protocol::decodeReaddress(p) == renamed; });

    // Factory setting carries only the six MAC bytes.
    QTest::newRow("factory 109") << 109 << protocol::encodeFactory(mac)
                                 << bytesFromHex("00 1A 2B 3C 4D 5E") << Decodes([mac](Span p) {
                                        return protocol::decodeFactory(p) == mac;
                                    });
}

// Each request payload is the bytes the device expects, reads back as what was encoded,
// and is read only at its own length: one byte less or more is no such request.
void tst_Protocol::requestPayloads()
{
    QFETCH(int, code);
    QFETCH(Bytes, encoded);
    QFETCH(Bytes, expected);
    QFETCH(Decodes, decodesBack);
    QCOMPARE(hexOf(encoded), hexOf(expected));
    // The encoded size must equal the catalogue's request length for the code; the frame tests
    // rely on the same length.
    QCOMPARE(encoded.size(), protocol::commandInfo(std::uint8_t(code))->requestLength);
    QVERIFY(decodesBack(encoded));
    // Decoding one byte too few and one byte too many must not give back the value, so a decoder
    // accepts neither a prefix nor a payload with extra bytes.
    QVERIFY(!decodesBack(Span(encoded).first(encoded.size() - 1)));
    Bytes longer = encoded;
    longer.push_back(0);
    QVERIFY(!decodesBack(longer));
}

// Each row's Read lambda decodes a payload and lists every byte the result holds, with the offset
// it must come from. This lets the test check positions as well as values.
void tst_Protocol::replyPayloads_data()
{
    QTest::addColumn<Bytes>("encoded");
    QTest::addColumn<Bytes>("expected");
    QTest::addColumn<Read>("read");

    const protocol::DeviceSettings device{
        {0x00, 0x0A, 0xAB, 0xFF, 0x01, 0x02},
        {{192, 168, 0, 1}, {255, 255, 255, 0}, {192, 168, 0, 254}},
        {3, 6}};
    // Settings reply layout: MAC at 0, address at 6, mask at 10, gateway at 14, ten zero bytes
    // from 18 to 27, then firmware major and minor at 28 and 29, 30 bytes in all.
    Bytes settings = bytesFromHex("00 0A AB FF 01 02 C0 A8 00 01 FF FF FF 00 C0 A8 00 FE");
    settings.insert(settings.end(), 10, 0);
    settings.push_back(3);
    settings.push_back(6);
    QTest::newRow("settings 97") << protocol::encodeSettingsReply(device) << settings
                                 << Read([](Span p) {
                                        const auto r = protocol::decodeSettingsReply(p);
                                        Positions out;
                                        add(out, 0, r.mac);
                                        add(out, 6, r.ip);
                                        add(out, 10, r.mask);
                                        add(out, 14, r.gateway);
                                        out.push_back({28, r.firmwareMajor});
                                        out.push_back({29, r.firmwareMinor});
                                        return out;
                                    });

    // FF FF comes first, then the two time bytes at offsets 2 and 3; only the time's position is
    // checked here.
    QTest::newRow("poll 102") << protocol::encodePollReply(true, 5, 7)
                              << bytesFromHex("FF FF 05 07") << Read([](Span p) {
                                     Positions out;
                                     add(out, 2, protocol::decodePollReply(p).time);
                                     return out;
                                 });

    const protocol::Mac mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // A discovery reply is MAC, address, mask and gateway, the first 18 bytes of the settings
    // layout.
    QTest::newRow("discovery 107")
        << protocol::encodeDiscoveryReply(mac,
                                          {{192, 168, 0, 10}, {255, 255, 255, 0}, {192, 168, 0, 1}})
        << bytesFromHex("00 1A 2B 3C 4D 5E C0 A8 00 0A FF FF FF 00 C0 A8 00 01")
        << Read([](Span p) {
               const auto r = protocol::decodeDiscoveryReply(p);
               Positions out;
               add(out, 0, r.mac);
               add(out, 6, r.ip);
               add(out, 10, r.mask);
               add(out, 14, r.gateway);
               return out;
           });
}

// Each reply payload is the bytes the program reads, and every shorter reply yields the
// bytes it carries and leaves the others empty, never a byte from the wrong place.
void tst_Protocol::replyPayloads()
{
    QFETCH(Bytes, encoded);
    QFETCH(Bytes, expected);
    QFETCH(Read, read);
    QCOMPARE(hexOf(encoded), hexOf(expected));
    // carried runs from 0 through the full size, so every truncation, the empty payload included,
    // is decoded.
    for (std::size_t carried = 0; carried <= encoded.size(); ++carried) {
        for (const auto &[at, octet] : read(Span(encoded).first(carried))) {
            // A byte still inside the cut payload must equal the encoded byte at its offset, and a
            // byte past the cut must be a default Octet. For the poll reply cut to 3 bytes, offset
            // 2 must read 0x05 and offset 3 must be empty.
            const protocol::Octet want =
                at < carried ? protocol::Octet(encoded[at]) : protocol::Octet();
            QVERIFY2(octet == want,
                     qPrintable(QStringLiteral("byte %1 of a %2-byte reply").arg(at).arg(carried)));
        }
    }
}

// A MAC address counts only when the reply carries all six of its bytes.
void tst_Protocol::wholeBytesOnly()
{
    const protocol::Mac mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // The address fields are left empty; only the MAC is checked.
    const Bytes payload = protocol::encodeDiscoveryReply(mac, {});
    QCOMPARE(protocol::whole(protocol::decodeDiscoveryReply(payload).mac), mac);
    // Five of six bytes leave one Octet empty, and whole then gives no MAC rather than a partial
    // one.
    QVERIFY(!protocol::whole(protocol::decodeDiscoveryReply(Span(payload).first(5)).mac));
    QVERIFY(!protocol::whole(protocol::decodeDiscoveryReply({}).mac));
}

// FF FF is success and an encoded false is failure. Any other pair, a single byte or nothing is
// Neither.
void tst_Protocol::replyStatus_data()
{
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<int>("status");
    const int success = int(protocol::Status::Success);
    const int failure = int(protocol::Status::Failure);
    const int neither = int(protocol::Status::Neither);
    QTest::newRow("success") << protocol::encodeStatus(true) << success;
    QTest::newRow("failure") << protocol::encodeStatus(false) << failure;
    QTest::newRow("poll, logged in") << protocol::encodePollReply(true, 0, 0) << success;
    QTest::newRow("poll, logged out") << protocol::encodePollReply(false, 1, 2) << failure;
    QTest::newRow("FF 00") << bytesFromHex("FF 00") << neither;
    QTest::newRow("00 FF") << bytesFromHex("00 FF") << neither;
    QTest::newRow("one byte") << bytesFromHex("FF") << neither;
    QTest::newRow("none") << Bytes() << neither;
}

void tst_Protocol::replyStatus()
{
    QFETCH(Bytes, payload);
    QTEST(int(protocol::decodeStatus(payload)), "status");
    // Both decoders get the same payload, so the status at the start of a poll reply must read
    // just like a bare status reply.
    QTEST(int(protocol::decodePollReply(payload).status), "status");
}

// replyPayload returns the bytes after the four header bytes that the stated length covers and the
// buffer holds. It leaves out the checksum, the end marker and anything trailing.
void tst_Protocol::replyPayloadOfABuffer_data()
{
    QTest::addColumn<Bytes>("datagram");
    QTest::addColumn<Bytes>("payload");
    const Bytes poll = protocol::BuildReplyFrame(102, bytesFromHex("FF FF 05 07"));
    QTest::newRow("whole") << poll << bytesFromHex("FF FF 05 07");
    Bytes trailing = poll;
    trailing.insert(trailing.end(), {0x3C, 0x24});
    QTest::newRow("trailing bytes") << trailing << bytesFromHex("FF FF 05 07");
    // The first six bytes hold the header and two payload bytes. The length byte still says four,
    // but only the two present come back.
    QTest::newRow("cut short") << Bytes(poll.begin(), poll.begin() + 6) << bytesFromHex("FF FF");
    QTest::newRow("no payload") << bytesFromHex("3C 24 66 00 66 3E") << Bytes();
    QTest::newRow("header only") << bytesFromHex("3C 24 66") << Bytes();
    // 120 payload bytes do not fit: 101 slots minus four header bytes leave 97.
    Bytes beyond = protocol::BuildReplyFrame(105, Bytes(120, 0x11));
    QTest::newRow("beyond the 101 slots") << beyond << Bytes(97, 0x11);
}

void tst_Protocol::replyPayloadOfABuffer()
{
    QFETCH(Bytes, datagram);
    QTEST(protocol::replyPayload(protocol::ReplyBuffer(datagram)), "payload");
}

// Code -1 marks a datagram the parser must reject. For an accepted one, code and payload must come
// back.
void tst_Protocol::requestFrameParser_data()
{
    QTest::addColumn<Bytes>("datagram");
    QTest::addColumn<int>("code");
    QTest::addColumn<Bytes>("payload");
    const int invalid = -1;
    QTest::newRow("poll") << bytesFromHex("3C 23 66 02 AA AA BC 3E") << 102
                          << bytesFromHex("AA AA");
    QTest::newRow("factory") << bytesFromHex("3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E") << 109
                             << bytesFromHex("00 1A 2B 3C 4D 5E");
    // The parser does not check the catalogue: 112 is reply-only there, yet this request parses.
    // With no payload the checksum is the code, 0x70.
    QTest::newRow("empty payload") << bytesFromHex("3C 23 70 00 70 3E") << 112 << Bytes();
    QTest::newRow("bytes after the end marker")
        << bytesFromHex("3C 23 66 02 AA AA BC 3E 00 3E") << 102 << bytesFromHex("AA AA");
    QTest::newRow("checksum off by one")
        << bytesFromHex("3C 23 66 02 AA AA BD 3E") << invalid << Bytes();
    QTest::newRow("reply marker") << bytesFromHex("3C 24 66 02 AA AA BC 3E") << invalid << Bytes();
    QTest::newRow("no start marker")
        << bytesFromHex("3D 23 66 02 AA AA BC 3E") << invalid << Bytes();
    QTest::newRow("end marker missing")
        << bytesFromHex("3C 23 66 02 AA AA BC 3F") << invalid << Bytes();
    // Length 3 needs 4 + 3 + 2 = 9 bytes, and the datagram has only eight.
    QTest::newRow("length beyond the datagram")
        << bytesFromHex("3C 23 66 03 AA AA BC 3E") << invalid << Bytes();
    // Six bytes is the smallest frame, so five are rejected whatever they hold.
    QTest::newRow("five bytes") << bytesFromHex("3C 23 66 00 66") << invalid << Bytes();
    QTest::newRow("nothing") << Bytes() << invalid << Bytes();
}

void tst_Protocol::requestFrameParser()
{
    QFETCH(Bytes, datagram);
    QFETCH(int, code);
    const auto request = protocol::parseRequestFrame(datagram);
    // A row expects a parse exactly when its code is not negative.
    QCOMPARE(request.has_value(), code >= 0);
    if (!request)
        return;
    QCOMPARE(int(request->code), code);
    // The parsed payload is copied into Bytes to compare with the column.
    QTEST(Bytes(request->payload.begin(), request->payload.end()), "payload");
}

// Every request the catalogue lets the program send comes back from the parser as built.
void tst_Protocol::requestFramesParseBack()
{
    // Walks the whole Catalogue array rather than a fixed list of codes, so every sendable entry
    // is covered.
    for (const protocol::CommandInfo &info : protocol::Catalogue) {
        if (info.addressing == protocol::Addressing::NotSent)
            continue;
        Bytes payload(info.requestLength);
        // 0xF0 + i makes neighbouring bytes differ, so a shifted payload shows. The cast wraps
        // past 0xFF, so byte 16 of the 82-byte readdress payload is 0x00.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = std::uint8_t(0xF0 + i);
        const Bytes frame = protocol::BuildRequestFrame(protocol::code(info.command), payload);
        const auto request = protocol::parseRequestFrame(frame);
        QVERIFY(request);
        QCOMPARE(request->code, protocol::code(info.command));
        QCOMPARE(Bytes(request->payload.begin(), request->payload.end()), payload);
    }
}

// isPassword accepts six to twelve ASCII letters or digits. padPassword pads or cuts every text to
// twelve bytes, with 0x20 in front, even text that isPassword rejects.
void tst_Protocol::passwordRule_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isPassword");
    QTest::addColumn<Bytes>("padded");
    QTest::newRow("six") << QByteArray("admin1") << true
                         << bytesFromHex("20 20 20 20 20 20 61 64 6D 69 6E 31");
    QTest::newRow("twelve") << QByteArray("abcdefghijkl") << true
                            << bytesFromHex("61 62 63 64 65 66 67 68 69 6A 6B 6C");
    QTest::newRow("digits and capitals")
        << QByteArray("Z09aZ9") << true << bytesFromHex("20 20 20 20 20 20 5A 30 39 61 5A 39");
    QTest::newRow("five") << QByteArray("abcde") << false
                          << bytesFromHex("20 20 20 20 20 20 20 61 62 63 64 65");
    // Thirteen characters keep the first twelve, with no padding.
    QTest::newRow("thirteen: the first twelve")
        << QByteArray("abcdefghijklm") << false
        << bytesFromHex("61 62 63 64 65 66 67 68 69 6A 6B 6C");
    QTest::newRow("blank") << QByteArray("admin 1") << false
                           << bytesFromHex("20 20 20 20 20 61 64 6D 69 6E 20 31");
    QTest::newRow("underscore") << QByteArray("admin_1") << false
                                << bytesFromHex("20 20 20 20 20 61 64 6D 69 6E 5F 31");
    // Length counts bytes: C3 and A4 are two of the nine, so three 0x20 bytes go in front.
    QTest::newRow("non-ASCII") << QByteArray("p\xC3\xA4sswort") << false
                               << bytesFromHex("20 20 20 70 C3 A4 73 73 77 6F 72 74");
    // An empty text becomes twelve 0x20 bytes.
    QTest::newRow("empty") << QByteArray() << false << Bytes(12, 0x20);
}

void tst_Protocol::passwordRule()
{
    QFETCH(QByteArray, text);
    QFETCH(Bytes, padded);
    // The view uses the array's size, so it needs no terminating zero.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    QTEST(protocol::isPassword(view), "isPassword");
    const protocol::Password bytes = protocol::padPassword(view);
    QCOMPARE(hexOf(Bytes(bytes.begin(), bytes.end())), hexOf(padded));
}

// A valid text is six hex pairs in either case, joined by one kind of separator, hyphen or colon.
// shown is the upper-case hyphen form, and an empty mac marks text that must not parse.
void tst_Protocol::macText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Bytes>("mac");
    QTest::addColumn<QByteArray>("shown");
    const Bytes mac = bytesFromHex("00 1A 2B 3C 4D 5E");
    const Bytes none;
    QTest::newRow("the device list's form")
        << QByteArray("00-1A-2B-3C-4D-5E") << mac << QByteArray("00-1A-2B-3C-4D-5E");
    QTest::newRow("colons, lower case")
        << QByteArray("00:1a:2b:3c:4d:5e") << mac << QByteArray("00-1A-2B-3C-4D-5E");
    QTest::newRow("every digit") << QByteArray("FF-ab-09-Cd-eF-10")
                                 << bytesFromHex("FF AB 09 CD EF 10")
                                 << QByteArray("FF-AB-09-CD-EF-10");
    // Hyphen and colon are each allowed, but not mixed in one text.
    QTest::newRow("two separators") << QByteArray("00-1A:2B-3C-4D-5E") << none << QByteArray();
    QTest::newRow("no separators") << QByteArray("001A2B3C4D5E") << none << QByteArray();
    QTest::newRow("dots") << QByteArray("00.1A.2B.3C.4D.5E") << none << QByteArray();
    QTest::newRow("no hex digit") << QByteArray("00-1A-2B-3C-4D-5G") << none << QByteArray();
    QTest::newRow("one pair short") << QByteArray("00-1A-2B-3C-4D") << none << QByteArray();
    QTest::newRow("a separator too many")
        << QByteArray("00-1A-2B-3C-4D-5E-") << none << QByteArray();
    // The text has full length, but a blank in the first pair makes it no hex pair.
    QTest::newRow("blank in front") << QByteArray(" 0-1A-2B-3C-4D-5E") << none << QByteArray();
    QTest::newRow("empty") << QByteArray() << none << QByteArray();
}

void tst_Protocol::macText()
{
    QFETCH(QByteArray, text);
    QFETCH(Bytes, mac);
    QFETCH(QByteArray, shown);
    const auto parsed =
        protocol::parseMac(std::string_view(text.constData(), std::size_t(text.size())));
    // The expected mac doubles as the flag: empty means no parse.
    QCOMPARE(parsed.has_value(), !mac.empty());
    if (!parsed)
        return;
    QCOMPARE(Bytes(parsed->begin(), parsed->end()), mac);
    QCOMPARE(QByteArray::fromStdString(protocol::macText(*parsed)), shown);
    // Parsing macText's output gives back the same MAC, so the written form is always one the
    // parser accepts.
    QCOMPARE(protocol::parseMac(protocol::macText(*parsed)), parsed);
}

void tst_Protocol::addressText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("number");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("device") << QByteArray("192.168.0.1") << true << 0xC0A80001u
                            << QByteArray("192.168.0.1");
    QTest::newRow("zero") << QByteArray("0.0.0.0") << true << 0u << QByteArray("0.0.0.0");
    QTest::newRow("broadcast") << QByteArray("255.255.255.255") << true << 0xFFFFFFFFu
                               << QByteArray("255.255.255.255");
    // Leading zeros are read as decimal, not octal: 10, 1, 0, 9, so the number is 0x0A010009 and
    // the text is written back without zeros.
    QTest::newRow("leading zeros")
        << QByteArray("010.001.0.09") << true << 0x0A010009u << QByteArray("10.1.0.9");
    QTest::newRow("over 255") << QByteArray("256.1.1.1") << false << 0u << QByteArray();
    // 0001 is refused for its four digits, though its value is 1.
    QTest::newRow("four digits") << QByteArray("0001.2.3.4") << false << 0u << QByteArray();
    QTest::newRow("three octets") << QByteArray("1.2.3") << false << 0u << QByteArray();
    QTest::newRow("five octets") << QByteArray("1.2.3.4.5") << false << 0u << QByteArray();
    QTest::newRow("empty octet") << QByteArray("1..3.4") << false << 0u << QByteArray();
    QTest::newRow("blank after") << QByteArray("1.2.3.4 ") << false << 0u << QByteArray();
    QTest::newRow("sign") << QByteArray("+1.2.3.4") << false << 0u << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << 0u << QByteArray();
}

void tst_Protocol::addressText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(uint, number);
    QFETCH(QByteArray, shown);
    const auto parsed =
        protocol::parseAddress(std::string_view(text.constData(), std::size_t(text.size())));
    QCOMPARE(parsed.has_value(), valid);
    if (!parsed)
        return;
    // addressNumber and addressOctets must invert each other for every accepted row.
    QCOMPARE(protocol::addressNumber(*parsed), number);
    QCOMPARE(protocol::addressOctets(number), *parsed);
    QCOMPARE(QByteArray::fromStdString(protocol::addressText(*parsed)), shown);
}

// With a count of 2, HexToValue reads the first two characters as hex digits in either case and
// ignores what follows. When fewer than two are present or either is no hex digit, the expected
// result is 65536, above any two-digit value.
void tst_Protocol::hexToValue_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("0A") << QByteArray("0A") << 10;
    QTest::newRow("ff lower case") << QByteArray("ff") << 255;
    QTest::newRow("F0") << QByteArray("F0") << 240;
    QTest::newRow("third character ignored") << QByteArray("1A2") << 26;
    // 'G' comes right after 'F' and ':' right after '9', so these rows test the edges of the digit
    // ranges.
    QTest::newRow("G1") << QByteArray("G1") << 65536;
    QTest::newRow("blank then 1") << QByteArray(" 1") << 65536;
    QTest::newRow("colon then 0") << QByteArray(":0") << 65536;
    QTest::newRow("one character") << QByteArray("1") << 65536;
    QTest::newRow("empty") << QByteArray("") << 65536;
    // Bytes above 0x7F are refused as well.
    QTest::newRow("non-ASCII") << QByteArray("\xC3\xA9") << 65536;
}

void tst_Protocol::hexToValue()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(protocol::HexToValue(text.toStdString(), 2), value);
}

// TwoHexDigits keeps only the low byte: 256 gives 00, 427 = 0x1AB gives AB, and -1 gives FF,
// always upper case.
void tst_Protocol::twoHexDigits_data()
{
    QTest::addColumn<long long>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0") << 0LL << QByteArray("00");
    QTest::newRow("10") << 10LL << QByteArray("0A");
    QTest::newRow("255") << 255LL << QByteArray("FF");
    QTest::newRow("256") << 256LL << QByteArray("00");
    QTest::newRow("427") << 427LL << QByteArray("AB");
    QTest::newRow("-1") << -1LL << QByteArray("FF");
}

void tst_Protocol::twoHexDigits()
{
    QFETCH(long long, value);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(protocol::TwoHexDigits(value)), text);
}

void tst_Protocol::dottedQuad()
{
    QCOMPARE(protocol::DottedQuad(192, 168, 0, 1), std::string("192.168.0.1"));
    QCOMPARE(protocol::DottedQuad(10, 0, 0, 5), std::string("10.0.0.5"));
    // No range check: each number is written as given, sign included.
    QCOMPARE(protocol::DottedQuad(-1, 300, 0, 0), std::string("-1.300.0.0"));
}

// NumericValue skips leading blanks and reads the longest number at the start: sign, digits, a
// point with digits, and an exponent. The point is the decimal separator even under the comma
// locale, and a comma ends the number. In these rows hasNumber is false exactly when no digit is
// read, and overflow gives infinity.
void tst_Protocol::numericValue_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("hasNumber");
    QTest::newRow("plain") << QByteArray("192") << 192.0 << true;
    QTest::newRow("leading blanks") << QByteArray("   12") << 12.0 << true;
    QTest::newRow("only blanks") << QByteArray("   ") << 0.0 << false;
    QTest::newRow("empty") << QByteArray("") << 0.0 << false;
    QTest::newRow("digits then letters") << QByteArray("12ab") << 12.0 << true;
    QTest::newRow("letters first") << QByteArray("ab12") << 0.0 << false;
    QTest::newRow("fraction") << QByteArray("12.5") << 12.5 << true;
    QTest::newRow("2.6 whatever the locale") << QByteArray("2.6") << 2.6 << true;
    QTest::newRow("254.9 whatever the locale") << QByteArray("254.9") << 254.9 << true;
    // Reading stops at the comma, giving 2 with hasNumber set.
    QTest::newRow("comma is no decimal separator") << QByteArray("2,6") << 2.0 << true;
    QTest::newRow("negative fraction") << QByteArray("-0.4") << -0.4 << true;
    QTest::newRow("negative") << QByteArray("-1") << -1.0 << true;
    QTest::newRow("plus sign") << QByteArray("+7") << 7.0 << true;
    QTest::newRow("sign alone") << QByteArray("-") << 0.0 << false;
    QTest::newRow("exponent") << QByteArray("1e2") << 100.0 << true;
    // An 'e' without digits after it is left unread, so 2e is 2.
    QTest::newRow("exponent without digits") << QByteArray("2e") << 2.0 << true;
    QTest::newRow("40 digits") << QByteArray(40, '9') << 1e40 << true;
    QTest::newRow("huge exponent") << QByteArray("1e999") << HUGE_VAL << true;
    QTest::newRow("tiny exponent") << QByteArray("1e-999") << 0.0 << true;
    QTest::newRow("400 digits") << QByteArray(400, '7') << HUGE_VAL << true;
    // 400 ones alone would overflow, yet with e-399 the value is about 1.11. Digits and exponent
    // must therefore be combined before overflow is decided.
    QTest::newRow("400 digits, exponent takes them back")
        << QByteArray(400, '1') + "e-399" << 1.1111111111111112 << true;
    QTest::newRow("point only") << QByteArray(".") << 0.0 << false;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5 << true;
    QTest::newRow("inner blank stops") << QByteArray("1 2") << 1.0 << true;
    // Only the leading 0 is read; x ends the number.
    QTest::newRow("hex is no number") << QByteArray("0x1F") << 0.0 << true;
    QTest::newRow("non-ASCII") << QByteArray("\xC2\xB2") << 0.0 << false;
    // A control character is not skipped like a blank, so the 5 after it is never reached.
    QTest::newRow("control character") << QByteArray("\x01"
                                                     "5")
                                       << 0.0 << false;
}

void tst_Protocol::numericValue()
{
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    QFETCH(bool, hasNumber);
    const auto n = protocol::NumericValue(text.toStdString());
    QCOMPARE(n.hasNumber, hasNumber);
    // An infinite expectation only requires an infinite result; the sign is not compared.
    if (std::isinf(value))
        QVERIFY(std::isinf(n.value));
    else
        QCOMPARE(n.value, value);
}

// RoundToInt16 rounds halves to the even neighbour: 12.5 to 12, 13.5 to 14, -0.5 to 0. Values
// outside -32768..32767, infinity included, clamp to the nearer end.
void tst_Protocol::roundToInt16_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("12.5 to even") << 12.5 << 12;
    QTest::newRow("13.5 to even") << 13.5 << 14;
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("-0.5") << -0.5 << 0;
    QTest::newRow("255.4") << 255.4 << 255;
    QTest::newRow("above range clamps") << 1e40 << 32767;
    QTest::newRow("below range clamps") << -1e40 << -32768;
    QTest::newRow("infinity clamps") << double(HUGE_VAL) << 32767;
}

void tst_Protocol::roundToInt16()
{
    QFETCH(double, value);
    QFETCH(int, stored);
    QCOMPARE(int(protocol::RoundToInt16(value)), stored);
}

// Fixed constants: the enum's first and last codes, names by code with an empty name outside
// 97..113, the three ports, the broadcast address text and the reboot datagram's bytes.
void tst_Protocol::catalogue()
{
    QCOMPARE(int(protocol::code(protocol::Command::DownloadSettings)), 97);
    QCOMPARE(int(protocol::code(protocol::Command::ReplyOnly113)), 113);
    QCOMPARE(protocol::commandName(102), std::string_view("poll"));
    QCOMPARE(protocol::commandName(108), std::string_view("upload selected device"));
    QVERIFY(protocol::commandName(96).empty());
    QVERIFY(protocol::commandName(114).empty());
    QCOMPARE(protocol::DevicePort, std::uint16_t(4096));
    QCOMPARE(protocol::LocalPort, std::uint16_t(65000));
    QCOMPARE(protocol::RebootPort, std::uint16_t(5600));
    QCOMPARE(protocol::BroadcastAddress, std::string_view("255.255.255.255"));
    QCOMPARE(hexOf(Bytes(protocol::RebootDatagram.begin(), protocol::RebootDatagram.end())),
             QByteArray("00 01 0D 02 53 57 52 45 53 45 54 14 74"));
}

namespace {

protocol::Octets octets(const QString &dotted)
{
    protocol::Octets o{};
    const QStringList parts = dotted.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        o[std::size_t(i)] = std::uint8_t(parts[i].toUInt());
    return o;
}

} // namespace

void tst_Protocol::deviceAddresses_data()
{
    // mask "" means no mask is known; own is the PC's card addresses, separated by blanks.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("own");
    QTest::addColumn<int>("problem");
    using P = protocol::AddressProblem;
    const QString c24 = QStringLiteral("255.255.255.0");
    QTest::newRow("host") << "192.168.0.20" << c24 << "192.168.0.10" << int(P::None);
    QTest::newRow("no mask, no cards") << "10.0.0.1"
                                       << ""
                                       << "" << int(P::None);
    QTest::newRow("this network") << "0.1.2.3"
                                  << ""
                                  << "" << int(P::ThisNetwork);
    QTest::newRow("this PC") << "127.0.0.1"
                             << ""
                             << "" << int(P::Loopback);
    QTest::newRow("last unicast") << "223.255.255.254"
                                  << ""
                                  << "" << int(P::None);
    QTest::newRow("multicast") << "224.0.0.1"
                               << ""
                               << "" << int(P::Multicast);
    QTest::newRow("reserved") << "240.0.0.1"
                              << ""
                              << "" << int(P::Reserved);
    QTest::newRow("broadcast to all") << "255.255.255.255" << c24 << "" << int(P::Broadcast);
    QTest::newRow("subnet broadcast") << "192.168.0.255" << c24 << "" << int(P::SubnetBroadcast);
    QTest::newRow("subnet network") << "192.168.0.0" << c24 << "" << int(P::SubnetNetwork);
    QTest::newRow(".255 is a host in a /16") << "192.168.0.255"
                                             << "255.255.0.0"
                                             << "" << int(P::None);
    QTest::newRow("/16 broadcast") << "10.20.255.255"
                                   << "255.255.0.0"
                                   << "" << int(P::SubnetBroadcast);
    QTest::newRow("/30 broadcast") << "10.0.0.7"
                                   << "255.255.255.252"
                                   << "" << int(P::SubnetBroadcast);
    QTest::newRow("/30 host") << "10.0.0.6"
                              << "255.255.255.252"
                              << "" << int(P::None);
    QTest::newRow("/31 has no broadcast") << "10.0.0.1"
                                          << "255.255.255.254"
                                          << "" << int(P::None);
    // The last mask byte 10 has one bits after zero bits, so it counts as no mask and no subnet
    // check refuses the address.
    QTest::newRow("no mask in a non-contiguous one") << "192.168.0.2"
                                                     << "255.255.255.10"
                                                     << "" << int(P::None);
    // With all 32 bits masked, the address is its own network and broadcast address, and it is
    // still accepted.
    QTest::newRow("/32 is one host") << "10.0.0.0"
                                     << "255.255.255.255"
                                     << "" << int(P::None);
    // An address equal to any of the PC's cards is refused; another address in one card's subnet
    // is not.
    QTest::newRow("own card") << "192.168.0.10" << c24 << "10.1.1.1 192.168.0.10"
                              << int(P::OwnCard);
    QTest::newRow("other card's subnet")
        << "10.1.1.2" << c24 << "10.1.1.1 192.168.0.10" << int(P::None);
}

void tst_Protocol::deviceAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, mask);
    QFETCH(QString, own);
    QFETCH(int, problem);
    std::vector<protocol::Octets> cards;
    // SkipEmptyParts turns an empty own into no cards at all.
    for (const QString &card : own.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        cards.push_back(octets(card));
    const std::optional<protocol::Octets> m =
        mask.isEmpty() ? std::nullopt : std::optional(octets(mask));
    const auto found = protocol::CheckDeviceAddress(octets(address), m, cards);
    QCOMPARE(int(found), problem);
    // The text names the address and says why; only a refusal has one.
    const std::string message = protocol::DeviceAddressMessage(octets(address), found);
    QCOMPARE(message.empty(), found == protocol::AddressProblem::None);
    // The message must begin with the address exactly as the row wrote it.
    if (!message.empty())
        QVERIFY(QString::fromStdString(message).startsWith(address + " is no device address: "));
    // IsDeviceAddress sees only the address, so it is compared only where no mask and no cards
    // exist and the subnet and own-card checks cannot apply.
    if (mask.isEmpty() && own.isEmpty())
        QCOMPARE(protocol::IsDeviceAddress(octets(address)),
                 found == protocol::AddressProblem::None);
}

void tst_Protocol::gateways_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("usable");
    QTest::newRow("none") << "0.0.0.0"
                          << "192.168.0.20"
                          << "255.255.255.0" << true;
    QTest::newRow("in the subnet") << "192.168.0.1"
                                   << "192.168.0.20"
                                   << "255.255.255.0" << true;
    QTest::newRow("other subnet") << "192.168.1.1"
                                  << "192.168.0.20"
                                  << "255.255.255.0" << false;
    QTest::newRow("inside a /16") << "192.168.1.1"
                                  << "192.168.0.20"
                                  << "255.255.0.0" << true;
    QTest::newRow("subnet broadcast") << "192.168.0.255"
                                      << "192.168.0.20"
                                      << "255.255.255.0" << false;
    QTest::newRow("subnet network") << "192.168.0.0"
                                    << "192.168.0.20"
                                    << "255.255.255.0" << false;
}

void tst_Protocol::gateways()
{
    QFETCH(QString, gateway);
    QFETCH(QString, address);
    QFETCH(QString, mask);
    QTEST(protocol::IsGatewayFor(octets(gateway), octets(address), octets(mask)), "usable");
}

// Builds main without an application object, which none of these tests needs, and runs the slots
// in declaration order.
QTEST_APPLESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
