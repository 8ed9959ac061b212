#pragma once

// Number tables run as on a German desktop, whose decimal separator is a comma: the
// program takes the desktop's locale at start, and no number it reads may depend on it.

// Switches the C library and Qt's default locale to German, as QApplication does on such a
// desktop. Where the system has no German locale installed, one is compiled for this run
// with localedef. False when none could be made active.
bool useCommaDecimalLocale();
