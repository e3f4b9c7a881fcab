/*
 * Hands one C++ scope object to QML by parking its pointer on the engine in install and fetching
 * it again in create, and turns view load failures into a log line and a message.
 */
#include "ui/appscope.h"

#include "base/debugconsole.h"
#include "core/catalogue/catalogueproviders.h"
#include "l10n/applocalizations.h"
#include "platform/windowmanager.h"
#include "state/container.h"

#include "ui/transientmessages.h"
#include <QQmlEngine>

using namespace Qt::StringLiterals;

AppScope::AppScope(state::Container& container, TransientMessages& messages, WindowManager* windowManager,
                   QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_messages(messages)
    , m_texts(new Texts(this))
    , m_windowManager(windowManager) {}

namespace {
// The engine's dynamic property that holds its installed scope.
constexpr char installedScope[] = "pavloraAppScope";
} // namespace

void AppScope::install(QQmlEngine& engine, AppScope& scope) {
    // Only a pointer is stored, so this does not keep the scope alive; install before QML first
    // uses the singleton, because the engine calls create once and keeps the result.
    engine.setProperty(installedScope, QVariant::fromValue<QObject*>(&scope));
}

AppScope* AppScope::create(QQmlEngine* engine, QJSEngine*) {
    auto* scope = qobject_cast<AppScope*>(engine->property(installedScope).value<QObject*>());
    // The scope belongs to whoever installed it: the engine must not delete it.
    if (scope)
        QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

void AppScope::viewFailed(const QString& view, const QString& reason) {
    // One arg call fills both places, so a "%2" inside the view name is not replaced.
    debugPrint(u"Could not load the screen %1: %2"_s.arg(view, reason.trimmed()));
    m_messages.showError(lookupAppLocalizations(m_container.read(languageCodeProvider)).viewCouldNotOpen());
}
