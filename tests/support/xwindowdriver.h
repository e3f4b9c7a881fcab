#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// Drives another program's window on the X server of $DISPLAY the way a window manager, a
// keyboard and a pointer would: finds it by title, tells whether it is shown, where it lies, which
// icon it shows and whether it asked to be maximised, moves and resizes it, asks it to close (the
// close button's message), types a key into it and moves the pointer.
class XWindowDriver {
public:
    XWindowDriver();
    ~XWindowDriver();
    XWindowDriver(const XWindowDriver&) = delete;
    XWindowDriver& operator=(const XWindowDriver&) = delete;

    bool isConnected() const;
    // The top-level application window with this title, if there is one.
    std::optional<std::uint32_t> findWindow(const QString& title);
    bool isViewable(std::uint32_t window);
    // What a window manager sends when the user presses the window's close button.
    void requestClose(std::uint32_t window);
    // A press and release of the key with this keysym (X11's keysymdef.h), e.g. 0xff0d Return.
    bool typeKey(std::uint32_t window, std::uint32_t keysym);
    // The window's area on the screen, as the X server has it.
    std::optional<QRect> geometry(std::uint32_t window);
    // Moves and resizes the window as a window manager does when the player drags it.
    void setGeometry(std::uint32_t window, const QRect& area);
    // The largest picture of the window's icon (_NET_WM_ICON); null when it has none.
    QImage icon(std::uint32_t window);
    // Maximises the window over `area` as a window manager does: its state says so, then its
    // size follows.
    void maximize(std::uint32_t window, const QRect& area);
    // Whether the window's state (_NET_WM_STATE) asks to be maximised both ways.
    bool isMaximized(std::uint32_t window);
    // Moves the pointer to this point of the screen, as a mouse does: the windows under its old and
    // new place learn that it left and came.
    void movePointer(QPoint at);

private:
    std::uint32_t atom(const char* name);
    QString title(std::uint32_t window);
    bool hasClass(std::uint32_t window);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};
