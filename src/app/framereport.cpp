/*
 * Turns the window's swapped frames into two timing lines on the debug console. Each swap arrives
 * as a queued call: the first writes its line at once, and every call searches the item tree until
 * the list is visible with at least one entry. The line for the list waits for one more swap,
 * after which the object disconnects and stays silent.
 */
#include "app/framereport.h"

#include "base/debugconsole.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QString now() {
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return QString::number(ticks.count());
}

QQuickItem* findItem(QQuickItem* root, QLatin1StringView name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

bool FrameReport::enabled() {
    return qEnvironmentVariableIsSet("PAVLORA_REPORT_FRAMES");
}

FrameReport::FrameReport(QQuickWindow& window)
    : QObject(&window)
    , m_window(window) {
    // Swapped on the render thread where there is one; the lines are written on the GUI thread.
    connect(&window, &QQuickWindow::frameSwapped, this, &FrameReport::frameSwapped, Qt::QueuedConnection);
}

void FrameReport::frameSwapped() {
    if (!m_firstReported) {
        m_firstReported = true;
        debugPrint(u"frame-report first-frame "_s + now());
    }
    if (m_listFilled) {
        debugPrint(u"frame-report list-ready "_s + now());
        disconnect(&m_window, &QQuickWindow::frameSwapped, this, &FrameReport::frameSwapped);
        return;
    }
    const QQuickItem* list = findItem(m_window.contentItem(), QLatin1StringView("gameCards"));
    if (list && list->isVisible() && list->property("count").toInt() > 0) {
        m_listFilled = true;
        // Asks for another frame, since an idle window would draw none and the second line would
        // not come.
        m_window.update();
    }
}
