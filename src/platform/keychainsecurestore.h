#pragma once

#include "platform/securestore.h"

#include <QString>

#include <chrono>

// Secure storage through QtKeychain: the Credential Manager on Windows, the Secret Service on
// Linux, the Keychain on macOS. Entries belong to the service "Pavlora Launcher"; there is no
// fallback to plain-text storage. A request that outlives its deadline fails the operation; the
// request itself is left to finish, and its late answer changes nothing.
class KeychainSecureStore : public SecureStore {
public:
    // How long the system's password store may take. A session bus without a password service (a
    // bare virtual X server, say) or a prompt that nobody answers leaves the request pending, which
    // would hold up whoever waits for it, start-up included.
    static constexpr std::chrono::milliseconds defaultDeadline{10'000};

    explicit KeychainSecureStore(QString serviceName = defaultServiceName,
                                 std::chrono::milliseconds deadline = defaultDeadline);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

    static inline const QString defaultServiceName = QStringLiteral("Pavlora Launcher");

private:
    QString m_serviceName;
    std::chrono::milliseconds m_deadline;
};
