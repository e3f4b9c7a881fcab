#include "ui/appscope.h"

#include "base/debugconsole.h"
#include "core/providers/catalogueproviders.h"
#include "l10n/applocalizations.h"
#include "platform/windowmanager.h"
#include "state/container.h"
#include "ui/transientmessages.h"

AppScope::AppScope(state::Container& container, TransientMessages& messages, WindowManager* windowManager,
                   QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_messages(messages)
    , m_windowManager(windowManager) {}

void AppScope::viewFailed(const QString& view, const QString& reason) {
    debugPrint(QStringLiteral("Falha ao carregar a tela %1: %2").arg(view, reason.trimmed()));
    m_messages.showError(lookupAppLocalizations(m_container.read(languageCodeProvider)).viewCouldNotOpen());
}
