#pragma once

#include <QByteArray>
#include <QSize>

#include <sys/types.h>

// A private X server (Xvfb) on a display it chooses itself (-displayfd), for programs that need a
// real window with OpenGL and must run beside others: it is stopped with the program, even when
// the program crashes.
//
//     XServer xserver;
//     const QByteArray display = xserver.start();
//     qputenv("DISPLAY", display);
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb with one screen of `size` and returns its display (":N"), or an empty string.
    QByteArray start(QSize size = {1024, 768});

private:
    pid_t m_pid = -1;
};
