// Every reply reaches the main window as a real datagram from a device played by the test,
// at 192.168.0.1 in its own host; the program sits at 192.168.0.10.

#include "askfor.h"
#include "frm01udpclient.h"
#include "frm03discovery.h"
#include "mainwindowsession.h"
#include "sharedstate.h"

#include "wirebytes.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUdpSocket>

#include <QtTest>

#include <functional>

using protocol::Bytes;
// Registering Bytes and lists of Bytes as metatypes lets QTest data columns hold them and lets
// QFETCH read them back; addColumn<Bytes> and addColumn<Datagrams> depend on it.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(QList<Bytes>)

namespace {

const QHostAddress Device(QStringLiteral("192.168.0.1"));

// Each test builds a fresh Session, so the fake dialogs, pause, launcher and network info start
// empty and nothing recorded leaks from one test into the next.
struct Session : MainWindowSession
{
    Session(TestLan &lan, const QString &host)
        : MainWindowSession(lan, host, Device, QStringLiteral("192.168.0.10"))
    {
    }
    // The first box stays open for `openMs`; `scenario` runs inside its event loop.
    // boxClosed() tells when it has gone.
    void whileFirstBoxOpen(int openMs, std::function<void()> scenario)
    {
        // The scenario runs only once some box is shown, so each test that uses this must then
        // trigger that first box itself, for example by letting a request go unanswered.
        fake.dialogs.holdFirstBoxOpen(window.get(), openMs, std::move(scenario));
    }
    bool boxClosed() const { return fake.dialogs.firstBoxClosed(); }

    // Opens the discovery window on the PC's card, as the operator does.
    void openDiscovery()
    {
        platform::AdapterRecord card;
        card.ipAddress = "192.168.0.10";
        card.ipMask = "255.255.255.0";
        fake.networkInfo.records = {card};
        child<QPushButton>("cmdDiscovery")->click();
    }
    // These two read the enabled state of named buttons in the window; cmdCommand_b is the button
    // whose state the tests treat as "upload".
    bool logoutEnabled() { return child<QPushButton>("cmdLogout")->isEnabled(); }
    bool uploadEnabled() { return child<QPushButton>("cmdCommand_b")->isEnabled(); }
    // Asks what the reply answers, then waits until the program has handled the reply:
    // the session handles each datagram before anyone else hears of it.
    void deliver(std::uint8_t code, const Bytes &payload)
    {
        // Without askFor the session expects nothing, and a reply arriving unasked is left alone,
        // as strayReplies shows; so the reply only counts once it has been asked for.
        QVERIFY(askFor(window->session(), code));
        // This discards the request askFor sent, so later next() calls on the peer see only
        // datagrams that go out afterwards.
        peer.drain();
        // The exact reply bytes are built here so the watcher can recognise this one datagram
        // among any others that arrive, such as noise from a stranger.
        const protocol::Bytes frame = protocol::BuildReplyFrame(code, payload);
        const QByteArray expected(reinterpret_cast<const char *>(frame.data()),
                                  qsizetype(frame.size()));
        bool handled = false;
        // The watcher sets handled only for a datagram equal to the expected frame, and |= keeps
        // it true once seen; because the session handles each datagram before this signal goes
        // out, handled being true means the program has already acted on the reply.
        const QMetaObject::Connection watching =
            QObject::connect(&window->session().link(), &DeviceLink::datagramReceived,
                             [&](const QByteArray &datagram) { handled |= datagram == expected; });
        peer.send(frame);
        // QTRY_VERIFY keeps the event loop turning until the flag is set, or fails after its
        // default timeout.
        QTRY_VERIFY(handled);
        // The lambda captures handled and expected by reference, so it is disconnected before they
        // go out of scope.
        QObject::disconnect(watching);
    }
};

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows that the slot of
// the same name runs once per row.
class tst_ReplyHandlers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loginDisplay_data();
    void loginDisplay();
    void settingsReplyFillsWindow();
    void shortRepliesAreNoAnswers_data();
    void shortRepliesAreNoAnswers();
    void rebootYesFollowsDevice();
    void rebootNoSendsNothing();
    void confirmationsArmRediscoveryAfterTheBox();
    void commandFileReplies();
    void repliesNeverNestTheirBoxes();
    void ignoredDatagrams_data();
    void ignoredDatagrams();
    void watchdogReportsLostRequest();
    void watchdogNeverStacksBoxes();
    void silentDeviceReportedOnceWithinThreeSeconds();
    void deferredUploadCarriesValuesOfThatMoment();
    void downloadSendsPollThenSettings();
    void uploadRefusesAnOutOfRangeBox();
    void strayReplies_data();
    void strayReplies();
    void lostRequestsReportedWhileOthersAnswered();
    void rebootGoesToTheDeviceWhateverTheLinkMode();
    void answerUnderAnotherBoxIsHeld();
    void lateAnswersToLostRequests_data();
    void lateAnswersToLostRequests();
    void requestInFlightWhenTheExpectedAddressChanges_data();
    void requestInFlightWhenTheExpectedAddressChanges();
    void refusedTargetsSendNothing_data();
    void refusedTargetsSendNothing();
    void takenBroadcastReceiverIsTold();

private:
    // The LAN persists across all tests: initTestCase builds it once, and each Session and
    // DevicePeer then attaches to m_host or m_listenerHost.
    TestLan m_lan;
    QString m_host;
    QString m_listenerHost;
};

// This runs once before any test case and sets up the PC's card and two device hosts that every
// later test uses.
void tst_ReplyHandlers::initTestCase()
{
    // When TestLan::available() reports false, the whole run stops here with the message saying
    // how to start it.
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    m_host = m_lan.addDeviceHost(
        card, {QStringLiteral("192.168.0.1/24"), QStringLiteral("192.168.0.77/24")});
    QVERIFY(!m_host.isEmpty());
    // A host that hears every broadcast on the segment: where a refused request would land.
    m_listenerHost = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.30/24")});
    QVERIFY(!m_listenerHost.isEmpty());
}

// Rows marked loggedInBefore first receive a 102 reply of FF FF 01 02, which leaves the status as
// before. A status of FF FF counts as success and 00 00 as failure, while a mixed pair (FF 00 or
// 00 FF) must leave every display unchanged.
void tst_ReplyHandlers::loginDisplay_data()
{
    // loggedInBefore selects the starting state; the columns from loggedIn onward are the expected
    // results, read by name through QTEST.
    QTest::addColumn<bool>("loggedInBefore");
    QTest::addColumn<int>("code");
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("logout");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("polling");

    const QString before = QStringLiteral("Login done. [Login time 01:02]");
    QTest::newRow("100 success, fresh")
        << false << 100 << bytesFromHex("FF FF") << false << true << false << "Login done" << true;
    QTest::newRow("100 failure") << true << 100 << bytesFromHex("00 00") << true << false << true
                                 << "Login to be done" << false;
    QTest::newRow("100 neither") << true << 100 << bytesFromHex("FF 00") << true << true << true
                                 << before << true;
    QTest::newRow("101 success") << false << 101 << bytesFromHex("FF FF") << true << false << false
                                 << "New password set" << false;
    QTest::newRow("101 failure") << true << 101 << bytesFromHex("00 00") << false << true << true
                                 << "New password not set" << true;
    // In a 102 success the third and fourth bytes make up the login time shown as "a:b" in
    // decimal: 05 07 gives 05:07, 00 00 gives 00:00, and 7B 2D gives 123:45, so a value over 99
    // keeps all of its digits.
    QTest::newRow("102 success 5:7") << false << 102 << bytesFromHex("FF FF 05 07") << true << true
                                     << true << "Login done. [Login time 05:07]" << true;
    QTest::newRow("102 success 0:0") << false << 102 << bytesFromHex("FF FF 00 00") << true << true
                                     << true << "Login done. [Login time 00:00]" << true;
    QTest::newRow("102 success 123:45")
        << false << 102 << bytesFromHex("FF FF 7B 2D") << true << true << true
        << "Login done. [Login time 123:45]" << true;
    QTest::newRow("102 failure") << true << 102 << bytesFromHex("00 00 03 04") << false << false
                                 << false << "Login to be done" << false;
    QTest::newRow("102 neither") << true << 102 << bytesFromHex("00 FF 03 04") << true << true
                                 << true << before << true;
    QTest::newRow("103 logout keeps upload and poll")
        << true << 103 << bytesFromHex("AA AA") << false << false << true << "Login to be done"
        << true;
    // Codes 99 and 105 leave the whole display as the logged-in state left it; the 105 row does
    // this with an empty payload.
    QTest::newRow("99 changes nothing")
        << true << 99 << bytesFromHex("AA AA") << true << true << true << before << true;
    QTest::newRow("105 changes nothing")
        << true << 105 << Bytes{} << true << true << true << before << true;
}

// A reply is delivered to a fresh session, then login flag, buttons, status text and poll timer
// are each checked against the row.
void tst_ReplyHandlers::loginDisplay()
{
    QFETCH(bool, loggedInBefore);
    QFETCH(int, code);
    QFETCH(Bytes, payload);
    Session s(m_lan, m_host);
    QVERIFY(s.peer.isValid());
    QVERIFY(s.ready);
    // Logging in with a 102 first gives the rows that start logged in the status held in before.
    if (loggedInBefore)
        s.deliver(102, bytesFromHex("FF FF 01 02"));
    s.deliver(static_cast<std::uint8_t>(code), payload);

    QTEST(shared().LoggedIn, "loggedIn");
    QTEST(s.logoutEnabled(), "logout");
    QTEST(s.uploadEnabled(), "upload");
    QTEST(s.status(), "status");
    QTEST(s.window->session().Timer2().isEnabled(), "polling");
    // Once any of these replies has been handled, the session no longer waits on a reply.
    QVERIFY(!s.window->session().ReplyPending());
    // In this table, only the password rows are checked for the box they show.
    if (code == 101)
        QCOMPARE(s.fake.dialogs.shown.last().title, QString("Password setting operation"));
}

// The 30-byte settings reply is read in fields: the first six bytes go to the MAC boxes as
// two-digit hex, then the address C0 A8 00 0A, the mask FF FF FF 00 and the gateway C0 A8 00 FE go
// to their octet boxes in decimal, which is why octet 3 reads 10, 0 and 254.
void tst_ReplyHandlers::settingsReplyFillsWindow()
{
    Session s(m_lan, m_host);
    s.deliver(97, bytesFromHex("00 0A AB FF 01 02 C0 A8 00 0A FF FF FF 00 C0 A8 00 FE "
                               "00 00 00 00 00 00 00 00 00 00 0C 7B"));
    const char *mac[] = {"00", "0A", "AB", "FF", "01", "02"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(s.child<QLineEdit>(qPrintable(QString("txtMacAddress_%1").arg(i)))->text(),
                 QString(mac[i]));
    QCOMPARE(s.child<QLineEdit>("txtIPAddress_3")->text(), QString("10"));
    QCOMPARE(s.child<QLineEdit>("txtSubnetMask_3")->text(), QString("0"));
    QCOMPARE(s.child<QLineEdit>("txtGateway_3")->text(), QString("254"));
    QCOMPARE(s.child<QLabel>("lblFirmware")->text(), QString("12.23"));
    // The window also keeps the parsed address and gateway as arrays of four octets, separate from
    // the text in the boxes.
    QCOMPARE(s.window->deviceIPAddress(), (std::array<std::int16_t, 4>{192, 168, 0, 10}));
    QCOMPARE(s.window->deviceGateway(), (std::array<std::int16_t, 4>{192, 168, 0, 254}));
    QVERIFY(!s.uploadEnabled()); // not logged in

    // A second settings reply after login replaces the firmware label and leaves upload enabled.
    s.deliver(102, bytesFromHex("FF FF 00 01"));
    s.deliver(97, bytesFromHex("00 00 00 00 00 00 0A 00 00 05 FF 00 00 00 0A 00 00 01 "
                               "00 00 00 00 00 00 00 00 00 00 03 06"));
    QCOMPARE(s.child<QLabel>("lblFirmware")->text(), QString("3.06"));
    QVERIFY(s.uploadEnabled());
}

// The need values expected by the test are 30 bytes for 97, 4 for 102 and 2 for the others; the
// payloads sent are 6, 18, 2 and 1 bytes long, each short of that length.
void tst_ReplyHandlers::shortRepliesAreNoAnswers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<Bytes>("payload");
    // A settings reply of six bytes once showed MAC "-----", address "..." and firmware
    // ".00"; a poll reply without its time values showed a time it never carried.
    QTest::newRow("97 with the MAC alone") << 97 << bytesFromHex("11 22 33 44 55 66");
    QTest::newRow("97 without the firmware")
        << 97 << bytesFromHex("11 22 33 44 55 66 C0 A8 00 42 FF FF FF 00 C0 A8 00 01");
    QTest::newRow("102 without the time") << 102 << bytesFromHex("FF FF");
    QTest::newRow("100 with half a status") << 100 << bytesFromHex("00");
}

// A short reply must change nothing and must not count as an answer, so the request it was meant
// to answer is later reported lost.
void tst_ReplyHandlers::shortRepliesAreNoAnswers()
{
    QFETCH(int, code);
    QFETCH(Bytes, payload);
    Session s(m_lan, m_host);
    s.deliver(102, bytesFromHex("FF FF 01 02"));
    // With polling stopped, the request under test is the only one outstanding, so exactly one
    // loss box is expected.
    s.window->session().Timer2().setEnabled(false);
    // These marker values would be overwritten by any partial fill of the boxes from the short
    // reply.
    s.child<QLineEdit>("txtMacAddress_5")->setText(QStringLiteral("EE"));
    s.child<QLineEdit>("txtIPAddress_3")->setText(QStringLiteral("9"));
    QList<int> needed;
    // replyTooShort passes the length needed as its third argument; the test expects exactly one
    // emission.
    QObject::connect(&s.window->session(), &DeviceSession::replyTooShort,
                     [&needed](protocol::Command, int, int need) { needed << need; });
    s.deliver(std::uint8_t(code), payload);
    QCOMPARE(needed, QList<int>{code == 97 ? 30 : code == 102 ? 4 : 2});
    // The window keeps what it showed, and the request waits on: without a whole answer
    // it is reported lost.
    QCOMPARE(s.child<QLineEdit>("txtMacAddress_5")->text(), QString("EE"));
    QCOMPARE(s.child<QLineEdit>("txtIPAddress_3")->text(), QString("9"));
    QCOMPARE(s.child<QLabel>("lblFirmware")->text(), QString());
    QCOMPARE(s.status(), QString("Login done. [Login time 01:02]"));
    // The watchdog reports the unanswered request within four seconds.
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 1, 4000);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
}

void tst_ReplyHandlers::rebootYesFollowsDevice()
{
    Session s(m_lan, m_host);
    // A second peer on the device address listens on port 5600, where the reboot datagram lands.
    DevicePeer rebootPort(m_lan, m_host, Device, 5600);
    QVERIFY(rebootPort.isValid());
    s.deliver(102, bytesFromHex("FF FF 00 01"));
    s.window->session().Timer2().setEnabled(false);
    const QStringList boxes = {"txtIPAddress", "txtSubnetMask", "txtGateway"};
    const QStringList values = {"192", "168", "0", "77", "255", "255",
                                "255", "0",   "0", "0",  "0",   "0"};
    for (int i = 0; i < 12; ++i)
        s.child<QLineEdit>(qPrintable(QString("%1_%2").arg(boxes[i / 4]).arg(i % 4)))
            ->setText(values[i]);
    s.window->SendUploadSettings();
    s.peer.drain();
    // A download is outstanding too, and its answer, naming another address, comes while
    // the question is open: it may not move the boxes under the operator, nor the follow.
    QVERIFY(s.window->session().requestDownload());
    s.peer.drain();
    QString addressDuringQuestion;
    // onShow runs while the reboot question is on screen; from there the device sends a full
    // settings reply naming .66, and the box text is read after the datagram has reached the link.
    s.fake.dialogs.onShow = [&](const ShownMessage &) {
        Bytes settings = bytesFromHex("00 1A 2B 3C 4D 5E C0 A8 00 42 FF FF FF 00 00 00 00 00");
        // Padding to 30 bytes gives the reply its full length, so it would be accepted rather than
        // dropped as too short.
        settings.resize(30, 1);
        bool arrived = false;
        const auto watching =
            QObject::connect(&s.window->session().link(), &DeviceLink::datagramReceived,
                             [&arrived] { arrived = true; });
        s.peer.reply(97, settings);
        QTRY_VERIFY(arrived);
        QObject::disconnect(watching);
        addressDuringQuestion = s.child<QLineEdit>("txtIPAddress_3")->text();
    };
    s.fake.dialogs.answers = {platform::Answer::Yes};
    // With reallySleep off, each pause is recorded in pauses but takes no time.
    s.fake.pause.reallySleep = false;
    s.child<QLineEdit>("txtIPAddress_3")->setText("66"); // edited after the upload went out
    s.peer.reply(98, bytesFromHex("AA AA"));
    // A single pause of 1000 ms is recorded after the Yes, and its appearance shows the reply to
    // the upload has been handled.
    QTRY_COMPARE(s.fake.pause.pauses, QList<int>{1000});

    const ShownMessage question = s.fake.dialogs.shown.last();
    QCOMPARE(question.title, QString("Korvex_Config"));
    QCOMPARE(question.text, QString("KORVEX needs reboot\rReboot now ?"));
    QCOMPARE(question.buttons, platform::Buttons::YesNo);
    QCOMPARE(question.icon, platform::Icon::None);
    QCOMPARE(addressDuringQuestion, QString("66"));
    const QNetworkDatagram reboot = rebootPort.next();
    QCOMPARE(hexOf(reboot.data()), QByteArray("00 01 0D 02 53 57 52 45 53 45 54 14 74"));
    // The reboot goes out from local port 65000.
    QCOMPARE(reboot.senderPort(), 65000);
    // The reboot also logs out and stops polling.
    QCOMPARE(s.status(), QString("Login to be done"));
    QVERIFY(!shared().LoggedIn);
    QVERIFY(!s.window->session().Timer2().isEnabled());
    // The follow goes where the upload went: .77, not the .66 of the boxes.
    QCOMPARE(s.child<QLineEdit>("txtExpIPAddress_3")->text(), QString("77"));
    // Afterwards the link points at .77 on port 4096.
    QCOMPARE(s.window->session().link().remoteHost(), QString("192.168.0.77"));
    QCOMPARE(s.window->session().link().remotePort(), std::uint16_t(4096));

    // A peer on .77 receives the next request, which proves the poll really goes to the new
    // address.
    DevicePeer moved(m_lan, m_host, QHostAddress("192.168.0.77"));
    s.window->SendCommand(protocol::Command::Poll);
    QCOMPARE(hexOf(moved.next().data()), QByteArray("3C 23 66 02 AA AA BC 3E"));
    // The answer held during the question belonged to the device left behind.
    QCOMPARE(s.child<QLineEdit>("txtIPAddress_3")->text(), QString("66"));
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
}

// If the operator says No, no reboot datagram arrives within 300 ms, no pause is taken and the
// link stays on the device.
void tst_ReplyHandlers::rebootNoSendsNothing()
{
    Session s(m_lan, m_host);
    DevicePeer rebootPort(m_lan, m_host, Device, 5600);
    s.fake.dialogs.answers = {platform::Answer::No};
    s.deliver(98, bytesFromHex("AA AA"));
    QVERIFY(!rebootPort.next(300).isValid());
    QVERIFY(s.fake.pause.pauses.isEmpty());
    QCOMPARE(s.window->session().link().remoteHost(), QString("192.168.0.1"));
    QCOMPARE(s.window->session().link().remotePort(), std::uint16_t(4096));
}

// A confirmation box appears for 108 and 109, and only after it closes does Timer3 start, with a
// 2000 ms interval.
void tst_ReplyHandlers::confirmationsArmRediscoveryAfterTheBox()
{
    Session s(m_lan, m_host);
    // Starting at true makes the later check fail if the box is never shown and onShow never runs.
    bool timer3DuringBox = true;
    s.fake.dialogs.onShow = [&](const ShownMessage &) {
        timer3DuringBox = s.window->session().Timer3().isEnabled();
    };
    // Re-addressing and factory confirmations come by broadcast from any device.
    DevicePeer other(m_lan, m_host, QHostAddress("192.168.0.77"));
    QVERIFY(askFor(s.window->session(), 108));
    other.reply(108, bytesFromHex("AA AA"));
    QTRY_COMPARE(s.fake.dialogs.shown.size(), 1);
    QCOMPARE(s.fake.dialogs.shown[0].text, QString("Upload device OK"));
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Command result"));
    QCOMPARE(s.fake.dialogs.shown[0].icon, platform::Icon::Information);
    // Timer3 was off while the box was open and is on once it has closed.
    QVERIFY(!timer3DuringBox);
    QVERIFY(s.window->session().Timer3().isEnabled());
    QCOMPARE(s.window->session().Timer3().interval(), 2000);

    s.deliver(109, bytesFromHex("00 1A 2B 3C 4D 5E"));
    QCOMPARE(s.fake.dialogs.shown.last().text, QString("Factory setting device OK"));
    // Fires once, and with no discovery window open it searches nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->session().Timer3().isEnabled(), 3000);
}

// A 112 reply runs clearArp.bat through the launcher, and a failed launch shows no box.
void tst_ReplyHandlers::commandFileReplies()
{
    Session s(m_lan, m_host);
    s.fake.launcher.commandFileResult = false; // missing file: nothing is reported
    s.deliver(112, bytesFromHex("AA AA"));
    QCOMPARE(s.fake.launcher.commandFiles, QStringList{"clearArp.bat"});
    // A stream of them starts it once in a while, not once per datagram.
    for (int i = 0; i < 50; ++i)
        s.deliver(i % 2 ? 112 : 113, {});
    QCOMPARE(s.fake.launcher.commandFiles, QStringList{"clearArp.bat"});
    QVERIFY(s.fake.dialogs.shown.isEmpty());
}

// Two hundred more confirmations from .77 arrive while the first box is open; they never open a
// second box, neither then nor after the first one closes.
void tst_ReplyHandlers::repliesNeverNestTheirBoxes()
{
    Session s(m_lan, m_host);
    DevicePeer other(m_lan, m_host, QHostAddress("192.168.0.77"));
    // While the first confirmation is open, a stream of further ones arrives.
    s.whileFirstBoxOpen(500, [&] {
        for (int i = 0; i < 200; ++i)
            other.reply(i % 2 ? 108 : 109, bytesFromHex("AA AA"));
    });
    // Only the first 108 is asked for, and it is this one that opens the box.
    QVERIFY(askFor(s.window->session(), 108));
    other.reply(108, bytesFromHex("AA AA"));
    QTRY_VERIFY_WITH_TIMEOUT(s.boxClosed(), 5000);
    // mostOpenAtOnce counts how many boxes the fake ever had open at the same time.
    QCOMPARE(s.fake.dialogs.mostOpenAtOnce, 1);
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    // The confirmation that was shown still arms Timer3 after its box closes.
    QVERIFY(s.window->session().Timer3().isEnabled());
}

// Each row is a datagram the program must read and drop, together with the address it comes from.
void tst_ReplyHandlers::ignoredDatagrams_data()
{
    QTest::addColumn<Bytes>("datagram");
    QTest::addColumn<QString>("from");
    Bytes badSum = protocol::BuildReplyFrame(103, bytesFromHex("AA AA"));
    // Flipping one bit of byte 6 leaves the frame the same length but makes it fail its check.
    badSum[6] ^= 1;
    QTest::newRow("bad checksum") << badSum << "192.168.0.1";
    // This frame is built as a request rather than a reply, so it carries the request marker.
    QTest::newRow("request marker")
        << protocol::BuildRequestFrame(103, bytesFromHex("AA AA")) << "192.168.0.1";
    QTest::newRow("unknown code 104")
        << protocol::BuildReplyFrame(104, bytesFromHex("AA AA")) << "192.168.0.1";
    QTest::newRow("code 96") << protocol::BuildReplyFrame(96, bytesFromHex("AA AA"))
                             << "192.168.0.1";
    QTest::newRow("code 114") << protocol::BuildReplyFrame(114, bytesFromHex("AA AA"))
                              << "192.168.0.1";
    // The five bytes are cut short of a whole frame.
    QTest::newRow("truncated") << bytesFromHex("3C 24 67 02 AA") << "192.168.0.1";
    // Codes 103 and 112 from .77 test that these replies are accepted only from the expected
    // device.
    QTest::newRow("logout from another host")
        << protocol::BuildReplyFrame(103, bytesFromHex("AA AA")) << "192.168.0.77";
    QTest::newRow("command file from another host")
        << protocol::BuildReplyFrame(112, bytesFromHex("AA AA")) << "192.168.0.77";
}

// Each ignored datagram is sent while a logout is asked for; it must neither answer that logout
// nor change the display.
void tst_ReplyHandlers::ignoredDatagrams()
{
    QFETCH(Bytes, datagram);
    QFETCH(QString, from);
    Session s(m_lan, m_host);
    // Port 4097 keeps this sender apart from the session's main peer.
    DevicePeer sender(m_lan, m_host, QHostAddress(from), 4097);
    s.deliver(102, bytesFromHex("FF FF 01 02"));
    QVERIFY(askFor(s.window->session(), 103));
    sender.send(datagram);
    // Then a marker asked and answered shows the program has read past the ignored datagram;
    // a default-configuration answer changes nothing the operator sees.
    s.deliver(99, bytesFromHex("AA AA"));
    // The logout's watchdog is still running and the logout is still outstanding, so the ignored
    // datagram did not count as its answer.
    QVERIFY(s.window->session().Timer1().isRunning());
    QVERIFY(s.window->session().tracker().isOutstanding(protocol::Command::Logout));
    QVERIFY(shared().LoggedIn);
    QCOMPARE(s.status(), QString("Login done. [Login time 01:02]"));
    QVERIFY(s.fake.launcher.commandFiles.isEmpty());
}

// An unanswered logout leads to one Critical box within four seconds, after which Timer1 is off.
void tst_ReplyHandlers::watchdogReportsLostRequest()
{
    Session s(m_lan, m_host);
    s.window->SendCommand(protocol::Command::Logout);
    QVERIFY(s.peer.next().isValid());
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 1, 4000);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
    QCOMPARE(s.fake.dialogs.shown[0].text,
             QString("The command has not been executed or not completely succeded"));
    QCOMPARE(s.fake.dialogs.shown[0].icon, platform::Icon::Critical);
    QVERIFY(!s.window->session().Timer1().isEnabled());
}

// The first box is the logout's loss and is held for 2800 ms. During it a settings reply arrives
// and a 99 goes out and is lost, and both are handled only after the box closes.
void tst_ReplyHandlers::watchdogNeverStacksBoxes()
{
    Session s(m_lan, m_host);
    QString firmwareWhileOpen = QStringLiteral("unread");
    s.whileFirstBoxOpen(2800, [&] {
        QVERIFY(askFor(s.window->session(), 97));
        // Thirty bytes of 2 make a full settings reply; once it is handled the firmware label
        // reads 2.02.
        s.peer.reply(97, Bytes(30, 2));
        // 300 ms into the box the label is read, showing the reply has not been applied yet, and
        // the 99 is sent.
        QTimer::singleShot(300, s.window.get(), [&] {
            firmwareWhileOpen = s.child<QLabel>("lblFirmware")->text();
            s.window->SendCommand(
                protocol::Command::DefaultConfiguration); // lost too, while the first box is still
                                                          // open
        });
    });
    s.window->SendCommand(protocol::Command::Logout);
    // The loss of the 99 is told once the first box has closed, in a box of its own.
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 2, 8000);
    QCOMPARE(s.fake.dialogs.shown[1].title, QString("Attention!"));
    QCOMPARE(s.fake.dialogs.mostOpenAtOnce, 1);
    // The settings answer waited while the box was open, and came after it.
    QCOMPARE(firmwareWhileOpen, QString());
    QTRY_COMPARE(s.child<QLabel>("lblFirmware")->text(), QString("2.02"));
    QVERIFY(s.boxClosed());
    QCOMPARE(s.fake.dialogs.shown.size(), 2);
}

// The device stops answering polls; exactly one box must come within three seconds of the first
// unanswered poll, and later silence must add no further box.
void tst_ReplyHandlers::silentDeviceReportedOnceWithinThreeSeconds()
{
    Session s(m_lan, m_host);
    s.deliver(102, bytesFromHex("FF FF 00 01")); // logged in: the poll runs every second
    QVERIFY(s.window->session().Timer2().isEnabled());
    s.peer.drain();
    QElapsedTimer sinceFirstPoll;
    // The watch starts from the first poll seen after drain, which arrives within two seconds.
    QVERIFY(s.peer.next(2000).isValid()); // the first poll the device leaves unanswered
    sinceFirstPoll.start();
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 1, 3500);
    // The time between that poll and the box must not exceed 3000 ms; the elapsed time is printed
    // on failure.
    QVERIFY2(sinceFirstPoll.elapsed() <= 3000,
             qPrintable(QString::number(sinceFirstPoll.elapsed())));
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
    // The status line no longer shows a login time nobody confirms.
    QCOMPARE(s.status(), QString("Device not answering"));
    // Polls go on, each unanswered for longer than the watchdog's time by the third that
    // follows; the silence is not reported again.
    const auto threeMorePolls = [&s] {
        for (int i = 0; i < 3; ++i)
            QVERIFY(s.peer.next(2000).isValid());
    };
    threeMorePolls();
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    // Another request lost meanwhile is still reported.
    s.window->SendCommand(protocol::Command::DefaultConfiguration);
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 2, 3500);
    threeMorePolls();
    QCOMPARE(s.fake.dialogs.shown.size(), 2);
    // The device comes back: the next poll reply restores the display.
    s.peer.drain();
    QVERIFY(s.peer.next(2000).isValid());
    s.peer.reply(102, bytesFromHex("FF FF 00 09"));
    QTRY_COMPARE(s.status(), QString("Login done. [Login time 00:09]"));
}

// The upload button sends about two seconds after the click, and the values sent are those in the
// boxes at that moment, not at the click.
void tst_ReplyHandlers::deferredUploadCarriesValuesOfThatMoment()
{
    Session s(m_lan, m_host);
    s.deliver(102, bytesFromHex("FF FF 00 01"));
    s.window->session().Timer2().setEnabled(false);
    s.peer.drain();
    const char *values[] = {"192", "168", "0",   "20",  "255", "255",
                            "255", "0",   "192", "168", "0",   "99"};
    const char *names[] = {"txtIPAddress", "txtSubnetMask", "txtGateway"};
    for (int i = 0; i < 12; ++i)
        s.child<QLineEdit>(qPrintable(QString("%1_%2").arg(names[i / 4]).arg(i % 4)))
            ->setText(values[i]);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(s.child<QPushButton>("cmdCommand_b"), Qt::LeftButton);
    // Directly after the click, no datagram has arrived.
    QVERIFY(!s.peer.socket().hasPendingDatagrams());
    s.child<QLineEdit>("txtGateway_3")->setText("1"); // changed during the two seconds
    const QNetworkDatagram upload = s.peer.next(4000);
    // Arriving after at least 1900 ms confirms the delay.
    QVERIFY(clock.elapsed() >= 1900);
    // The gateway's last octet goes out as 01, the value typed during the wait, instead of 99
    // (63).
    QCOMPARE(hexOf(upload.data()),
             QByteArray("3C 23 62 1B 00 00 00 00 00 00 C0 A8 00 14 FF FF FF 00 C0 A8 00 01 00 00 "
                        "00 00 00 00 00 00 00 5F 3E"));
}

// Download sends a poll first and then a settings request, and each is tracked on its own.
void tst_ReplyHandlers::downloadSendsPollThenSettings()
{
    Session s(m_lan, m_host);
    // The broadcast link is opened here, as discovery would leave it, before download is clicked.
    s.window->session().OpenBroadcastLink(); // as the discovery window leaves it
    QTest::mouseClick(s.child<QPushButton>("cmdCommand_a"), Qt::LeftButton);
    QCOMPARE(hexOf(s.peer.next().data()), QByteArray("3C 23 66 02 AA AA BC 3E"));
    QCOMPARE(hexOf(s.peer.next().data()), QByteArray("3C 23 61 02 AA AA B7 3E"));
    // The reply to the poll answers the poll alone: the settings request is still reported.
    s.peer.reply(102, bytesFromHex("00 00 00 00"));
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 1, 4000);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
    QVERIFY(!s.window->session().tracker().isOutstanding(protocol::Command::Poll));
}

// An octet over 255 is refused before anything is sent, and no request is tracked for it.
void tst_ReplyHandlers::uploadRefusesAnOutOfRangeBox()
{
    Session s(m_lan, m_host);
    // Typed during the two seconds before the upload fires, the box not left yet.
    s.child<QLineEdit>("txtIPAddress_3")->setText("300");
    s.window->SendUploadSettings();
    // The range box appears synchronously inside SendUploadSettings.
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention! - Value out of range"));
    QCOMPARE(s.fake.dialogs.shown[0].text,
             QString("The value selected for IP-Address field #3 is out of range. Values allowed "
                     "are in the interval [0-255]"));
    QVERIFY(!s.window->session().tracker().isOutstanding(protocol::Command::UploadSettings));
    // Nothing went out: the next request is the first the device sees.
    s.window->SendCommand(protocol::Command::Poll);
    // The first datagram the device receives is this poll.
    QCOMPARE(hexOf(s.peer.next().data()), QByteArray("3C 23 66 02 AA AA BC 3E"));
}

// --- Stray, late and forged datagrams -------------------------------------------------

using Datagrams = QList<Bytes>;

// Each row gives a sender address and a series of replies that nobody asked for; every one of them
// must be dropped.
void tst_ReplyHandlers::strayReplies_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<Datagrams>("datagrams");
    Bytes settings(30, 0);
    settings[6] = 10, settings[7] = 66, settings[8] = 66, settings[9] = 66;
    // frame wraps BuildReplyFrame so the rows below stay short.
    const auto frame = [](std::uint8_t code, const Bytes &payload) {
        return protocol::BuildReplyFrame(code, payload);
    };
    // From the device's own address, though nothing was asked: a settings reply naming
    // another address, then an upload reply that would ask for a reboot and follow it.
    QTest::newRow("forged settings and upload reply")
        << "192.168.0.1" << Datagrams{frame(97, settings), frame(98, bytesFromHex("AA AA"))};
    QTest::newRow("login and password answers nobody asked for")
        << "192.168.0.1"
        << Datagrams{frame(100, bytesFromHex("00 00")), frame(101, bytesFromHex("FF FF"))};
    QTest::newRow("a stranger's confirmations")
        << "192.168.0.77"
        << Datagrams{frame(108, bytesFromHex("AA AA")), frame(109, bytesFromHex("AA AA"))};
    // Three 18-byte discovery replies would add rows to the grid if they were accepted.
    QTest::newRow("a stranger's devices with no search running")
        << "192.168.0.77"
        << Datagrams{frame(107, Bytes(18, 1)), frame(107, Bytes(18, 2)), frame(107, Bytes(18, 3))};
    QTest::newRow("a stranger's command files")
        << "192.168.0.77"
        << Datagrams{frame(112, bytesFromHex("AA AA")), frame(113, bytesFromHex("AA AA"))};
}

// The ground is prepared so any accepted stray reply would leave a trace: two Yes answers for a
// reboot question, pauses recorded without sleeping, and a discovery window open with an empty
// grid.
void tst_ReplyHandlers::strayReplies()
{
    QFETCH(QString, from);
    QFETCH(Datagrams, datagrams);
    Session s(m_lan, m_host);
    s.fake.dialogs.answers = {platform::Answer::Yes, platform::Answer::Yes};
    s.fake.pause.reallySleep = false;
    s.openDiscovery();
    QVERIFY(s.window->discoveryWindow());
    auto *grid = s.window->discoveryWindow()->findChild<QTableWidget *>("grdDevice");
    DevicePeer sender(m_lan, m_host, QHostAddress(from), 4097);
    // std::as_const avoids detaching the QList during the loop.
    for (const Bytes &datagram : std::as_const(datagrams))
        sender.send(datagram);
    // A poll asked and answered after them shows they were all read and left alone.
    s.deliver(102, bytesFromHex("FF FF 01 02"));
    QCOMPARE(s.status(), QString("Login done. [Login time 01:02]"));
    QVERIFY2(s.fake.dialogs.shown.isEmpty(), qPrintable(s.fake.dialogs.shown.value(0).text));
    QVERIFY(s.fake.pause.pauses.isEmpty());
    QVERIFY(s.fake.launcher.commandFiles.isEmpty());
    // The grid has no rows, the address box is empty, the expected address still ends in 1, and
    // Timer3 is off.
    QCOMPARE(grid->rowCount(), 0);
    QCOMPARE(s.child<QLineEdit>("txtIPAddress_0")->text(), QString());
    QCOMPARE(s.child<QLineEdit>("txtExpIPAddress_3")->text(), QString("1"));
    QVERIFY(!s.window->session().Timer3().isEnabled());
    // Nothing went out but the poll: no reboot datagram, no search.
    QVERIFY(!s.peer.socket().hasPendingDatagrams());
}

// Each poll is answered while the stranger sends noise every 300 ms; the unanswered logout must
// still be reported within four seconds.
void tst_ReplyHandlers::lostRequestsReportedWhileOthersAnswered()
{
    Session s(m_lan, m_host);
    s.deliver(102, bytesFromHex("FF FF 00 01")); // logged in: the poll runs
    // The device answers every poll, and a stranger keeps sending discovery and
    // confirmation replies; the logout goes unanswered.
    int polls = 0;
    // The window is the context object, so this handler stops when the window goes. Every poll
    // gets a 102 whose time byte counts up, and any other request must be the logout.
    QObject::connect(&s.peer.socket(), &QUdpSocket::readyRead, s.window.get(), [&] {
        while (s.peer.socket().hasPendingDatagrams()) {
            const QByteArray request = s.peer.socket().receiveDatagram().data();
            if (hexOf(request) == QByteArray("3C 23 66 02 AA AA BC 3E"))
                s.peer.reply(102, {0xFF, 0xFF, 0x00, static_cast<std::uint8_t>(++polls)});
            else
                QCOMPARE(hexOf(request), QByteArray("3C 23 67 02 AA AA BD 3E"));
        }
    });
    // The stranger answers from .77 on port 4097.
    DevicePeer stranger(m_lan, m_host, QHostAddress("192.168.0.77"), 4097);
    QTimer noise;
    QObject::connect(&noise, &QTimer::timeout, [&] {
        stranger.reply(107, Bytes(18, 7));
        stranger.reply(108, bytesFromHex("AA AA"));
    });
    noise.start(300);
    s.window->SendCommand(protocol::Command::Logout);
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 1, 4000);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
    // At least one poll was answered and the status still shows a login time, so the noise and the
    // loss did not disturb the answered polls.
    QVERIFY(polls >= 1);
    QVERIFY(s.status().startsWith("Login done. [Login time"));
}

// The link is pointed at broadcast by a search, then the upload is answered; the reboot still goes
// to the device's own address, and the link afterwards moves to .77.
void tst_ReplyHandlers::rebootGoesToTheDeviceWhateverTheLinkMode()
{
    Session s(m_lan, m_host);
    DevicePeer rebootPort(m_lan, m_host, Device, 5600);
    s.fake.dialogs.answers = {platform::Answer::Yes};
    s.fake.pause.reallySleep = false;
    // Only the address boxes are filled, so mask and gateway go out as zeros in the upload frame.
    for (int i = 0; i < 4; ++i)
        s.child<QLineEdit>(qPrintable(QString("txtIPAddress_%1").arg(i)))
            ->setText(QStringList{"192", "168", "0", "77"}[i]);
    s.openDiscovery();
    s.window->SendUploadSettings();
    // A direct SendUploadSettings sends at once, without the button's two-second wait.
    QCOMPARE(hexOf(s.peer.next().data()),
             QByteArray("3C 23 62 1B 00 00 00 00 00 00 C0 A8 00 4D 00 00 00 00 00 00 00 00 00 00 "
                        "00 00 00 00 00 00 00 32 3E"));
    // A search while the device works leaves the link pointing at every device.
    s.window->discoveryWindow()->SendDiscovery();
    QCOMPARE(s.window->session().link().remoteHost(), QString("255.255.255.255"));
    s.peer.reply(98, bytesFromHex("AA AA"));
    const QNetworkDatagram reboot = rebootPort.next();
    QCOMPARE(hexOf(reboot.data()), QByteArray("00 01 0D 02 53 57 52 45 53 45 54 14 74"));
    // The reboot's destination is the device's address, not broadcast.
    QCOMPARE(reboot.destinationAddress(), Device);
    QTRY_COMPARE(s.window->session().link().remoteHost(), QString("192.168.0.77"));
    QCOMPARE(s.window->session().link().remotePort(), std::uint16_t(4096));
}

// A password answer that arrives while the logout-loss box is open is held, then shown in its own
// box after the first closes.
void tst_ReplyHandlers::answerUnderAnotherBoxIsHeld()
{
    Session s(m_lan, m_host);
    // While the loss of the logout is on screen, a password change is answered.
    s.whileFirstBoxOpen(500, [&] {
        // The password change is asked for and answered while the first box is still open.
        QVERIFY(askFor(s.window->session(), 101));
        s.peer.reply(101, bytesFromHex("FF FF"));
    });
    s.window->SendCommand(protocol::Command::Logout);
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 2, 5000);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
    QCOMPARE(s.fake.dialogs.shown[1].title, QString("Password setting operation"));
    QCOMPARE(s.fake.dialogs.shown[1].text, QString("New password successfully set!"));
    QCOMPARE(s.fake.dialogs.mostOpenAtOnce, 1);
    // The status shows the held answer once it has been applied.
    QCOMPARE(s.status(), QString("New password set"));
}

// --- Answers that do not fit what was sent ---------------------------------------------

void tst_ReplyHandlers::lateAnswersToLostRequests_data()
{
    // Each row is a code that will be reported lost, and the address and payload of an answer that
    // arrives too late.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("from");
    QTest::addColumn<Bytes>("payload");
    // An upload reported lost, then a spoofed 98: the reboot question must not come. A
    // factory reset reported lost, then a stranger's 109: no "Factory setting device OK".
    QTest::newRow("98 from the device") << 98 << "192.168.0.1" << bytesFromHex("AA AA");
    QTest::newRow("109 from a stranger") << 109 << "192.168.0.77" << bytesFromHex("FF FF");
    QTest::newRow("108 from a stranger") << 108 << "192.168.0.77" << bytesFromHex("FF FF");
    QTest::newRow("97 from the device") << 97 << "192.168.0.1" << Bytes(30, 7);
    QTest::newRow("101 from the device") << 101 << "192.168.0.1" << bytesFromHex("FF FF");
}

// A request is lost, then answered late; that answer must change nothing, while the same code
// asked again is answered normally.
void tst_ReplyHandlers::lateAnswersToLostRequests()
{
    QFETCH(int, code);
    QFETCH(QString, from);
    QFETCH(Bytes, payload);
    Session s(m_lan, m_host);
    // Port 4098 keeps the late sender apart from the other peers.
    DevicePeer late(m_lan, m_host, QHostAddress(from), 4098);
    QVERIFY(askFor(s.window->session(), std::uint8_t(code)));
    QTRY_COMPARE_WITH_TIMEOUT(s.fake.dialogs.shown.size(), 1, 4000);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention!"));
    late.reply(std::uint8_t(code), payload);
    // A poll asked and answered after it shows the late answer was read, and left alone.
    s.deliver(102, bytesFromHex("00 00 00 00"));
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    QVERIFY(!s.window->session().Timer3().isEnabled());
    QCOMPARE(s.child<QLabel>("lblFirmware")->text(), QString());
    QCOMPARE(s.status(), QString("Login to be done"));
    // Asking again is a new request, and its answer counts.
    s.fake.dialogs.answers = {platform::Answer::No};
    QVERIFY(askFor(s.window->session(), std::uint8_t(code)));
    late.reply(std::uint8_t(code), payload);
    // The fresh request is settled by the same answer bytes once it has been asked for.
    QTRY_VERIFY(!s.window->session().tracker().isOutstanding(protocol::Command(code)));
}

// An empty answerFrom means the logout gets no answer; lost tells whether one loss box is
// expected.
void tst_ReplyHandlers::requestInFlightWhenTheExpectedAddressChanges_data()
{
    QTest::addColumn<QString>("answerFrom");
    QTest::addColumn<bool>("lost");
    QTest::newRow("answered where it went") << "192.168.0.1" << false;
    QTest::newRow("answered by the new expected address") << "192.168.0.77" << true;
    QTest::newRow("not answered") << "" << true;
}

// A logout is sent to .1, then the expected address changes to .77; only an answer from .1 settles
// the logout.
void tst_ReplyHandlers::requestInFlightWhenTheExpectedAddressChanges()
{
    QFETCH(QString, answerFrom);
    QFETCH(bool, lost);
    Session s(m_lan, m_host);
    DevicePeer other(m_lan, m_host, QHostAddress("192.168.0.77"));
    s.window->SendCommand(protocol::Command::Logout);
    QCOMPARE(hexOf(s.peer.next().data()), QByteArray("3C 23 67 02 AA AA BD 3E"));
    // The expected address changes after the logout went out but before any answer.
    s.child<QLineEdit>("txtExpIPAddress_3")->setText("77"); // the operator moves on
    if (!answerFrom.isEmpty())
        (answerFrom == "192.168.0.1" ? s.peer : other).reply(103, bytesFromHex("AA AA"));
    // The watchdog keeps the logout's deadline: a box two seconds after it went out, or none.
    s.window->SendCommand(protocol::Command::DefaultConfiguration);
    // The next request already goes to the new address .77.
    QCOMPARE(hexOf(other.next().data()), QByteArray("3C 23 63 02 AA AA B9 3E"));
    other.reply(99, bytesFromHex("AA AA"));
    // Waiting until the tracker has no deadline left means every request is settled or reported
    // before the boxes are counted.
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->session().tracker().nextDeadline(), 4000);
    QCOMPARE(s.fake.dialogs.shown.size(), lost ? 1 : 0);
}

// Each row is a refused target, the form it is typed in, the mask to use, and the reason the box
// must give.
void tst_ReplyHandlers::refusedTargetsSendNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("why");
    // The expected address is judged against the card's mask (255.255.255.0), an upload's
    // new address against the mask that goes with it.
    QTest::newRow("every device") << "expected"
                                  << "255.255.255.255"
                                  << ""
                                  << "it is the broadcast address, every device would take "
                                     "the request";
    QTest::newRow("the card's subnet broadcast")
        << "expected"
        << "192.168.0.255"
        << ""
        << "it is the broadcast address of its subnet, every device there would take the request";
    QTest::newRow("the card's subnet itself") << "expected"
                                              << "192.168.0.0"
                                              << ""
                                              << "it is the network address of its subnet";
    QTest::newRow("the PC's own card") << "expected"
                                       << "192.168.0.10"
                                       << ""
                                       << "it is an address of this PC's own network card";
    QTest::newRow("this PC") << "expected"
                             << "127.0.0.1"
                             << ""
                             << "127.x.x.x is this PC itself";
    QTest::newRow("upload to a subnet broadcast")
        << "upload"
        << "10.1.255.255"
        << "255.255.0.0"
        << "it is the broadcast address of its subnet, every device there would take the request";
    QTest::newRow("upload to the PC's own card")
        << "upload"
        << "192.168.0.10"
        << "255.255.255.0"
        << "it is an address of this PC's own network card";
}

// A refused target must produce one box naming it, and no datagram may reach either the device or
// the listener.
void tst_ReplyHandlers::refusedTargetsSendNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, address);
    QFETCH(QString, mask);
    QFETCH(QString, why);
    Session s(m_lan, m_host);
    // The listener, on the .30 host and bound to any IPv4 address, hears every broadcast on the
    // segment.
    DevicePeer listener(m_lan, m_listenerHost, QHostAddress(QHostAddress::AnyIPv4));
    QVERIFY(listener.isValid());
    // The card record supplies the mask against which the expected address is judged.
    platform::AdapterRecord card;
    card.ipAddress = "192.168.0.10";
    card.ipMask = "255.255.255.0";
    s.fake.networkInfo.records = {card};
    const QStringList octets = address.split('.');
    if (path == "expected") {
        for (int i = 0; i < 4; ++i)
            s.child<QLineEdit>(qPrintable(QString("txtExpIPAddress_%1").arg(i)))
                ->setText(octets[i]);
        // The logout button is enabled by hand, since the session is not logged in.
        s.child<QPushButton>("cmdLogout")->setEnabled(true);
        QTest::mouseClick(s.child<QPushButton>("cmdLogout"), Qt::LeftButton);
    } else {
        const QStringList masks = mask.split('.');
        for (int i = 0; i < 4; ++i) {
            s.child<QLineEdit>(qPrintable(QString("txtIPAddress_%1").arg(i)))->setText(octets[i]);
            s.child<QLineEdit>(qPrintable(QString("txtSubnetMask_%1").arg(i)))->setText(masks[i]);
            s.child<QLineEdit>(qPrintable(QString("txtGateway_%1").arg(i)))->setText("0");
        }
        s.window->SendUploadSettings();
    }
    // The refusal box appears synchronously, before any send.
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    QCOMPARE(s.fake.dialogs.shown[0].title, QString("Attention! - Address refused"));
    QCOMPARE(s.fake.dialogs.shown[0].text,
             address + " is no device address: " + why + ".\nNothing was sent.");
    // Nothing is awaited, because nothing went out.
    QVERIFY(!s.window->session().ReplyPending());
    // Nothing reached the segment: the first datagram anyone hears is the search after it.
    QVERIFY(s.window->session().SendDiscovery());
    QCOMPARE(hexOf(listener.next().data()), QByteArray("3C 23 6B 02 AA AA C1 3E"));
    // The device peer received nothing either.
    QVERIFY(!s.peer.socket().hasPendingDatagrams());
}

void tst_ReplyHandlers::takenBroadcastReceiverIsTold()
{
    // Another program holds the receiver of answers by broadcast before the program starts.
    QUdpSocket holder;
    // DontShareAddress keeps the session's own bind on that address and port from succeeding.
    QVERIFY(holder.bind(QHostAddress::Broadcast, 65000, QAbstractSocket::DontShareAddress));
    Session s(m_lan, m_host);
    QTRY_COMPARE(s.fake.dialogs.shown.size(), 1);
    const ShownMessage told = s.fake.dialogs.shown[0];
    // Only the start of the title and part of the text are checked; the text is printed on
    // failure.
    QVERIFY(told.title.startsWith("Errore "));
    QVERIFY2(told.text.contains("cannot be heard: local address 255.255.255.255, port 65000 "
                                "cannot be used"),
             qPrintable(told.text));
    QCOMPARE(told.icon, platform::Icon::Warning);
    // Each reopen finds it taken still; it is told once.
    s.openDiscovery();
    s.window->discoveryWindow()->SendDiscovery();
    s.window->SendCommand(protocol::Command::Poll);
    // Sending still reaches the device while the receiver is unavailable.
    QVERIFY(s.peer.next().isValid());
    QCOMPARE(s.fake.dialogs.shown.size(), 1);
    // The session records the receiver failure.
    QVERIFY(s.window->session().receiverFailure());
}

// QTEST_MAIN creates the application and runs every test slot in order.
QTEST_MAIN(tst_ReplyHandlers)
#include "tst_replyhandlers.moc"
