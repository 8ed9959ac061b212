// The system's own adapter listing, in a private network namespace where the test makes
// the adapters: first the loopback alone, then two veth cards with known MAC addresses.

#include "frm08selectnetwork.h"
#include "getadaptsinfo.h"
#include "platform.h"
#include "sharedstate.h"
#include "testlan.h"

#include <QTableWidget>
#include <QtTest>

#include <net/if.h>

using namespace std::string_literals;

class tst_AdapterListSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loopbackWhenNothingElse();
    void listsBothCardsWithTheirAddresses();
    void selectionWindowShowsTheCards();
    void cardAddedBetweenTheTwoCallsIsAnOverflow();
    void cleanupTestCase();

private:
    static bool ip(const QStringList &arguments)
    {
        return TestLan::run(QStringLiteral("ip"), arguments);
    }
    // A veth pair whose outer end carries `mac` and `cidr`; the peer has no IPv4 address.
    static bool addCard(const QString &name, const QString &mac, const QString &cidr);
    QStringList m_cards;
};

bool tst_AdapterListSystem::addCard(const QString &name, const QString &mac, const QString &cidr)
{
    const QString peer = name + QStringLiteral("p");
    return ip({"link", "add", name, "type", "veth", "peer", "name", peer}) &&
           ip({"link", "set", "dev", name, "address", mac}) &&
           ip({"addr", "add", cidr, "dev", name}) && ip({"link", "set", name, "up"}) &&
           ip({"link", "set", peer, "up"});
}

void tst_AdapterListSystem::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
}

void tst_AdapterListSystem::cleanupTestCase()
{
    for (const QString &card : std::as_const(m_cards))
        ip({"link", "delete", card});
}

void tst_AdapterListSystem::loopbackWhenNothingElse()
{
    // The namespace starts with the loopback adapter only.
    std::vector<AdapterEntry> list;
    QCOMPARE(GetAdapterList(list), 1);
    QCOMPARE(list[0].Name, "lo"s);
    QCOMPARE(list[0].IpAddress, "127.0.0.1"s);
    QCOMPARE(list[0].Type, 24);
    QCOMPARE(list[0].Gateway, "0.0.0.0"s);
}

void tst_AdapterListSystem::listsBothCardsWithTheirAddresses()
{
    QVERIFY(addCard("kvxeth0", "00:1a:2b:3c:4d:5e", "192.168.50.10/24"));
    m_cards << "kvxeth0";
    QVERIFY(addCard("kvxeth1", "02:00:5e:10:00:0f", "10.20.30.40/16"));
    m_cards << "kvxeth1";
    // A second address on the first card is not its first one.
    QVERIFY(ip({"addr", "add", "192.168.51.10/24", "dev", "kvxeth0"}));
    QVERIFY(ip({"route", "add", "default", "via", "10.20.30.1", "dev", "kvxeth1"}));

    std::vector<AdapterEntry> list;
    QCOMPARE(GetAdapterList(list), 2);
    // Index order, which is the order the cards were made in; no loopback any more.
    QCOMPARE(list[0].Name, "kvxeth0"s);
    QCOMPARE(list[0].Index, std::int32_t(if_nametoindex("kvxeth0")));
    QCOMPARE(list[0].Type, 6);
    QCOMPARE(list[0].MacAddress, "00-1A-2B-3C-4D-5E"s);
    QCOMPARE(list[0].IpAddress, "192.168.50.10"s);
    QCOMPARE(list[0].Gateway, "0.0.0.0"s);
    QCOMPARE(list[0].Description, "kvxeth0 (Ethernet)"s);
    QCOMPARE(list[1].Name, "kvxeth1"s);
    QCOMPARE(list[1].Index, std::int32_t(if_nametoindex("kvxeth1")));
    QCOMPARE(list[1].MacAddress, "02-00-5E-10-00-0F"s);
    QCOMPARE(list[1].IpAddress, "10.20.30.40"s);
    QCOMPARE(list[1].Gateway, "10.20.30.1"s);

    // The masks are for the discovery window, which reads the records itself.
    std::uint32_t size = 0;
    auto &info = *platform::services().networkInfo;
    QCOMPARE(info.adaptersInfoSize(size), platform::status::BufferOverflow);
    std::vector<platform::AdapterRecord> records;
    QCOMPARE(info.adaptersInfo(size, records), platform::status::Success);
    QCOMPARE(records.size(), std::size_t(2));
    QCOMPARE(records[0].ipMask, "255.255.255.0"s);
    QCOMPARE(records[1].ipMask, "255.255.0.0"s);
    QCOMPARE(info.networkParamsSize(size), platform::status::BufferOverflow);
}

void tst_AdapterListSystem::selectionWindowShowsTheCards()
{
    resetSharedState();
    frm08SelectNetwork window;
    const auto *grid = window.findChild<QTableWidget *>("grdNetworkCard");
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->item(0, 1)->text(), QString("kvxeth0 (Ethernet)"));
    QCOMPARE(grid->item(0, 2)->text(), QString("192.168.50.10"));
    QCOMPARE(grid->item(1, 2)->text(), QString("10.20.30.40"));
    QCOMPARE(shared().NetworkCardCount, std::int16_t(2));
}

void tst_AdapterListSystem::cardAddedBetweenTheTwoCallsIsAnOverflow()
{
    std::uint32_t size = 0;
    auto &info = *platform::services().networkInfo;
    QCOMPARE(info.adaptersInfoSize(size), platform::status::BufferOverflow);
    QVERIFY(addCard("kvxeth2", "00:1a:2b:3c:4d:6f", "172.16.0.1/12"));
    m_cards << "kvxeth2";
    std::vector<platform::AdapterRecord> records;
    QCOMPARE(info.adaptersInfo(size, records), platform::status::BufferOverflow);
    QVERIFY(records.empty());
    // Asked afresh, the listing has room for all three.
    QCOMPARE(info.adaptersInfoSize(size), platform::status::BufferOverflow);
    QCOMPARE(info.adaptersInfo(size, records), platform::status::Success);
    QCOMPARE(records.size(), std::size_t(3));
}

QTEST_MAIN(tst_AdapterListSystem)
#include "tst_adapterlist_system.moc"
