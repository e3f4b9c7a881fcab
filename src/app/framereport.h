#pragma once

#include <QObject>

class QQuickWindow;

// Start-up timing for the benchmarks, off unless PAVLORA_REPORT_FRAMES is set: one line at the
// window's first drawn frame and one at the first frame that shows the game list with its games,
// each carrying the system's monotonic clock in nanoseconds so a benchmark can set them against
// the moment it started the process.
//
//     frame-report first-frame 81234567890123
//     frame-report list-ready 81234789012345
class FrameReport : public QObject {
    Q_OBJECT
public:
    static bool enabled();

    // Reports on the window; lives as long as the window.
    explicit FrameReport(QQuickWindow& window);

private:
    void frameSwapped();

    QQuickWindow& m_window;
    bool m_firstReported = false;
    // The list had its games when the last frame was swapped: the next frame shows them.
    bool m_listFilled = false;
};
