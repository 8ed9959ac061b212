#pragma once

#include <QWidget>

// The login dialog: prepares a login or change-password request for the main window.
class frm02Login final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm02Login)

public:
    explicit frm02Login(QWidget *parent = nullptr);
    ~frm02Login() override;
};
