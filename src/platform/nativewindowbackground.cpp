/*
 * Sets a window's background pixel over the X11 connection that Qt already holds, and returns
 * false without touching the window when there is none.
 */
#include "platform/nativewindowbackground.h"

#include <QGuiApplication>
#include <QWindow>

#if defined(PAVLORA_HAVE_XCB)
#include <xcb/xcb.h>
#endif

bool NativeWindowBackground::apply(QWindow& window, const QColor& colour) {
#if defined(PAVLORA_HAVE_XCB)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    // The windows are true-colour: the pixel is the colour's red, green and blue bytes.
    const uint32_t pixel = colour.rgb() & 0xFFFFFFu;
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
    // Width and height 0 extend the area to the window's right and bottom edges.
    xcb_clear_area(connection, 0, id, 0, 0, 0, 0);
    // XCB buffers requests; without the flush they could wait unsent.
    xcb_flush(connection);
    return true;
#else
    Q_UNUSED(window);
    Q_UNUSED(colour);
    return false;
#endif
}
