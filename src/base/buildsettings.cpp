/*
 * Looks up addresses and keys afresh on each call, preferring an environment variable to the value
 * compiled in; the application version alone has no override. Nothing is cached, so a changed
 * variable shows in the next call.
 */
#include "base/buildsettings.h"

#include "buildconfig.h"

#include <QtGlobal>

namespace BuildSettings {

namespace {
QString setting(const char* variable, const char* builtIn) {
    const QString fromEnvironment = qEnvironmentVariable(variable);
    // A variable set to an empty text counts as unset, so the environment can replace a built-in
    // value but not blank it.
    return fromEnvironment.isEmpty() ? QString::fromUtf8(builtIn) : fromEnvironment;
}
} // namespace

QString applicationVersion() {
    return QStringLiteral(PAVLORA_VERSION);
}

QUrl contentBaseUrl() {
    return QUrl(setting("PAVLORA_CONTENT_URL", PAVLORA_DEFAULT_CONTENT_URL));
}

QUrl analyticsCaptureUrl() {
    return QUrl(setting("PAVLORA_ANALYTICS_URL", PAVLORA_DEFAULT_ANALYTICS_URL));
}

QString analyticsProjectKey() {
    return setting("PAVLORA_ANALYTICS_KEY", PAVLORA_DEFAULT_ANALYTICS_KEY);
}

QUrl steamStoreUrl() {
    return QUrl(setting("PAVLORA_STEAM_STORE_URL", PAVLORA_DEFAULT_STEAM_STORE_URL));
}

QString updatePublicKey() {
    return setting("PAVLORA_UPDATE_PUBLIC_KEY", PAVLORA_DEFAULT_UPDATE_PUBLIC_KEY);
}

QString updateChannel() {
    return setting("PAVLORA_UPDATE_CHANNEL", PAVLORA_DEFAULT_UPDATE_CHANNEL);
}

QUrl contentUrl(const QString& path) {
    QString base = contentBaseUrl().toString(QUrl::FullyEncoded);
    // No slash is added, so the path must bring its own: a base ending in "//" plus "/a.json" ends
    // in a single "/a.json".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

} // namespace BuildSettings
