/*
 * Builds the settings cells on top of one another: the service feeds the games folder cell, and
 * the opened preference store feeds the secret mode notifier. Watching ties each dependent cell to
 * its source, so a change in the source rebuilds it.
 */
#include "core/providers/settingsproviders.h"

#include "platform/filesharedpreferences.h"
#include "platform/inmemorysharedpreferences.h"

using namespace Qt::StringLiterals;

const state::Provider<std::shared_ptr<SettingsService>> settingsServiceProvider{
    u"settingsServiceProvider"_s,
    [](state::Ref&) { return std::make_shared<SettingsService>(openSharedPreferences); }};

const state::FutureProvider<QString> installationPathProvider{
    u"installationPathProvider"_s, [](state::Ref ref) -> QCoro::Task<QString> {
        const std::shared_ptr<SettingsService> service = ref.watch(settingsServiceProvider);
        QString path = co_await service->getInstallationPath();
        co_return path;
    }};

std::function<QCoro::Task<QString>()> configuredInstallationPath(state::Ref ref) {
    // Nothing is read until the returned function is called; each call then asks the container for
    // the cell's current future.
    return [ref] { return ref.container().future(installationPathProvider); };
}

const state::FutureProvider<std::shared_ptr<SharedPreferences>> sharedPreferencesProvider{
    u"sharedPreferencesProvider"_s, [](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
        std::shared_ptr<SharedPreferences> preferences = co_await openSharedPreferences();
        co_return preferences;
    }};

const state::NotifierProvider<SecretModeNotifier> secretModeProvider{
    u"secretModeProvider"_s, [](state::Ref& ref) {
        // Watched, so this cell is built again with the real store once the opening has finished.
        const auto& preferences = ref.watch(sharedPreferencesProvider);
        // Until the store has answered, a fallback in memory serves; a store that failed to open
        // fails this cell too.
        if (preferences.isLoading() && !preferences.hasValue() && !preferences.hasError())
            return std::make_shared<SecretModeNotifier>(std::make_shared<InMemorySharedPreferences>());
        // A reload that still holds an earlier value or error also gets here, and the error has to
        // be ruled out before value() is used.
        if (preferences.hasError())
            preferences.error().rethrow();
        return std::make_shared<SecretModeNotifier>(preferences.value());
    }};
