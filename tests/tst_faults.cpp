// Faults of the world around the program: the link's port taken by another program, a
// card address that no card carries, the chosen network card going away, and a device that
// answers with broken datagrams. Each test builds its own private LAN: the PC card
// 192.168.0.10/24 and a device host at 192.168.0.1.

#include "devicepeer.h"
#include "discoverysession.h"
#include "mainwindowsession.h"
#include "simrunner.h"
#include "testlan.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>

using protocol::Bytes;
using Datagrams = QList<Bytes>;
Q_DECLARE_METATYPE(Datagrams)

namespace {

const QString Card = QStringLiteral("192.168.0.10");
const QHostAddress Device(QStringLiteral("192.168.0.1"));
const QString AttentionText =
    QStringLiteral("The command has not been executed or not completely succeded");
const QByteArray Poll("3C 23 66 02 AA AA BC 3E");
const QByteArray Download("3C 23 61 02 AA AA B7 3E");

// The settings a device reports: MAC, IP, mask, gateway, ten zeros, firmware 3.6.
Bytes settingsPayload()
{
    Bytes p = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 192, 168, 0,
               1,    255,  255,  255,  0,    192,  168, 0,   254};
    p.resize(28, 0);
    p.push_back(3);
    p.push_back(6);
    return p;
}

Bytes settingsReply()
{
    return protocol::BuildReplyFrame(97, settingsPayload());
}

Bytes join(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A datagram of `size` bytes that starts with `head` and goes on with filler.
Bytes padded(Bytes head, std::size_t size, std::uint8_t filler = 0x3E)
{
    head.resize(size, filler);
    return head;
}

// The PC card and one device host, made for one test. The card goes with the test, so the
// next test can give its own card the same address; the host stays until the end.
struct Lan
{
    explicit Lan(TestLan &testLan) : lan(testLan)
    {
        card = lan.addPcCard(Card + QStringLiteral("/24"));
        if (!card.isEmpty())
            host = lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24")});
    }
    ~Lan()
    {
        if (!card.isEmpty())
            lan.removePcCard(card);
    }
    Lan(const Lan &) = delete;
    Lan &operator=(const Lan &) = delete;
    bool ready() const { return !host.isEmpty(); }
    // The network card goes away, as when it is unplugged or its driver unloaded.
    void removeCard()
    {
        lan.removePcCard(card);
        card.clear();
    }

    TestLan &lan;
    QString card;
    QString host;
};

// The adapter list's one adapter, carrying the card.
platform::AdapterRecord cardAdapter()
{
    platform::AdapterRecord adapter;
    adapter.hardwareAddress = {0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    adapter.ipAddress = Card.toStdString();
    adapter.ipMask = "255.255.255.0";
    return adapter;
}

// The main window on the card, shown and active as after start-up.
struct Session : MainWindowSession
{
    explicit Session(Lan &lan) : MainWindowSession(lan.lan, lan.host, Device, Card, {cardAdapter()})
    {
    }
    void click(const char *button)
    {
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    }
    // The device answers every poll with "logged in" and a login clock that ticks a second
    // per poll.
    void answerPolls()
    {
        QObject::connect(&peer.socket(), &QUdpSocket::readyRead, window.get(), [this] {
            while (peer.socket().hasPendingDatagrams()) {
                const QNetworkDatagram request = peer.socket().receiveDatagram();
                ++requests;
                if (hexOf(request.data()) == Poll)
                    peer.reply(102, {0xFF, 0xFF, 0x00, static_cast<std::uint8_t>(++seconds)});
            }
        });
    }
    QStringList titles() const
    {
        QStringList all;
        for (const ShownMessage &m : fake.dialogs.shown)
            all << m.title;
        return all;
    }

    int requests = 0;
    int seconds = 0;
};

bool isErrorTitle(const QString &title, const QString &prefix)
{
    // The prefix, then the error number and nothing else.
    return title.startsWith(prefix) && title.size() > prefix.size() &&
           title[prefix.size()].isDigit();
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void portTakenAtStart_data();
    void portTakenAtStart();

    void unusableCardAddress_data();
    void unusableCardAddress();

    void cardVanishesWhilePolling();
    void cardVanishesUnderTheDiscoveryWindow();
    void cardComesBack();

    void brokenReplies_data();
    void brokenReplies();
    void brokenDiscoveryReplies();
    void simulatorFaults_data();
    void simulatorFaults();

private:
    TestLan m_lan;
};

void tst_Faults::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
}

// --- Port 65000 already taken --------------------------------------------------------

void tst_Faults::portTakenAtStart_data()
{
    QTest::addColumn<QString>("takenOn");
    QTest::addColumn<bool>("reuse");
    QTest::newRow("same address") << Card << false;
    QTest::newRow("any address") << "0.0.0.0" << false;
    QTest::newRow("any address, reuse asked") << "0.0.0.0" << true;
}

void tst_Faults::portTakenAtStart()
{
    QFETCH(QString, takenOn);
    QFETCH(bool, reuse);
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    // Another program holds the port before the main window starts.
    auto other = std::make_unique<QUdpSocket>();
    QVERIFY(other->bind(QHostAddress(takenOn), 65000,
                        reuse ? QAbstractSocket::ShareAddress : QAbstractSocket::DontShareAddress));

    Session s(lan);
    QVERIFY(s.ready);
    QVERIFY(!s.window->session().link().isBound());
    // The load opens the link four times; the operator is told once.
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    const ShownMessage warning = s.fake.dialogs.shown[0];
    QCOMPARE(warning.icon, platform::Icon::Warning);
    QVERIFY2(isErrorTitle(warning.title, "Errore "), qPrintable(warning.title));
    // It says plainly which address and port, and that another program holds them.
    QVERIFY2(warning.text.startsWith("UDP port 65000 on " + Card + " is held by another program"),
             qPrintable(warning.text));
    s.fake.dialogs.shown.clear();

    // Every later send reports its failure with its own title, and arms nothing.
    // The download's poll fails: its settings request is not sent, nor reported again.
    s.click("cmdCommand_a");
    s.window->SendCommand(protocol::Command::Logout);
    s.window->SendLoginCommand();
    s.click("cmdDiscovery");
    QVERIFY(s.window->discoveryWindow());
    QTest::mouseClick(s.window->discoveryWindow()->findChild<QPushButton *>("cmdRefresh"),
                      Qt::LeftButton);
    QCOMPARE(s.titles().size(), 4);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(isErrorTitle(s.titles()[i], "Errore  "), qPrintable(s.titles()[i]));
    for (int i = 2; i < 4; ++i)
        QVERIFY2(isErrorTitle(s.titles()[i], "Errore ") && !s.titles()[i].startsWith("Errore  "),
                 qPrintable(s.titles()[i]));
    for (const ShownMessage &m : std::as_const(s.fake.dialogs.shown)) {
        QCOMPARE(m.icon, platform::Icon::Warning);
        QVERIFY(!m.text.isEmpty());
    }
    QVERIFY(!s.window->session().ReplyPending());
    QVERIFY(!s.window->session().Timer1().isRunning());
    s.window->discoveryWindow()->close();

    // Once the other program lets go, the next reopen binds, and the first datagram the
    // device ever sees is the exact request that follows: nothing went out before.
    other.reset();
    s.fake.dialogs.shown.clear();
    s.child<QLineEdit>("txtExpIPAddress_3")->setText(QString());
    s.child<QLineEdit>("txtExpIPAddress_3")->setText("1");
    QVERIFY(s.window->session().link().isBound());
    s.window->SendCommand(protocol::Command::Poll);
    const QNetworkDatagram first = s.peer.next();
    QCOMPARE(hexOf(first.data()), Poll);
    QCOMPARE(first.senderAddress(), QHostAddress(Card));
    QCOMPARE(first.senderPort(), 65000);
    QVERIFY(s.fake.dialogs.shown.isEmpty());
}

// --- A card address the operator typed that is no card's ------------------------------

void tst_Faults::unusableCardAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("works");   // the poll goes out from the card
    QTest::addColumn<bool>("refused"); // the link does not bind there

    QTest::newRow("any address") << "0.0.0.0" << true << false;
    QTest::newRow("the device's address") << "192.168.0.1" << false << true;
    QTest::newRow("limited broadcast") << "255.255.255.255" << false << true;
    QTest::newRow("the card's subnet broadcast") << "192.168.0.255" << false << true;
    QTest::newRow("the card's network address") << "192.168.0.0" << false << true;
    QTest::newRow("multicast") << "224.0.0.1" << false << true;
    QTest::newRow("loopback") << "127.0.0.1" << false << false;
}

void tst_Faults::unusableCardAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, works);
    QFETCH(bool, refused);
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    FakePlatform fake;
    platform::AdapterRecord adapter;
    adapter.ipAddress = Card.toStdString();
    fake.networkInfo.records = {adapter};
    // Hears unicasts and broadcasts alike.
    DevicePeer peer(lan.lan, lan.host, QHostAddress(QHostAddress::AnyIPv4));
    QVERIFY(peer.isValid());
    shared().NetworkCardIP = address;
    // Bound to any address, a limited broadcast leaves by the default route, as on a PC.
    QVERIFY(TestLan::run("ip", {"route", "add", "default", "dev", lan.card}));
    frm01UDPClient window;
    QCOMPARE(window.session().link().isBound(), !refused);
    if (refused) {
        QCOMPARE(fake.dialogs.shown.size(), 1);
        QVERIFY2(fake.dialogs.shown[0].text.contains(address + ", port 65000"),
                 qPrintable(fake.dialogs.shown[0].text));
    }
    window.SendCommand(protocol::Command::Poll);
    window.findChild<QPushButton *>("cmdDiscovery")->click();
    QVERIFY(window.discoveryWindow());
    window.discoveryWindow()->findChild<QPushButton *>("cmdRefresh")->click();

    if (works) {
        QVERIFY(fake.dialogs.shown.isEmpty());
        const QNetworkDatagram poll = peer.next();
        QCOMPARE(hexOf(poll.data()), Poll);
        QCOMPARE(poll.senderAddress(), QHostAddress(Card));
        QCOMPARE(poll.senderPort(), 65000);
        const QNetworkDatagram search = peer.next();
        QCOMPARE(hexOf(search.data()), QByteArray("3C 23 6B 02 AA AA C1 3E"));
        QCOMPARE(search.destinationAddress(), QHostAddress("255.255.255.255"));
        return;
    }
    // Either the link cannot bind there or nothing can be sent from there: the operator is
    // told, at least at the poll, and nothing reaches the segment. Bound to a broadcast or
    // multicast address, the system would send from the card's own address instead, and
    // the device would act on requests whose replies the link never hears.
    const QNetworkDatagram leaked = peer.next(300);
    QVERIFY2(!leaked.isValid(),
             qPrintable(hexOf(leaked.data()) + " sent from " + leaked.senderAddress().toString()));
    QVERIFY(!fake.dialogs.shown.isEmpty());
    bool pollReported = false;
    for (const ShownMessage &m : std::as_const(fake.dialogs.shown)) {
        QCOMPARE(m.icon, platform::Icon::Warning);
        QVERIFY(!m.text.isEmpty());
        // With the card at the device's address, that address is the PC's own: the poll is
        // refused before it is sent, and says so.
        pollReported = pollReported || isErrorTitle(m.title, "Errore  ") ||
                       m.title == QLatin1String("Attention! - Address refused");
    }
    QVERIFY(pollReported);
}

// --- The network card goes away --------------------------------------------------------

void tst_Faults::cardVanishesWhilePolling()
{
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    Session s(lan);
    QVERIFY(s.ready);
    s.answerPolls();
    s.window->SendCommand(
        protocol::Command::Poll); // answered: the login is confirmed and the poll runs
    QTRY_COMPARE(s.status(), QString("Login done. [Login time 00:01]"));
    QVERIFY(s.window->session().Timer2().isEnabled());
    // Right after a poll was answered, so that no request is left waiting.
    QTRY_COMPARE_WITH_TIMEOUT(s.status(), QString("Login done. [Login time 00:02]"), 3000);

    // The operator leaves each box open for three seconds, while the poll goes on.
    s.fake.dialogs.holdFirstBoxOpen(s.window.get(), 3000);
    lan.removeCard();

    QTRY_VERIFY_WITH_TIMEOUT(!s.fake.dialogs.shown.isEmpty(), 3000);
    // Checked once the box is shut: while it is open, the poll goes on every second.
    QTRY_VERIFY_WITH_TIMEOUT(s.fake.dialogs.firstBoxClosed(), 6000);
    QCOMPARE(s.fake.dialogs.mostOpenAtOnce, 1);
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    const ShownMessage report = s.fake.dialogs.shown[0];
    QVERIFY2(isErrorTitle(report.title, "Errore  "), qPrintable(report.title));
    QCOMPARE(report.icon, platform::Icon::Warning);
    QVERIFY2(report.text.contains(Card), qPrintable(report.text)); // says which address is gone
    // The poll keeps failing, once a second, but the operator has been told.
    const int requestsBefore = s.requests;
    QSignalSpy polls(&s.window->session().Timer2(), &IntervalTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(polls.size() >= 2, 4000);
    QCOMPARE(s.titles(), QStringList{report.title});
    QCOMPARE(s.requests, requestsBefore);
    QVERIFY(s.window->session().Timer2().isEnabled());

    // What the operator asks for is reported every time.
    s.click("cmdLogout");
    QCOMPARE(s.fake.dialogs.shown.size(), 2);
    QVERIFY2(isErrorTitle(s.titles()[1], "Errore  "), qPrintable(s.titles()[1]));
    // One click, one box: the download's settings request is not sent after its poll failed.
    s.click("cmdCommand_a");
    QCOMPARE(s.fake.dialogs.shown.size(), 3);
    QVERIFY2(isErrorTitle(s.titles()[2], "Errore  "), qPrintable(s.titles()[2]));
    QCOMPARE(s.requests, requestsBefore);
}

void tst_Faults::cardComesBack()
{
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    Session s(lan);
    QVERIFY(s.ready);
    lan.removeCard();
    // Reopened while the card is gone (the expected address typed again): no bind.
    s.window->session().OpenDeviceLink();
    QVERIFY(!s.window->session().link().isBound());
    s.window->SendCommand(protocol::Command::Logout);
    QCOMPARE(s.fake.dialogs.shown.size(), 2); // the bind warning, then the failed send

    // The card comes back with its address: the next request goes out by itself.
    lan.card = lan.lan.addPcCard(Card + QStringLiteral("/24"));
    const QString host = lan.lan.addDeviceHost(lan.card, {QStringLiteral("192.168.0.1/24")});
    QVERIFY(!host.isEmpty());
    DevicePeer device(lan.lan, host, QHostAddress(QStringLiteral("192.168.0.1")));
    s.window->SendCommand(protocol::Command::Poll);
    QCOMPARE(hexOf(device.next().data()), Poll);
    QCOMPARE(s.fake.dialogs.shown.size(), 2);
    QVERIFY(s.window->session().link().isBound());
}

void tst_Faults::cardVanishesUnderTheDiscoveryWindow()
{
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    DiscoverySession s(Card);
    frm03Discovery *window = s.open();
    QVERIFY(window);
    QCOMPARE(s.text("lblIpAddr"), Card);
    QCOMPARE(s.main->session().link().remoteHost(), QString("255.255.255.255"));
    FakeDeviceHost device(
        lan.lan, lan.host,
        {FakeDevice::make("00-1A-2B-3C-4D-5E", "192.168.0.1", "255.255.255.0", "192.168.0.254")});
    QVERIFY(device.isReady());
    s.click("cmdRefresh");
    QTRY_COMPARE(s.grid()->rowCount(), 1);
    QCOMPARE(device.received.size(), 1);

    lan.removeCard();
    // The next search reopens the link, which can no longer bind to the card's address.
    s.click("cmdRefresh");
    QCOMPARE(s.fake.dialogs.shown.size(), 2);
    const ShownMessage bind = s.fake.dialogs.shown[0];
    QCOMPARE(bind.icon, platform::Icon::Warning);
    QVERIFY2(bind.text.contains(Card + ", port 65000"), qPrintable(bind.text));
    const ShownMessage search = s.fake.dialogs.shown[1];
    QVERIFY2(isErrorTitle(search.title, "Errore ") && !search.title.startsWith("Errore  "),
             qPrintable(search.title));
    QCOMPARE(search.icon, platform::Icon::Warning);
    QVERIFY(!search.text.isEmpty());
    QVERIFY(!s.main->session().ReplyPending());
    QVERIFY(!s.main->session().DiscoveryPending());
    QCOMPARE(s.text("lblMsg"), QString());
    QCOMPARE(device.received.size(), 1);

    // Each later search says why it fails; the bind warning is not repeated at each one.
    s.click("cmdRefresh");
    QCOMPARE(s.fake.dialogs.shown.size(), 3);
    QCOMPARE(s.fake.dialogs.shown[2].title, search.title);
    // The window still closes, and the main window goes on.
    s.click("cmdExit");
    QTRY_VERIFY(!s.window());
    QCOMPARE(s.main->session().link().remoteHost(), QString("192.168.0.1"));
    QCOMPARE(s.fake.dialogs.shown.size(), 3);
}

// --- Broken replies ----------------------------------------------------------------------

void tst_Faults::brokenReplies_data()
{
    QTest::addColumn<Datagrams>("datagrams");
    QTest::addColumn<bool>("handled");

    const Bytes reply = settingsReply();
    Datagrams cut;
    for (std::size_t n = 0; n < reply.size(); ++n)
        cut << Bytes(reply.begin(), reply.begin() + std::ptrdiff_t(n));
    QTest::newRow("whole frame") << Datagrams{reply} << true;
    QTest::newRow("cut at every length") << cut << false;
    QTest::newRow("filled up to 101 bytes") << Datagrams{padded(reply, 101)} << true;
    QTest::newRow("200 bytes") << Datagrams{padded(reply, 200)} << true;
    QTest::newRow("64 KB") << Datagrams{padded(reply, 65507)} << true;
    QTest::newRow("payload of 96 reaches past 101 bytes")
        << Datagrams{protocol::BuildReplyFrame(97, padded(settingsPayload(), 96, 0))} << false;
    QTest::newRow("64 KB declaring 255 payload bytes")
        << Datagrams{padded(protocol::BuildReplyFrame(97, padded(settingsPayload(), 255, 0)),
                            65507)}
        << false;
    // The second frame of a datagram never counts: an upload reply would log out and ask
    // for a reboot.
    QTest::newRow("settings, then an upload reply")
        << Datagrams{join(reply, protocol::BuildReplyFrame(98, Bytes{0xAA, 0xAA}))} << true;
    Bytes broken = reply;
    broken[broken.size() - 2] ^= 1;
    QTest::newRow("broken settings, then good ones") << Datagrams{join(broken, reply)} << false;
}

void tst_Faults::brokenReplies()
{
    QFETCH(Datagrams, datagrams);
    QFETCH(bool, handled);
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    Session s(lan);
    QVERIFY(s.ready);
    s.fake.dialogs.answers = {platform::Answer::Yes}; // a reboot question would be taken

    for (int round = 0; round < 2; ++round) {
        // The requests go out exact, also after whatever came back the first time.
        s.click("cmdCommand_a");
        const QNetworkDatagram poll = s.peer.next();
        QCOMPARE(hexOf(poll.data()), Poll);
        QCOMPARE(poll.senderAddress(), QHostAddress(Card));
        QCOMPARE(poll.senderPort(), 65000);
        QCOMPARE(hexOf(s.peer.next().data()), Download);
        QVERIFY(!s.peer.socket().hasPendingDatagrams());
        if (round == 1)
            break;
        // The poll that opens the download is answered; what follows answers the settings
        // request, or fails to.
        s.peer.reply(102, {0x00, 0x00, 0x00, 0x00});
        for (const Bytes &d : std::as_const(datagrams))
            s.peer.send(d);
        if (handled) {
            QTRY_COMPARE(s.child<QLabel>("lblFirmware")->text(), QString("3.06"));
            QTRY_VERIFY(!s.window->session().Timer1().isRunning());
            QCOMPARE(s.child<QLineEdit>("txtMacAddress_5")->text(), QString("5E"));
            QCOMPARE(s.child<QLineEdit>("txtGateway_3")->text(), QString("254"));
            QVERIFY(s.fake.dialogs.shown.isEmpty());
            QVERIFY(s.fake.pause.pauses.isEmpty()); // no reboot
        } else {
            // The request counts as unanswered.
            QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 1, 3500);
            QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
            QCOMPARE(s.fake.dialogs.shown[0].text, AttentionText);
            QCOMPARE(s.child<QLabel>("lblFirmware")->text(), QString());
            QCOMPARE(s.child<QLineEdit>("txtIPAddress_0")->text(), QString());
        }
        s.fake.dialogs.shown.clear();
    }
    QCOMPARE(s.window->session().link().remoteHost(), QString("192.168.0.1"));
    QCOMPARE(s.window->session().link().remotePort(), std::uint16_t(4096));
}

void tst_Faults::brokenDiscoveryReplies()
{
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    DiscoverySession s(Card);
    QVERIFY(s.open());
    DevicePeer peer(lan.lan, lan.host, QHostAddress(QHostAddress::AnyIPv4));
    QVERIFY(peer.isValid());
    // Each a device of its own MAC, all answering from the host's one address, which they
    // report: an answer from another address than it reports would not be listed.
    const auto device = [](int n) {
        return FakeDevice::make(QStringLiteral("02-4B-56-00-00-%1").arg(n, 2, 10, QLatin1Char('0')),
                                QStringLiteral("192.168.0.1"), "255.255.255.0",
                                QStringLiteral("192.168.0.%1").arg(n));
    };
    const auto reply = [](const FakeDevice &d) {
        const QByteArray frame = replyFrame(107, d.discoveryPayload());
        return Bytes(frame.begin(), frame.end());
    };

    for (int round = 0; round < 2; ++round) {
        s.click("cmdRefresh");
        const QNetworkDatagram search = peer.next();
        QCOMPARE(hexOf(search.data()), QByteArray("3C 23 6B 02 AA AA C1 3E"));
        QCOMPARE(search.senderAddress(), QHostAddress(Card));
        QCOMPARE(search.senderPort(), 65000);
        QCOMPARE(search.destinationAddress(), QHostAddress("255.255.255.255"));
        QVERIFY(!peer.socket().hasPendingDatagrams());
        if (round == 1)
            break;
        // Answers a broken device could give; each listed device stands for its own row.
        peer.send(join(reply(device(1)), reply(device(2)))); // two frames: the first counts
        peer.send(padded(reply(device(3)), 65507));
        Bytes cut = reply(device(4));
        cut.pop_back();
        peer.send(cut);
        const QByteArray payload5 = device(5).discoveryPayload();
        peer.send(protocol::BuildReplyFrame(
            107, padded(Bytes(payload5.begin(), payload5.end()), 96, 0))); // reaches past 101 bytes
        peer.send(padded(reply(device(6)), 101, 0xFF));
        peer.send(reply(device(7)));
        QTRY_COMPARE(s.grid()->rowCount(), 4);
        const QList<QStringList> expected = {device(1).row(), device(3).row(), device(6).row(),
                                             device(7).row()};
        QCOMPARE(s.rows(), expected);
        QVERIFY(s.fake.dialogs.shown.isEmpty());
    }
}

void tst_Faults::simulatorFaults_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("status"); // after the download
    QTest::addColumn<bool>("reported");
    QTest::newRow("bad checksum") << QStringList{"--bad-checksum"} << "" << true;
    QTest::newRow("unknown code") << QStringList{"--wrong-code", "104"} << "" << true;
    // Logout replies nobody asked for count for nothing.
    QTest::newRow("a logout for every request") << QStringList{"--wrong-code", "103"} << "" << true;
}

void tst_Faults::simulatorFaults()
{
    QFETCH(QStringList, options);
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    Lan lan(m_lan);
    QVERIFY(lan.ready());
    SimRunner sim(lan.lan);
    QVERIFY(sim.start(lan.host, options));
    FakePlatform fake;
    shared().NetworkCardIP = Card;
    frm01UDPClient window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.findChild<QPushButton *>("cmdCommand_a"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fake.dialogs.shown.size(), 1, 3500);
    QCOMPARE(fake.dialogs.shown[0].title, QString("Attention!"));
    QCOMPARE(window.findChild<QLabel *>("lblLoginStatus")->text(), QString());
    QCOMPARE(window.findChild<QLabel *>("lblFirmware")->text(), QString());
    QCOMPARE(window.findChild<QLineEdit *>("txtIPAddress_0")->text(), QString());
    QVERIFY(sim.stop());
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
