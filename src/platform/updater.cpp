#include "platform/updater.h"

#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "platform/semanticversion.h"
#include "platform/updatejob.h"
#include "platform/versionfolders.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <sodium.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

void ensureSodium() {
    // Thread-safe once; 0 = initialised now, 1 = already, -1 = failure.
    static const int status = sodium_init();
    if (status < 0)
        throw Exception(u"The signature library could not be initialised"_s);
}

} // namespace

Updater::Config Updater::Config::forRunningApplication() {
    Config config;
    config.currentVersion = BuildSettings::applicationVersion();
    config.channel = BuildSettings::updateChannel();
    const QByteArray::FromBase64Result key = QByteArray::fromBase64Encoding(
        BuildSettings::updatePublicKey().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key && key.decoded.size() == crypto_sign_PUBLICKEYBYTES)
        config.publicKey = key.decoded;
    config.runningFolder = QCoreApplication::applicationDirPath();
    config.installRoot = QDir::cleanPath(config.runningFolder + u"/.."_s);
    config.executableName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return config;
}

Updater::Updater(Config config)
    : m_config(std::move(config)) {}

Updater::~Updater() {
    if (m_job && !m_job->isSettled())
        m_job->cancel();
}

bool Updater::isWorkingInBackground() const {
    return m_job && !m_job->isSettled();
}

QUrl Updater::defaultFeedUrl() {
    return BuildSettings::contentUrl(feedPath);
}

std::optional<Updater::InstalledVersion>
Updater::newestInstalledVersion(const SemanticVersion& current) const {
    std::optional<SemanticVersion> best;
    std::optional<InstalledVersion> found;
    const QDir root(m_config.installRoot);
    if (m_config.installRoot.isEmpty() || !root.exists())
        return std::nullopt;
    const QFileInfoList folders = root.entryInfoList({u"app-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const std::optional<SemanticVersion> version = VersionFolders::folderVersion(folder.fileName());
        if (!version || *version <= current || (best && *version <= *best))
            continue;
        const QDir dir(folder.absoluteFilePath());
        const QFileInfo executable(dir.filePath(m_config.executableName));
        if (folder.isSymLink() || !QFileInfo::exists(dir.filePath(completionMarker)) ||
            !executable.isFile() || executable.isSymLink() ||
            VersionFolders::isSameFolder(folder.absoluteFilePath(), m_config.runningFolder))
            continue;
        best = version;
        found = InstalledVersion{version->toString(), folder.absoluteFilePath()};
    }
    return found;
}

void Updater::holdRunningLock() {
    if (m_runningLock || !VersionFolders::folderVersion(QFileInfo(m_config.runningFolder).fileName()))
        return;
    auto lock = std::make_unique<QLockFile>(QDir(m_config.runningFolder).filePath(runningLock));
    lock->setStaleLockTime(0);
    // Another instance of this version holds it already: the folder is in use either way.
    if (lock->tryLock(0))
        m_runningLock = std::move(lock);
}

void Updater::removeUnusedVersions(const SemanticVersion& current) const {
    const QDir root(m_config.installRoot);
    const QString entryTarget = QFileInfo(root.absoluteFilePath(m_config.executableName)).canonicalFilePath();
    const QFileInfoList entries =
        root.entryInfoList({u"app-*"_s, u".app-*"_s, u".update-*.zip"_s},
                           QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString path = entry.absoluteFilePath();
        if (entry.isSymLink() || VersionFolders::isSameFolder(path, m_config.runningFolder))
            continue;
        bool unused = false;
        if (name.startsWith(u'.')) {
            // What an interrupted update left: a staging folder or a package being downloaded.
            unused = true;
        } else {
            const std::optional<SemanticVersion> version = VersionFolders::folderVersion(name);
            unused = version && *version < current && entry.isDir() && !VersionFolders::isInUse(path) &&
                     (entryTarget.isEmpty() || !entryTarget.startsWith(entry.canonicalFilePath() + u'/'));
        }
        if (!unused)
            continue;
        const bool removed = entry.isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        debugPrint(removed ? u"Update: removed %1"_s.arg(path)
                           : u"Update: %1 could not be removed"_s.arg(path));
    }
}

UpdateResult Updater::startVersion(const QString& versionFolder, const QStringList& arguments) const {
    const QString executable = QDir(versionFolder).filePath(m_config.executableName);
    if (!QProcess::startDetached(executable, arguments, versionFolder))
        throw Exception(u"Cannot start the updated version %1"_s.arg(executable));
    UpdateResult result;
    result.outcome = UpdateResult::Outcome::Restarting;
    result.startedProgram = executable;
    return result;
}

QCoro::Task<UpdateResult> Updater::checkAndApply(QUrl feedUrl, QStringList arguments) {
    const QDeadlineTimer deadline(m_config.startDeadline);
    ensureSodium();
    if (m_config.publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw Exception(u"No valid update key is configured (PAVLORA_UPDATE_PUBLIC_KEY)"_s);
    const std::optional<SemanticVersion> current = SemanticVersion::parse(m_config.currentVersion);
    if (!current)
        throw Exception(
            u"The running version is not of the form MAJOR.MINOR.PATCH: %1"_s.arg(m_config.currentVersion));
    holdRunningLock();

    // A newer version that an earlier start installed is used as it is.
    if (const std::optional<InstalledVersion> installed = newestInstalledVersion(*current)) {
        debugPrint(u"Update: version %1 is installed in %2 (running %3), starting it"_s.arg(
            installed->version, installed->folder, m_config.currentVersion));
        UpdateResult result = startVersion(installed->folder, arguments);
        result.latestVersion = installed->version;
        co_return result;
    }

    const QDir root(m_config.installRoot);
    if (!m_config.installRoot.isEmpty() && root.exists()) {
        // Old versions and left-overs are cleared only by whoever may update the installation.
        QLockFile lock(root.absoluteFilePath(u".update.lock"_s));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0))
            removeUnusedVersions(*current);
    }

    if (m_job && !m_job->isSettled())
        throw Exception(u"An update of %1 is still in progress"_s.arg(m_config.installRoot));
    auto job = std::make_shared<UpdateJob>(m_config, *current, feedUrl);
    m_job = job;
    UpdateJob::run(job);
    if (!job->isSettled()) {
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
        co_await qCoro(job.get(), &UpdateJob::settled, remaining);
    }
    if (!job->isSettled()) {
        job->abandon();
        const QString what =
            job->latestVersion().isEmpty() ? u"The update check"_s : u"Update %1"_s.arg(job->latestVersion());
        throw Exception(u"%1 was not ready within %2 ms; it goes on, and a version it installs starts at the "
                        "next launch"_s.arg(what, QString::number(m_config.startDeadline.count())));
    }
    if (job->failure())
        std::rethrow_exception(job->failure());

    UpdateResult result;
    result.latestVersion = job->latestVersion();
    if (job->versionFolder().isEmpty())
        co_return result;
    debugPrint(
        u"Update: version %1 installed in %2, starting it"_s.arg(result.latestVersion, job->versionFolder()));
    result = startVersion(job->versionFolder(), arguments);
    result.latestVersion = job->latestVersion();
    result.downloaded = true;
    co_return result;
}
