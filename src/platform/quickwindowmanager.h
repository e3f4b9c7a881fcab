#pragma once

#include "platform/windowmanager.h"

#include <QPointer>
#include <QWindow>

// The window manager over a real Qt window: the close button is intercepted in prevent-close mode,
// activation is reported as focus, and destroying the window quits the application.
class QuickWindowManager : public WindowManager {
    Q_OBJECT

public:
    explicit QuickWindowManager(QObject* parent = nullptr);

    // The window to manage; until it is set, requests wait for it.
    void setWindow(QWindow* window);

    void ensureInitialized() override;
    void setPreventClose(bool prevent) override;
    void waitUntilReadyToShow(Options options, std::function<void()> whenReady) override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<> destroy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyWhenReady();
    // The first-start size, centred on the window's screen when asked.
    void placeFirstTime(const Options& options);

    QPointer<QWindow> m_window;
    bool m_preventClose = false;
    bool m_destroying = false;
    std::optional<Options> m_pendingOptions;
    std::function<void()> m_whenReady;
};
