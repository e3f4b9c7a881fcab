#include "platform/updatejob.h"

#include "archive/extractionworker.h"
#include "base/debugconsole.h"
#include "base/deletelater.h"
#include "base/exception.h"
#include "platform/releasestatement.h"
#include "platform/updatefeed.h"
#include "platform/versionfolders.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <functional>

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

} // namespace

UpdateJob::UpdateJob(Updater::Config config, SemanticVersion current, QUrl feedUrl)
    : m_config(std::move(config))
    , m_current(std::move(current))
    , m_feedUrl(std::move(feedUrl)) {}

UpdateJob::~UpdateJob() = default;

QCoro::Task<> UpdateJob::run(std::shared_ptr<UpdateJob> job) {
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

void UpdateJob::cancel() {
    m_abandoned = true;
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

QCoro::Task<> UpdateJob::check() {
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
    if (VersionFolders::isSameFolder(versionFolder, m_config.runningFolder))
        throw Exception(
            u"The feed names version %1, which is the running version's folder %2, "
            "yet the running version says %3"_s.arg(m_latestVersion, versionFolder, m_config.currentVersion));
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

QCoro::Task<QByteArray> UpdateJob::fetchFeed() {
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

QCoro::Task<QString> UpdateJob::install() {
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
        throw Exception(u"Update package %1 has no executable %2"_s.arg(version, m_config.executableName));
    VersionFolders::removeExisting(versionFolder);
    if (!QDir().rename(staging.path(), versionFolder))
        throw Exception(u"Cannot move the unpacked version to %1"_s.arg(versionFolder));
    staging.setAutoRemove(false);
    // The staging folder was private to its maker; the version folder is an ordinary one.
    QFile::setPermissions(versionFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    // Last: only now does the folder count as an installed version.
    VersionFolders::writeCompletionMarker(versionFolder, version);
    VersionFolders::updateEntryLink(root, versionFolder, m_config.executableName);
    co_return versionFolder;
}
