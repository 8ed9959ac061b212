#pragma once

#include <QTableWidget>

// The device list of the discovery window, worked by keyboard as by mouse: moving to a row
// with the arrow keys (or Page Up, Page Down), and Space or Enter on it, pick that row as a
// click on it does. The copy shortcut and the context menu ask the window for the
// list as text or as a file; the window knows which rows are devices.
class DeviceGrid final : public QTableWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceGrid)

public:
    explicit DeviceGrid(QWidget *parent = nullptr);

signals:
    // The operator picked table row `row` by keyboard.
    void rowPicked(int row);
    void copyRequested();
    void copyAllRequested();
    void exportRequested();
    void planRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
