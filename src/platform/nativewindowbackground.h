#pragma once

#include <QColor>

class QWindow;

// Gives a window's native surface a background colour of its own, so that the window shows that
// colour from the moment it is mapped instead of black until the first frame is drawn (software
// OpenGL may take half a second for it). On X11 the window's background pixel is set; elsewhere
// nothing changes.
class NativeWindowBackground {
public:
    // Creates the native window when it does not exist yet. True when the colour was applied.
    static bool apply(QWindow& window, const QColor& colour);
};
