#pragma once

#include "password.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class QKeyEvent;
class QLineEdit;

namespace Ui {
class frm02Login;
}

// The login dialog. It never talks to the device: it leaves the padded password bytes and a
// request flag in the shared state and hides, and the main window sends the request when it
// becomes active again.
class frm02Login final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm02Login)

public:
    explicit frm02Login(QWidget *parent = nullptr);
    ~frm02Login() override;

    // Passwords are 1 to 12 ASCII letters and digits; the Login and Set buttons need 6.
    static constexpr int MaxPasswordLength = int(protocol::PasswordBytes);
    static constexpr int MinPasswordLength = int(protocol::MinPasswordLength);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reset(bool activation);
    bool keyAccepted(const QKeyEvent &key, std::int16_t length) const;
    void txtPassword_Change();
    void txtNewPassword_Change();
    void txtOldPassword_Change();
    // The new and the old password box follow one rule, each with its own variables.
    void changeBoxChanged(QLineEdit *box, QString &typed, std::int16_t &length, bool &valid);
    void CheckNewPasswordSetting();
    void cmdEseguiLogin_Click();
    void cmdImpostaNewPassword_Click();
    void emptyBox(QLineEdit *box, QString &typed);
    void emptyAllBoxes();
    void handBackToOwner();

    Ui::frm02Login *ui = nullptr;

    QString TypedPassword;
    QString TypedNewPassword;
    QString TypedOldPassword;
    std::int16_t PasswordLength = 0;
    std::int16_t NewPasswordLength = 0;
    std::int16_t OldPasswordLength = 0;
    bool NewPasswordValid = false;
    bool OldPasswordValid = false;
};
