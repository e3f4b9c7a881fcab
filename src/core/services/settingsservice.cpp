#include "core/services/settingsservice.h"

#include "base/exception.h"
#include "platform/apppaths.h"
#include "platform/preferencekeys.h"

#include <algorithm>

using namespace Qt::StringLiterals;

SettingsService::SettingsService(OpenSharedPreferences openPreferences)
    : m_openPreferences(std::move(openPreferences)) {}

QCoro::Task<> SettingsService::init() {
    // When opening throws, m_preferences stays null, so the next call tries to open the store
    // again.
    if (!m_preferences)
        m_preferences = co_await m_openPreferences();
}

QCoro::Task<QString> SettingsService::getInstallationPath() {
    co_await init();
    const std::optional<QString> stored = m_preferences->getString(PreferenceKeys::installationPath);
    if (stored && !stored->isEmpty())
        co_return *stored;
    co_return AppPaths::gamesDirIn(AppPaths::appDataDir());
}

QCoro::Task<> SettingsService::setInstallationPath(QString path) {
    co_await init();
    // A folder that was not stored must not count as changed: callers move games on the strength
    // of it.
    const bool stored = co_await m_preferences->setString(PreferenceKeys::installationPath, path);
    if (!stored)
        throw Exception(u"Não foi possível salvar a pasta de instalação: %1"_s.arg(path));
}

QCoro::Task<qint64> SettingsService::getDownloadSpeedLimit() {
    co_await init();
    const std::optional<QString> stored = m_preferences->getString(PreferenceKeys::downloadSpeedLimit);
    bool parsed = false;
    const qint64 limit = stored ? stored->toLongLong(&parsed) : 0;
    co_return parsed&& limit > 0 ? limit : 0;
}

QCoro::Task<> SettingsService::setDownloadSpeedLimit(qint64 bytesPerSecond) {
    // Calls made while the store opens resume in no set order, so each stores the last limit asked.
    m_speedLimitAsked = std::max<qint64>(0, bytesPerSecond);
    co_await init();
    const bool stored = co_await m_preferences->setString(PreferenceKeys::downloadSpeedLimit,
                                                          QString::number(m_speedLimitAsked));
    if (!stored)
        throw Exception(u"Não foi possível salvar o limite de velocidade de download"_s);
}
