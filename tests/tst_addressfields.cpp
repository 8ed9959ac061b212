// The main window's 16 editable octet boxes, driven with real key and focus events, in a
// private LAN: the PC card 192.168.200.10/16, and a device host that answers to every
// address 192.168.0.0 to 192.168.0.255, so that whatever an expected-address box ends up
// holding, the request that follows can be caught.

#include "commalocale.h"
#include "conversions.h"
#include "devicepeer.h"
#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "sharedstate.h"
#include "testlan.h"
#include "textentry.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The tail shared by every out-of-range message. Each test puts "The value selected for <row>
// field #<n>" in front of it.
const QString Range =
    QStringLiteral(" is out of range. Values allowed are in the interval [0-255]");
}

class tst_AddressFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typedValue_data();
    void typedValue();
    void expectedBoxRetargetsLinkOnEveryKey();
    void expectedBoxOutOfRange();
    void clearedGatewayReported();
    void emptiedBoxIsReportedAgainWhenLeftEmpty();
    void twoBoxesInErrorDoNotPingPong();
    void switchingWindowsIsNoLeaving();
    void clickLeavingABoxInErrorRunsNothing_data();
    void clickLeavingABoxInErrorRunsNothing();
    void dottedAddressFillsTheRow_data();
    void dottedAddressFillsTheRow();

private:
    QLineEdit *box(const char *name) { return m_window->findChild<QLineEdit *>(name); }
    // Types `text` into a box and tabs out of it.
    void typeAndLeave(QLineEdit *target, const QString &text)
    {
        // setFocus can take effect later, so QTRY_VERIFY waits until the box really holds the
        // focus before keys are sent.
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        replaceText(target, text);
        // Tab is what leaves the box, and leaving is what makes the window check the value.
        QTest::keyClick(target, Qt::Key_Tab);
    }

    // The LAN and the device peer belong to the test object, so the card and host made in
    // initTestCase serve every test function; the window and the fake platform are rebuilt for
    // each one.
    TestLan m_lan;
    std::unique_ptr<DevicePeer> m_device;
    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<frm01UDPClient> m_window;
};

void tst_AddressFields::initTestCase()
{
    QVERIFY2(useCommaDecimalLocale(), "no German locale could be made for the number tables");
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.200.10/16"));
    QVERIFY(!card.isEmpty());
    const QString host = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/16")});
    QVERIFY(!host.isEmpty());
    QVERIFY(
        TestLan::run("ip", {"-n", host, "route", "add", "local", "192.168.0.0/24", "dev", "lo"}));
    m_device = std::make_unique<DevicePeer>(m_lan, host, QHostAddress(QHostAddress::AnyIPv4));
    QVERIFY(m_device->isValid());
}

void tst_AddressFields::init()
{
    m_device->drain();
    // Each test function gets a fresh fake platform, made before the window, so dialogs.shown
    // holds only that test's messages.
    m_fake = std::make_unique<FakePlatform>();
    shared().NetworkCardIP = QStringLiteral("192.168.200.10");
    m_window = std::make_unique<frm01UDPClient>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_AddressFields::cleanup()
{
    // The window goes before the fake platform, the reverse of the order they were made in.
    m_window.reset();
    m_fake.reset();
}

void tst_AddressFields::typedValue_data()
{
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message"); // empty: accepted

    const QString ip1 = "The value selected for IP-Address field #1" + Range;
    const QString mask3 = "The value selected for Subnet Mask field #3" + Range;
    const QString gw0 = "The value selected for Gateway field #0" + Range;
    const QString ip3 = "The value selected for IP-Address field #3" + Range;
    QTest::newRow("255 accepted") << "txtIPAddress_1"
                                  << "255" << 255 << "";
    QTest::newRow("256 rejected") << "txtIPAddress_1"
                                  << "256" << 0 << ip1;
    QTest::newRow("-1 rejected") << "txtSubnetMask_3"
                                 << "-1" << 0 << mask3;
    QTest::newRow("empty rejected") << "txtGateway_0"
                                    << "" << 0 << gw0;
    // Blanks are accepted and store 0, whereas an empty text, in the row above, is rejected.
    QTest::newRow("blanks count as 0") << "txtGateway_0"
                                       << "   " << 0 << "";
    QTest::newRow("leading digits") << "txtIPAddress_1"
                                    << "12ab" << 12 << "";
    // Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
    QTest::newRow("12.5 stored to even") << "txtSubnetMask_3"
                                         << "12.5" << 12 << "";
    QTest::newRow("13.5 stored to even") << "txtSubnetMask_3"
                                         << "13.5" << 14 << "";
    // 255.5 lies above 255 and is rejected, even though 254.5 in a later row is accepted and
    // stores 254.
    QTest::newRow("255.5 rejected") << "txtIPAddress_3"
                                    << "255.5" << 0 << ip3;
    // initTestCase switched to a comma-decimal locale, yet '.' is still read as the decimal point.
    QTest::newRow("2.6 rounds up, whatever the locale") << "txtGateway_3"
                                                        << "2.6" << 3 << "";
    QTest::newRow("254.9 rounds up, whatever the locale") << "txtIPAddress_3"
                                                          << "254.9" << 255 << "";
    QTest::newRow("exponent") << "txtGateway_0"
                              << "2e2" << 200 << "";
    // Forty nines are far past 255 and are rejected, and the octet keeps 0.
    QTest::newRow("40 digits") << "txtIPAddress_1" << QString(40, '9') << 0 << ip1;
    QTest::newRow("sign and blanks") << "txtGateway_0"
                                     << "  +7" << 7 << "";
    QTest::newRow("non-ASCII counts as 0") << "txtGateway_0"
                                           << "é" << 0 << "";
    QTest::newRow("letters count as 0") << "txtIPAddress_1"
                                        << "abc" << 0 << "";

    // Hostile texts. Signs, fractions and exponents.
    const QString gw3 = "The value selected for Gateway field #3" + Range;
    const QString exp3 = "The value selected for IP-Address field #3" + Range;
    QTest::newRow("minus zero") << "txtIPAddress_2"
                                << "-0" << 0 << "";
    QTest::newRow("plus 255") << "txtIPAddress_2"
                              << "+255" << 255 << "";
    // A second sign leaves no number to read, so the value is 0 and no message appears.
    QTest::newRow("two signs") << "txtIPAddress_2"
                               << "+-5" << 0 << "";
    // A '.' typed in boxes 0 to 2 moves on, so fractions are typed into the last box.
    QTest::newRow("a little below 0") << "txtIPAddress_3"
                                      << "-0.4" << 0 << ip3;
    QTest::newRow("254.5 stored to even") << "txtIPAddress_3"
                                          << "254.5" << 254 << "";
    QTest::newRow("0.5 stored to even") << "txtIPAddress_3"
                                        << "0.5" << 0 << "";
    QTest::newRow("exponent to 255") << "txtSubnetMask_3"
                                     << "2.55e2" << 255 << "";
    QTest::newRow("exponent past 255")
        << "txtSubnetMask_3"
        << "2.56E2" << 0 << "The value selected for Subnet Mask field #3" + Range;
    // An 'e' with no digits after it is ignored, and "2e" reads as 2.
    QTest::newRow("exponent without digits") << "txtGateway_3"
                                             << "2e" << 2 << "";
    // 1e999 is too large and is rejected, while 1e-999 in the next row underflows to 0 and is
    // accepted.
    QTest::newRow("exponent overflows") << "txtGateway_3"
                                        << "1e999" << 0 << gw3;
    QTest::newRow("exponent underflows") << "txtGateway_3"
                                         << "1e-999" << 0 << "";
    QTest::newRow("negative 40 digits") << "txtGateway_3"
                                        << "-" + QString(40, '9') << 0 << gw3;
    // The leading zeros add nothing: forty of them and a 7 read as 7.
    QTest::newRow("41 digits worth 7") << "txtGateway_3" << QString(40, '0') + "7" << 7 << "";
    // Non-ASCII: digits of other scripts are no decimal digits here.
    QTest::newRow("Arabic-Indic digits") << "txtGateway_3" << QString::fromUtf8("١٢") << 0 << "";
    QTest::newRow("full-width digits") << "txtGateway_3" << QString::fromUtf8("１２") << 0 << "";
    QTest::newRow("digits then non-ASCII")
        << "txtGateway_3" << QString::fromUtf8("12é") << 12 << "";
    // A non-breaking space is not skipped as a blank, so the 7 behind it is never read.
    QTest::newRow("non-breaking space first")
        << "txtGateway_3" << QString::fromUtf8("\u00A07") << 0 << "";
    // Control characters, as a paste or an input method can bring them.
    QTest::newRow("tab first") << "txtIPAddress_0"
                               << "\t7" << 7 << "";
    QTest::newRow("newline first") << "txtIPAddress_0"
                                   << "\n7" << 0 << "";
    QTest::newRow("control character first") << "txtIPAddress_0"
                                             << "\x01"
                                                "7"
                                             << 0 << "";
    // A NUL after the digits ends the number as any other non-digit does.
    QTest::newRow("NUL after the digits") << "txtIPAddress_0" << QString("7") + QChar(0) << 7 << "";
    // With DEL first the 300 is never read, so the value is 0 and nothing is reported.
    QTest::newRow("DEL then 300") << "txtIPAddress_0"
                                  << "\x7f"
                                     "300"
                                  << 0 << "";
    // Very long texts: a box takes at most 32767 characters.
    QTest::newRow("100000 digits") << "txtSubnetMask_2" << QString(100000, '7') << 0
                                   << "The value selected for Subnet Mask field #2" + Range;
    QTest::newRow("7 and 100000 letters") << "txtSubnetMask_2"
                                          << "7" + QString(100000, 'x') << 7 << "";
    // Cut to 32767 characters, the text is all blanks, so the 7 never reaches the box and the
    // value is 0.
    QTest::newRow("50000 blanks then 7")
        << "txtSubnetMask_2" << QString(50000, ' ') + "7" << 0 << "";
    // The expected device's address: the request that follows goes where the box says.
    QTest::newRow("expected, 12.5") << "txtExpIPAddress_3"
                                    << "12.5" << 12 << "";
    QTest::newRow("expected, 255") << "txtExpIPAddress_3"
                                   << "255" << 255 << "";
    QTest::newRow("expected, exponent") << "txtExpIPAddress_3"
                                        << "1e2" << 100 << "";
    QTest::newRow("expected, 40 digits") << "txtExpIPAddress_3" << QString(40, '9') << 0 << exp3;
    QTest::newRow("expected, -1") << "txtExpIPAddress_3"
                                  << "-1" << 0 << exp3;
    QTest::newRow("expected, control character") << "txtExpIPAddress_3"
                                                 << "\x02"
                                                    "9"
                                                 << 0 << "";
    QTest::newRow("expected, non-ASCII")
        << "txtExpIPAddress_3" << QString::fromUtf8("٣") << 0 << "";
    // Being long, the text is inserted whole rather than typed, so no '.' moves the focus; "9"
    // followed by dots reads as 9.
    QTest::newRow("expected, very long") << "txtExpIPAddress_3"
                                         << "9" + QString(100000, '.') << 9 << "";
}

void tst_AddressFields::typedValue()
{
    QFETCH(QString, boxName);
    QFETCH(QString, text);
    QFETCH(int, stored);
    QFETCH(QString, message);
    QLineEdit *target = box(qPrintable(boxName));
    // The expected-address boxes write shared().ExpIPAddress and set where requests go. The other
    // rows change the window's upload values.
    const bool expected = boxName.startsWith("txtExp");
    // The upload's new address and mask start as 10.10.10.10/8, a device's, before the box
    // under test changes one octet.
    const char *start[] = {"10", "10", "10", "10", "255", "0", "0", "0"};
    // Only the upload rows are preset; the expected rows keep the values the window started with.
    for (int i = 0; i < 8 && !expected; ++i)
        box(qPrintable(QString(i < 4 ? "txtIPAddress_%1" : "txtSubnetMask_%1").arg(i % 4)))
            ->setText(start[i]);
    typeAndLeave(target, text);

    // The last character of the name is the octet's index: "txtSubnetMask_3" gives 3.
    const int index = boxName.right(1).toInt();
    const auto &variable = expected                       ? shared().ExpIPAddress
                           : boxName.startsWith("txtIP")  ? m_window->deviceIPAddress()
                           : boxName.startsWith("txtSub") ? m_window->deviceSubnetMask()
                                                          : m_window->deviceGateway();
    QCOMPARE(int(variable[index]), stored);
    if (message.isEmpty()) {
        QVERIFY(m_fake->dialogs.shown.isEmpty());
        // An accepted text stays as it was entered, cut to the box's maximum length, and the Tab
        // has moved the focus on.
        QCOMPARE(target->text(), text.left(target->maxLength()));
        QVERIFY(!target->hasFocus());
    } else {
        QCOMPARE(m_fake->dialogs.shown.size(), 1);
        QCOMPARE(m_fake->dialogs.shown[0].title, QString("Attention! - Value out of range"));
        QCOMPARE(m_fake->dialogs.shown[0].text, message);
        QCOMPARE(m_fake->dialogs.shown[0].icon, platform::Icon::Warning);
        // A rejected value empties the box and keeps the cursor in it.
        QCOMPARE(target->text(), QString());
        QVERIFY(target->hasFocus());
    }

    // What the box left behind is exactly what goes on the wire: the upload carries the
    // stored octet, and a request goes to the address the expected boxes hold.
    if (expected) {
        QVERIFY(boxName.endsWith("_3")); // the device host answers to 192.168.0.x only
        m_window->SendCommand(protocol::Command::Poll);
        const QNetworkDatagram poll = m_device->next();
        // The poll goes out as this exact frame to port 4096 at 192.168.0.<stored>. For example,
        // "1e2" stores 100 and the poll goes to 192.168.0.100.
        QCOMPARE(hexOf(poll.data()), QByteArray("3C 23 66 02 AA AA BC 3E"));
        QCOMPARE(poll.destinationAddress(),
                 QHostAddress(QStringLiteral("192.168.0.%1").arg(stored)));
        QCOMPARE(poll.destinationPort(), 4096);
    } else {
        m_window->SendUploadSettings();
        // The upload payload is 27 bytes: the address at 6 to 9, the mask at 10 to 13, the gateway
        // at 14 to 17, and zero elsewhere. For example, "13.5" in txtSubnetMask_3 puts 14 at byte
        // 13.
        protocol::Bytes payload(27, 0);
        for (int i = 0; i < 8; ++i)
            payload[std::size_t(6 + i)] = std::uint8_t(QByteArray(start[i]).toInt());
        const int offset = boxName.startsWith("txtIP") ? 6 : boxName.startsWith("txtSub") ? 10 : 14;
        payload[std::size_t(offset + index)] = std::uint8_t(stored);
        // A new address no device can take (0.10.10.10, say) is refused before it is sent.
        protocol::Octets ip{}, mask{};
        std::copy_n(payload.begin() + 6, 4, ip.begin());
        std::copy_n(payload.begin() + 10, 4, mask.begin());
        // The same check the window makes against the PC card's address decides which outcome to
        // expect: a refusal dialog, or the exact upload frame.
        const auto problem = protocol::CheckDeviceAddress(ip, mask, {{192, 168, 200, 10}});
        if (problem != protocol::AddressProblem::None) {
            QCOMPARE(m_fake->dialogs.shown.last().title, QString("Attention! - Address refused"));
        } else {
            QCOMPARE(hexOf(m_device->next().data()), hexOf(requestFrame(98, asByteArray(payload))));
        }
    }
    // No second datagram may follow, so each case sends exactly one request.
    QVERIFY(!m_device->socket().hasPendingDatagrams());
}

void tst_AddressFields::expectedBoxRetargetsLinkOnEveryKey()
{
    QLineEdit *target = box("txtExpIPAddress_2");
    target->setFocus();
    target->selectAll();
    // The box is emptied first so that the keys below build "192" from nothing.
    QTest::keyClick(target, Qt::Key_Delete);
    QSignalSpy reopened(&m_window->session().link(), &DeviceLink::reopened);
    QStringList hosts;
    connect(&m_window->session().link(), &DeviceLink::reopened, this,
            [&] { hosts << m_window->session().link().remoteHost(); });
    QTest::keyClicks(target, "192");
    // Three reopenings, one for each key, and none waiting for the box to be left.
    QCOMPARE(reopened.size(), 3);
    QCOMPARE(hosts, (QStringList{"192.168.1.1", "192.168.19.1", "192.168.192.1"}));
    QCOMPARE(shared().ExpIPAddress[2], std::int16_t(192));
}

void tst_AddressFields::expectedBoxOutOfRange()
{
    typeAndLeave(box("txtExpIPAddress_1"), "300");
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    QCOMPARE(m_fake->dialogs.shown[0].text, "The value selected for IP-Address field #1" + Range);
    QCOMPARE(box("txtExpIPAddress_1")->text(), QString());
    QVERIFY(box("txtExpIPAddress_1")->hasFocus());
    QCOMPARE(shared().ExpIPAddress[1], std::int16_t(0));
    QCOMPARE(m_window->session().link().remoteHost(), QString("192.0.0.1"));
    QVERIFY(m_window->session().link().isBound());
}

void tst_AddressFields::clearedGatewayReported()
{
    box("txtGateway_2")->setText("7");
    // Clearing a box that held 7 and leaving it is reported like any out-of-range value, and the
    // octet becomes 0.
    typeAndLeave(box("txtGateway_2"), "");
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    QCOMPARE(m_fake->dialogs.shown[0].text, "The value selected for Gateway field #2" + Range);
    QCOMPARE(m_window->deviceGateway()[2], std::int16_t(0));
}

void tst_AddressFields::emptiedBoxIsReportedAgainWhenLeftEmpty()
{
    QLineEdit *target = box("txtSubnetMask_1");
    typeAndLeave(target, "300");
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    QVERIFY(target->hasFocus());
    // Clicking into another box leaves the emptied one: it is reported again and keeps the
    // cursor.
    QTest::mouseClick(box("txtGateway_2"), Qt::LeftButton);
    // The box left empty is reported a second time, with the same text.
    QCOMPARE(m_fake->dialogs.shown.size(), 2);
    QCOMPARE(m_fake->dialogs.shown[1].text, "The value selected for Subnet Mask field #1" + Range);
    // QTRY_VERIFY waits for the cursor to come back to the emptied box after the report.
    QTRY_VERIFY(target->hasFocus());
    QCOMPARE(target->text(), QString());
}

void tst_AddressFields::twoBoxesInErrorDoNotPingPong()
{
    // Both boxes are empty, so both are in error; tabbing from one to the other reports only
    // the box that was left, and the focus settles there.
    QLineEdit *first = box("txtIPAddress_0");
    QLineEdit *second = box("txtIPAddress_1");
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    // QTRY_COMPARE waits for the report, which is checked after the Tab is handled.
    QTRY_COMPARE(m_fake->dialogs.shown.size(), 1);
    QVERIFY(m_fake->dialogs.shown[0].text.contains("IP-Address field #0"));
    QVERIFY(first->hasFocus());
    QVERIFY(!second->hasFocus());
}

void tst_AddressFields::switchingWindowsIsNoLeaving()
{
    QLineEdit *target = box("txtSubnetMask_0");
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Another window taking the focus does not count as leaving the box, so no check runs and the
    // empty box is not reported.
    QVERIFY(m_fake->dialogs.shown.isEmpty());
}

void tst_AddressFields::clickLeavingABoxInErrorRunsNothing_data()
{
    QTest::addColumn<QString>("button");
    // Each of these buttons starts something: a request, the login dialog or the discovery window,
    // all of which the checks below rule out.
    QTest::newRow("Download Settings") << "cmdCommand_a";
    QTest::newRow("Login") << "cmdLogin";
    QTest::newRow("Devices Discovery") << "cmdDiscovery";
}

void tst_AddressFields::clickLeavingABoxInErrorRunsNothing()
{
    QFETCH(QString, button);
    auto *target = box("txtExpIPAddress_1");
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // The text is entered without leaving the box, so the mouse click is what leaves it.
    replaceText(target, "300");
    auto *pressed = m_window->findChild<QPushButton *>(button);
    QSignalSpy clicked(pressed, &QAbstractButton::clicked);

    // Only the box about the value: the click that left the box does not run.
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    QCOMPARE(m_fake->dialogs.shown[0].title, QString("Attention! - Value out of range"));
    // The press never became a click of the button.
    QCOMPARE(clicked.size(), 0);
    QVERIFY(!m_window->session().ReplyPending());
    // No request is waiting for a reply, and neither the login dialog nor the discovery window was
    // opened.
    QVERIFY(!m_window->loginDialog() && !m_window->discoveryWindow());
    QVERIFY(target->hasFocus());

    // With a value in range, the next click is the operator's own again.
    replaceText(target, "168");
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    // Other messages may follow the second click, so only the out-of-range ones are counted, and
    // there must still be just the first.
    const auto outOfRange = std::count_if(
        m_fake->dialogs.shown.cbegin(), m_fake->dialogs.shown.cend(),
        [](const ShownMessage &m) { return m.title == "Attention! - Value out of range"; });
    QCOMPARE(outOfRange, 1);
}

void tst_AddressFields::dottedAddressFillsTheRow_data()
{
    QTest::addColumn<QString>("how"); // "typed" at the focus, or "pasted" through the menu
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("boxes"); // the row's four texts afterwards
    QTest::addColumn<QString>("message");   // empty: none

    QTest::newRow("pasted, device address")
        << "pasted"
        << "txtIPAddress_0"
        << "192.168.0.20" << QStringList{"192", "168", "0", "20"} << "";
    QTest::newRow("pasted, expected address")
        << "pasted"
        << "txtExpIPAddress_0"
        << "192.168.0.77" << QStringList{"192", "168", "0", "77"} << "";
    QTest::newRow("typed, gateway") << "typed"
                                    << "txtGateway_0"
                                    << "10.20.30.40" << QStringList{"10", "20", "30", "40"} << "";
    // Each box keeps its own checks: a '.' leaves the box as Tab does.
    QTest::newRow("typed, '.' on an empty box")
        << "typed"
        << "txtSubnetMask_0"
        << "." << QStringList{"", "", "", ""}
        << "The value selected for Subnet Mask field #0" + Range;
    // The '.' leaves the box as Tab would: 300 is rejected, the box is emptied and keeps the
    // focus, and the other boxes stay empty.
    QTest::newRow("typed, '.' on 300") << "typed"
                                       << "txtIPAddress_0"
                                       << "300." << QStringList{"", "", "", ""}
                                       << "The value selected for IP-Address field #0" + Range;
    // Only a whole dotted address in the first box is spread.
    QTest::newRow("pasted, five parts stay whole")
        << "pasted"
        << "txtIPAddress_0"
        << "1.2.3.4.5" << QStringList{"1.2.3.4.5", "", "", ""} << "";
    QTest::newRow("pasted, three parts stay whole")
        << "pasted"
        << "txtGateway_0"
        << "1.2.3" << QStringList{"1.2.3", "", "", ""} << "";
}

void tst_AddressFields::dottedAddressFillsTheRow()
{
    QFETCH(QString, how);
    QFETCH(QString, first);
    QFETCH(QString, text);
    QFETCH(QStringList, boxes);
    QFETCH(QString, message);
    // The row's name is the first box's name without "_0": "txtGateway_0" gives "txtGateway".
    const QString row = first.chopped(2);
    const auto rowBox = [&](int i) {
        return box(qPrintable(QStringLiteral("%1_%2").arg(row).arg(i)));
    };
    // All four boxes are cleared first, so texts left from the window's start do not count.
    for (int i = 0; i < 4; ++i)
        rowBox(i)->clear();
    QLineEdit *target = rowBox(0);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // A paste goes through the box's own context menu. Typing goes to whichever box holds the
    // focus at each key, so a '.' carries the next digits into the next box.
    if (how == QLatin1String("pasted"))
        QVERIFY(pasteThroughMenu(target, text));
    else
        typeAtFocus(text);

    QStringList texts;
    std::array<std::int16_t, 4> numbers{};
    // The expected octets come from the box texts through the same NumericValue and RoundToInt16
    // conversions: "192" gives 192 and an empty box gives 0.
    for (int i = 0; i < 4; ++i) {
        texts << rowBox(i)->text();
        numbers[std::size_t(i)] =
            protocol::RoundToInt16(protocol::NumericValue(texts.back().toStdString()).value);
    }
    QCOMPARE(texts, boxes);
    const auto &stored = row == "txtExpIPAddress" ? shared().ExpIPAddress
                         : row == "txtIPAddress"  ? m_window->deviceIPAddress()
                         : row == "txtSubnetMask" ? m_window->deviceSubnetMask()
                                                  : m_window->deviceGateway();
    // The stored octets must match what the four boxes show.
    QCOMPARE(stored, numbers);
    if (row == "txtExpIPAddress")
        QCOMPARE(m_window->session().link().remoteHost(), boxes.join('.'));
    if (message.isEmpty()) {
        QVERIFY(m_fake->dialogs.shown.isEmpty());
    } else {
        QCOMPARE(m_fake->dialogs.shown.size(), 1);
        QCOMPARE(m_fake->dialogs.shown[0].text, message);
        // After a report, the focus stays in the first box, the one that was left in error.
        QVERIFY(target->hasFocus());
    }
}

QTEST_MAIN(tst_AddressFields)

#include "tst_addressfields.moc"
