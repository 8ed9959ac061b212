#include "screenfit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace platform {

namespace {

// The frame the window system adds around a window. Before the first show it is not known
// yet: room is kept for a title bar and thin borders, which is what desktops draw.
QMargins frameOf(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle(); handle && handle->isVisible())
        return handle->frameMargins();
    return {4, 32, 4, 4};
}

QScreen *screenOf(const QWidget *window, const QWidget *owner)
{
    if (owner && owner->screen())
        return owner->screen();
    if (QScreen *screen = window->screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

// The controls move into a widget of the form's size inside a scroll area that fills the
// window. They keep their places, their order on top of each other and the order the Tab
// key visits them in; style sheet rules of the window still reach them.
void scrollChildren(QWidget *window)
{
    auto *scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("screenFitScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("screenFitContent"));
    content->setFixedSize(window->size());

    QList<QWidget *> tabOrder;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder << w;
    }
    const QList<QWidget *> children = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child == scroll || child->isWindow())
            continue;
        const bool hidden = child->isHidden();
        child->setParent(content);
        child->setHidden(hidden);
    }
    scroll->setWidget(content);
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void scrollCentralWidget(QMainWindow *window)
{
    QWidget *content = window->takeCentralWidget();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("screenFitScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    window->setCentralWidget(scroll);
    window->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
}

// The size a window needs to show all of `full` within `room`, scroll bars included.
QSize scrolledSize(QSize full, QSize room, int bar)
{
    bool vertical = full.height() > room.height();
    bool horizontal = full.width() + (vertical ? bar : 0) > room.width();
    vertical = vertical || full.height() + (horizontal ? bar : 0) > room.height();
    return {std::min(full.width() + (vertical ? bar : 0), room.width()),
            std::min(full.height() + (horizontal ? bar : 0), room.height())};
}

} // namespace

void fitToScreen(QWidget *window, Placement placement, const QWidget *owner)
{
    QScreen *screen = screenOf(window, owner);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QSize room = area.size().shrunkBy(frame);

    auto *mainWindow = qobject_cast<QMainWindow *>(window);
    if (mainWindow && mainWindow->layout())
        mainWindow->layout()->activate();
    const QSize full = window->size().expandedTo(window->minimumSize());
    if (full.width() > room.width() || full.height() > room.height()) {
        const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (mainWindow)
            scrollCentralWidget(mainWindow);
        else
            scrollChildren(window);
        const QSize size = scrolledSize(full, room, bar);
        window->setMinimumSize(std::min(size.width(), 200), std::min(size.height(), 150));
        // The operator may make it larger again, up to everything the form shows.
        window->setMaximumSize(std::max(window->maximumWidth(), full.width() + bar),
                               std::max(window->maximumHeight(), full.height() + bar));
        window->resize(size);
    }

    QPoint position = window->pos();
    if (placement == Placement::CentredOnScreen) {
        position = area.center() - window->rect().center();
    } else if (placement == Placement::CentredOnOwner && owner) {
        position = owner->frameGeometry().center() - window->rect().center();
    }
    if (placement == Placement::WhereSystemPuts && !window->testAttribute(Qt::WA_Moved))
        return; // the window system places it, and keeps it on the screen itself
    // The whole frame within the area; where both cannot be, the title bar wins.
    const QSize outer = window->size().grownBy(frame);
    position.setX(std::max(area.left(), std::min(position.x(), area.right() + 1 - outer.width())));
    position.setY(std::max(area.top(), std::min(position.y(), area.bottom() + 1 - outer.height())));
    window->move(position);
}

} // namespace platform
