#pragma once

#include "core/providers/secretmodenotifier.h"
#include "core/services/settingsservice.h"
#include "state/futureprovider.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/ref.h"

#include <functional>
#include <memory>

// The settings cells: the settings service, the games folder in use, the preference store
// handle and the secret mode flag.
extern const state::Provider<std::shared_ptr<SettingsService>> settingsServiceProvider;
extern const state::FutureProvider<QString> installationPathProvider;
// Reads installationPathProvider through `ref` at each call, never watching it: how the
// installation service learns the games folder the player chose without reading the cell itself.
std::function<QCoro::Task<QString>()> configuredInstallationPath(state::Ref ref);
extern const state::FutureProvider<std::shared_ptr<SharedPreferences>> sharedPreferencesProvider;
extern const state::NotifierProvider<SecretModeNotifier> secretModeProvider;
