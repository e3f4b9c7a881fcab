#pragma once

#include "platform/windowmanager.h"
#include "ui/transientmessages.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace state {
class Container;
}

// What every view reaches through the root context property "app": the application-wide state
// container, the transient messages and the window manager. Tests give views their own.
class AppScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")
    Q_PROPERTY(TransientMessages* messages READ messages CONSTANT)

public:
    AppScope(state::Container& container, TransientMessages& messages, WindowManager* windowManager,
             QObject* parent = nullptr);

    state::Container& container() const { return m_container; }
    TransientMessages* messages() const { return &m_messages; }
    // None where no window manager exists (tests of single screens).
    WindowManager* windowManager() const { return m_windowManager; }

    // A screen, page or dialog could not be loaded: the reason goes to the debug console and the
    // player sees a message instead of nothing happening.
    Q_INVOKABLE void viewFailed(const QString& view, const QString& reason);

private:
    state::Container& m_container;
    TransientMessages& m_messages;
    QPointer<WindowManager> m_windowManager;
};
