#include "platform/updater.h"

#include "archive/extractionworker.h"
#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/deletelater.h"
#include "base/exception.h"
#include "platform/releasestatement.h"
#include "platform/semanticversion.h"
#include "platform/updatefeed.h"
#include "platform/updatepackage.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using ReplyHandle = std::unique_ptr<QNetworkReply, DeleteLater>;

constexpr qint64 packageReadBuffer = 256 * 1024;

QString addressText(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo);
}

bool isSuccess(const QVariant& status) {
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// Fails unless the reply ended with a 2xx status and a complete transfer. `what` names the
// document ("Update feed", "Update package").
void checkReply(QNetworkReply* reply, const QString& what) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw Exception(
            u"%1 unreachable at %2: %3"_s.arg(what, addressText(reply->url()), reply->errorString()));
    if (!isSuccess(status))
        throw Exception(u"%1 unavailable: the server answered %2 for %3"_s.arg(
            what, QString::number(status.toInt()), addressText(reply->url())));
    if (reply->error() != QNetworkReply::NoError)
        throw Exception(
            u"%1 transfer from %2 failed: %3"_s.arg(what, addressText(reply->url()), reply->errorString()));
}

// Ends a transfer from the event loop (not inside the reply's own signal), unless it ended already.
void abortLater(QNetworkReply* reply) {
    QMetaObject::invokeMethod(
        reply,
        [reply]() {
            if (reply->isRunning())
                reply->abort();
        },
        Qt::QueuedConnection);
}

void ensureSodium() {
    // Thread-safe once; 0 = initialised now, 1 = already, -1 = failure.
    static const int status = sodium_init();
    if (status < 0)
        throw Exception(u"The signature library could not be initialised"_s);
}

// Checks the downloaded file against the feed: exact size, then the SHA-256 that the release
// signature covers. Empty when both match, otherwise why not. Blocking: runs on a worker thread.
// The file is mapped rather than read so that memory stays bounded whatever the package's size.
QString verifyPackageFile(const QString& path, const UpdatePackage& package) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"cannot read the downloaded file: %1"_s.arg(file.errorString());
    if (file.size() != package.size)
        return u"it has %1 bytes, the feed says %2"_s.arg(QString::number(file.size()),
                                                          QString::number(package.size));
    uchar* bytes = file.map(0, file.size());
    if (!bytes)
        return u"cannot map the downloaded file: %1"_s.arg(file.errorString());
    const auto unmap = qScopeGuard([&file, bytes] { file.unmap(bytes); });
    const auto length = static_cast<unsigned long long>(package.size);

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes, length);
    if (package.sha256.size() != crypto_hash_sha256_BYTES ||
        sodium_memcmp(digest, package.sha256.constData(), crypto_hash_sha256_BYTES) != 0)
        return u"its SHA-256 is %1, the feed says %2"_s.arg(
            QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex()),
            QString::fromLatin1(package.sha256.toHex()));
    return QString();
}

// Whether two addresses are on the same scheme, host and port.
bool isSameOrigin(const QUrl& a, const QUrl& b) {
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == u"https" ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// A request of the updater: it follows redirects only within the address's own origin, so the feed
// and the package come from the configured host, whatever a server answers.
QNetworkRequest updateRequest(const QUrl& url, std::chrono::milliseconds silence) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(silence.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// Refuses a release that the feed may not offer: another channel's, a package on another host, or
// one whose release signature does not cover this version, channel, size and hash. Nothing is
// downloaded for it.
void checkRelease(const UpdateFeed& feed, const UpdatePackage& package, const QUrl& feedUrl,
                  const Updater::Config& config) {
    const QString version = feed.versionText();
    if (package.channel != config.channel)
        throw Exception(
            u"Update %1 refused: it is a release of the channel \"%2\", this launcher follows \"%3\""_s.arg(
                version, package.channel, config.channel));
    if (!isSameOrigin(package.url, feedUrl))
        throw Exception(u"Update %1 refused: its package %2 is not on the feed's host %3"_s.arg(
            version, addressText(package.url),
            addressText(feedUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery))));
    const QByteArray statement =
        ReleaseStatement::text(package.channel, version, package.size, package.sha256);
    if (!ReleaseStatement::verify(statement, package.releaseSignature, config.publicKey))
        throw Exception(u"Update %1 refused: its release signature does not cover version %1 of the channel "
                        "\"%2\" with this size and hash"_s.arg(version, package.channel));
}

// Deletes whatever occupies a version folder's place: a link or file itself (never what it points
// to), a folder with its contents.
void removeExisting(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const bool removed =
        (info.isSymLink() || !info.isDir()) ? QFile::remove(path) : QDir(path).removeRecursively();
    if (!removed)
        throw Exception(u"Cannot replace the existing folder %1"_s.arg(path));
}

// Streams the package to `path`, refusing more or fewer bytes than the feed announced. The
// reply in flight is kept in `current` so that an abandoned download can be ended.
QCoro::Task<> downloadPackage(QNetworkAccessManager& network, UpdatePackage package, QString path,
                              std::chrono::milliseconds silence, QPointer<QNetworkReply>& current) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(u"Cannot write the update package to %1: %2"_s.arg(path, file.errorString()));

    QNetworkRequest request = updateRequest(package.url, silence);
    // The bytes as the server stores them: what is counted and hashed is what was signed.
    request.setRawHeader("Accept-Encoding", "identity");
    const ReplyHandle reply(network.get(request));
    const QPointer<QNetworkReply> guarded = reply.get();
    current = reply.get();
    reply->setReadBufferSize(packageReadBuffer);

    struct Transfer {
        bool decided = false;
        bool accepted = false;
        bool tooLong = false;
        qint64 received = 0;
        QString writeError;
    };
    const auto transfer = std::make_shared<Transfer>();
    QNetworkReply* rawReply = reply.get();
    QFile* target = &file;
    const qint64 expected = package.size;
    const std::function<void()> takeChunk = [rawReply, target, transfer, expected]() {
        if (!transfer->decided) {
            transfer->decided = true;
            transfer->accepted = isSuccess(rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute));
            if (!transfer->accepted)
                abortLater(rawReply);
        }
        const QByteArray chunk = rawReply->readAll();
        if (!transfer->accepted || transfer->tooLong || !transfer->writeError.isEmpty() || chunk.isEmpty())
            return;
        // More than the feed announced is refused at once rather than stored.
        if (transfer->received + chunk.size() > expected) {
            transfer->tooLong = true;
            abortLater(rawReply);
            return;
        }
        if (target->write(chunk) != chunk.size()) {
            transfer->writeError = target->errorString();
            abortLater(rawReply);
            return;
        }
        transfer->received += chunk.size();
    };
    QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, takeChunk);

    co_await rawReply;
    if (!guarded)
        throw Exception(u"Update package download was interrupted"_s);
    if (reply->bytesAvailable() > 0)
        takeChunk();
    if (!transfer->writeError.isEmpty())
        throw Exception(u"Cannot write the update package to %1: %2"_s.arg(path, transfer->writeError));
    if (transfer->tooLong)
        throw Exception(u"Update package refused: it is longer than the %1 bytes the feed says"_s.arg(
            QString::number(expected)));
    checkReply(reply.get(), u"Update package"_s);
    if (transfer->received != expected)
        throw Exception(u"Update package refused: it has %1 bytes, the feed says %2"_s.arg(
            QString::number(transfer->received), QString::number(expected)));
    if (!file.flush())
        throw Exception(u"Cannot write the update package to %1: %2"_s.arg(path, file.errorString()));
    file.close();
}

// Writes the completion marker of a version folder; the folder counts as installed from then on.
void writeCompletionMarker(const QString& versionFolder, const QString& version) {
    QSaveFile marker(QDir(versionFolder).filePath(Updater::completionMarker));
    if (!marker.open(QIODevice::WriteOnly) || marker.write(version.toUtf8() + '\n') < 0 || !marker.commit())
        throw Exception(u"Cannot mark %1 as complete: %2"_s.arg(versionFolder, marker.errorString()));
}

// Points the stable entry "<root>/<executable>" at a version's executable. Only a link is ever
// replaced, atomically (a new link renamed over the old one); a file of that name stays.
void updateEntryLink(const QDir& root, const QString& versionFolder, const QString& executableName) {
#ifdef Q_OS_UNIX
    const QString entry = root.absoluteFilePath(executableName);
    const QFileInfo existing(entry);
    if (existing.exists() && !existing.isSymLink()) {
        debugPrint(u"Update: %1 is not a link; the entry stays as it is"_s.arg(entry));
        return;
    }
    const QString target = QFileInfo(versionFolder).fileName() + u'/' + executableName;
    const QString temporary = root.absoluteFilePath(u".entry-%1"_s.arg(QCoreApplication::applicationPid()));
    QFile::remove(temporary);
    if (!QFile::link(target, temporary) ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(entry).constData()) != 0) {
        QFile::remove(temporary);
        debugPrint(u"Update: the entry %1 could not be pointed at %2"_s.arg(entry, target));
    }
#else
    // On Windows the installer's own stub is the entry; it starts the newest complete version.
    Q_UNUSED(root);
    Q_UNUSED(versionFolder);
    Q_UNUSED(executableName);
#endif
}

// The version a folder name "app-<version>" stands for.
std::optional<SemanticVersion> folderVersion(const QString& name) {
    static const QString prefix = u"app-"_s;
    if (!name.startsWith(prefix))
        return std::nullopt;
    return SemanticVersion::parse(name.mid(prefix.size()));
}

bool isSameFolder(const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// Whether a process of this version folder holds its running lock.
bool isInUse(const QString& versionFolder) {
    QLockFile lock(QDir(versionFolder).filePath(Updater::runningLock));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return true;
    lock.unlock();
    return false;
}

} // namespace

// One update check: the feed, and when it names a newer version the download and install of its
// package. It outlives the wait of start-up when it has to, and everything it needs is its own, so
// it may go on after the Updater that started it is gone.
class UpdateJob : public QObject {
    Q_OBJECT

public:
    UpdateJob(Updater::Config config, SemanticVersion current, QUrl feedUrl)
        : m_config(std::move(config))
        , m_current(std::move(current))
        , m_feedUrl(std::move(feedUrl)) {}

    // Runs the job to its end; settled() follows either way.
    static QCoro::Task<> run(std::shared_ptr<UpdateJob> job) {
        try {
            QCoro::Task<> checking = job->check();
            co_await checking;
        } catch (...) {
            job->m_failure = std::current_exception();
        }
        job->m_lock.reset();
        job->m_settled = true;
        if (job->m_abandoned) {
            if (job->m_failure)
                debugPrint(u"Update: the check that went on in the background failed: %1"_s.arg(
                    errorText(job->m_failure)));
            else if (!job->m_versionFolder.isEmpty())
                debugPrint(u"Update: version %1 installed in %2; it starts at the next launch"_s.arg(
                    job->m_latestVersion, job->m_versionFolder));
            else
                debugPrint(u"Update: the feed names version %1, nothing newer than %2"_s.arg(
                    job->m_latestVersion, job->m_config.currentVersion));
        }
        Q_EMIT job->settled();
    }

    // Nobody waits for the result any more: the job goes on without starting the version.
    void abandon() { m_abandoned = true; }
    // Ends the transfer in flight; the job then fails.
    void cancel() {
        m_abandoned = true;
        if (m_reply && m_reply->isRunning())
            m_reply->abort();
    }

    bool isSettled() const { return m_settled; }
    const std::exception_ptr& failure() const { return m_failure; }
    // The version the feed names; empty until the feed was read.
    const QString& latestVersion() const { return m_latestVersion; }
    // The folder of the version installed; empty when nothing newer was found.
    const QString& versionFolder() const { return m_versionFolder; }

Q_SIGNALS:
    void settled();

private:
    // Reads the feed and, when it names a newer release that it may offer, installs it.
    QCoro::Task<> check() {
        QCoro::Task<QByteArray> fetching = fetchFeed();
        const QByteArray document = co_await fetching;
        const UpdateFeed feed = UpdateFeed::parse(document, m_feedUrl);
        m_latestVersion = feed.version().toString();
        if (feed.version() <= m_current)
            co_return;

        const UpdatePackage package = feed.package();
        checkRelease(feed, package, m_feedUrl, m_config);
        const QDir root(m_config.installRoot);
        if (m_config.installRoot.isEmpty() || !root.exists())
            throw Exception(u"The install folder %1 does not exist"_s.arg(m_config.installRoot));
        const QString versionFolder = root.absoluteFilePath(u"app-"_s + m_latestVersion);
        // A build that reports an older version than its folder says would otherwise update itself
        // again at every start.
        if (isSameFolder(versionFolder, m_config.runningFolder))
            throw Exception(u"The feed names version %1, which is the running version's folder %2, "
                            "yet the running version says %3"_s.arg(m_latestVersion, versionFolder,
                                                                    m_config.currentVersion));
        // One update of this installation at a time: two starts at once must not replace the
        // folder the other one is about to run.
        m_lock = std::make_unique<QLockFile>(root.absoluteFilePath(u".update.lock"_s));
        m_lock->setStaleLockTime(0);
        if (!m_lock->tryLock(0))
            throw Exception(u"Another update of %1 is in progress"_s.arg(m_config.installRoot));

        debugPrint(u"Update: version %1 found (running %2), downloading %3"_s.arg(
            m_latestVersion, m_config.currentVersion, addressText(package.url)));
        m_package = package;
        QCoro::Task<QString> installing = install();
        m_versionFolder = co_await installing;
    }

    QCoro::Task<QByteArray> fetchFeed() {
        const ReplyHandle reply(m_network.get(updateRequest(m_feedUrl, m_config.feedTimeout)));
        const QPointer<QNetworkReply> guarded = reply.get();
        QNetworkReply* rawReply = reply.get();
        m_reply = rawReply;

        const auto body = std::make_shared<QByteArray>();
        const auto tooLong = std::make_shared<bool>(false);
        QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, [rawReply, body, tooLong]() {
            if (*tooLong)
                return;
            body->append(rawReply->readAll());
            if (body->size() > Updater::maxFeedSize) {
                *tooLong = true;
                abortLater(rawReply);
            }
        });
        // A server that trickles the feed must not keep the check going for ever: the whole
        // document has a deadline.
        const auto late = std::make_shared<bool>(false);
        QTimer::singleShot(m_config.feedDeadline, rawReply, [rawReply, late]() {
            if (!rawReply->isRunning())
                return;
            *late = true;
            rawReply->abort();
        });
        co_await rawReply;
        if (!guarded)
            throw Exception(u"Update feed request was interrupted"_s);
        if (*late)
            throw Exception(u"Update feed did not arrive within %1 ms from %2"_s.arg(
                QString::number(m_config.feedDeadline.count()), addressText(m_feedUrl)));
        if (*tooLong)
            throw Exception(u"Invalid update feed: longer than %1 bytes"_s.arg(Updater::maxFeedSize));
        body->append(reply->readAll());
        checkReply(reply.get(), u"Update feed"_s);
        co_return *body;
    }

    // Downloads, verifies, unpacks and marks the version complete; yields its folder.
    QCoro::Task<QString> install() {
        const QString version = m_latestVersion;
        const QDir root(m_config.installRoot);
        const QString versionFolder = root.absoluteFilePath(u"app-"_s + version);

        // The package, into a temporary file that goes away whatever happens.
        QTemporaryFile packageFile(root.absoluteFilePath(u".update-%1-XXXXXX.zip"_s.arg(version)));
        if (!packageFile.open())
            throw Exception(u"Cannot create a temporary file in %1: %2"_s.arg(m_config.installRoot,
                                                                              packageFile.errorString()));
        packageFile.close();
        const QString packagePath = packageFile.fileName();
        QCoro::Task<> downloading =
            downloadPackage(m_network, m_package, packagePath, m_config.packageTimeout, m_reply);
        co_await downloading;

        // Nothing of the package is used before its bytes match what the release signature covers.
        const UpdatePackage package = m_package;
        QFuture<QString> verifying =
            QtConcurrent::run([packagePath, package]() { return verifyPackageFile(packagePath, package); });
        const QString problem = co_await verifying;
        if (!problem.isEmpty()) {
            packageFile.remove();
            throw Exception(u"Update package %1 refused: %2"_s.arg(version, problem));
        }

        // Unpacked into a staging folder that takes the version folder's place only when complete.
        QTemporaryDir staging(root.absoluteFilePath(u".app-%1-XXXXXX"_s.arg(version)));
        if (!staging.isValid())
            throw Exception(
                u"Cannot create a folder in %1: %2"_s.arg(m_config.installRoot, staging.errorString()));
        QCoro::Task<> extracting = ExtractionWorker::extract(packagePath, staging.path(), {});
        co_await extracting;
        packageFile.remove();

        const QFileInfo stagedExecutable(QDir(staging.path()).filePath(m_config.executableName));
        if (!stagedExecutable.isFile() || stagedExecutable.isSymLink())
            throw Exception(
                u"Update package %1 has no executable %2"_s.arg(version, m_config.executableName));
        removeExisting(versionFolder);
        if (!QDir().rename(staging.path(), versionFolder))
            throw Exception(u"Cannot move the unpacked version to %1"_s.arg(versionFolder));
        staging.setAutoRemove(false);
        // The staging folder was private to its maker; the version folder is an ordinary one.
        QFile::setPermissions(versionFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther);
        // Last: only now does the folder count as an installed version.
        writeCompletionMarker(versionFolder, version);
        updateEntryLink(root, versionFolder, m_config.executableName);
        co_return versionFolder;
    }

    Updater::Config m_config;
    SemanticVersion m_current;
    QUrl m_feedUrl;
    UpdatePackage m_package;
    QString m_latestVersion;
    std::unique_ptr<QLockFile> m_lock;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QString m_versionFolder;
    std::exception_ptr m_failure;
    bool m_settled = false;
    bool m_abandoned = false;
};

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
        const std::optional<SemanticVersion> version = folderVersion(folder.fileName());
        if (!version || *version <= current || (best && *version <= *best))
            continue;
        const QDir dir(folder.absoluteFilePath());
        const QFileInfo executable(dir.filePath(m_config.executableName));
        if (folder.isSymLink() || !QFileInfo::exists(dir.filePath(completionMarker)) ||
            !executable.isFile() || executable.isSymLink() ||
            isSameFolder(folder.absoluteFilePath(), m_config.runningFolder))
            continue;
        best = version;
        found = InstalledVersion{version->toString(), folder.absoluteFilePath()};
    }
    return found;
}

void Updater::holdRunningLock() {
    if (m_runningLock || !folderVersion(QFileInfo(m_config.runningFolder).fileName()))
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
        if (entry.isSymLink() || isSameFolder(path, m_config.runningFolder))
            continue;
        bool unused = false;
        if (name.startsWith(u'.')) {
            // What an interrupted update left: a staging folder or a package being downloaded.
            unused = true;
        } else {
            const std::optional<SemanticVersion> version = folderVersion(name);
            unused = version && *version < current && entry.isDir() && !isInUse(path) &&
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

#include "updater.moc"
