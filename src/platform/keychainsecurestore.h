#pragma once

#include "platform/securestore.h"

#include <QString>

// Secure storage through QtKeychain: the Credential Manager on Windows, the Secret Service on
// Linux, the Keychain on macOS. Entries belong to the service "Pavlora Launcher"; there is no
// fallback to plain-text storage.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString serviceName = defaultServiceName);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

    static inline const QString defaultServiceName = QStringLiteral("Pavlora Launcher");

private:
    QString m_serviceName;
};
