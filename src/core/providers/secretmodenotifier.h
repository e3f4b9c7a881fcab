#pragma once

#include "platform/sharedpreferences.h"
#include "state/notifier.h"

#include <memory>

// Holds the secret mode flag, which shows catalogue entries that are otherwise hidden.
class SecretModeNotifier : public state::Notifier<bool> {
public:
    explicit SecretModeNotifier(std::shared_ptr<SharedPreferences> preferences);

    // Flips the flag, starts storing it without waiting, and returns the new value.
    bool toggleSecretMode();

private:
    std::shared_ptr<SharedPreferences> m_preferences;
};
