#pragma once

#include "core/providers/secretmodenotifier.h"
#include "core/services/settingsservice.h"
#include "state/futureprovider.h"
#include "state/notifier.h"
#include "state/provider.h"

#include <memory>

// The settings cells: the settings service, the games folder in use, the preference store
// handle and the secret mode flag.
extern const state::Provider<std::shared_ptr<SettingsService>> settingsServiceProvider;
extern const state::FutureProvider<QString> installationPathProvider;
extern const state::FutureProvider<std::shared_ptr<SharedPreferences>> sharedPreferencesProvider;
extern const state::NotifierProvider<SecretModeNotifier> secretModeProvider;
