// The adapter listing over a scripted platform: its return codes, its error numbers and
// texts, and how the records become entries.

#include "fakeplatform.h"
#include "getadaptsinfo.h"

#include <QtTest>

using namespace std::string_literals;
namespace status = platform::status;

class tst_AdapterList : public QObject
{
    Q_OBJECT

private slots:
    void failuresMapToNumbersAndTexts_data();
    void failuresMapToNumbersAndTexts();
    void recordsBecomeEntriesInOrder();
    void noAdapterLeavesListAsItWas();
    void bytesToHexText_data();
    void bytesToHexText();
    void trimAtNul_data();
    void trimAtNul();
};

namespace {
// Every record gets the same MAC address and gateway, and its description is the name plus "
// card", so rows differ only by name and IP address.
platform::AdapterRecord record(const std::string &name, const std::string &ip)
{
    platform::AdapterRecord r;
    r.name = name;
    r.description = name + " card";
    r.hardwareAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    r.ipAddress = ip;
    r.gateway = "0.0.0.0";
    return r;
}
} // namespace

void tst_AdapterList::failuresMapToNumbersAndTexts_data()
{
    QTest::addColumn<quint32>("sizeCode");
    QTest::addColumn<quint32>("fillCode");
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QString>("text");

    // Columns: the status the size call answers, the status the fill call answers, and the
    // expected error number and text. "Early" rows make the size call fail. "Late" rows let it
    // answer BufferOverflow, as it does when adapters exist, and then make the fill call fail. The
    // numbers step by 0x10 from 0x8004B700.
    QTest::newRow("early success") << status::Success << status::Success << 0x8004B700u
                                   << "GetAdaptersInfo Early Success: internal error";
    QTest::newRow("early not supported") << status::NotSupported << status::Success << 0x8004B710u
                                         << "GetAdaptersInfo is not supported by this OS";
    QTest::newRow("early bad parameters")
        << status::InvalidParameter << status::Success << 0x8004B720u
        << "GetAdaptersInfo Bad Parameters: internal error";
    // 31 is none of the named statuses, so the text falls back to the last error value set below.
    QTest::newRow("early other") << 31u << status::Success << 0x8004B770u
                                 << "GetAdaptersInfo system error 1234";
    QTest::newRow("late not supported")
        << status::BufferOverflow << status::NotSupported << 0x8004B730u
        << "GetAdaptersInfo Late Failure: is not supported by this OS";
    QTest::newRow("late bad parameters")
        << status::BufferOverflow << status::InvalidParameter << 0x8004B740u
        << "GetAdaptersInfo Late Failure, Bad Parameters: internal error";
    QTest::newRow("late buffer overflow")
        << status::BufferOverflow << status::BufferOverflow << 0x8004B750u
        << "GetAdaptersInfo Late Failure: buffer overflow";
    QTest::newRow("late no data") << status::BufferOverflow << status::NoData << 0x8004B760u
                                  << "GetAdaptersInfo Late Failure: system error 1234";
}

void tst_AdapterList::failuresMapToNumbersAndTexts()
{
    QFETCH(quint32, sizeCode);
    QFETCH(quint32, fillCode);
    QFETCH(quint32, number);
    QFETCH(QString, text);
    FakePlatform fake;
    fake.networkInfo.records = {record("eth0", "10.0.0.5")};
    fake.networkInfo.sizeCode = sizeCode;
    fake.networkInfo.fillCode = fillCode;
    // This value is what the "system error 1234" texts carry.
    fake.networkInfo.lastErrorValue = 1234;

    // Two entries with a known name in the first, so the checks after the catch prove that a
    // failure writes nothing into the list.
    std::vector<AdapterEntry> list(2);
    list[0].Name = "kept";
    try {
        GetAdapterList(list);
        QFAIL("the listing did not fail");
    } catch (const AdapterListError &error) {
        QCOMPARE(error.number(), number);
        QCOMPARE(QString::fromStdString(error.what()), text);
        // source() is static and names the system call whatever the failure.
        QCOMPARE(AdapterListError::source(), std::string_view("GetAdaptersInfo"));
    }
    // No partial list on failure.
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].Name, "kept"s);
}

void tst_AdapterList::recordsBecomeEntriesInOrder()
{
    FakePlatform fake;
    // Fixed-size fields as the Windows records hold them: text, NUL, leftovers.
    platform::AdapterRecord first = record("eth0\0old"s, "192.168.0.10\0\0\0"s);
    first.description = "Intel(R) Ethernet\0\0"s;
    first.index = 7;
    first.type = 6;
    first.gateway = "192.168.0.254\0junk"s;
    platform::AdapterRecord second = record("ppp0", "10.64.1.2");
    // A record without hardware address bytes must give an empty MacAddress, not a run of dashes.
    second.hardwareAddress.clear();
    second.index = 3;
    second.type = 23;
    fake.networkInfo.records = {first, second};

    std::vector<AdapterEntry> list(5); // longer than needed: it ends with one per adapter
    // The call returns the adapter count and resizes the list to it: five entries in, two out.
    QCOMPARE(GetAdapterList(list), 2);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].Name, "eth0"s);
    QCOMPARE(list[0].Index, 7);
    QCOMPARE(list[0].Type, 6);
    QCOMPARE(list[0].MacAddress, "00-1A-2B-3C-4D-5E"s);
    QCOMPARE(list[0].IpAddress, "192.168.0.10"s);
    QCOMPARE(list[0].Description, "Intel(R) Ethernet"s);
    QCOMPARE(list[0].Gateway, "192.168.0.254"s);
    QCOMPARE(list[1].Name, "ppp0"s);
    QCOMPARE(list[1].Index, 3);
    QCOMPARE(list[1].Type, 23);
    QCOMPARE(list[1].MacAddress, ""s);
    QCOMPARE(list[1].IpAddress, "10.64.1.2"s);
}

void tst_AdapterList::noAdapterLeavesListAsItWas()
{
    FakePlatform fake; // no records: the size call answers "no data"
    std::vector<AdapterEntry> list(1);
    list[0].IpAddress = "10.0.0.1";
    // Zero adapters gives 0, and the list keeps both its size and its contents.
    QCOMPARE(GetAdapterList(list), 0);
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].IpAddress, "10.0.0.1"s);
}

void tst_AdapterList::bytesToHexText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    const QByteArray mac = QByteArray::fromHex("001A2B3C4D5E");
    QTest::newRow("six bytes") << mac << 6 << "00-1A-2B-3C-4D-5E";
    // The count limits how many bytes are printed, and a count of 0 gives an empty text.
    QTest::newRow("count 0") << mac << 0 << "";
    QTest::newRow("first two") << mac << 2 << "00-1A";
    QTest::newRow("one byte") << QByteArray::fromHex("f0") << 1 << "F0";
    QTest::newRow("eight bytes") << QByteArray::fromHex("0123456789abcdef") << 8
                                 << "01-23-45-67-89-AB-CD-EF";
    // A count past the data stops at the last byte: 6 asked of 2 bytes gives only "FF-00".
    QTest::newRow("count beyond bytes") << QByteArray::fromHex("ff00") << 6 << "FF-00";
}

void tst_AdapterList::bytesToHexText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QString, text);
    const std::vector<std::uint8_t> data(bytes.cbegin(), bytes.cend());
    QCOMPARE(QString::fromStdString(BytesToHexText(data, std::size_t(count))), text);
}

void tst_AdapterList::trimAtNul_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("trimmed");
    QTest::newRow("nul in the middle") << QByteArray("abc\0def", 7) << QByteArray("abc");
    // A NUL at the very start leaves an empty text, not the text after it.
    QTest::newRow("nul first") << QByteArray("\0abc", 4) << QByteArray("");
    QTest::newRow("no nul") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_AdapterList::trimAtNul()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, trimmed);
    // The string_view is given an explicit length so that the embedded NUL and everything after it
    // reach TrimAtNul; a bare char pointer would end at the NUL.
    QCOMPARE(QByteArray::fromStdString(
                 TrimAtNul(std::string_view(text.constData(), std::size_t(text.size())))),
             trimmed);
}

QTEST_GUILESS_MAIN(tst_AdapterList)
#include "tst_adapterlist.moc"
