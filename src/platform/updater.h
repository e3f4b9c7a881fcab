#pragma once

#include "platform/updateresult.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class UpdateFeed;
struct UpdatePackage;

// The launcher's installer and update framework. Each version lives in a folder of its own,
// "<install root>/app-<version>/", beside the others. Once per start checkAndApply() reads the
// release feed (UpdateFeed); when it names a newer version, the package is streamed to a
// temporary file in the install root, checked for its exact size, its SHA-256 and its Ed25519
// signature by the build's public key, unpacked with the safe ZIP extractor into a staging folder
// that becomes "app-<version>/" only when complete, and the new version's executable is started
// directly (no shell) with this process's arguments. A package that fails any check is deleted
// and nothing of it is unpacked or run.
class Updater {
public:
    // Where this installation lives and what it trusts.
    struct Config {
        QString currentVersion; // the running version, MAJOR.MINOR.PATCH
        QByteArray publicKey;   // raw 32-byte Ed25519 key that packages must be signed with
        QString installRoot;    // the folder that holds the version folders
        QString runningFolder;  // the folder of the running executable
        QString executableName; // the executable's file name inside a version folder
        std::chrono::milliseconds feedTimeout{15000};    // longest silence while reading the feed
        std::chrono::milliseconds packageTimeout{60000}; // longest silence while downloading

        // The running program: BuildSettings' version and update key (an unreadable key gives an
        // empty one, which checkAndApply() refuses), the install root above the executable's folder.
        static Config forRunningApplication();
    };

    explicit Updater(Config config);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Checks the feed at feedUrl and applies a newer version. `arguments` are this process's
    // arguments without the program name; the new version gets them unchanged. Yields UpToDate when
    // the feed's version is not newer than the running one, Restarting once the new version was
    // started (the caller then ends this process). Throws Exception on every failure: feed
    // unreachable or malformed, download failed, package refused, unpacking or start failed.
    QCoro::Task<UpdateResult> checkAndApply(QUrl feedUrl, QStringList arguments);

    // The release feed on the content server: "<content base>/launcher/setup/feed.json".
    static QUrl defaultFeedUrl();
    static inline const QString feedPath = QStringLiteral("/launcher/setup/feed.json");
    // Longest feed document accepted.
    static constexpr qint64 maxFeedSize = 64 * 1024;

private:
    QCoro::Task<QByteArray> fetchFeed(QUrl feedUrl);
    QCoro::Task<> downloadPackage(UpdatePackage package, QString path);

    Config m_config;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
