#include "platform/updater.h"

#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/services/extractionworker.h"
#include "platform/semanticversion.h"
#include "platform/updatefeed.h"
#include "platform/updatepackage.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <memory>

namespace {

struct DeleteReplyLater {
    void operator()(QNetworkReply* reply) const {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, DeleteReplyLater>;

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
        throw Exception(QStringLiteral("%1 unreachable at %2: %3")
                            .arg(what, addressText(reply->url()), reply->errorString()));
    if (!isSuccess(status))
        throw Exception(QStringLiteral("%1 unavailable: the server answered %2 for %3")
                            .arg(what, QString::number(status.toInt()), addressText(reply->url())));
    if (reply->error() != QNetworkReply::NoError)
        throw Exception(QStringLiteral("%1 transfer from %2 failed: %3")
                            .arg(what, addressText(reply->url()), reply->errorString()));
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
        throw Exception(QStringLiteral("The signature library could not be initialised"));
}

// Checks the downloaded file against the feed: exact size, SHA-256, then the Ed25519 signature of
// the same bytes. Empty when all match, otherwise why not. Blocking: runs on a worker thread.
// The file is mapped rather than read so that memory stays bounded whatever the package's size.
QString verifyPackageFile(const QString& path, const UpdatePackage& package, const QByteArray& publicKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the downloaded file: %1").arg(file.errorString());
    if (file.size() != package.size)
        return QStringLiteral("it has %1 bytes, the feed says %2")
            .arg(QString::number(file.size()), QString::number(package.size));
    uchar* bytes = file.map(0, file.size());
    if (!bytes)
        return QStringLiteral("cannot map the downloaded file: %1").arg(file.errorString());
    const auto unmap = qScopeGuard([&file, bytes] { file.unmap(bytes); });
    const auto length = static_cast<unsigned long long>(package.size);

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes, length);
    if (package.sha256.size() != crypto_hash_sha256_BYTES ||
        sodium_memcmp(digest, package.sha256.constData(), crypto_hash_sha256_BYTES) != 0)
        return QStringLiteral("its SHA-256 is %1, the feed says %2")
            .arg(
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex()),
                QString::fromLatin1(package.sha256.toHex()));

    if (package.signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(package.signature.constData()),
                                    bytes, length,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0)
        return QStringLiteral("its signature does not verify with the update key");
    return QString();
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
        throw Exception(QStringLiteral("Cannot replace the existing folder %1").arg(path));
}

} // namespace

Updater::Config Updater::Config::forRunningApplication() {
    Config config;
    config.currentVersion = BuildSettings::applicationVersion();
    const QByteArray::FromBase64Result key = QByteArray::fromBase64Encoding(
        BuildSettings::updatePublicKey().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key && key.decoded.size() == crypto_sign_PUBLICKEYBYTES)
        config.publicKey = key.decoded;
    config.runningFolder = QCoreApplication::applicationDirPath();
    config.installRoot = QDir::cleanPath(config.runningFolder + QStringLiteral("/.."));
    config.executableName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return config;
}

Updater::Updater(Config config)
    : m_config(std::move(config))
    , m_network(std::make_unique<QNetworkAccessManager>()) {}

Updater::~Updater() = default;

QUrl Updater::defaultFeedUrl() {
    return BuildSettings::contentUrl(feedPath);
}

QCoro::Task<QByteArray> Updater::fetchFeed(QUrl feedUrl) {
    QNetworkRequest request(feedUrl);
    request.setTransferTimeout(static_cast<int>(m_config.feedTimeout.count()));
    const ReplyHandle reply(m_network->get(request));
    const QPointer<QNetworkReply> guarded = reply.get();
    QNetworkReply* rawReply = reply.get();

    const auto body = std::make_shared<QByteArray>();
    const auto tooLong = std::make_shared<bool>(false);
    QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, [rawReply, body, tooLong]() {
        if (*tooLong)
            return;
        body->append(rawReply->readAll());
        if (body->size() > maxFeedSize) {
            *tooLong = true;
            abortLater(rawReply);
        }
    });
    co_await rawReply;
    if (!guarded)
        throw Exception(QStringLiteral("Update feed request was interrupted"));
    if (*tooLong)
        throw Exception(QStringLiteral("Invalid update feed: longer than %1 bytes").arg(maxFeedSize));
    body->append(reply->readAll());
    checkReply(reply.get(), QStringLiteral("Update feed"));
    co_return *body;
}

QCoro::Task<> Updater::downloadPackage(UpdatePackage package, QString path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(
            QStringLiteral("Cannot write the update package to %1: %2").arg(path, file.errorString()));

    QNetworkRequest request(package.url);
    request.setTransferTimeout(static_cast<int>(m_config.packageTimeout.count()));
    // The bytes as the server stores them: what is counted and hashed is what was signed.
    request.setRawHeader("Accept-Encoding", "identity");
    const ReplyHandle reply(m_network->get(request));
    const QPointer<QNetworkReply> guarded = reply.get();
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
        throw Exception(QStringLiteral("Update package download was interrupted"));
    if (reply->bytesAvailable() > 0)
        takeChunk();
    if (!transfer->writeError.isEmpty())
        throw Exception(
            QStringLiteral("Cannot write the update package to %1: %2").arg(path, transfer->writeError));
    if (transfer->tooLong)
        throw Exception(QStringLiteral("Update package refused: it is longer than the %1 bytes the feed says")
                            .arg(QString::number(expected)));
    checkReply(reply.get(), QStringLiteral("Update package"));
    if (transfer->received != expected)
        throw Exception(QStringLiteral("Update package refused: it has %1 bytes, the feed says %2")
                            .arg(QString::number(transfer->received), QString::number(expected)));
    if (!file.flush())
        throw Exception(
            QStringLiteral("Cannot write the update package to %1: %2").arg(path, file.errorString()));
    file.close();
}

QCoro::Task<UpdateResult> Updater::checkAndApply(QUrl feedUrl, QStringList arguments) {
    ensureSodium();
    if (m_config.publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw Exception(QStringLiteral("No valid update key is configured (PAVLORA_UPDATE_PUBLIC_KEY)"));
    const std::optional<SemanticVersion> current = SemanticVersion::parse(m_config.currentVersion);
    if (!current)
        throw Exception(QStringLiteral("The running version is not of the form MAJOR.MINOR.PATCH: %1")
                            .arg(m_config.currentVersion));

    // 1. The feed.
    QCoro::Task<QByteArray> fetching = fetchFeed(feedUrl);
    const QByteArray document = co_await fetching;
    const UpdateFeed feed = UpdateFeed::parse(document, feedUrl);
    UpdateResult result;
    result.latestVersion = feed.version().toString();
    if (feed.version() <= *current)
        co_return result;

    const UpdatePackage package = feed.package();
    const QString version = feed.version().toString();
    const QDir root(m_config.installRoot);
    if (m_config.installRoot.isEmpty() || !root.exists())
        throw Exception(QStringLiteral("The install folder %1 does not exist").arg(m_config.installRoot));
    const QString versionFolder = root.absoluteFilePath(QStringLiteral("app-") + version);
    // A build that reports an older version than its folder says would otherwise update itself
    // again at every start.
    const QString runningCanonical = QFileInfo(m_config.runningFolder).canonicalFilePath();
    if (!runningCanonical.isEmpty() && QFileInfo(versionFolder).canonicalFilePath() == runningCanonical)
        throw Exception(QStringLiteral("The feed names version %1, which is the running version's folder %2, "
                                       "yet the running version says %3")
                            .arg(version, versionFolder, m_config.currentVersion));

    // One update of this installation at a time: two starts at once must not replace the folder
    // the other one is about to run.
    QLockFile lock(root.absoluteFilePath(QStringLiteral(".update.lock")));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        throw Exception(QStringLiteral("Another update of %1 is in progress").arg(m_config.installRoot));

    debugPrint(QStringLiteral("Update: version %1 found (running %2), downloading %3")
                   .arg(version, m_config.currentVersion, addressText(package.url)));

    // 2. The package, into a temporary file that goes away whatever happens.
    QTemporaryFile packageFile(root.absoluteFilePath(QStringLiteral(".update-%1-XXXXXX.zip").arg(version)));
    if (!packageFile.open())
        throw Exception(QStringLiteral("Cannot create a temporary file in %1: %2")
                            .arg(m_config.installRoot, packageFile.errorString()));
    packageFile.close();
    const QString packagePath = packageFile.fileName();
    QCoro::Task<> downloading = downloadPackage(package, packagePath);
    co_await downloading;

    // 3. Nothing of the package is used before its bytes match the feed and the signature.
    const QByteArray publicKey = m_config.publicKey;
    QFuture<QString> verifying = QtConcurrent::run(
        [packagePath, package, publicKey]() { return verifyPackageFile(packagePath, package, publicKey); });
    const QString problem = co_await verifying;
    if (!problem.isEmpty()) {
        packageFile.remove();
        throw Exception(QStringLiteral("Update package %1 refused: %2").arg(version, problem));
    }

    // 4. Unpacked into a staging folder that takes the version folder's place only when complete.
    QTemporaryDir staging(root.absoluteFilePath(QStringLiteral(".app-%1-XXXXXX").arg(version)));
    if (!staging.isValid())
        throw Exception(QStringLiteral("Cannot create a folder in %1: %2")
                            .arg(m_config.installRoot, staging.errorString()));
    QCoro::Task<> extracting = ExtractionWorker::extract(packagePath, staging.path(), {});
    co_await extracting;
    packageFile.remove();

    const QFileInfo stagedExecutable(QDir(staging.path()).filePath(m_config.executableName));
    if (!stagedExecutable.isFile() || stagedExecutable.isSymLink())
        throw Exception(
            QStringLiteral("Update package %1 has no executable %2").arg(version, m_config.executableName));
    removeExisting(versionFolder);
    if (!QDir().rename(staging.path(), versionFolder))
        throw Exception(QStringLiteral("Cannot move the unpacked version to %1").arg(versionFolder));
    staging.setAutoRemove(false);
    // The staging folder was private to its maker; the version folder is an ordinary one.
    QFile::setPermissions(versionFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);

    // 5. The new version, started directly with this process's arguments.
    const QString executable = QDir(versionFolder).filePath(m_config.executableName);
    debugPrint(QStringLiteral("Update: version %1 installed in %2, starting it").arg(version, versionFolder));
    if (!QProcess::startDetached(executable, arguments, versionFolder))
        throw Exception(QStringLiteral("Cannot start the updated version %1").arg(executable));

    result.outcome = UpdateResult::Outcome::Restarting;
    result.startedProgram = executable;
    co_return result;
}
