// The main window against korvex-sim on a private test LAN: the PC at 192.168.0.10, the
// simulated device at 192.168.0.1 in a host of its own.

#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "sharedstate.h"
#include "simrunner.h"
#include "testlan.h"

#include "loginsession.h"
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <QtTest>

namespace {

// The text of the box the window shows when a command goes unanswered; silentDeviceIsReportedOnce
// compares it word for word.
const QString AttentionText =
    QStringLiteral("The command has not been executed or not completely succeded");

} // namespace

// Each slot starts its own korvex-sim on the device host with the options it needs and builds a
// fresh window over a FakePlatform, so dialogs and pauses are recorded instead of shown. cleanup
// stops the simulator after every slot, so a simulator never outlives its test.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void downloadFillsTheSettings();
    void uploadAndRebootFollowTheDevice();
    void silentDeviceIsReportedOnce_data();
    void silentDeviceIsReportedOnce();
    void foreignDeviceReplyReachesTheLink();

private:
    QLineEdit *box(frm01UDPClient &window, const QString &name);
    QString boxes(frm01UDPClient &window, const QString &prefix, int count,
                  QChar separator = QLatin1Char('.'));
    QString text(frm01UDPClient &window, const char *label);
    void click(frm01UDPClient &window, const char *button);

    TestLan m_lan;
    QString m_device;
    QString m_foreign; // 10.1.2.3: on the PC's segment, outside its subnet
    SimRunner m_sim{m_lan};
};

// Builds the LAN once for all slots: one PC card and two device hosts on it, one inside the PC's
// /24 and one outside it. The simulator is not started here, because each test passes its own
// options.
void tst_EndToEnd::initTestCase()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    QVERIFY2(!SimRunner::program().isEmpty(), "KORVEX_SIM must name korvex-sim");
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    QVERIFY(!card.isEmpty());
    m_device = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24")});
    QVERIFY(!m_device.isEmpty());
    m_foreign = m_lan.addDeviceHost(card, {QStringLiteral("10.1.2.3/24")});
    QVERIFY(!m_foreign.isEmpty());
}

void tst_EndToEnd::cleanup()
{
    // Runs after every slot, failed ones included, so a simulator started with fault options
    // cannot answer requests in the next test.
    QVERIFY(m_sim.stop());
}

// Returns null and warns when the window has no QLineEdit of that object name.
QLineEdit *tst_EndToEnd::box(frm01UDPClient &window, const QString &name)
{
    auto *edit = window.findChild<QLineEdit *>(name);
    if (!edit)
        qWarning() << "no box" << name;
    return edit;
}

QString tst_EndToEnd::boxes(frm01UDPClient &window, const QString &prefix, int count,
                            QChar separator)
{
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        const QLineEdit *edit = box(window, prefix + QString::number(i));
        parts << (edit ? edit->text() : QStringLiteral("?"));
    }
    return parts.join(separator);
}

// A missing label yields "(no lblFirmware)" and the like instead of a null dereference, so the
// comparison fails with a readable value.
QString tst_EndToEnd::text(frm01UDPClient &window, const char *label)
{
    const auto *l = window.findChild<QLabel *>(QLatin1String(label));
    return l ? l->text() : QStringLiteral("(no %1)").arg(QLatin1String(label));
}

// The button must exist and be enabled, since QAbstractButton::click does nothing on a disabled
// button. A failing QVERIFY here returns only from click, not from the calling slot.
void tst_EndToEnd::click(frm01UDPClient &window, const char *button)
{
    auto *b = window.findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(b);
    QVERIFY(b->isEnabled());
    b->click();
}

// The simulator reports a mask and gateway that differ from its defaults, so the compares below
// prove the boxes came from this reply. Its firmware option "3.6" is shown as "3.06".
void tst_EndToEnd::downloadFillsTheSettings()
{
    QVERIFY(m_sim.start(m_device,
                        {"--device", "0A-1B-2C-3D-4E-F5,192.168.0.1,255.255.252.0,192.168.1.254",
                         "--firmware", "3.6"}));
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;

    click(window, "cmdCommand_a");
    QTRY_COMPARE(text(window, "lblFirmware"), QString("3.06"));
    QCOMPARE(boxes(window, "txtMacAddress_", 6, QLatin1Char('-')), QString("0A-1B-2C-3D-4E-F5"));
    QCOMPARE(boxes(window, "txtIPAddress_", 4), QString("192.168.0.1"));
    QCOMPARE(boxes(window, "txtSubnetMask_", 4), QString("255.255.252.0"));
    QCOMPARE(boxes(window, "txtGateway_", 4), QString("192.168.1.254"));
    // The poll that goes first finds nobody logged in.
    QCOMPARE(text(window, "lblLoginStatus"), QString("Login to be done"));
    // Upload stays disabled because the download did not log in.
    QVERIFY(!window.findChild<QPushButton *>("cmdCommand_b")->isEnabled());
    QVERIFY(!window.session().ReplyPending());
    QVERIFY(fake.dialogs.shown.isEmpty());
}

void tst_EndToEnd::uploadAndRebootFollowTheDevice()
{
    QVERIFY(m_sim.start(m_device, {}));
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;

    // The download has to finish before the login, so the gateway boxes hold the device's values
    // that the later upload sends back.
    click(window, "cmdCommand_a");
    QTRY_COMPARE(boxes(window, "txtGateway_", 4), QString("192.168.0.254"));
    setLoginPassword("admin1");
    window.SendLoginCommand();
    QTRY_VERIFY2(isLoginTimeLine(text(window, "lblLoginStatus")),
                 qPrintable(text(window, "lblLoginStatus")));
    QVERIFY(shared().LoggedIn);

    // Only the last octet changes, so the upload moves the device to 192.168.0.20. The single Yes
    // answers the reboot question that follows.
    box(window, "txtIPAddress_3")->setText(QStringLiteral("20"));
    fake.dialogs.answers = {platform::Answer::Yes};
    click(window, "cmdCommand_b");
    // Two seconds until the upload, its reply, the reboot datagram and a one-second pause.
    QTRY_COMPARE_WITH_TIMEOUT(boxes(window, "txtExpIPAddress_", 4), QString("192.168.0.20"), 10000);
    QCOMPARE(fake.dialogs.shown.size(), 1);
    QCOMPARE(fake.dialogs.shown[0].title, QString("Korvex_Config"));
    QCOMPARE(fake.dialogs.shown[0].text, QString("KORVEX needs reboot\rReboot now ?"));
    QCOMPARE(fake.dialogs.shown[0].buttons, platform::Buttons::YesNo);
    // Exactly one pause of 1000 ms, the one after the reboot datagram.
    QCOMPARE(fake.pause.pauses, QList<int>{1000});
    QCOMPARE(shared().ExpIPAddress, (std::array<std::int16_t, 4>{192, 168, 0, 20}));
    // The link now aims at the new address, which is why the download below reaches the restarted
    // device.
    QCOMPARE(window.session().link().remoteHost(), QString("192.168.0.20"));
    QCOMPARE(window.session().link().remotePort(), std::uint16_t(4096));
    QCOMPARE(text(window, "lblLoginStatus"), QString("Login to be done"));
    QVERIFY(!shared().LoggedIn);

    // The device restarted at its new address: a download from there fills the boxes again.
    for (const char *prefix : {"txtIPAddress_", "txtSubnetMask_", "txtGateway_"}) {
        for (int i = 0; i < 4; ++i)
            box(window, QLatin1String(prefix) + QString::number(i))->clear();
    }
    click(window, "cmdCommand_a");
    QTRY_COMPARE(boxes(window, "txtIPAddress_", 4), QString("192.168.0.20"));
    QTRY_COMPARE(boxes(window, "txtGateway_", 4), QString("192.168.0.254"));
    QCOMPARE(boxes(window, "txtSubnetMask_", 4), QString("255.255.255.0"));
    QTRY_VERIFY(!window.session().ReplyPending());
    QCOMPARE(fake.dialogs.shown.size(), 1); // no "Attention!" along the way
}

void tst_EndToEnd::silentDeviceIsReportedOnce_data()
{
    QTest::addColumn<bool>("restart");
    // The login and two polls are answered; the third poll is the first one lost.
    QTest::newRow("--silent-after 3") << false;
    // The device is replaced by a silent one while the poll runs.
    QTest::newRow("restarted with --silent") << true;
}

void tst_EndToEnd::silentDeviceIsReportedOnce()
{
    QFETCH(bool, restart);
    QVERIFY(m_sim.start(m_device, restart ? QStringList{} : QStringList{"--silent-after", "3"}));
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;

    QElapsedTimer clock;
    clock.start();
    QList<qint64> polls;
    QList<qint64> attention;
    // Poll ticks and "Attention!" boxes are stamped on the same clock, so the time from the first
    // lost poll to the box can be measured.
    connect(&window.session().Timer2(), &IntervalTimer::timeout, this,
            [&] { polls << clock.elapsed(); });
    fake.dialogs.onShow = [&](const ShownMessage &m) {
        if (m.title == QLatin1String("Attention!"))
            attention << clock.elapsed();
    };

    setLoginPassword("admin1");
    window.SendLoginCommand();
    QTRY_VERIFY2(isLoginTimeLine(text(window, "lblLoginStatus")),
                 qPrintable(text(window, "lblLoginStatus")));
    // Index into polls of the first unanswered tick. It is 2, the third poll, because with
    // --silent-after 3 the login and two polls get answers.
    qsizetype firstLost = 2;
    if (restart) {
        QVERIFY(m_sim.stop());
        // With the restart, the next tick after the current count is the first to go unanswered.
        firstLost = polls.size(); // every poll from now on goes unanswered
        QVERIFY(m_sim.start(m_device, {"--silent"}));
    }

    QTRY_COMPARE_WITH_TIMEOUT(attention.size(), 1, 10000);
    QVERIFY(polls.size() > firstLost);
    // The box must follow that poll within 0 to 3000 ms. For example, a poll at 4100 ms and a box
    // at 6200 ms give a delay of 2100.
    const qint64 delay = attention[0] - polls[firstLost];
    QVERIFY2(delay >= 0 && delay <= 3000, qPrintable(QString::number(delay)));
    const ShownMessage &box = fake.dialogs.shown.last();
    QCOMPARE(box.text, AttentionText);
    QCOMPARE(box.icon, platform::Icon::Critical);
    QCOMPARE(box.buttons, platform::Buttons::Ok);

    // The poll goes on; four more unanswered polls bring no second box.
    const qsizetype pollsAtBox = polls.size();
    // Four more ticks after the box without a second one shows the report is made once per
    // silence, not once per lost poll.
    QTRY_VERIFY_WITH_TIMEOUT(polls.size() >= pollsAtBox + 4, 10000);
    QCOMPARE(attention.size(), 1);
    QCOMPARE(fake.dialogs.shown.size(), 1);
    // No login time that nobody confirms: the line says the device is silent.
    QCOMPARE(text(window, "lblLoginStatus"), QString("Device not answering"));
}

void tst_EndToEnd::foreignDeviceReplyReachesTheLink()
{
    // A device outside the PC's subnet answers a discovery by broadcast; finding such
    // devices is what the discovery and re-addressing by MAC are for.
    QVERIFY(m_sim.start(
        m_foreign, {"--verbose", "--device", "00-1A-2B-3C-4D-5E,10.1.2.3,255.255.255.0,10.1.2.254"},
        true));
    FakePlatform fake;
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    frm01UDPClient window;
    // Records each datagram the link delivers. Argument 1 of an emission is the sender's address.
    QSignalSpy delivered(&window.session().link(), &DeviceLink::datagramReceived);

    // The search request, broadcast from the session's link.
    QVERIFY(window.session().SendDiscovery());
    QTRY_VERIFY(m_sim.output().contains("-> 255.255.255.255:65000 from 10.1.2.3: code 107"));

    QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 1000);
    QCOMPARE(delivered[0][1].value<QHostAddress>(), QHostAddress("10.1.2.3"));
}

// QTEST_MAIN here, unlike a GUI-less main, because the tests build widgets and need an application
// object that supports them.
QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
