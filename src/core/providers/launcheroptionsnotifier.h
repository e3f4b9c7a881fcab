#pragma once

#include "platform/sharedpreferences.h"
#include "state/notifier.h"
#include "state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The launcher's own behaviour as the player chose it on the settings page.
struct LauncherOptions {
    enum class Language { system, english, portuguese };
    // What the window's close button does when nothing asks to wait: end the program, or hide the
    // window to the tray icon (where there is one).
    enum class Close { quit, hideToTray };

    Language language = Language::system;
    Close close = Close::quit;
    bool operator==(const LauncherOptions&) const = default;

    // The names stored in the preference store; a name the program does not know reads as the
    // default.
    static QString languageName(Language language);
    static Language languageFromName(const QString& name);
    static QString closeName(Close close);
    static Close closeFromName(const QString& name);

    // The interface language ("en" or "pt") for a choice: the system's locale resolved as at
    // start-up for System, the chosen language otherwise.
    static QString languageCode(Language language, const std::optional<QString>& platformLocale);
};

// Holds the launcher options: starts with the defaults, reads the stored ones (not waited for) and
// stores each change.
class LauncherOptionsNotifier : public state::Notifier<LauncherOptions> {
public:
    explicit LauncherOptionsNotifier(OpenSharedPreferences openPreferences);
    ~LauncherOptionsNotifier() override;

    // Shows the choice at once; complete when it is stored.
    QCoro::Task<> chooseLanguage(LauncherOptions::Language language);
    QCoro::Task<> chooseClose(LauncherOptions::Close close);
    QCoro::Task<> load();

    // The stored options of an open store, for start-up, which settles the language before any
    // cell exists.
    static LauncherOptions read(const SharedPreferences& preferences);

private:
    QCoro::Task<> store(QString key, QString value);

    OpenSharedPreferences m_openPreferences;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // A choice made before the stored options were read wins over them.
    bool m_chosen = false;
};

extern const state::NotifierProvider<LauncherOptionsNotifier> launcherOptionsProvider;
// Whether the launcher's tray icon exists; the composition root sets it once the tray was made.
extern const state::StateProvider<bool> trayAvailableProvider;
