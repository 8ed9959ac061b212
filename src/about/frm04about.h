#pragma once

#include <QDialog>

// The About dialog: title, version and description of the program.
class frm04About final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm04About)

public:
    explicit frm04About(QWidget *parent = nullptr);
    ~frm04About() override;
};
