/*
 * Maps the settings page's language list to the stored launcher option and to the language cell
 * the window's texts follow. A choice goes into both, and the listener from start() reports option
 * changes back to the page. Without a scope, reads give index 0 and choices are ignored.
 */
#include "features/settings/sections/languagesectionstate.h"

#include "base/detach.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/launcheroptionsnotifier.h"
#include "l10n/localeresolution.h"

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// The position here is the index the page uses, so reordering the entries changes what a stored
// choice shows and what a click selects.
const LauncherOptions::Language languages[] = {LauncherOptions::Language::system,
                                               LauncherOptions::Language::english,
                                               LauncherOptions::Language::portuguese};

} // namespace

void LanguageSectionState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    m_subscriptions.push_back(m_scope->container().listen(
        launcherOptionsProvider, [this](const LauncherOptions&) { Q_EMIT changed(); }));
    Q_EMIT changed();
}

int LanguageSectionState::languageIndex() const {
    if (!m_scope)
        return 0;
    const LauncherOptions::Language language = m_scope->container().read(launcherOptionsProvider).language;
    // The distance from the array's start is the index: portuguese is found two places in, giving
    // 2.
    return static_cast<int>(std::find(std::begin(languages), std::end(languages), language) -
                            std::begin(languages));
}

void LanguageSectionState::chooseLanguage(int index) {
    if (!m_scope || index < 0 || index >= static_cast<int>(std::size(languages)))
        return;
    state::Container& container = m_scope->container();
    const LauncherOptions::Language language = languages[index];
    detach(container.notifier(launcherOptionsProvider).chooseLanguage(language),
           u"storing the interface language"_s);
    // Every text of the window, and the catalogue, follow the language cell at once.
    const QString code = LauncherOptions::languageCode(language, LocaleResolution::platformLocale());
    // Moving from System to English on an English system yields the same code, so the cell is left
    // alone.
    if (code != container.read(languageCodeProvider))
        container.set(languageCodeProvider, code);
}
