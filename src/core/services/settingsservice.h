#pragma once

#include "platform/sharedpreferences.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// Reads and writes the games folder in the preference store and supplies the default folder
// when none is set.
class SettingsService {
public:
    explicit SettingsService(OpenSharedPreferences openPreferences);

    // Opens the preference store if this service has not opened it yet.
    QCoro::Task<> init();
    // The stored games folder, or the default one when none (or "") is stored.
    QCoro::Task<QString> getInstallationPath();
    // Stores the games folder; completes once it is stored.
    QCoro::Task<> setInstallationPath(QString path);

    // The stored download speed limit in bytes per second, 0 (no limit) when none, or anything but
    // a positive whole number, is stored.
    QCoro::Task<qint64> getDownloadSpeedLimit();
    // Stores the limit (0: none); fails when it cannot be stored.
    QCoro::Task<> setDownloadSpeedLimit(qint64 bytesPerSecond);

    static inline const QString installationPathKey = QStringLiteral("installation_path");
    static inline const QString downloadSpeedLimitKey = QStringLiteral("download_speed_limit");

private:
    OpenSharedPreferences m_openPreferences;
    std::shared_ptr<SharedPreferences> m_preferences;
    qint64 m_speedLimitAsked = 0;
};
