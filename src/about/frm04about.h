#pragma once

#include <QDialog>

namespace Ui {
class frm04About;
}

// The About dialog: title, version and description of the program, and the way to the
// system information tool.
class frm04About final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm04About)

public:
    explicit frm04About(QWidget *parent = nullptr);
    ~frm04About() override;

private:
    void StartSysInfo();

    Ui::frm04About *ui = nullptr;
};
