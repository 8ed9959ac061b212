#include "frm02login.h"
#include "ui_frm02login.h"

#include "screenfit.h"
#include "sharedstate.h"
#include "wipesecret.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QShortcut>

#include <algorithm>
#include <utility>

namespace {

// Character codes 48..57, 65..90 and 97..122: nothing else can be part of a password.
bool isPasswordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// The device compares 12 bytes: a shorter password is left-padded with blanks so that it
// ends at the 12th byte. Only ASCII reaches the boxes, so a character's code is its byte.
void StorePassword(const QString &typed, std::array<std::int16_t, 12> &target)
{
    constexpr qsizetype width = frm02Login::MaxPasswordLength;
    const qsizetype pad = width - std::min(typed.size(), width);
    for (qsizetype i = 0; i < width; ++i) {
        target[i] = i < pad ? std::int16_t{32}
                            : std::int16_t{static_cast<unsigned char>(typed[i - pad].toLatin1())};
    }
}

} // namespace

frm02Login::frm02Login(QWidget *parent) : QWidget(parent, Qt::Window), ui(new Ui::frm02Login)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose);
    platform::fitToScreen(this, platform::Placement::CentredOnScreen, parent);

    // The key filter sees typed keys only. Whatever arrives otherwise (the context menu's
    // Paste, a drop, an input method) must pass the same rule, and with the boxes masked it
    // is taken whole or not at all: silently dropping characters from a pasted password
    // would send, or set, a password the operator never saw.
    auto *rule = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Za-z]{0,%1}").arg(MaxPasswordLength)), this);
    for (QLineEdit *box : {ui->txtPassword, ui->txtNewPassword, ui->txtOldPassword}) {
        box->setValidator(rule);
        box->installEventFilter(this);
    }

    // Escape closes the dialog as its close box does.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
    ui->txtPassword->setAccessibleName(tr("Password"));
    ui->txtNewPassword->setAccessibleName(tr("New password"));
    ui->txtOldPassword->setAccessibleName(tr("Old password"));

    connect(ui->txtPassword, &QLineEdit::textChanged, this, &frm02Login::txtPassword_Change);
    connect(ui->txtNewPassword, &QLineEdit::textChanged, this, &frm02Login::txtNewPassword_Change);
    connect(ui->txtOldPassword, &QLineEdit::textChanged, this, &frm02Login::txtOldPassword_Change);
    connect(ui->cmdEseguiLogin, &QPushButton::clicked, this, &frm02Login::cmdEseguiLogin_Click);
    connect(ui->cmdImpostaNewPassword, &QPushButton::clicked, this,
            &frm02Login::cmdImpostaNewPassword_Click);

    reset(false);
}

frm02Login::~frm02Login()
{
    emptyAllBoxes();
    delete ui;
}

bool frm02Login::event(QEvent *event)
{
    // Every activation starts afresh: whatever was typed before the operator went to
    // another window is gone.
    if (event->type() == QEvent::WindowActivate)
        reset(true);
    return QWidget::event(event);
}

void frm02Login::reset(bool activation)
{
    PasswordLength = NewPasswordLength = OldPasswordLength = 0;
    NewPasswordValid = OldPasswordValid = false;
    ui->cmdEseguiLogin->setEnabled(false);
    ui->cmdImpostaNewPassword->setEnabled(false);
    emptyAllBoxes();

    // Logged in, only a password change makes sense.
    const bool loginShown = !shared().LoggedIn;
    ui->lblDigitPassword->setVisible(loginShown);
    ui->txtPassword->setVisible(loginShown);
    ui->cmdEseguiLogin->setVisible(loginShown);
    if (loginShown && activation)
        ui->txtPassword->setFocus(Qt::ActiveWindowFocusReason);
}

bool frm02Login::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const std::int16_t *length = nullptr;
        if (watched == ui->txtPassword)
            length = &PasswordLength;
        else if (watched == ui->txtNewPassword)
            length = &NewPasswordLength;
        else if (watched == ui->txtOldPassword)
            length = &OldPasswordLength;
        if (length && !keyAccepted(*static_cast<QKeyEvent *>(event), *length))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool frm02Login::keyAccepted(const QKeyEvent &key, std::int16_t length) const
{
    if (key.key() == Qt::Key_Backspace)
        return true;
    // Control combinations are refused as a whole: the paste, cut, undo and select-all
    // shortcuts among them.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key.text();
    if (text.size() == 1 && isPasswordCharacter(text.front()))
        return length < MaxPasswordLength;
    // Keys that type nothing but move the cursor, delete or move the focus stay usable.
    switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false; // blanks, punctuation, Enter, Escape, Insert
    }
}

void frm02Login::txtPassword_Change()
{
    TypedPassword = ui->txtPassword->text();
    PasswordLength = static_cast<std::int16_t>(TypedPassword.size());
    if (PasswordLength < MinPasswordLength) {
        ui->cmdEseguiLogin->setEnabled(false);
        return;
    }
    ui->cmdEseguiLogin->setEnabled(true);
    // A login password rules out a password change at the same time.
    emptyBox(ui->txtNewPassword, TypedNewPassword);
    emptyBox(ui->txtOldPassword, TypedOldPassword);
    NewPasswordLength = OldPasswordLength = 0;
    NewPasswordValid = OldPasswordValid = false;
}

void frm02Login::txtNewPassword_Change()
{
    changeBoxChanged(ui->txtNewPassword, TypedNewPassword, NewPasswordLength, NewPasswordValid);
}

void frm02Login::txtOldPassword_Change()
{
    changeBoxChanged(ui->txtOldPassword, TypedOldPassword, OldPasswordLength, OldPasswordValid);
}

void frm02Login::changeBoxChanged(QLineEdit *box, QString &typed, std::int16_t &length, bool &valid)
{
    typed = box->text();
    length = static_cast<std::int16_t>(typed.size());
    valid = length >= MinPasswordLength;
    if (valid) {
        // A password change rules out a login at the same time.
        emptyBox(ui->txtPassword, TypedPassword);
        PasswordLength = 0;
    }
    CheckNewPasswordSetting();
}

void frm02Login::CheckNewPasswordSetting()
{
    ui->cmdImpostaNewPassword->setEnabled(NewPasswordValid && OldPasswordValid);
}

void frm02Login::cmdEseguiLogin_Click()
{
    StorePassword(TypedPassword, shared().LoginPassword);
    shared().LoginRequested = true;
    emptyAllBoxes();
    handBackToOwner();
}

void frm02Login::cmdImpostaNewPassword_Click()
{
    StorePassword(TypedNewPassword, shared().NewPassword);
    StorePassword(TypedOldPassword, shared().OldPassword);
    shared().NewPasswordRequested = true;
    emptyAllBoxes();
    handBackToOwner();
}

void frm02Login::emptyBox(QLineEdit *box, QString &typed)
{
    // The variable shares the box's buffer; once the box lets go of it (setText, unlike
    // clear(), also drops the undo history) the characters can be overwritten in place.
    QString held = std::exchange(typed, QString());
    box->setText(QString());
    wipeSecret(held);
}

void frm02Login::emptyAllBoxes()
{
    emptyBox(ui->txtPassword, TypedPassword);
    emptyBox(ui->txtNewPassword, TypedNewPassword);
    emptyBox(ui->txtOldPassword, TypedOldPassword);
}

void frm02Login::handBackToOwner()
{
    hide();
    // The request goes out when the main window becomes active. Not every window system
    // activates the owner when a window hides (the offscreen platform never does), so ask.
    if (QWidget *owner = parentWidget())
        owner->window()->activateWindow();
}
