#pragma once

#include "platform/updateresult.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLockFile;
class UpdateJob;
class SemanticVersion;

// The launcher's installer and update framework.
//
// Layout of an installation: each version lives in a folder of its own, "<install root>/app-<version>/",
// which counts as installed only once its completion marker ".complete" exists (written last). On
// Unix the stable entry "<install root>/pavlora-launcher" is a link to the newest complete version's
// executable, replaced atomically after each install; desktop entries and shortcuts point at it.
// Whatever executable is started, checkAndApply() first hands over to the newest complete version
// when that is newer than the running one, so an update is downloaded once, not at every start.
// A running version holds "<its folder>/.running.lock"; older version folders whose lock is free
// (no process of theirs runs) are removed, as are unfinished ones.
//
// Otherwise checkAndApply() reads the release feed (UpdateFeed); when it names a newer version, the
// release must be of this build's channel, its package on the feed's own host (redirects are
// followed only within it), and its release signature (ReleaseStatement) by the build's public key
// must cover that version, that channel and the package's size and SHA-256; otherwise nothing is
// downloaded. The package is then streamed to a temporary file in the install root, checked for
// its exact size and SHA-256, unpacked with the safe ZIP extractor into a staging folder that
// becomes "app-<version>/" only when complete, marked complete, and the new version's executable
// is started directly (no shell) with this process's arguments. A package that fails any check is
// deleted and nothing of it is unpacked or run. A version is only ever replaced by a newer one.
//
// Start-up waits for the check only so long: startDeadline (about a second) for all of it. Past
// that checkAndApply() fails, while the check goes on for as long as this object lives: a feed that
// arrives later (within feedDeadline) and names a newer version has it downloaded and installed
// without starting it, so that the next start hands over to it.
class Updater {
public:
    // Where this installation lives and what it trusts.
    struct Config {
        QString currentVersion;                     // the running version, MAJOR.MINOR.PATCH
        QString channel = QStringLiteral("stable"); // the channel whose releases this build takes
        QByteArray publicKey;   // raw 32-byte Ed25519 key that releases must be signed with
        QString installRoot;    // the folder that holds the version folders
        QString runningFolder;  // the folder of the running executable
        QString executableName; // the executable's file name inside a version folder
        std::chrono::milliseconds feedTimeout{15000};    // longest silence while reading the feed
        std::chrono::milliseconds packageTimeout{60000}; // longest silence while downloading
        std::chrono::milliseconds feedDeadline{30000};   // longest time for the whole feed
        std::chrono::milliseconds startDeadline{1000};   // longest time checkAndApply() is awaited

        // The running program: BuildSettings' version, update channel and update key (an
        // unreadable key gives an empty one, which checkAndApply() refuses), the install root above
        // the executable's folder.
        static Config forRunningApplication();
    };

    explicit Updater(Config config);
    // Ends a download still going on in the background.
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Hands over to a newer installed version, or checks the feed at feedUrl and applies a newer
    // version. `arguments` are this process's arguments without the program name; the new version
    // gets them unchanged. Yields UpToDate when nothing is newer than the running version,
    // Restarting once a newer version was started (the caller then ends this process). Throws
    // Exception on every failure: feed unreachable, late or malformed, download failed or late,
    // package refused, unpacking or start failed.
    QCoro::Task<UpdateResult> checkAndApply(QUrl feedUrl, QStringList arguments);

    // Whether a check that missed the start deadline is still going on.
    bool isWorkingInBackground() const;

    // The release feed on the content server: "<content base>/launcher/setup/feed.json".
    static QUrl defaultFeedUrl();
    static inline const QString feedPath = QStringLiteral("/launcher/setup/feed.json");
    // Longest feed document accepted.
    static constexpr qint64 maxFeedSize = 64 * 1024;
    // The file whose presence makes a version folder complete.
    static inline const QString completionMarker = QStringLiteral(".complete");
    // The lock a running version holds in its own folder.
    static inline const QString runningLock = QStringLiteral(".running.lock");

private:
    struct InstalledVersion {
        QString version;
        QString folder;
    };

    // The newest complete version folder newer than `current`, other than the running one.
    std::optional<InstalledVersion> newestInstalledVersion(const SemanticVersion& current) const;
    // Marks the running version as in use, when it runs from a version folder.
    void holdRunningLock();
    // Removes version folders older than `current` that no process runs, and unfinished ones.
    void removeUnusedVersions(const SemanticVersion& current) const;
    UpdateResult startVersion(const QString& versionFolder, const QStringList& arguments) const;

    Config m_config;
    std::unique_ptr<QLockFile> m_runningLock;
    std::shared_ptr<UpdateJob> m_job;
};
