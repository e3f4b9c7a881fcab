/*
 * Drives one window for the rest of the program: it places it, shows and hides it, and turns a
 * user's close into a signal. The window and its start options may arrive in either order, and
 * applyWhenReady() acts once both are there. Closing is intercepted by an event filter, which lets
 * the close through once destroy() has begun.
 */
#include "platform/quickwindowmanager.h"

#include "platform/nativewindowbackground.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

QuickWindowManager::QuickWindowManager(QObject* parent)
    : WindowManager(parent) {}

void QuickWindowManager::setWindow(QWindow* window) {
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    // The window shows its own colour from the moment it appears, not black until its first frame.
    if (const auto* quick = qobject_cast<QQuickWindow*>(window))
        NativeWindowBackground::apply(*window, quick->color());
    // The signal fires on losing activation too, so the state is checked before focus is reported.
    connect(m_window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive())
            Q_EMIT focused();
    });
    applyWhenReady();
}

void QuickWindowManager::ensureInitialized() {
    // The program stays when its window is hidden: only destroy() ends it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void QuickWindowManager::setPreventClose(bool prevent) {
    m_preventClose = prevent;
}

void QuickWindowManager::waitUntilReadyToShow(Options options, std::function<void()> whenReady) {
    m_pendingOptions = std::move(options);
    m_whenReady = std::move(whenReady);
    applyWhenReady();
}

void QuickWindowManager::applyWhenReady() {
    // Called from both setWindow() and waitUntilReadyToShow(); whichever comes first returns here
    // and leaves the work to the second.
    if (!m_window || !m_pendingOptions)
        return;
    // Taking the options out makes them apply once, so a window set later is not placed again from
    // old values.
    const Options options = *std::exchange(m_pendingOptions, std::nullopt);
    m_window->setTitle(options.title);
    m_window->setMinimumSize(options.minimumSize);
    if (options.placement) {
        m_window->setGeometry(options.placement->geometry);
        if (options.placement->maximized)
            m_window->setWindowStates(Qt::WindowMaximized);
    } else {
        placeFirstTime(options);
    }
    // The callback is cleared before it runs, so it may itself register a new one without that
    // being lost.
    if (const auto whenReady = std::exchange(m_whenReady, nullptr))
        whenReady();
}

void QuickWindowManager::placeFirstTime(const Options& options) {
    // Takes the larger value of each dimension: 800x600 with a minimum of 1024x500 becomes
    // 1024x600.
    const QSize size = options.size.expandedTo(options.minimumSize);
    m_window->resize(size);
    if (options.centred) {
        const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area =
                screen->availableGeometry().isEmpty() ? screen->geometry() : screen->availableGeometry();
            // Subtracting half the size from the centre gives the top-left corner: an area of
            // 1920x1040 at the origin has its centre at (959, 519), so a 1280x720 window goes to
            // (319, 159).
            m_window->setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
}

QCoro::Task<> QuickWindowManager::show() {
    // QWindow::show() shows a window normal: a maximised one is shown maximised again.
    if (m_window && (m_window->windowStates() & Qt::WindowMaximized))
        m_window->showMaximized();
    else if (m_window)
        m_window->show();
    co_return;
}

QCoro::Task<> QuickWindowManager::hide() {
    if (m_window)
        m_window->hide();
    co_return;
}

QCoro::Task<> QuickWindowManager::focus() {
    if (m_window) {
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<bool> QuickWindowManager::isVisible() {
    co_return m_window && m_window->isVisible();
}

QCoro::Task<> QuickWindowManager::destroy() {
    // Must be set before close(), whose close event passes through eventFilter() and would
    // otherwise be refused while closing is prevented.
    m_destroying = true;
    if (m_window)
        m_window->close();
    // Needed explicitly, because ensureInitialized() turns off quitting with the last window.
    QCoreApplication::quit();
    co_return;
}

bool QuickWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose && !m_destroying) {
        event->ignore();
        Q_EMIT closeRequested();
        // Returning true stops the event here, so the window stays open and whoever hears
        // closeRequested() decides what happens next.
        return true;
    }
    return WindowManager::eventFilter(watched, event);
}
