// The main window's 16 editable octet boxes, driven with real key and focus events.

#include "fakeplatform.h"
#include "frm01udpclient.h"
#include "sharedstate.h"
#include "testlan.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QString Range = QStringLiteral(" is out of range. Values allowed are in the interval [0-255]");
}

class tst_AddressFields : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typedValue_data();
    void typedValue();
    void expectedBoxRetargetsLinkOnEveryKey();
    void expectedBoxOutOfRange();
    void clearedGatewayReported();
    void twoBoxesInErrorDoNotPingPong();
    void switchingWindowsIsNoLeaving();

private:
    QLineEdit *box(const char *name) { return m_window->findChild<QLineEdit *>(name); }
    // Types `text` into a box and tabs out of it.
    void typeAndLeave(QLineEdit *target, const QString &text)
    {
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        target->selectAll();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (text.isEmpty())
            QTest::keyClick(target, Qt::Key_Delete);
        else if (ascii)
            QTest::keyClicks(target, text);
        else
            target->insert(text); // as an input method would

        QTest::keyClick(target, Qt::Key_Tab);
    }

    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<frm01UDPClient> m_window;
};

void tst_AddressFields::init()
{
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    m_fake = std::make_unique<FakePlatform>();
    m_window = std::make_unique<frm01UDPClient>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_AddressFields::cleanup()
{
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
    QTest::newRow("255 accepted") << "txtIPAddress_1" << "255" << 255 << "";
    QTest::newRow("256 rejected") << "txtIPAddress_1" << "256" << 0 << ip1;
    QTest::newRow("-1 rejected") << "txtSubnetMask_3" << "-1" << 0 << mask3;
    QTest::newRow("empty rejected") << "txtGateway_0" << "" << 0 << gw0;
    QTest::newRow("blanks count as 0") << "txtGateway_0" << "   " << 0 << "";
    QTest::newRow("leading digits") << "txtIPAddress_1" << "12ab" << 12 << "";
    QTest::newRow("12.5 stored to even") << "txtSubnetMask_3" << "12.5" << 12 << "";
    QTest::newRow("13.5 stored to even") << "txtSubnetMask_3" << "13.5" << 14 << "";
    QTest::newRow("255.5 rejected") << "txtIPAddress_1" << "255.5" << 0 << ip1;
    QTest::newRow("exponent") << "txtGateway_0" << "2e2" << 200 << "";
    QTest::newRow("40 digits") << "txtIPAddress_1" << QString(40, '9') << 0 << ip1;
    QTest::newRow("sign and blanks") << "txtGateway_0" << "  +7" << 7 << "";
    QTest::newRow("non-ASCII counts as 0") << "txtGateway_0" << "é" << 0 << "";
    QTest::newRow("letters count as 0") << "txtIPAddress_1" << "abc" << 0 << "";
}

void tst_AddressFields::typedValue()
{
    QFETCH(QString, boxName);
    QFETCH(QString, text);
    QFETCH(int, stored);
    QFETCH(QString, message);
    QLineEdit *target = box(qPrintable(boxName));
    typeAndLeave(target, text);

    const int index = boxName.right(1).toInt();
    const auto &variable = boxName.startsWith("txtIP")     ? m_window->deviceIPAddress()
                           : boxName.startsWith("txtSub") ? m_window->deviceSubnetMask()
                                                          : m_window->deviceGateway();
    QCOMPARE(int(variable[index]), stored);
    if (message.isEmpty()) {
        QVERIFY(m_fake->dialogs.shown.isEmpty());
        QCOMPARE(target->text(), text);
        QVERIFY(!target->hasFocus());
    } else {
        QCOMPARE(m_fake->dialogs.shown.size(), 1);
        QCOMPARE(m_fake->dialogs.shown[0].title, QString("Attention! - Value out of range"));
        QCOMPARE(m_fake->dialogs.shown[0].text, message);
        QCOMPARE(m_fake->dialogs.shown[0].icon, platform::Icon::Warning);
        QCOMPARE(target->text(), QString());
        QVERIFY(target->hasFocus());
    }
}

void tst_AddressFields::expectedBoxRetargetsLinkOnEveryKey()
{
    QLineEdit *target = box("txtExpIPAddress_2");
    target->setFocus();
    target->selectAll();
    QTest::keyClick(target, Qt::Key_Delete);
    QSignalSpy reopened(&m_window->link(), &DeviceLink::reopened);
    QStringList hosts;
    connect(&m_window->link(), &DeviceLink::reopened, this,
            [&] { hosts << m_window->link().remoteHost(); });
    QTest::keyClicks(target, "192");
    QCOMPARE(reopened.size(), 3);
    QCOMPARE(hosts, (QStringList{"192.168.1.1", "192.168.19.1", "192.168.192.1"}));
    QCOMPARE(shared().ExpIPAddress[2], std::int16_t(192));
}

void tst_AddressFields::expectedBoxOutOfRange()
{
    typeAndLeave(box("txtExpIPAddress_1"), "300");
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    QCOMPARE(m_fake->dialogs.shown[0].text,
             "The value selected for IP-Address field #1" + Range);
    QCOMPARE(box("txtExpIPAddress_1")->text(), QString());
    QVERIFY(box("txtExpIPAddress_1")->hasFocus());
    QCOMPARE(shared().ExpIPAddress[1], std::int16_t(0));
    QCOMPARE(m_window->link().remoteHost(), QString("192.0.0.1"));
    QVERIFY(m_window->link().isBound());
}

void tst_AddressFields::clearedGatewayReported()
{
    box("txtGateway_2")->setText("7");
    typeAndLeave(box("txtGateway_2"), "");
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
    QCOMPARE(m_fake->dialogs.shown[0].text, "The value selected for Gateway field #2" + Range);
    QCOMPARE(m_window->deviceGateway()[2], std::int16_t(0));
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
    QTest::qWait(50);
    QCOMPARE(m_fake->dialogs.shown.size(), 1);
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
    QVERIFY(m_fake->dialogs.shown.isEmpty());
}

QTEST_MAIN(tst_AddressFields)
#include "tst_addressfields.moc"
