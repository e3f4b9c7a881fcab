#pragma once

#include "platform/windowmanager.h"
#include "ui/texts.h"
#include "ui/transientmessages.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace state {
class Container;
}

// What every view reaches through the QML singleton AppScope: the application-wide state
// container, the transient messages, the texts in the current language and the window manager.
// The composition root installs one in its engine; tests install their own.
class AppScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(TransientMessages* messages READ messages CONSTANT)
    Q_PROPERTY(Texts* texts READ texts CONSTANT)

public:
    AppScope(state::Container& container, TransientMessages& messages, WindowManager* windowManager,
             QObject* parent = nullptr);

    // Makes `scope` the AppScope that the QML of `engine` sees. The scope outlives the engine.
    static void install(QQmlEngine& engine, AppScope& scope);
    // The engine asks for its singleton: the installed scope (none when nobody installed one).
    static AppScope* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    state::Container& container() const { return m_container; }
    // The texts follow no language of their own: whoever owns the scope sets it.
    Texts* texts() const { return m_texts; }
    TransientMessages* messages() const { return &m_messages; }
    // None where no window manager exists (tests of single screens).
    WindowManager* windowManager() const { return m_windowManager; }

    // A screen, page or dialog could not be loaded: the reason goes to the debug console and the
    // player sees a message instead of nothing happening.
    Q_INVOKABLE void viewFailed(const QString& view, const QString& reason);

private:
    state::Container& m_container;
    TransientMessages& m_messages;
    Texts* m_texts;
    QPointer<WindowManager> m_windowManager;
};
