#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// Drives another program's window on the X server of $DISPLAY the way a window manager and a
// keyboard would: finds it by title, tells whether it is shown, asks it to close (the close
// button's message) and types a key into it.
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

private:
    std::uint32_t atom(const char* name);
    QString title(std::uint32_t window);
    bool hasClass(std::uint32_t window);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};
