#pragma once

#include <QObject>

#include <atomic>

class QQuickItem;
class QQuickWindow;

// Start-up timing for the benchmarks, off unless PAVLORA_REPORT_FRAMES is set: one line at the
// window's first drawn frame and one at the first frame in which the game list's cards are drawn,
// each carrying the system's monotonic clock in nanoseconds so a benchmark can set them against
// the moment it started the process.
//
//     frame-report first-frame 81234567890123
//     frame-report list-ready 81234789012345
//
// From the first frame to three seconds after the list, a heartbeat on the window's thread measures
// how long that thread was kept from its events at a stretch (its own work, or waiting for the
// render thread to take a frame), and a last line gives the longest such gap in nanoseconds:
//
//     frame-report longest-stall 84000000
class FrameReport : public QObject {
    Q_OBJECT
public:
    static bool enabled();

    // Reports on the window; lives as long as the window.
    explicit FrameReport(QQuickWindow& window);

    // Whether a card of the list under `root` is on screen as the frame being made shows it: the
    // card built, laid out with a size, visible and not faded out, inside the window.
    static bool cardsShown(QQuickItem* root);

private:
    void frameSwapped();
    void report(const char* what);
    void watchStalls();

    QQuickWindow& m_window;
    // Set where the scene is copied for rendering (the render thread, with the window's thread
    // waiting), read where that frame is swapped.
    std::atomic<bool> m_cardsInFrame = false;
    std::atomic<bool> m_firstReported = false;
    std::atomic<bool> m_listReported = false;
};
