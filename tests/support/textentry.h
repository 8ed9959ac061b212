#pragma once

// Text put into a box the ways an operator puts it there.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

#include <memory>

// Replaces the box's text: the old text is selected and deleted, then printable ASCII is
// typed key by key, as a keyboard types it; any other text, and a long one, is inserted
// whole, as an input method or a paste brings it.
inline void replaceText(QLineEdit *box, const QString &text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    bool printable = true;
    for (QChar c : text)
        printable = printable && c.unicode() >= 32 && c.unicode() < 127;
    if (printable && text.size() <= 64)
        QTest::keyClicks(box, text);
    else if (!text.isEmpty())
        box->insert(text);
}

// Pastes `text` with the Paste entry of the box's own context menu; false when the menu
// offers no Paste.
inline bool pasteThroughMenu(QLineEdit *box, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(QLatin1String("&Paste")) && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// Types `text` key by key into whichever widget holds the keyboard focus at each key, as a
// keyboard does: a key that moves the focus sends the next ones elsewhere.
inline void typeAtFocus(const QString &text)
{
    for (QChar c : text) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY2(target, "no widget has the focus");
        QTest::keyClicks(target, QString(c));
    }
}
