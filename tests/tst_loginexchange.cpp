// Login and password change end to end: keys typed into the real dialog, the request on the
// wire of a private test LAN (PC 192.168.0.10, device 192.168.0.1), and a device played by
// the test answering it.

#include "devicepeer.h"
#include "fakeplatform.h"
#include "frame.h"
#include "frm01udpclient.h"
#include "frm02login.h"
#include "sharedstate.h"
#include "testlan.h"
#include "textentry.h"
#include "wirebytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

// The test LAN is built once in initTestCase and kept for the whole run. Each test gets a fresh
// fake platform, a device peer listening on the device address and a fresh main window. The device
// peer reads the requests the window sends and answers them with reply frames.
class tst_LoginExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginThenFirstPoll();
    void wrongPasswordAfterBroadcast();
    void passwordChange_data();
    void passwordChange();
    void hostileLoginPasswords_data();
    void hostileLoginPasswords();
    void hostileChangePasswords();
    void bothRequestsAtOneActivation();
    void loginTwiceShowsOneDialog();

private:
    void activate(QWidget *window);
    frm02Login *openLoginDialog();
    void click(const char *name, QWidget *in);
    QNetworkDatagram nextRequest();
    void answer(const QNetworkDatagram &request, std::uint8_t code, const QByteArray &payloadHex);
    static void enter(QLineEdit *box, const QString &way, const QString &text);
    QString status() const { return m_window->findChild<QLabel *>("lblLoginStatus")->text(); }

    // Lives for the whole test case, while the device peer and the window are rebuilt for each
    // test.
    TestLan m_lan;
    QString m_deviceHost;
    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<DevicePeer> m_device;
    std::unique_ptr<frm01UDPClient> m_window;
};

void tst_LoginExchange::initTestCase()
{
    // The test LAN is only available in the isolated network namespace the script sets up;
    // elsewhere the whole test case fails here.
    QVERIFY2(TestLan::available(), "run this test through tests/netns/run-isolated.sh");
    // An empty name means the card or the device host could not be created.
    const QString card = m_lan.addPcCard(QStringLiteral("192.168.0.10/24"));
    QVERIFY(!card.isEmpty());
    m_deviceHost = m_lan.addDeviceHost(card, {QStringLiteral("192.168.0.1/24")});
    QVERIFY(!m_deviceHost.isEmpty());
}

void tst_LoginExchange::init()
{
    m_fake = std::make_unique<FakePlatform>();
    // The PC card address is set in shared state before the window is built, and each request is
    // later expected to come from it.
    shared().NetworkCardIP = QStringLiteral("192.168.0.10");
    m_device = std::make_unique<DevicePeer>(m_lan, m_deviceHost,
                                            QHostAddress(QStringLiteral("192.168.0.1")), 4096);
    QVERIFY(m_device->isValid());
    m_window = std::make_unique<frm01UDPClient>();
    // The first octet box starts empty; leaving it with a click would report it, which is
    // the address boxes' business, not this test's.
    m_window->findChild<QPushButton *>("cmdLogin")->setFocus();
    m_window->show();
    activate(m_window.get());
}

void tst_LoginExchange::cleanup()
{
    // The window goes first, then the device peer, then the fake platform: the reverse of the
    // order init builds them in.
    m_window.reset();
    m_device.reset();
    m_fake.reset();
}

// The platform reports a window active before the application has told its widgets.
void tst_LoginExchange::activate(QWidget *window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE(QApplication::activeWindow(), window);
}

// Clicks Login on the main window, takes the dialog the window keeps, and waits for it to become
// active. It returns null if either step fails, and every caller checks the result.
frm02Login *tst_LoginExchange::openLoginDialog()
{
    QTest::mouseClick(m_window->findChild<QPushButton *>("cmdLogin"), Qt::LeftButton);
    frm02Login *dialog = m_window->loginDialog();
    // Typing only counts once the dialog's activation has reset it.
    if (!dialog || !QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
        return nullptr;
    return dialog;
}

// Checks that the button exists and is enabled before clicking. A click on a disabled button does
// nothing, which would otherwise only show up later as a missing request.
void tst_LoginExchange::click(const char *name, QWidget *in)
{
    auto *button = in->findChild<QPushButton *>(name);
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

QNetworkDatagram tst_LoginExchange::nextRequest()
{
    // Waits up to 5000 ms for the next datagram to reach the device.
    return m_device->next(5000);
}

void tst_LoginExchange::answer(const QNetworkDatagram &request, std::uint8_t code,
                               const QByteArray &payloadHex)
{
    // Builds a reply frame with the given code and the hex payload. It sends it to the port and
    // address the request came from and checks every byte was written.
    const QByteArray bytes = replyFrame(code, QByteArray::fromHex(payloadHex));
    QCOMPARE(m_device->socket().writeDatagram(bytes, request.senderAddress(),
                                              static_cast<quint16>(request.senderPort())),
             bytes.size());
}

void tst_LoginExchange::loginThenFirstPoll()
{
    frm02Login *dialog = openLoginDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>("txtPassword"), "Abc1234");
    click("cmdEseguiLogin", dialog);
    QVERIFY(!dialog->isVisible());

    // The main window sends as it becomes active again: 5 blanks, then the 7 codes.
    const QNetworkDatagram login = nextRequest();
    QCOMPARE(hexOf(login.data()),
             QByteArray("3C 23 64 0C 20 20 20 20 20 41 62 63 31 32 33 34 E0 3E"));
    QCOMPARE(login.senderAddress(), QHostAddress("192.168.0.10"));
    QCOMPARE(login.senderPort(), 65000);
    QCOMPARE(QApplication::activeWindow(), m_window.get());
    // The request flag is cleared once the main window has sent the request.
    QVERIFY(!shared().LoginRequested);
    // The shared copy of the password is overwritten once its request is built.
    QCOMPARE(shared().LoginPassword, (std::array<std::int16_t, 12>{}));
    // After the request goes out, a reply is pending and Timer1 runs at 2000 ms. The reply stops
    // it, as the check after answer shows.
    QVERIFY(m_window->session().ReplyPending());
    QVERIFY(m_window->session().Timer1().isRunning());
    QCOMPARE(m_window->session().Timer1().interval(), 2000);

    // A reply with code 100 and payload FFFF gives "Login done". The same code with 0000 in
    // wrongPasswordAfterBroadcast gives "Login to be done".
    answer(login, 100, "FFFF");
    QTRY_COMPARE(status(), QString("Login done"));
    QVERIFY(m_window->findChild<QPushButton *>("cmdLogout")->isEnabled());
    QVERIFY(!shared().LoggedIn); // only a poll reply confirms the login
    QVERIFY(!m_window->findChild<QPushButton *>("cmdCommand_b")->isEnabled());
    QVERIFY(!m_window->session().Timer1().isRunning());

    // The operator switches to another window and back before the first poll reply: the
    // login accepted goes on polling.
    QWidget elsewhere;
    elsewhere.show();
    activate(&elsewhere);
    activate(m_window.get());
    QVERIFY(m_window->session().Timer2().isEnabled());
    QVERIFY(m_window->findChild<QPushButton *>("cmdLogout")->isEnabled());

    // The poll runs once a second; allow for a busy machine.
    QVERIFY(QTest::qWaitFor([this] { return m_device->socket().hasPendingDatagrams(); }, 3000));
    const QNetworkDatagram poll = m_device->socket().receiveDatagram();
    QCOMPARE(hexOf(poll.data()), QByteArray("3C 23 66 02 AA AA BC 3E"));
    answer(poll, 102, "FFFF0507");
    // The last two payload bytes, 05 and 07, show up in the status line as the login time 05:07.
    QTRY_COMPARE(status(), QString("Login done. [Login time 05:07]"));
    QVERIFY(shared().LoggedIn);
    QVERIFY(m_window->findChild<QPushButton *>("cmdCommand_b")->isEnabled());
    // No message box was shown at any point of the exchange.
    QVERIFY(m_fake->dialogs.shown.isEmpty());
}

void tst_LoginExchange::wrongPasswordAfterBroadcast()
{
    // A discovery search left the link pointing at the broadcast address.
    m_window->session().OpenBroadcastLink();
    QVERIFY(!m_window->session().IsDeviceLinkOpen());

    frm02Login *dialog = openLoginDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>("txtPassword"), "Password1234");
    click("cmdEseguiLogin", dialog);

    const QNetworkDatagram login = nextRequest();
    // 18 bytes: the 12 password bytes at offset 4, framed by 4 bytes before and 2 after, as in the
    // frame expected in loginThenFirstPoll.
    QCOMPARE(login.data().size(), 18);
    QCOMPARE(login.data().mid(4, 12), QByteArray("Password1234"));
    QCOMPARE(login.destinationAddress(), QHostAddress("192.168.0.1"));
    // Sending the login points the link back at the device, away from the broadcast address the
    // search left.
    QCOMPARE(m_window->session().link().remoteHost(), QString("192.168.0.1"));

    answer(login, 100, "0000");
    QTRY_COMPARE(status(), QString("Login to be done"));
    QVERIFY(!m_window->findChild<QPushButton *>("cmdLogout")->isEnabled());
    QVERIFY(!m_window->session().Timer2().isEnabled());
    QVERIFY(!shared().LoggedIn);
}

// Rows give the status payload of the reply, the expected message text, the status line, and
// whether LoggedIn is set afterwards.
void tst_LoginExchange::passwordChange_data()
{
    QTest::addColumn<QByteArray>("statusPair");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("loggedIn");

    QTest::newRow("old password right") << QByteArray("FFFF") << "New password successfully set!"
                                        << "New password set" << true;
    QTest::newRow("old password wrong")
        << QByteArray("0000") << "New password setting aborted! Wrong old password typed"
        << "New password not set" << false;
}

void tst_LoginExchange::passwordChange()
{
    QFETCH(QByteArray, statusPair);
    QFETCH(QString, text);
    QFETCH(QString, line);
    QFETCH(bool, loggedIn);

    frm02Login *dialog = openLoginDialog();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>("txtNewPassword"), "newPw12");
    QTest::keyClicks(dialog->findChild<QLineEdit *>("txtOldPassword"), "oldPassword1");
    click("cmdImpostaNewPassword", dialog);

    // Old password first, then the new one, each padded to 12.
    const QNetworkDatagram change = nextRequest();
    // 30 bytes: 4 before, two 12-byte passwords, 2 after.
    QCOMPARE(change.data().size(), 30);
    QCOMPARE(hexOf(change.data().left(4)), QByteArray("3C 23 65 18"));
    QCOMPARE(change.data().mid(4, 24), QByteArray("oldPassword1     newPw12"));
    QCOMPARE(hexOf(change.data().right(2)), QByteArray("54 3E"));
    QVERIFY(!shared().NewPasswordRequested);

    answer(change, 101, statusPair);
    // QTRY because the reply is handled from the event loop. Exactly one message box must appear.
    QTRY_COMPARE(m_fake->dialogs.shown.size(), 1);
    const ShownMessage &box = m_fake->dialogs.shown.front();
    QCOMPARE(box.title, QString("Password setting operation"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, platform::Icon::Information);
    QCOMPARE(status(), line);
    QCOMPARE(shared().LoggedIn, loggedIn);
}

// Typed key by key (each character with the key a keyboard gives it, none for the rest),
// or pasted through the box's context menu.
void tst_LoginExchange::enter(QLineEdit *box, const QString &way, const QString &text)
{
    // Only ASCII letters, digits and the blank get a real key code. Tabs, control characters and
    // other scripts go as Qt::Key_unknown with their text.
    if (way == "typed") {
        for (const QChar c : text) {
            const Qt::Key key = c.isLetterOrNumber() && c.unicode() < 128
                                    ? Qt::Key(c.toUpper().unicode())
                                    : (c == u' ' ? Qt::Key_Space : Qt::Key_unknown);
            QTest::sendKeyEvent(QTest::Click, box, key, QString(c), Qt::NoModifier);
        }
        return;
    }
    QVERIFY(pasteThroughMenu(box, text));
}

// "+-ab.c 1,2ä3" typed keeps "abc123", 6 characters, so it goes out with 6 blanks in front.
// "1234.5" keeps only 5 characters, so Login stays disabled and nothing goes out. "1e10x2" pasted
// is all ASCII letters and digits, so it is taken whole; 40 pasted digits exceed 12 and are
// refused whole.
void tst_LoginExchange::hostileLoginPasswords_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent"); // the 12 payload bytes; empty: nothing goes out

    QTest::newRow("typed, signs, blanks, punctuation, non-ASCII")
        << "typed" << QString::fromUtf8("+-ab.c 1,2ä3") << QByteArray("      abc123");
    QTest::newRow("typed, 40 digits")
        << "typed" << QStringLiteral("1234567890").repeated(4) << QByteArray("123456789012");
    QTest::newRow("typed, control characters") << "typed"
                                               << QStringLiteral("\x01Secret\x7f"
                                                                 "42\x02")
                                               << QByteArray("    Secret42");
    QTest::newRow("typed, blanks only") << "typed"
                                        << "            " << QByteArray();
    QTest::newRow("typed, five and a fraction") << "typed"
                                                << "1234.5" << QByteArray();
    QTest::newRow("pasted, letters and digits") << "pasted"
                                                << "Secret42" << QByteArray("    Secret42");
    QTest::newRow("pasted, exponent") << "pasted"
                                      << "1e10x2" << QByteArray("      1e10x2");
    QTest::newRow("pasted, non-ASCII")
        << "pasted" << QString::fromUtf8("pässwort12") << QByteArray();
    QTest::newRow("pasted, 40 digits") << "pasted" << QString(40, '7') << QByteArray();
    QTest::newRow("pasted, control character") << "pasted"
                                               << "abc123\x03" << QByteArray();
    QTest::newRow("pasted, NUL") << "pasted" << QString("abc123") + QChar(0) << QByteArray();
    QTest::newRow("pasted, signs") << "pasted"
                                   << "-12345+" << QByteArray();
}

void tst_LoginExchange::hostileLoginPasswords()
{
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);

    frm02Login *dialog = openLoginDialog();
    QVERIFY(dialog);
    enter(dialog->findChild<QLineEdit *>("txtPassword"), way, text);
    auto *login = dialog->findChild<QPushButton *>("cmdEseguiLogin");
    // Login is enabled exactly in the rows where something is expected on the wire.
    QCOMPARE(login->isEnabled(), !sent.isEmpty());
    if (sent.isEmpty()) {
        // The operator gives up and goes back to the main window: nothing was asked for,
        // so the first datagram the device sees is the next poll.
        activate(m_window.get());
        // The poll is sent directly. If the dialog had sent anything, it would reach the device
        // before the poll and fail the comparison.
        m_window->SendCommand(protocol::Command::Poll);
        QCOMPARE(hexOf(nextRequest().data()), QByteArray("3C 23 66 02 AA AA BC 3E"));
        QVERIFY(!m_device->socket().hasPendingDatagrams());
        return;
    }
    click("cmdEseguiLogin", dialog);
    const QNetworkDatagram request = nextRequest();
    // The request must equal a frame built with code 100 around the 12 padded bytes, and nothing
    // else may follow it.
    QCOMPARE(hexOf(request.data()), hexOf(requestFrame(100, sent)));
    QVERIFY(!m_device->socket().hasPendingDatagrams());
}

// Typed "0ld-pw.1 ©" keeps "0ldpw1". Pasted "new pw 22" is refused whole for its blanks. Typed
// "nεw\tpw+22" keeps "nwpw22". Both reach 6 characters, so Set is enabled, and each goes out with
// 6 blanks in front, the old password first.
void tst_LoginExchange::hostileChangePasswords()
{
    frm02Login *dialog = openLoginDialog();
    QVERIFY(dialog);
    auto *oldBox = dialog->findChild<QLineEdit *>("txtOldPassword");
    auto *newBox = dialog->findChild<QLineEdit *>("txtNewPassword");
    auto *set = dialog->findChild<QPushButton *>("cmdImpostaNewPassword");
    enter(oldBox, "typed", QString::fromUtf8("0ld-pw.1 ©"));
    enter(newBox, "pasted", QStringLiteral("new pw 22")); // refused whole
    QCOMPARE(newBox->text(), QString());
    QVERIFY(!set->isEnabled());
    enter(newBox, "typed", QString::fromUtf8("nεw\tpw+22"));
    QCOMPARE(oldBox->text(), QString("0ldpw1"));
    QCOMPARE(newBox->text(), QString("nwpw22"));
    click("cmdImpostaNewPassword", dialog);

    const QNetworkDatagram change = nextRequest();
    QCOMPARE(hexOf(change.data().left(4)), QByteArray("3C 23 65 18"));
    QCOMPARE(change.data().mid(4, 24), QByteArray("      0ldpw1      nwpw22"));
    QCOMPARE(change.data().size(), 30);
    // Byte 28 must equal the checksum over the 26 bytes from offset 2 to 27, the frame without its
    // first two bytes and last two bytes.
    QCOMPARE(quint8(change.data()[28]),
             protocol::FrameChecksum(
                 {reinterpret_cast<const std::uint8_t *>(change.data().constData()) + 2, 26}));
    QCOMPARE(change.data().back(), '>');
    QVERIFY(!m_device->socket().hasPendingDatagrams());
}

void tst_LoginExchange::bothRequestsAtOneActivation()
{
    frm02Login *dialog = openLoginDialog();
    QVERIFY(dialog);
    // The shared fields are filled directly, without the dialog, with both request flags set. The
    // window must send both requests on its next activation, the login first.
    shared().LoginPassword.fill(0x31);
    shared().OldPassword.fill(0x32);
    shared().NewPassword.fill(0x33);
    shared().LoginRequested = true;
    shared().NewPasswordRequested = true;
    activate(m_window.get());

    const QNetworkDatagram first = nextRequest();
    const QNetworkDatagram second = nextRequest();
    // Bytes 2 and 3 of each frame match those of the login and change frames in the other tests.
    QCOMPARE(first.data().mid(2, 2).toHex(), QByteArray("640c"));
    QCOMPARE(first.data().mid(4, 12), QByteArray(12, '1'));
    QCOMPARE(second.data().mid(2, 2).toHex(), QByteArray("6518"));
    QCOMPARE(second.data().mid(4, 24), QByteArray(12, '2') + QByteArray(12, '3'));
    // Both flags are cleared, and Timer1 runs for the replies still pending.
    QVERIFY(!shared().LoginRequested);
    QVERIFY(!shared().NewPasswordRequested);
    QVERIFY(m_window->session().Timer1().isRunning());
}

void tst_LoginExchange::loginTwiceShowsOneDialog()
{
    // A second click on Login while the dialog exists brings back the same object. The window
    // never holds more than one.
    QPointer<frm02Login> first = openLoginDialog();
    QVERIFY(first);
    activate(m_window.get());
    QPointer<frm02Login> second = openLoginDialog();
    QCOMPARE(second, first);
    QCOMPARE(m_window->findChildren<frm02Login *>().size(), 1);

    // The close box unloads it; the next click loads a fresh one.
    QVERIFY(first->close());
    QTRY_VERIFY(!first);
    QVERIFY(!m_window->loginDialog());
    QPointer<frm02Login> third = openLoginDialog();
    QVERIFY(third);
    QVERIFY(third->isVisible());
    QCOMPARE(m_window->findChildren<frm02Login *>().size(), 1);
    QVERIFY(!m_device->socket().hasPendingDatagrams()); // opening and closing sends nothing
}

QTEST_MAIN(tst_LoginExchange)
#include "tst_loginexchange.moc"
