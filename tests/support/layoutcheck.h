#pragma once

// Checks that a window built from fixed positions shows each of its named controls in
// full: inside the window, and with room for its caption in the font it ended up with.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// An empty answer means every control is fully visible; otherwise one line per fault.
inline QStringList cutControls(const QWidget &window, const QStringList &names)
{
    QStringList faults;
    for (const QString &name : names) {
        const auto *w = window.findChild<const QWidget *>(name);
        if (!w) {
            faults << name + QStringLiteral(": missing");
            continue;
        }
        const QRect box(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (!window.rect().contains(box))
            faults << QStringLiteral("%1: %2,%3 %4x%5 outside the window's %6x%7")
                          .arg(name)
                          .arg(box.x())
                          .arg(box.y())
                          .arg(box.width())
                          .arg(box.height())
                          .arg(window.width())
                          .arg(window.height());
        const bool captioned =
            qobject_cast<const QLabel *>(w) || qobject_cast<const QCheckBox *>(w);
        if (captioned &&
            (w->sizeHint().width() > w->width() || w->sizeHint().height() > w->height()))
            faults << QStringLiteral("%1: caption needs %2x%3, has %4x%5")
                          .arg(name)
                          .arg(w->sizeHint().width())
                          .arg(w->sizeHint().height())
                          .arg(w->width())
                          .arg(w->height());
        if (const auto *button = qobject_cast<const QAbstractButton *>(w); button && !captioned) {
            const int text = button->fontMetrics().horizontalAdvance(
                QString(button->text()).remove(QLatin1Char('&')));
            if (text > button->width() - 8)
                faults << QStringLiteral("%1: caption %2 px wide in %3 px")
                              .arg(name)
                              .arg(text)
                              .arg(button->width());
        }
    }
    return faults;
}
