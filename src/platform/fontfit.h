#pragma once

class QWidget;

namespace platform {

// The forms name fonts (Arial, MS Sans Serif) that many systems replace with wider ones.
// Shrinks the widget's font in half points until its text fits the box the form gives it,
// so that no caption is cut; a widget that already fits keeps its font.
void fitFontToBox(QWidget *widget);

} // namespace platform
