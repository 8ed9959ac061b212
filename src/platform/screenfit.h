#pragma once

class QWidget;

namespace platform {

// Where a window opens before the operator moves it.
enum class Placement {
    CentredOnScreen,
    CentredOnOwner,
    // The window system's choice; the window is only kept within the screen.
    WhereSystemPuts,
};

// Opens `window` wholly on the available area of its screen, its title bar included. The
// forms fix each window's size in pixels, which at a large scale or on a small laptop screen
// can be more than that area: such a window gets scroll bars around its controls instead of
// hiding the ones that do not fit, and may then be resized up to its full size. A window
// that fits keeps its size and its layout. Call once the window's controls are in place and
// before it is first shown; `owner` is the window to centre on for CentredOnOwner.
void fitToScreen(QWidget *window, Placement placement, const QWidget *owner = nullptr);

} // namespace platform
