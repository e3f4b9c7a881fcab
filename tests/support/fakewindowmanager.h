#pragma once

#include "platform/windowmanager.h"

#include <QStringList>

// A window manager without a window: it keeps the visibility, records every request in order
// ("show", "hide", "focus", "destroy") and lets tests raise the close and focus events.
class FakeWindowManager : public WindowManager {
    Q_OBJECT

public:
    using WindowManager::WindowManager;

    void ensureInitialized() override { m_calls.append(QStringLiteral("init")); }
    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    void waitUntilReadyToShow(Options options, std::function<void()> whenReady) override {
        m_options = options;
        if (whenReady)
            whenReady();
    }
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<> destroy() override;

    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool destroyed() const { return m_destroyed; }
    bool preventClose() const { return m_preventClose; }
    const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    const Options& options() const { return m_options; }

    void requestClose() { Q_EMIT closeRequested(); }
    void gainFocus() { Q_EMIT focused(); }

private:
    bool m_visible = true;
    bool m_destroyed = false;
    bool m_preventClose = false;
    QStringList m_calls;
    Options m_options;
};
