#pragma once

#include <QWidget>

class QLineEdit;

// The first window: the operator picks the local address all traffic leaves from.
class frm08SelectNetwork final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frm08SelectNetwork)

public:
    explicit frm08SelectNetwork(QWidget *parent = nullptr);
    ~frm08SelectNetwork() override;

signals:
    // OK succeeded: NetworkCardIP is set and the main window is to open.
    void accepted();

private:
    QLineEdit *m_address = nullptr;
};
