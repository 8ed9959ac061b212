// The login dialog driven with real key events, owned by a stand-in for the main window.

#include "fakeplatform.h"
#include "frm02login.h"
#include "sharedstate.h"
#include "textentry.h"

#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

using Codes = std::array<std::int16_t, 12>;

namespace {

// Turns the first 12 bytes of a padded password into the 12-entry array the dialog leaves in
// shared state. Each byte is read as unsigned, so a byte above 127 becomes 128..255 and not a
// negative number. The input must hold at least 12 bytes. For example, "     Abc1234" gives five
// entries of 32, then 65, 98, 99, 49, 50, 51, 52.
Codes codesOf(const QByteArray &padded)
{
    // Value-initialisation zeroes all 12 entries, the same all-zero array the tests compare
    // against for a field the dialog did not touch.
    Codes codes{};
    for (int i = 0; i < 12; ++i)
        codes[i] = static_cast<unsigned char>(padded.at(i));
    return codes;
}

} // namespace

// init and cleanup run around every test slot, so each test gets a fresh fake platform, a fresh
// owner window and a fresh dialog parented to it. Every test calls open() before typing, so the
// dialog's activation handling has already run.
class tst_LoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void windowHasNoDefaultButtonAndMasksPasswords();
    void keyFilter_data();
    void keyFilter();
    void twelfthAcceptedThirteenthDiscarded_data();
    void twelfthAcceptedThirteenthDiscarded();
    void pasteTakenWholeOrNotAtAll_data();
    void pasteTakenWholeOrNotAtAll();
    void hostileTexts_data();
    void hostileTexts();
    void loginPasswordEmptiesChangeSection();
    void changePasswordEmptiesLoginBox_data();
    void changePasswordEmptiesLoginBox();
    void setNeedsBothAtSix_data();
    void setNeedsBothAtSix();
    void activationStartsAfresh();
    void loggedInShowsOnlyChangeRows();
    void loginButtonPadsAndHandsBack_data();
    void loginButtonPadsAndHandsBack();
    void setButtonPadsBothAndHandsBack();
    void enterDoesNothing();
    void closeBoxUnloads_data();
    void closeBoxUnloads();

private:
    // Shows the dialog and waits until it is the application's active window. Activation is where
    // the dialog empties its boxes (see activationStartsAfresh), so keys sent before it could be
    // wiped out.
    void open();
    void activate(QWidget *window);
    // findChild returns null for an unknown name, and callers dereference the result directly, so
    // a control renamed in the dialog shows up here as a crash, not a failed check.
    QLineEdit *box(const char *name) const { return m_dialog->findChild<QLineEdit *>(name); }
    QPushButton *button(const char *name) const { return m_dialog->findChild<QPushButton *>(name); }
    void type(const char *boxName, const QString &keys) { QTest::keyClicks(box(boxName), keys); }

    // Created first in init and reset last in cleanup, so no window exists without it.
    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<QWidget> m_owner;
    // A QPointer clears itself when the dialog is destroyed; closeBoxUnloads and
    // loginButtonPadsAndHandsBack rely on this to tell unloading from hiding.
    QPointer<frm02Login> m_dialog;
};

void tst_LoginDialog::init()
{
    m_fake = std::make_unique<FakePlatform>();
    m_owner = std::make_unique<QWidget>();
    // The owner is shown and made active before the dialog exists. Giving the owner activation and
    // then the dialog's is then a real change of active window, which the activation tests need.
    m_owner->resize(200, 100);
    m_owner->show();
    activate(m_owner.get());
    // The owner becomes the parent, so resetting m_owner also destroys the dialog. It is not shown
    // here; open() does that.
    m_dialog = new frm02Login(m_owner.get());
}

void tst_LoginDialog::cleanup()
{
    // The windows go before the fake platform, keeping the reverse of the creation order in init.
    m_owner.reset(); // owns the dialog
    m_fake.reset();
}

void tst_LoginDialog::open()
{
    m_dialog->show();
    activate(m_dialog);
}

// The platform reports a window active before the application has told its widgets.
void tst_LoginDialog::activate(QWidget *window)
{
    // Both waits are needed: qWaitForWindowActive sees the platform's view, and the QTRY loop then
    // spins events until QApplication agrees, which is what the dialog's activation handling
    // follows.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE(QApplication::activeWindow(), window);
}

// Each row gives an object name, its exact geometry in dialog coordinates, the caption (checked
// only for labels and push buttons) and whether its font is bold. The login row sits at y 16, the
// 1-pixel separator at y 56, and the two change rows at y 72 and 96.
void tst_LoginDialog::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("bold");

    QTest::newRow("lblDigitPassword")
        << "lblDigitPassword" << QRect(16, 16, 121, 17) << "Digit Password:" << true;
    QTest::newRow("txtPassword") << "txtPassword" << QRect(144, 16, 153, 19) << "" << false;
    QTest::newRow("cmdEseguiLogin")
        << "cmdEseguiLogin" << QRect(304, 16, 105, 25) << "Login" << false;
    QTest::newRow("Label2") << "Label2" << QRect(16, 72, 121, 17) << "New Password:" << true;
    QTest::newRow("txtNewPassword") << "txtNewPassword" << QRect(144, 72, 153, 19) << "" << false;
    QTest::newRow("cmdImpostaNewPassword")
        << "cmdImpostaNewPassword" << QRect(304, 72, 105, 25) << "Set" << false;
    QTest::newRow("Label3") << "Label3" << QRect(16, 96, 121, 17) << "Old Password:" << true;
    QTest::newRow("txtOldPassword") << "txtOldPassword" << QRect(144, 96, 153, 19) << "" << false;
    QTest::newRow("Line1") << "Line1" << QRect(16, 56, 392, 1) << "" << false;
}

void tst_LoginDialog::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, bold);

    open();
    const auto *control = m_dialog->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // The Login button's QRect(304, 16, 105, 25) has right() 408, so this check needs the dialog's
    // client area to be at least 409 pixels wide.
    QVERIFY2(m_dialog->rect().contains(control->geometry()), "control cut off by the window");
    if (const auto *label = qobject_cast<const QLabel *>(control))
        QCOMPARE(label->text(), caption);
    if (const auto *push = qobject_cast<const QPushButton *>(control))
        QCOMPARE(push->text(), caption);
    QCOMPARE(control->font().bold(), bold);

    // The title, size and frame checks do not depend on the row; they are repeated for every row.
    QCOMPARE(m_dialog->windowTitle(), QString("Login"));
    // Equal minimum and maximum sizes mean the operator cannot resize the dialog.
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
}

void tst_LoginDialog::windowHasNoDefaultButtonAndMasksPasswords()
{
    open();
    for (const char *name : {"cmdEseguiLogin", "cmdImpostaNewPassword"}) {
        // Neither default nor autoDefault, so Return or Enter in a box reaches no button;
        // enterDoesNothing depends on this.
        QVERIFY(!button(name)->isDefault());
        QVERIFY(!button(name)->autoDefault());
    }
    for (const char *name : {"txtPassword", "txtNewPassword", "txtOldPassword"})
        QCOMPARE(box(name)->echoMode(), QLineEdit::Password);

    // The separator is drawn light grey, not in the style's own line colour.
    const QImage shot = m_dialog->grab().toImage();
    // Point (200, 56) lies on Line1, whose geometry spans x 16 to 407 on row 56.
    QCOMPARE(shot.pixelColor(200, 56), QColor(192, 192, 192));
}

// Rows give the box, the characters sent one key each, and what the box holds afterwards. Only
// ASCII letters and digits stay. Backspace edits as usual: "abc\bd\b\be" goes abc, ab, abd, ab, a,
// ae.
void tst_LoginDialog::keyFilter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");

    QTest::newRow("letters and digits") << "txtPassword"
                                        << "aZ09mQ"
                                        << "aZ09mQ";
    QTest::newRow("blank and hyphen") << "txtPassword"
                                      << "ab c-d"
                                      << "abcd";
    QTest::newRow("punctuation") << "txtNewPassword"
                                 << "a.b,c;d!e_f@"
                                 << "abcdef";
    QTest::newRow("enter") << "txtOldPassword"
                           << "ab\rc\nd"
                           << "abcd";
    QTest::newRow("tab types nothing") << "txtOldPassword"
                                       << "ab\tc"
                                       << "abc";
    QTest::newRow("accented letters") << "txtNewPassword" << QString::fromUtf8("aé1ü2") << "a12";
    QTest::newRow("backspace") << "txtPassword"
                               << "abc\bd\b\be"
                               << "ae";
}

void tst_LoginDialog::keyFilter()
{
    QFETCH(QString, name);
    QFETCH(QString, keys);
    QFETCH(QString, expected);

    open();
    // The temporary Latin-1 array lives until the end of the full expression, so its constData
    // pointer is still valid during the findChild call.
    QLineEdit *target = box(name.toLatin1().constData());
    target->setFocus();
    for (const QChar c : keys) {
        // Each character is one key press with the key code a keyboard would give it.
        Qt::Key key = Qt::Key(c.toUpper().unicode());
        if (c == u'\b')
            key = Qt::Key_Backspace;
        else if (c == u'\r')
            key = Qt::Key_Return;
        else if (c == u'\n')
            key = Qt::Key_Enter;
        else if (c == u'\t')
            key = Qt::Key_Tab;
        // Sends a press and a release with the character as the event text. The box's filter sees
        // the same key and text pair a keyboard would deliver.
        QTest::sendKeyEvent(QTest::Click, target, key, QString(c), Qt::NoModifier);
    }
    QCOMPARE(target->text(), expected);
}

// One row for each of the three password boxes, all under the same 12-character limit.
void tst_LoginDialog::twelfthAcceptedThirteenthDiscarded_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("txtPassword") << "txtPassword";
    QTest::newRow("txtNewPassword") << "txtNewPassword";
    QTest::newRow("txtOldPassword") << "txtOldPassword";
}

// 11 letters, then 'L' as the twelfth is kept, and 'M' as the thirteenth is dropped. After a
// backspace, "9Z" fills the twelfth place with '9' and drops 'Z'. The limit follows the current
// length, not a count of keys ever typed.
void tst_LoginDialog::twelfthAcceptedThirteenthDiscarded()
{
    QFETCH(QString, name);
    open();
    QLineEdit *target = box(name.toLatin1().constData());
    QTest::keyClicks(target, "abcdefghijk");
    QTest::keyClicks(target, "L");
    QCOMPARE(target->text(), QString("abcdefghijkL"));
    QTest::keyClicks(target, "M");
    QCOMPARE(target->text(), QString("abcdefghijkL"));
    QTest::keyClick(target, Qt::Key_Backspace);
    QCOMPARE(target->text(), QString("abcdefghijk"));
    QTest::keyClicks(target, "9Z");
    QCOMPARE(target->text(), QString("abcdefghijk9"));
}

// Rows give how the text arrives, what the box held before, the clipboard text, and the expected
// contents. The menu and drop take a text only whole: it must be all ASCII letters and digits and
// fit within 12 with what is there. So 8 + 4 = 12 is taken, while 8 + 5 leaves "abcdefgh". The
// keyboard paste shortcuts leave the box empty even for a valid text.
void tst_LoginDialog::pasteTakenWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");

    QTest::newRow("menu, letters and digits") << "menu"
                                              << ""
                                              << "abc123"
                                              << "abc123";
    QTest::newRow("menu, with a blank") << "menu"
                                        << ""
                                        << "abc 123"
                                        << "";
    QTest::newRow("menu, with a hyphen") << "menu"
                                         << "xy"
                                         << "ab-12"
                                         << "xy";
    QTest::newRow("menu, non-ASCII") << "menu"
                                     << "" << QString::fromUtf8("pässwort") << "";
    QTest::newRow("menu, 13 characters") << "menu"
                                         << ""
                                         << "abcdefghijklm"
                                         << "";
    QTest::newRow("menu, fills to 12") << "menu"
                                       << "abcdefgh"
                                       << "1234"
                                       << "abcdefgh1234";
    QTest::newRow("menu, beyond 12") << "menu"
                                     << "abcdefgh"
                                     << "12345"
                                     << "abcdefgh";
    QTest::newRow("ctrl+v") << "ctrl+v"
                            << ""
                            << "abc123"
                            << "";
    QTest::newRow("shift+insert") << "shift+insert"
                                  << ""
                                  << "abc123"
                                  << "";
    QTest::newRow("drop, letters and digits") << "drop"
                                              << ""
                                              << "drop42"
                                              << "drop42";
    QTest::newRow("drop, with a blank") << "drop"
                                        << ""
                                        << "drop 42"
                                        << "";
}

void tst_LoginDialog::pasteTakenWholeOrNotAtAll()
{
    QFETCH(QString, way);
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);

    open();
    QLineEdit *target = box("txtPassword");
    QTest::keyClicks(target, before);
    // Reading the clipboard back makes sure a failing row is not due to the platform clipboard
    // refusing the text.
    QGuiApplication::clipboard()->setText(pasted);
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted);

    if (way == "menu") {
        // createStandardContextMenu hands ownership of the new menu to the caller; the unique_ptr
        // deletes it when the branch ends.
        std::unique_ptr<QMenu> menu(target->createStandardContextMenu());
        QAction *paste = nullptr;
        for (QAction *action : menu->actions()) {
            // startsWith, because the standard label carries its shortcut after a tab. The '&'
            // marks its mnemonic.
            if (action->text().startsWith(QLatin1String("&Paste")))
                paste = action;
        }
        QVERIFY(paste);
        // The Paste action is enabled only for an editable box with text on the clipboard. A
        // disabled action would make trigger() a silent no-op and hide the test's point.
        QVERIFY(paste->isEnabled());
        paste->trigger();
    } else if (way == "ctrl+v") {
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    } else if (way == "shift+insert") {
        QTest::keyClick(target, Qt::Key_Insert, Qt::ShiftModifier);
    } else {
        // Sends a drag-enter and then a drop at the box's centre, the order in which a real drag
        // reaches the widget.
        QMimeData data;
        data.setText(pasted);
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    QCOMPARE(target->text(), expected);
    // What did get in went through the change handling like typed text.
    QCOMPARE(button("cmdEseguiLogin")->isEnabled(), expected.size() >= 6);
}

// Builds rows for each of the three boxes, each text and each way of entering it. Inserted and
// pasted text share the "pasted" expectation, because both go through the whole-or-nothing check.
// For "+-123456", typing keeps "123456", while inserting or pasting refuses it entirely. For "very
// long", typing keeps the first 12 'a's and inserting refuses all 5000.
void tst_LoginDialog::hostileTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // What each text leaves in a box: typed key by key, the filter keeps the letters and
    // digits up to 12; inserted or pasted, the whole text is taken or refused.
    const QString digits40 = QStringLiteral("1234567890").repeated(4);
    const struct
    {
        const char *name;
        QString text;
        QString typed;
        QString pasted;
    } texts[] = {
        {"empty", QString(), QString(), QString()},
        {"blanks", QStringLiteral("      "), QString(), QString()},
        {"signs", QStringLiteral("+-123456"), QStringLiteral("123456"), QString()},
        {"fraction", QStringLiteral("12.5"), QStringLiteral("125"), QString()},
        {"exponent", QStringLiteral("1e10"), QStringLiteral("1e10"), QStringLiteral("1e10")},
        {"40 digits", digits40, digits40.left(12), QString()},
        {"non-ASCII letters", QString::fromUtf8("pässwörd1"), QStringLiteral("psswrd1"), QString()},
        {"digits of other scripts", QString::fromUtf8("١٢٣٤٥٦７８"), QString(), QString()},
        {"control characters",
         QStringLiteral("abc\x01\x7f"
                        "def\x1b"),
         QStringLiteral("abcdef"), QString()},
        {"tab and line breaks", QStringLiteral("abc\tdef\r\nghi"), QStringLiteral("abcdefghi"),
         QString()},
        {"NUL", QStringLiteral("abc") + QChar(0) + QStringLiteral("def"), QStringLiteral("abcdef"),
         QString()},
        {"very long", QString(5000, QLatin1Char('a')), QString(12, QLatin1Char('a')), QString()},
        {"12 letters and digits", QStringLiteral("Abc123Def456"), QStringLiteral("Abc123Def456"),
         QStringLiteral("Abc123Def456")},
    };
    for (const char *box : {"txtPassword", "txtNewPassword", "txtOldPassword"}) {
        for (const auto &t : texts) {
            QTest::addRow("%s, typed, %s", box, t.name) << box << "typed" << t.text << t.typed;
            QTest::addRow("%s, inserted, %s", box, t.name)
                << box << "inserted" << t.text << t.pasted;
            if (!t.text.isEmpty()) // the menu offers no Paste for an empty clipboard
                QTest::addRow("%s, pasted, %s", box, t.name)
                    << box << "pasted" << t.text << t.pasted;
        }
    }
}

void tst_LoginDialog::hostileTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    open();
    QLineEdit *target = box(name.toLatin1().constData());
    target->setFocus();
    if (way == "typed") {
        for (const QChar c : text) {
            // The key a keyboard would report with that character; none for the rest.
            Qt::Key key = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode())
                                                                    : Qt::Key_unknown;
            if (c == u' ')
                key = Qt::Key_Space;
            else if (c == u'\t')
                key = Qt::Key_Tab;
            else if (c == u'\r')
                key = Qt::Key_Return;
            else if (c == u'\n')
                key = Qt::Key_Enter;
            else if (c == u'\x1b')
                key = Qt::Key_Escape;
            QTest::sendKeyEvent(QTest::Click, target, key, QString(c), Qt::NoModifier);
        }
    } else if (way == "inserted") {
        // QLineEdit::insert places the text at the cursor without the clipboard, through the same
        // edit path the paste uses.
        target->insert(text);
    } else {
        QVERIFY(pasteThroughMenu(target, text));
    }
    QCOMPARE(target->text(), expected);
    // The buttons follow what the boxes hold, however it got there.
    const bool six = expected.size() >= 6;
    // Only txtPassword drives the Login button, so a 6-character text in a change box leaves Login
    // disabled.
    QCOMPARE(button("cmdEseguiLogin")->isEnabled(), name == "txtPassword" && six);
    QVERIFY(!button("cmdImpostaNewPassword")->isEnabled()); // the other change box is empty
    // A refused text leaves the box usable: a full password still fits.
    target->selectAll();
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClicks(target, "zyxwvutsrqpo");
    QCOMPARE(target->text(), QString("zyxwvutsrqpo"));
}

// Typing into the login box clears the change section only once the login box reaches 6
// characters. At 5 ("login") the change boxes and Set stay as they were; the sixth character
// ("login1") enables Login and empties both change boxes.
void tst_LoginDialog::loginPasswordEmptiesChangeSection()
{
    open();
    type("txtNewPassword", "newpw1");
    type("txtOldPassword", "oldpw1");
    QVERIFY(button("cmdImpostaNewPassword")->isEnabled());

    type("txtPassword", "login");
    QCOMPARE(box("txtNewPassword")->text(), QString("newpw1"));
    QVERIFY(!button("cmdEseguiLogin")->isEnabled());
    QVERIFY(button("cmdImpostaNewPassword")->isEnabled());

    type("txtPassword", "1");
    QVERIFY(button("cmdEseguiLogin")->isEnabled());
    QCOMPARE(box("txtNewPassword")->text(), QString());
    QCOMPARE(box("txtOldPassword")->text(), QString());
    QVERIFY(!button("cmdImpostaNewPassword")->isEnabled());

    // Back to 5 characters, Login is disabled again. The change boxes stay empty.
    QTest::keyClick(box("txtPassword"), Qt::Key_Backspace);
    QVERIFY(!button("cmdEseguiLogin")->isEnabled());

    // The emptied boxes start again from nothing: their lengths went back to 0 as well.
    type("txtNewPassword", "abcdefghijkl");
    QCOMPARE(box("txtNewPassword")->text(), QString("abcdefghijkl"));
}

void tst_LoginDialog::changePasswordEmptiesLoginBox_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("new password") << "txtNewPassword";
    QTest::newRow("old password") << "txtOldPassword";
}

// The same rule the other way round: 5 characters in a change box leave the login box alone, and
// the sixth empties it and disables Login.
void tst_LoginDialog::changePasswordEmptiesLoginBox()
{
    QFETCH(QString, name);
    open();
    type("txtPassword", "abcdefghijkl");
    QVERIFY(button("cmdEseguiLogin")->isEnabled());

    type(name.toLatin1().constData(), "12345");
    QCOMPARE(box("txtPassword")->text(), QString("abcdefghijkl"));
    QVERIFY(button("cmdEseguiLogin")->isEnabled());

    type(name.toLatin1().constData(), "6");
    QCOMPARE(box("txtPassword")->text(), QString());
    QVERIFY(!button("cmdEseguiLogin")->isEnabled());
    // Set stays disabled because it needs both change boxes at 6, and only one was typed into.
    QVERIFY(!button("cmdImpostaNewPassword")->isEnabled()); // the other box is still empty

    // The login box's length went back to 0: it takes a full 12 characters again.
    type("txtPassword", "zyxwvutsrqpo");
    QCOMPARE(box("txtPassword")->text(), QString("zyxwvutsrqpo"));
}

// Set is enabled only when both change boxes hold at least 6 characters. One box at 6 and the
// other at 5 or 0 is not enough.
void tst_LoginDialog::setNeedsBothAtSix_data()
{
    QTest::addColumn<int>("newLength");
    QTest::addColumn<int>("oldLength");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("both empty") << 0 << 0 << false;
    QTest::newRow("5 and 5") << 5 << 5 << false;
    QTest::newRow("6 and 5") << 6 << 5 << false;
    QTest::newRow("5 and 6") << 5 << 6 << false;
    QTest::newRow("6 and 0") << 6 << 0 << false;
    QTest::newRow("6 and 6") << 6 << 6 << true;
    QTest::newRow("12 and 7") << 12 << 7 << true;
}

void tst_LoginDialog::setNeedsBothAtSix()
{
    QFETCH(int, newLength);
    QFETCH(int, oldLength);
    QFETCH(bool, enabled);

    open();
    // left(n) gives the first n characters; left(0) is empty, so keyClicks then types nothing.
    const QString chars = QStringLiteral("a1b2c3d4e5f6");
    type("txtNewPassword", chars.left(newLength));
    type("txtOldPassword", chars.left(oldLength));
    QCOMPARE(button("cmdImpostaNewPassword")->isEnabled(), enabled);

    if (enabled) {
        // Dropping either box below 6 disables Set again.
        while (box("txtOldPassword")->text().size() >= 6)
            QTest::keyClick(box("txtOldPassword"), Qt::Key_Backspace);
        QVERIFY(!button("cmdImpostaNewPassword")->isEnabled());
    }
}

// Opening puts the focus in txtPassword. Handing activation to the owner keeps the typed text.
// Activating the dialog again empties the boxes, disables both buttons and puts the focus back in
// txtPassword.
void tst_LoginDialog::activationStartsAfresh()
{
    open();
    QCOMPARE(QApplication::focusWidget(), box("txtPassword"));
    type("txtPassword", "abcdefg");
    QVERIFY(button("cmdEseguiLogin")->isEnabled());

    activate(m_owner.get());
    QCOMPARE(box("txtPassword")->text(), QString("abcdefg")); // leaving keeps it

    activate(m_dialog);
    QCOMPARE(box("txtPassword")->text(), QString());
    QVERIFY(!button("cmdEseguiLogin")->isEnabled());
    QVERIFY(!button("cmdImpostaNewPassword")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), box("txtPassword"));

    // The lengths were reset too: a full password fits again.
    type("txtPassword", "abcdefghijkl");
    QCOMPARE(box("txtPassword")->text(), QString("abcdefghijkl"));
}

void tst_LoginDialog::loggedInShowsOnlyChangeRows()
{
    // Set before open(), so the first activation already sees the logged-in state.
    shared().LoggedIn = true;
    open();
    for (const char *name : {"lblDigitPassword", "txtPassword", "cmdEseguiLogin"})
        QVERIFY2(!m_dialog->findChild<QWidget *>(name)->isVisible(), name);
    for (const char *name :
         {"Label2", "txtNewPassword", "cmdImpostaNewPassword", "Label3", "txtOldPassword"})
        QVERIFY2(m_dialog->findChild<QWidget *>(name)->isVisible(), name);

    // Logged out again, the next activation brings the login row back with the focus in it.
    shared().LoggedIn = false;
    // The owner is activated first so that activating the dialog is a real activation, which is
    // when the dialog reads LoggedIn again.
    activate(m_owner.get());
    activate(m_dialog);
    QVERIFY(box("txtPassword")->isVisible());
    QVERIFY(button("cmdEseguiLogin")->isVisible());
    QCOMPARE(QApplication::focusWidget(), box("txtPassword"));
}

// The expected bytes are left-padded with blanks to 12: 7 characters get 5 blanks, 6 get 6, and 12
// get none.
void tst_LoginDialog::loginButtonPadsAndHandsBack_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("padded");

    QTest::newRow("7 characters") << "Abc1234" << QByteArray("     Abc1234");
    QTest::newRow("6 characters") << "zZ0yY9" << QByteArray("      zZ0yY9");
    QTest::newRow("12 characters") << "Password1234" << QByteArray("Password1234");
}

void tst_LoginDialog::loginButtonPadsAndHandsBack()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, padded);

    open();
    type("txtPassword", typed);
    // A mouse click, since Return or Enter reaches no button (enterDoesNothing).
    QTest::mouseClick(button("cmdEseguiLogin"), Qt::LeftButton);

    QCOMPARE(shared().LoginPassword, codesOf(padded));
    QVERIFY(shared().LoginRequested);
    QVERIFY(!shared().NewPasswordRequested);
    QVERIFY(!m_dialog->isVisible());
    // The QPointer is still set, so the dialog was only hidden, unlike the close box, which
    // destroys it.
    QVERIFY(m_dialog); // hidden, not unloaded
    QTRY_COMPARE(QApplication::activeWindow(), m_owner.get());
    // Nothing typed stays behind in the hidden dialog.
    QCOMPARE(box("txtPassword")->text(), QString());
}

void tst_LoginDialog::setButtonPadsBothAndHandsBack()
{
    open();
    type("txtNewPassword", "newPw12");
    type("txtOldPassword", "oldPassword1");
    QTest::mouseClick(button("cmdImpostaNewPassword"), Qt::LeftButton);

    // "newPw12" has 7 characters and gets 5 blanks; "oldPassword1" has 12 and gets none.
    QCOMPARE(shared().NewPassword, codesOf("     newPw12"));
    QCOMPARE(shared().OldPassword, codesOf("oldPassword1"));
    QVERIFY(shared().NewPasswordRequested);
    QVERIFY(!shared().LoginRequested);
    QCOMPARE(shared().LoginPassword, Codes{}); // untouched
    QVERIFY(!m_dialog->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), m_owner.get());
    QCOMPARE(box("txtNewPassword")->text(), QString());
    QCOMPARE(box("txtOldPassword")->text(), QString());
}

void tst_LoginDialog::enterDoesNothing()
{
    open();
    type("txtPassword", "abcdefg");
    // Each of Return and Enter is sent to the box, to the focused Login button and to the dialog
    // itself. None of them starts a login, closes the dialog or changes the text.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(box("txtPassword"), key);
        button("cmdEseguiLogin")->setFocus();
        QTest::keyClick(button("cmdEseguiLogin"), key);
        QTest::keyClick(m_dialog, key);
    }
    QVERIFY(m_dialog->isVisible());
    QVERIFY(!shared().LoginRequested);
    QCOMPARE(box("txtPassword")->text(), QString("abcdefg"));
}

void tst_LoginDialog::closeBoxUnloads_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close box") << false;
    // Escape in any box closes the dialog as its close box does, and requests nothing.
    QTest::newRow("escape") << true;
}

// Close box and Escape must behave the same: the dialog object is destroyed, not just hidden, and
// no login is asked for.
void tst_LoginDialog::closeBoxUnloads()
{
    QFETCH(bool, escape);
    open();
    if (escape) {
        type("txtPassword", "abc123");
        QTest::keyClick(box("txtPassword"), Qt::Key_Escape);
    } else {
        // close() returns true only if the close event was accepted.
        QVERIFY(m_dialog->close());
    }
    // QTRY because the destruction may happen later in the event loop; the QPointer clears when it
    // does.
    QTRY_VERIFY(!m_dialog);
    QVERIFY(!shared().LoginRequested);
}

QTEST_MAIN(tst_LoginDialog)
#include "tst_logindialog.moc"
