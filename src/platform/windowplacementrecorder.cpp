#include "platform/windowplacementrecorder.h"

#include "base/debugconsole.h"
#include "base/detach.h"
#include "platform/preferencekeys.h"

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> store(OpenSharedPreferences open, WindowPlacement placement) {
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = open();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    QCoro::Task<bool> writing = preferences->setString(PreferenceKeys::windowPlacement, placement.toText());
    const bool stored = co_await writing;
    if (!stored)
        debugPrint(u"Could not store the window's placement"_s);
}

} // namespace

WindowPlacementRecorder::WindowPlacementRecorder(QWindow& window, OpenSharedPreferences openPreferences,
                                                 std::optional<WindowPlacement> known, QObject* parent)
    : QObject(parent)
    , m_window(&window)
    , m_openPreferences(std::move(openPreferences))
    , m_stored(known) {
    if (known)
        m_normalGeometry = known->geometry;
    m_rest.setSingleShot(true);
    m_rest.setInterval(restDelay);
    connect(&m_rest, &QTimer::timeout, this, &WindowPlacementRecorder::storeNow);
    for (const auto changed :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(&window, changed, this, &WindowPlacementRecorder::noteChange);
    connect(&window, &QWindow::windowStateChanged, this, &WindowPlacementRecorder::noteChange);
    connect(&window, &QWindow::visibleChanged, this, &WindowPlacementRecorder::noteChange);
    noteChange();
}

void WindowPlacementRecorder::noteChange() {
    if (!m_window)
        return;
    // Before it was first shown the window is not where the player put it.
    m_shown = m_shown || m_window->isVisible();
    if (m_shown)
        m_rest.start();
}

void WindowPlacementRecorder::storeNow() {
    m_rest.stop();
    if (!m_window || !m_shown)
        return;
    // Read once the window rests: a window manager may resize a window it maximises before it
    // says so, and that size is not the one to go back to.
    const Qt::WindowStates states = m_window->windowStates();
    if (states == Qt::WindowNoState)
        m_normalGeometry = m_window->geometry();
    if (!m_normalGeometry)
        return;
    WindowPlacement placement{*m_normalGeometry, m_stored ? m_stored->maximized : false};
    // A minimised window keeps whether it was maximised before.
    if (!(states & Qt::WindowMinimized))
        placement.maximized = (states & Qt::WindowMaximized) != 0;
    if (m_stored == placement)
        return;
    m_stored = placement;
    detach(store(m_openPreferences, placement), u"storing the window's placement"_s);
}
