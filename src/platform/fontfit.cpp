/*
 * Shrinks the font half a point per step until its size hint fits the widget, or until another
 * step would go below 6 points.
 */
#include "fontfit.h"

#include <QWidget>

namespace platform {

void fitFontToBox(QWidget *widget)
{
    constexpr qreal smallest = 6.0;
    QFont font = widget->font();
    // A font sized in pixels reports no point size and is left alone.
    if (font.pointSizeF() <= 0)
        return;
    auto fits = [widget] {
        const QSize wanted = widget->sizeHint();
        return wanted.width() <= widget->width() && wanted.height() <= widget->height();
    };
    while (!fits() && font.pointSizeF() - 0.5 >= smallest) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        widget->setFont(font);
    }
}

} // namespace platform
