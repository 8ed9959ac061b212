#include "commalocale.h"
#include "commands.h"
#include "conversions.h"
#include "frame.h"

#include "wirebytes.h"

#include <QtTest>

using protocol::Bytes;

Q_DECLARE_METATYPE(Bytes)

namespace {

QByteArray toHex(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()))
        .toHex(' ')
        .toUpper();
}

} // namespace

class tst_Protocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestFrames_data();
    void requestFrames();
    void checksumWrapsModulo256();
    void replyValidity_data();
    void replyValidity();
    void replyBufferKeepsOnly101Slots();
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

void tst_Protocol::initTestCase()
{
    QVERIFY2(useCommaDecimalLocale(), "no German locale could be made for the number tables");
}

void tst_Protocol::requestFrames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<Bytes>("frame");
    const Bytes aa = {0xAA, 0xAA};
    QTest::newRow("download 97") << 97 << aa << hex("3C 23 61 02 AA AA B7 3E");
    QTest::newRow("default configuration 99") << 99 << aa << hex("3C 23 63 02 AA AA B9 3E");
    QTest::newRow("poll 102") << 102 << aa << hex("3C 23 66 02 AA AA BC 3E");
    QTest::newRow("logout 103") << 103 << aa << hex("3C 23 67 02 AA AA BD 3E");
    QTest::newRow("discovery 107") << 107 << aa << hex("3C 23 6B 02 AA AA C1 3E");

    Bytes upload(27, 0);
    Bytes uploadFrame = hex("3C 23 62 1B");
    uploadFrame.insert(uploadFrame.end(), 27, 0);
    uploadFrame.push_back(0x7D);
    uploadFrame.push_back(0x3E);
    QTest::newRow("upload 98, zero payload") << 98 << upload << uploadFrame;

    const Bytes settings = hex("00 00 00 00 00 00 C0 A8 00 0A FF FF FF 00 C0 A8 00 01 "
                               "00 00 00 00 00 00 00 00 00");
    QTest::newRow("upload 98, 192.168.0.10")
        << 98 << settings
        << hex("3C 23 62 1B 00 00 00 00 00 00 C0 A8 00 0A FF FF FF 00 C0 A8 00 01 00 00 00 00 "
               "00 00 00 00 00 55 3E");

    QTest::newRow("factory 109") << 109 << hex("00 1A 2B 3C 4D 5E")
                                 << hex("3C 23 6D 06 00 1A 2B 3C 4D 5E 9F 3E");

    Bytes select = hex("00 1A 2B 3C 4D 5E 00 1A 2B 3C 4D 5E C0 A8 00 14 FF FF FF 00 C0 A8 00 01");
    select.insert(select.end(), 58, 0);
    Bytes selectFrame = hex("3C 23 6C 52");
    selectFrame.insert(selectFrame.end(), select.begin(), select.end());
    selectFrame.push_back(0xF8);
    selectFrame.push_back(0x3E);
    QTest::newRow("upload selected device 108") << 108 << select << selectFrame;

    const Bytes password = hex("20 20 20 20 20 61 62 63 64 65 66 67");
    QTest::newRow("login 100 is 18 bytes")
        << 100 << password << hex("3C 23 64 0C 20 20 20 20 20 61 62 63 64 65 66 67 CC 3E");
}

void tst_Protocol::requestFrames()
{
    QFETCH(int, code);
    QFETCH(Bytes, payload);
    QFETCH(Bytes, frame);
    const Bytes built = protocol::BuildRequestFrame(static_cast<std::uint8_t>(code), payload);
    QCOMPARE(toHex(built), toHex(frame));
    QCOMPARE(built.size(), payload.size() + 6);
}

void tst_Protocol::checksumWrapsModulo256()
{
    // 102 + 2 + 170 = 274 -> 18, + 170 = 188.
    QCOMPARE(protocol::FrameChecksum(hex("66 02 AA AA")), std::uint8_t(0xBC));
    QCOMPARE(protocol::FrameChecksum(hex("FF FF FF")), std::uint8_t(0xFD));
}

void tst_Protocol::replyValidity_data()
{
    QTest::addColumn<Bytes>("datagram");
    QTest::addColumn<bool>("valid");
    const Bytes login = hex("3C 24 64 02 FF FF 64 3E");
    QTest::newRow("login reply") << login << true;
    Bytes off = login;
    off[6] = 0x65;
    QTest::newRow("checksum off by one") << off << false;
    QTest::newRow("request marker") << hex("3C 23 64 02 FF FF 64 3E") << false;
    QTest::newRow("bad start") << hex("3D 24 64 02 FF FF 64 3E") << false;
    QTest::newRow("no end marker") << hex("3C 24 64 02 FF FF 64 3F") << false;
    Bytes trailing = login;
    trailing.insert(trailing.end(), {0x01, 0x02, 0x03});
    QTest::newRow("extra bytes after end marker") << trailing << true;
    QTest::newRow("truncated before end") << hex("3C 24 64 02 FF FF 64") << false;
    QTest::newRow("only two bytes") << hex("3C 24") << false;
    QTest::newRow("empty") << Bytes{} << false;
    QTest::newRow("unknown code is still a frame")
        << protocol::BuildReplyFrame(104, hex("AA AA")) << true;
    QTest::newRow("length beyond datagram") << hex("3C 24 61 40 00 00 A1 3E") << false;
    QTest::newRow("largest frame that fits, n = 95")
        << protocol::BuildReplyFrame(97, Bytes(95, 7)) << true;
    QTest::newRow("n = 96 lies beyond the window")
        << protocol::BuildReplyFrame(97, Bytes(96, 7)) << false;
    QTest::newRow("zero-length payload") << protocol::BuildReplyFrame(99, {}) << true;
}

void tst_Protocol::replyValidity()
{
    QFETCH(Bytes, datagram);
    QFETCH(bool, valid);
    QCOMPARE(protocol::IsValidReplyFrame(protocol::ReplyBuffer(datagram)), valid);
}

void tst_Protocol::replyBufferKeepsOnly101Slots()
{
    const Bytes big(300, 0x41);
    const protocol::ReplyBuffer buffer(big);
    QCOMPARE(buffer.filled(), std::size_t(101));
    QVERIFY(buffer.slot(100).has_value());
    QVERIFY(!buffer.slot(101).has_value());
    const protocol::ReplyBuffer small(hex("3C 24"));
    QVERIFY(!small.slot(2).has_value());
    QVERIFY(!small.payload(0).has_value());
}

void tst_Protocol::hexToValue_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("0A") << QByteArray("0A") << 10;
    QTest::newRow("ff lower case") << QByteArray("ff") << 255;
    QTest::newRow("F0") << QByteArray("F0") << 240;
    QTest::newRow("third character ignored") << QByteArray("1A2") << 26;
    QTest::newRow("G1") << QByteArray("G1") << 65536;
    QTest::newRow("blank then 1") << QByteArray(" 1") << 65536;
    QTest::newRow("colon then 0") << QByteArray(":0") << 65536;
    QTest::newRow("one character") << QByteArray("1") << 65536;
    QTest::newRow("empty") << QByteArray("") << 65536;
    QTest::newRow("non-ASCII") << QByteArray("\xC3\xA9") << 65536;
}

void tst_Protocol::hexToValue()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(protocol::HexToValue(text.toStdString(), 2), value);
}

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
    QCOMPARE(protocol::DottedQuad(-1, 300, 0, 0), std::string("-1.300.0.0"));
}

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
    QTest::newRow("comma is no decimal separator") << QByteArray("2,6") << 2.0 << true;
    QTest::newRow("negative fraction") << QByteArray("-0.4") << -0.4 << true;
    QTest::newRow("negative") << QByteArray("-1") << -1.0 << true;
    QTest::newRow("plus sign") << QByteArray("+7") << 7.0 << true;
    QTest::newRow("sign alone") << QByteArray("-") << 0.0 << false;
    QTest::newRow("exponent") << QByteArray("1e2") << 100.0 << true;
    QTest::newRow("exponent without digits") << QByteArray("2e") << 2.0 << true;
    QTest::newRow("40 digits") << QByteArray(40, '9') << 1e40 << true;
    QTest::newRow("huge exponent") << QByteArray("1e999") << HUGE_VAL << true;
    QTest::newRow("tiny exponent") << QByteArray("1e-999") << 0.0 << true;
    QTest::newRow("400 digits") << QByteArray(400, '7') << HUGE_VAL << true;
    QTest::newRow("400 digits, exponent takes them back")
        << QByteArray(400, '1') + "e-399" << 1.1111111111111112 << true;
    QTest::newRow("point only") << QByteArray(".") << 0.0 << false;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5 << true;
    QTest::newRow("inner blank stops") << QByteArray("1 2") << 1.0 << true;
    QTest::newRow("hex is no number") << QByteArray("0x1F") << 0.0 << true;
    QTest::newRow("non-ASCII") << QByteArray("\xC2\xB2") << 0.0 << false;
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
    if (std::isinf(value))
        QVERIFY(std::isinf(n.value));
    else
        QCOMPARE(n.value, value);
}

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
    QCOMPARE(toHex(Bytes(protocol::RebootDatagram.begin(), protocol::RebootDatagram.end())),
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
    QTest::newRow("/32 is one host") << "10.0.0.0"
                                     << "255.255.255.255"
                                     << "" << int(P::None);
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
    for (const QString &card : own.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        cards.push_back(octets(card));
    const std::optional<protocol::Octets> m =
        mask.isEmpty() ? std::nullopt : std::optional(octets(mask));
    const auto found = protocol::CheckDeviceAddress(octets(address), m, cards);
    QCOMPARE(int(found), problem);
    // The text names the address and says why; only a refusal has one.
    const std::string message = protocol::DeviceAddressMessage(octets(address), found);
    QCOMPARE(message.empty(), found == protocol::AddressProblem::None);
    if (!message.empty())
        QVERIFY(QString::fromStdString(message).startsWith(address + " is no device address: "));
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

QTEST_APPLESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
