/*
 * Times a window's start-up and prints the results as debug lines. After each scene copy, until a
 * card has been found, the item tree is searched for a game card on screen; the swap that follows
 * reads the answer. Two exchanged flags let each milestone be reported once. Printing is queued to
 * this object's own thread, where the first-frame line also starts the heartbeat that later prints
 * the longest stall.
 */
#include "app/framereport.h"

#include "base/debugconsole.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

#include <chrono>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString now() {
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return QString::number(ticks.count());
}

// Searches depth first through the visual children, not the QObject children, and returns the
// first match. A null root gives null.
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

// Visible with every ancestor, and none of them faded out entirely.
bool drawn(const QQuickItem* item) {
    if (!item->isVisible())
        return false;
    // isVisible() already takes the ancestors into account, but opacity() is the item's own value,
    // so the chain has to be walked.
    for (const QQuickItem* ancestor = item; ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->opacity() <= 0)
            return false;
    }
    return true;
}

} // namespace

bool FrameReport::enabled() {
    return qEnvironmentVariableIsSet("PAVLORA_REPORT_FRAMES");
}

FrameReport::FrameReport(QQuickWindow& window)
    : QObject(&window)
    , m_window(window) {
    // Both on the render thread where there is one: the scene is read while the window's own
    // thread waits for the copy, and a swap belongs to the copy made just before it.
    connect(
        &window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            if (!m_listReported && !m_cardsInFrame)
                m_cardsInFrame = cardsShown(m_window.contentItem());
        },
        Qt::DirectConnection);
    connect(&window, &QQuickWindow::frameSwapped, this, &FrameReport::frameSwapped, Qt::DirectConnection);
}

bool FrameReport::cardsShown(QQuickItem* root) {
    QQuickItem* list = findItem(root, QLatin1StringView("gameCards"));
    if (!list || !drawn(list) || list->width() <= 0 || list->height() <= 0 || !list->window())
        return false;
    // Scene coordinates start at the window's top left corner. A list from y 600 to 1000 in a
    // window 720 high keeps only 600 to 720.
    const QRectF windowArea(QPointF(0, 0), list->window()->size());
    const QRectF listArea = list->mapRectToScene(list->boundingRect()).intersected(windowArea);
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    if (!content || listArea.isEmpty())
        return false;
    // The content item can hold other children than cards, hence the test of the name's prefix.
    const QList<QQuickItem*> cards = content->childItems();
    for (const QQuickItem* card : cards) {
        if (!card->objectName().startsWith(u"gameCard_"_s) || !drawn(card) || card->width() <= 0 ||
            card->height() <= 0)
            continue;
        if (card->mapRectToScene(card->boundingRect()).intersects(listArea))
            return true;
    }
    return false;
}

void FrameReport::frameSwapped() {
    // exchange() returns the former value, so only the first swap passes. If one swap meets both
    // conditions, first-frame is queued first.
    if (!m_firstReported.exchange(true))
        report("first-frame");
    if (m_cardsInFrame && !m_listReported.exchange(true))
        report("list-ready");
}

// The queued call keeps only the pointer, so the text must outlive it; both callers pass literals.
void FrameReport::report(const char* what) {
    // The line and its time on the window's thread, as the yardstick program takes its own.
    QMetaObject::invokeMethod(
        this,
        [this, what] {
            debugPrint(u"frame-report %1 %2"_s.arg(QLatin1StringView(what), now()));
            if (QLatin1StringView(what) == "first-frame"_L1)
                watchStalls();
        },
        Qt::QueuedConnection);
}

void FrameReport::watchStalls() {
    constexpr int beat = 4;
    constexpr qint64 afterList = 3'000'000'000;
    auto* heartbeat = new QTimer(this);
    heartbeat->setTimerType(Qt::PreciseTimer);
    heartbeat->setInterval(beat);
    auto since = std::make_shared<QElapsedTimer>();
    auto last = std::make_shared<qint64>(0);
    auto longest = std::make_shared<qint64>(0);
    auto listAt = std::make_shared<std::optional<qint64>>();
    since->start();
    // The state sits behind shared pointers because the ticks come after this function has
    // returned. A gap includes the timer's own 4 ms, so an idle thread still gives about
    // 4'000'000.
    connect(heartbeat, &QTimer::timeout, this, [=, this] {
        const qint64 at = since->nsecsElapsed();
        *longest = std::max(*longest, at - *last);
        *last = at;
        if (!*listAt && m_listReported)
            *listAt = at;
        // With the list seen at 1.2 s, the first tick at or after 4.2 s ends the measurement.
        if (!*listAt || at - **listAt < afterList)
            return;
        heartbeat->stop();
        heartbeat->deleteLater();
        debugPrint(u"frame-report longest-stall %1"_s.arg(*longest));
    });
    heartbeat->start();
}
