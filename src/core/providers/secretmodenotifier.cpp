#include "core/providers/secretmodenotifier.h"

#include "platform/preferencekeys.h"

SecretModeNotifier::SecretModeNotifier(std::shared_ptr<SharedPreferences> preferences)
    : Notifier(preferences->getBool(PreferenceKeys::secretMode).value_or(false))
    , m_preferences(std::move(preferences)) {}

bool SecretModeNotifier::toggleSecretMode() {
    const bool next = !state();
    // Not awaited: the flag changes at once and the store catches up; writes stay in order.
    auto write = m_preferences->setBool(PreferenceKeys::secretMode, next);
    replaceState(next);
    return next;
}
