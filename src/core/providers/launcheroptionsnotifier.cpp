/*
 * Keeps the language and close choices in memory and in the preference store, translating between
 * enum values and short stored names. Constructing the notifier starts a background load, which
 * replaces the state only if the notifier still lives and no choice was made meanwhile. A choice
 * goes the other way: it updates the state first, then writes its one key. Failures to load or
 * store end in the debug output, so the state in memory can differ from what is stored.
 */
#include "core/providers/launcheroptionsnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "l10n/localeresolution.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"

using namespace Qt::StringLiterals;

namespace {

// Started by the constructor; nobody awaits it, so its failures end here.
QCoro::Task<> loadInBackground(LauncherOptionsNotifier* notifier) {
    try {
        QCoro::Task<> loading = notifier->load();
        co_await loading;
    } catch (...) {
        debugPrint(u"Could not read the launcher options: %1"_s.arg(errorText(std::current_exception())));
    }
}

} // namespace

QString LauncherOptions::languageName(Language language) {
    switch (language) {
    case Language::english:
        return u"en"_s;
    case Language::portuguese:
        return u"pt"_s;
    case Language::system:
        break;
    }
    // Values outside the enum share this name with system, and languageFromName reads it back as
    // system.
    return u"system"_s;
}

LauncherOptions::Language LauncherOptions::languageFromName(const QString& name) {
    // The match is exact and case-sensitive: "pt" gives portuguese, while "PT" or an empty name
    // gives system.
    if (name == u"en"_s)
        return Language::english;
    if (name == u"pt"_s)
        return Language::portuguese;
    return Language::system;
}

QString LauncherOptions::closeName(Close close) {
    return close == Close::hideToTray ? u"tray"_s : u"quit"_s;
}

LauncherOptions::Close LauncherOptions::closeFromName(const QString& name) {
    return name == u"tray"_s ? Close::hideToTray : Close::quit;
}

QString LauncherOptions::languageCode(Language language, const std::optional<QString>& platformLocale) {
    if (language != Language::system)
        return languageName(language);
    return LocaleResolution::canonicalLanguageCode(
        LocaleResolution::resolveLocale(platformLocale, {u"en"_s, u"pt"_s}));
}

LauncherOptionsNotifier::LauncherOptionsNotifier(OpenSharedPreferences openPreferences)
    : Notifier(LauncherOptions{})
    , m_openPreferences(std::move(openPreferences)) {
    // The task runs inside this call up to its first suspension, with all members already
    // initialised, and goes on after the returned task is dropped.
    loadInBackground(this);
}

LauncherOptionsNotifier::~LauncherOptionsNotifier() {
    // Expires the weak pointer held by a load still waiting for the store, so that it returns
    // without touching the destroyed object.
    m_alive.reset();
}

LauncherOptions LauncherOptionsNotifier::read(const SharedPreferences& preferences) {
    LauncherOptions options;
    options.language = LauncherOptions::languageFromName(
        preferences.getString(PreferenceKeys::interfaceLanguage).value_or(QString()));
    options.close = LauncherOptions::closeFromName(
        preferences.getString(PreferenceKeys::closeAction).value_or(QString()));
    return options;
}

QCoro::Task<> LauncherOptionsNotifier::load() {
    const std::weak_ptr<bool> alive = m_alive;
    const OpenSharedPreferences open = m_openPreferences;
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = open();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    // The order matters: m_chosen may be read only once the notifier is known to be alive.
    if (alive.expired() || m_chosen)
        co_return;
    const LauncherOptions options = read(*preferences);
    if (options != state())
        replaceState(options);
}

QCoro::Task<> LauncherOptionsNotifier::chooseLanguage(LauncherOptions::Language language) {
    // Set before the store is opened, so a load that resumes later leaves this choice in place.
    m_chosen = true;
    LauncherOptions next = state();
    next.language = language;
    replaceState(next);
    QCoro::Task<> storing = store(PreferenceKeys::interfaceLanguage, LauncherOptions::languageName(language));
    co_await storing;
}

QCoro::Task<> LauncherOptionsNotifier::chooseClose(LauncherOptions::Close close) {
    m_chosen = true;
    LauncherOptions next = state();
    next.close = close;
    replaceState(next);
    QCoro::Task<> storing = store(PreferenceKeys::closeAction, LauncherOptions::closeName(close));
    co_await storing;
}

// Key and value are taken by copy because they are used after suspensions; no member is touched
// once the store is open.
QCoro::Task<> LauncherOptionsNotifier::store(QString key, QString value) {
    try {
        const OpenSharedPreferences open = m_openPreferences;
        QCoro::Task<std::shared_ptr<SharedPreferences>> opening = open();
        const std::shared_ptr<SharedPreferences> preferences = co_await opening;
        QCoro::Task<bool> storing = preferences->setString(key, value);
        const bool stored = co_await storing;
        if (!stored)
            debugPrint(u"Could not store the launcher option %1"_s.arg(key));
    } catch (...) {
        debugPrint(
            u"Could not store the launcher option %1: %2"_s.arg(key, errorText(std::current_exception())));
    }
}

const state::NotifierProvider<LauncherOptionsNotifier> launcherOptionsProvider{
    u"launcherOptionsProvider"_s,
    [](state::Ref&) { return std::make_shared<LauncherOptionsNotifier>(openSharedPreferences); }};

const state::StateProvider<bool> trayAvailableProvider{u"trayAvailableProvider"_s,
                                                       [](state::Ref&) { return false; }};
