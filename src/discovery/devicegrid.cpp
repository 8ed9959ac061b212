#include "devicegrid.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

DeviceGrid::DeviceGrid(QWidget *parent) : QTableWidget(parent) {}

void DeviceGrid::keyPressEvent(QKeyEvent *event)
{
    // The view would copy the one current cell; the window copies whole rows.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        emit copyRequested();
        return;
    }
    const int before = currentRow();
    QTableWidget::keyPressEvent(event);
    const int row = currentRow();
    if (row < 0)
        return;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        emit rowPicked(row);
        return;
    default:
        // Only a move of the current row picks; Left and Right stay in the row.
        if (row != before)
            emit rowPicked(row);
    }
}

void DeviceGrid::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(tr("Copy"), QKeySequence::Copy, this, &DeviceGrid::copyRequested);
    menu.addAction(tr("Copy all"), this, &DeviceGrid::copyAllRequested);
    menu.addSeparator();
    menu.addAction(tr("Export as CSV..."), this, &DeviceGrid::exportRequested);
    menu.addAction(tr("Save as plan..."), this, &DeviceGrid::planRequested);
    menu.exec(event->globalPos());
}
