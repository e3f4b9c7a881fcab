#include "core/services/gameinstallationservice.h"

#include "archive/extractionworker.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/writefully.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/analyticsservice.h"
#include "core/services/backgroundreports.h"
#include "core/services/linksafefolders.h"
#include "platform/apppaths.h"
#include "platform/commandrunner.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QString markerFileName = QStringLiteral(".etag");
const QString stagingSuffix = QStringLiteral(".pavlora-staging");
const QString retiredSuffix = QStringLiteral(".pavlora-old");
constexpr double bytesPerMiB = 1048576.0;

// --- The platform behaviour behind the operation fields -----------------------------------------

QCoro::Task<bool> platformDirectoryExists(QString path) {
    co_return QFileInfo(path).isDir();
}

QCoro::Task<bool> platformFileExists(QString path) {
    co_return QFileInfo(path).isFile();
}

QCoro::Task<QString> platformReadFileAsString(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Exception(QStringLiteral("O arquivo %1 não é texto UTF-8 válido").arg(path));
    co_return text;
}

QCoro::Task<> platformCreateDirectory(QString path, bool recursive) {
    if (QFileInfo(path).isDir())
        co_return;
    const bool created = recursive ? QDir().mkpath(path) : QDir().mkdir(path);
    if (!created)
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1").arg(path));
}

QCoro::Task<std::optional<double>> platformFreeSpaceMiB(QString path) {
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
        co_return std::nullopt;
    co_return static_cast<double>(storage.bytesAvailable()) / bytesPerMiB;
}

// Qt cannot ask the desktop whether a handler exists without starting it; an address that has a
// scheme is taken as one the desktop can open.
QCoro::Task<bool> platformCanOpenUri(QUrl address) {
    co_return address.isValid() && !address.scheme().isEmpty();
}

QCoro::Task<bool> platformOpenUri(QUrl address) {
    co_return QDesktopServices::openUrl(address);
}

QCoro::Task<QString> platformAppDataDirectory() {
    co_return AppPaths::appDataDir();
}

QCoro::Task<> platformRenamePath(QString from, QString to) {
    if (const std::optional<QString> problem = LinkSafeFolders::rename(from, to))
        throw Exception(QStringLiteral("Não foi possível renomear %1 para %2: %3").arg(from, to, *problem));
    co_return;
}

QCoro::Task<> platformRemovePath(QString path) {
    QFuture<std::optional<QString>> removing =
        QtConcurrent::run([path] { return LinkSafeFolders::removeTree(path); });
    const std::optional<QString> problem = co_await removing;
    if (problem)
        throw Exception(QStringLiteral("Não foi possível remover %1: %2").arg(path, *problem));
}

struct DeleteReplyLater {
    void operator()(QNetworkReply* reply) const {
        if (reply)
            reply->deleteLater();
    }
};

QNetworkRequest requestFor(const QUrl& url) {
    QNetworkRequest request(url);
    // No time limit, as for every request of this service.
    request.setTransferTimeout(0);
    // The body as the server stores it: the length announced is the length received.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

// The only addresses a game is downloaded from or asked about.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Fails unless the reply ended with a status from 200 to 299 and a complete transfer.
void checkReply(QNetworkReply* reply) {
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        throw Exception(reply->errorString());
    const int status = statusAttribute.toInt();
    if (!isSuccess(status))
        throw Exception(QStringLiteral("O servidor respondeu %1 para %2")
                            .arg(QString::number(status), reply->url().toString(QUrl::RemoveQuery)));
    if (reply->error() != QNetworkReply::NoError)
        throw Exception(reply->errorString());
}

std::optional<QByteArray> rawHeader(QNetworkReply* reply, const QByteArray& name) {
    if (!reply->hasRawHeader(name))
        return std::nullopt;
    return reply->rawHeader(name);
}

std::optional<QString> headerText(const std::optional<QByteArray>& value) {
    if (!value)
        return std::nullopt;
    return QString::fromLatin1(*value);
}

// A download cut off earlier, kept as "<archive>.<entity tag in hex>.part" so that it can be
// continued while the server still has the same file.
struct PartialArchive {
    QString path;
    QByteArray tag;
    qint64 size = 0;
};

// Where the body of a download goes while it arrives: tied to the server's tag when the tag can
// resume it (a strong one, of a reasonable length), else to the archive alone.
QString partialPathFor(const QString& archivePath, const std::optional<QByteArray>& tag) {
    if (!tag || tag->isEmpty() || tag->startsWith("W/") || tag->size() > 100)
        return archivePath + QStringLiteral(".part");
    return archivePath + u'.' + QString::fromLatin1(tag->toHex()) + QStringLiteral(".part");
}

// The newest partial download of the archive that can be continued; every other one is removed.
std::optional<PartialArchive> takePartialArchive(const QString& archivePath) {
    const QFileInfo archive(archivePath);
    const QString prefix = archive.fileName() + u'.';
    const QString suffix = QStringLiteral(".part");
    std::optional<PartialArchive> found;
    const QFileInfoList candidates =
        QDir(archive.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
    for (const QFileInfo& candidate : candidates) {
        const QString name = candidate.fileName();
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        const QByteArray hex =
            name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toLatin1();
        const QByteArray tag = QByteArray::fromHex(hex);
        if (!found && !candidate.isSymLink() && !tag.isEmpty() && tag.toHex() == hex && candidate.size() > 0)
            found = PartialArchive{candidate.filePath(), tag, candidate.size()};
        else
            QFile::remove(candidate.filePath());
    }
    return found;
}

// Removes every partial download of the archive.
void removePartialArchives(const QString& archivePath) {
    const QFileInfo archive(archivePath);
    const QString prefix = archive.fileName() + u'.';
    for (const QString& name : QDir(archive.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(prefix) && name.endsWith(QStringLiteral(".part")))
            QFile::remove(QDir(archive.path()).filePath(name));
    }
}

// One download's progress, shared between the reply's chunks and its end.
struct Transfer {
    bool decided = false;
    bool accepted = false;
    // The server answered a range request: the body continues the partial file.
    qint64 offset = 0;
    std::optional<qint64> total;
    qint64 received = 0;
    std::shared_ptr<QFile> file;
    std::optional<QByteArray> tag;
    bool resumable = false;
    bool rangeRefused = false;
    QString problem;
};

// The start of a byte range "bytes START-END/TOTAL" and its total, when they can be read.
std::optional<std::pair<qint64, std::optional<qint64>>> parseContentRange(const QByteArray& value) {
    static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    std::optional<qint64> total;
    if (match.captured(3) != u"*")
        total = match.captured(3).toLongLong();
    return std::make_pair(match.captured(1).toLongLong(), total);
}

// Looks at the answer's status and headers once, before its first byte is written: whether the body
// is wanted, whether it continues the partial file, and which file receives it.
void decideTransfer(QNetworkReply* reply, Transfer& transfer, const QString& archivePath,
                    const std::optional<PartialArchive>& resumed) {
    transfer.decided = true;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const auto stop = [reply] {
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    if (status == 416 && resumed) {
        transfer.rangeRefused = true;
        stop();
        return;
    }
    // An error page is not worth receiving: the reply ends as soon as possible.
    if (!isSuccess(status)) {
        stop();
        return;
    }
    transfer.accepted = true;
    transfer.tag = rawHeader(reply, "ETag");
    if (status == 206) {
        const std::optional<std::pair<qint64, std::optional<qint64>>> range =
            parseContentRange(reply->rawHeader("Content-Range"));
        if (!resumed || !range || range->first != resumed->size) {
            transfer.problem = QStringLiteral("O servidor respondeu com um trecho inesperado do arquivo");
            stop();
            return;
        }
        if (!transfer.tag)
            transfer.tag = resumed->tag;
        transfer.offset = resumed->size;
        transfer.total = range->second;
        transfer.file = std::make_shared<QFile>(resumed->path);
        transfer.resumable = true;
        if (!transfer.file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            transfer.problem = QStringLiteral("Não foi possível continuar o arquivo temporário %1: %2")
                                   .arg(resumed->path, transfer.file->errorString());
        return;
    }
    // The whole file: whatever was kept of an earlier one is of no use now.
    if (resumed)
        QFile::remove(resumed->path);
    if (reply->hasRawHeader("Content-Length")) {
        bool parsed = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&parsed);
        if (parsed && length > 0)
            transfer.total = length;
    }
    const QString partialPath = partialPathFor(archivePath, transfer.tag);
    transfer.resumable = partialPath != archivePath + QStringLiteral(".part");
    QFile::remove(partialPath);
    transfer.file = std::make_shared<QFile>(partialPath);
    if (!transfer.file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        transfer.problem = QStringLiteral("Não foi possível criar o arquivo temporário %1: %2")
                               .arg(partialPath, transfer.file->errorString());
}

void writeMarker(const QString& path, const QString& etag) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Falha ao salvar a ETag em %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = etag.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Falha ao salvar a ETag em %1: %2").arg(path, file.errorString()));
}

} // namespace

// --- Construction ---------------------------------------------------------------------------------

GameInstallationService::Operations GameInstallationService::Operations::platform() {
    Operations operations;
    operations._directoryExists = &platformDirectoryExists;
    operations._fileExists = &platformFileExists;
    operations._readFileAsString = &platformReadFileAsString;
    operations._createDirectory = &platformCreateDirectory;
    operations._freeSpaceMiB = &platformFreeSpaceMiB;
    operations._canOpenUri = &platformCanOpenUri;
    operations._openUri = &platformOpenUri;
    operations._appDataDirectory = &platformAppDataDirectory;
    operations._runCommandLine = &CommandRunner::run;
#ifdef Q_OS_WIN
    operations._storeAvailable = [] { return true; };
#else
    operations._storeAvailable = [] { return false; };
#endif
    operations._renamePath = &platformRenamePath;
    operations._removePath = &platformRemovePath;
    return operations;
}

GameInstallationService::GameInstallationService(state::Ref ref,
                                                 std::shared_ptr<PlaytimeTracker> playtimeTracker,
                                                 Operations operations)
    : _httpClient(std::make_unique<QNetworkAccessManager>())
    , _ref(std::move(ref))
    , _operations(std::move(operations))
    , _playtimeTracker(std::move(playtimeTracker)) {}

GameInstallationService::~GameInstallationService() = default;

// --- Locations --------------------------------------------------------------------------------------

QCoro::Task<QString> GameInstallationService::_gamesDirectory() {
    QCoro::Task<QString> readingSetting = _ref.container().future(installationPathProvider);
    const QString configured = co_await readingSetting;
    QCoro::Task<QString> resolvingDefault = _defaultGamesDirectory();
    const QString defaultDirectory = co_await resolvingDefault;
    if (!configured.isEmpty() && configured != defaultDirectory)
        co_return configured;
    co_return defaultDirectory;
}

QCoro::Task<QString> GameInstallationService::_defaultGamesDirectory() {
    QCoro::Task<QString> resolvingAppData = _operations._appDataDirectory();
    const QString appData = co_await resolvingAppData;
    // In the platform's separators: the path is shown, logged and reported as a person reads it.
    const QString games = QDir::toNativeSeparators(QDir(appData).filePath(QStringLiteral("Games")));
    QCoro::Task<> creating = _operations._createDirectory(games, true);
    co_await creating;
    co_return games;
}

QCoro::Task<QString> GameInstallationService::_getGameInstallPath(Game game) {
    QCoro::Task<QString> resolving = _gamesDirectory();
    const QString games = co_await resolving;
    co_return QDir::toNativeSeparators(QDir(games).filePath(sanitizeFolderName(game.id())));
}

const QRegularExpression& GameInstallationService::_invalidCharsRegex() {
    static const QRegularExpression pattern(QStringLiteral("[<>:\"/\\\\|?*]"));
    return pattern;
}

QString GameInstallationService::sanitizeFolderName(const QString& name) {
    QString folderName = name;
    folderName.replace(_invalidCharsRegex(), QStringLiteral("_"));
    return folderName;
}

bool GameInstallationService::isInstallableFolderName(const QString& folderName) {
    // A name ending like a staging or old folder would be taken for another game's leftover.
    return !folderName.isEmpty() && folderName != u"." && folderName != u".." &&
           !folderName.endsWith(stagingSuffix, Qt::CaseInsensitive) &&
           !folderName.endsWith(retiredSuffix, Qt::CaseInsensitive);
}

QString GameInstallationService::stagingPath(const QString& installPath) {
    return QDir::cleanPath(installPath) + stagingSuffix;
}

QString GameInstallationService::retiredPath(const QString& installPath) {
    return QDir::cleanPath(installPath) + retiredSuffix;
}

QString GameInstallationService::temporaryArchivePath(const Game& game) {
    return QDir(QDir::tempPath()).filePath(sanitizeFolderName(game.id()) + QStringLiteral(".zip"));
}

// --- Tags and addresses ---------------------------------------------------------------------------

QString cleanEtag(const std::optional<QString>& etag) {
    if (!etag)
        return QString();
    QString text = etag->trimmed();
    if (text.startsWith(u"W/"))
        text.remove(0, 2);
    text.remove(u'"');
    return text;
}

QString getDownloadUrlWithBypass(const QString& url) {
    QUrl address(url);
    // Name to value: a name given more than once keeps its first place and its last value.
    QList<QPair<QString, QString>> parameters;
    const QUrlQuery query(address);
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::PrettyDecoded);
    for (const QPair<QString, QString>& item : items) {
        const auto existing = std::find_if(parameters.begin(), parameters.end(), [&](const auto& parameter) {
            return parameter.first == item.first;
        });
        if (existing != parameters.end())
            existing->second = item.second;
        else
            parameters.append(item);
    }
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    const auto t = std::find_if(parameters.begin(), parameters.end(),
                                [](const auto& parameter) { return parameter.first == u"t"; });
    if (t != parameters.end())
        t->second = now;
    else
        parameters.append({QStringLiteral("t"), now});

    QUrlQuery rebuilt;
    rebuilt.setQueryItems(parameters);
    address.setQuery(rebuilt);
    return address.toString(QUrl::FullyEncoded);
}

// --- Store packages ---------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> GameInstallationService::_findStorePackageFamily(QString packageName) {
    const auto allowed = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'-' || c == u'_' || c == u'*';
    };
    if (packageName.isEmpty() || !std::all_of(packageName.begin(), packageName.end(), allowed))
        co_return std::nullopt;
    if (!_operations._storeAvailable || !_operations._storeAvailable())
        co_return std::nullopt;

    const QString commandLine =
        QStringLiteral("powershell -NoProfile -Command \"Get-AppxPackage -Name '%1' | "
                       "Select-Object -ExpandProperty PackageFamilyName\"")
            .arg(packageName);
    const std::optional<QString> noWorkingDirectory;
    QCoro::Task<QList<CommandResult>> running = _operations._runCommandLine(commandLine, noWorkingDirectory);
    const QList<CommandResult> results = co_await running;
    co_return _firstOutputLine(results);
}

// --- Status -------------------------------------------------------------------------------------------

QCoro::Task<GameInstallationService::HeadResponse> GameInstallationService::_head(QUrl url) {
    if (!isWebAddress(url))
        throw Exception(
            QStringLiteral("Endereço não suportado (apenas http e https): %1").arg(url.toString()));
    const std::unique_ptr<QNetworkReply, DeleteReplyLater> reply(_httpClient->head(requestFor(url)));
    // The client deletes its replies when it goes away with the service.
    const QPointer<QNetworkReply> guarded = reply.get();
    QNetworkReply* awaited = reply.get();
    co_await awaited;
    if (!guarded)
        throw Exception(QStringLiteral("A requisição foi interrompida"));
    checkReply(reply.get());
    HeadResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.etag = rawHeader(reply.get(), "ETag");
    response.contentLength = rawHeader(reply.get(), "Content-Length");
    co_return response;
}

QCoro::Task<GameStatus> GameInstallationService::getInstallationStatus(Game game) {
    // 1. Store titles: whatever Windows reports for their package.
    if (game.windowsStorePackage() && !game.windowsStorePackage()->isEmpty()) {
        QCoro::Task<std::optional<QString>> lookingUp = _findStorePackageFamily(*game.windowsStorePackage());
        const std::optional<QString> family = co_await lookingUp;
        co_return family ? GameStatus::installed : GameStatus::notInstalled;
    }

    // An id that names no folder of its own is never installed.
    if (!isInstallableFolderName(sanitizeFolderName(game.id())))
        co_return GameStatus::notInstalled;

    // 2. to 5.: failures here reach the caller.
    QCoro::Task<QString> resolving = _getGameInstallPath(game);
    const QString folder = co_await resolving;
    // An installation cut off by the end of the process is finished or rolled back first, so the
    // status describes a complete version.
    QCoro::Task<> recovering = _recoverInterruptedInstall(folder);
    co_await recovering;
    const QString markerPath = QDir(folder).filePath(markerFileName);
    QCoro::Task<bool> checkingFolder = _operations._directoryExists(folder);
    const bool folderExists = co_await checkingFolder;
    if (!folderExists)
        co_return GameStatus::notInstalled;
    QCoro::Task<bool> checkingMarker = _operations._fileExists(markerPath);
    const bool markerExists = co_await checkingMarker;
    if (!markerExists)
        co_return GameStatus::notInstalled;
    if (!game.downloadUrl() || game.downloadUrl()->isEmpty())
        co_return GameStatus::installed;

    // 6. to 10.: every failure is reported and counts as installed.
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> reading = _operations._readFileAsString(markerPath);
        const QString stored = co_await reading;
        const QString localTag = cleanEtag(stored);
        const QUrl address(getDownloadUrlWithBypass(*game.downloadUrl()));
        QCoro::Task<HeadResponse> asking = _head(address);
        const HeadResponse response = co_await asking;
        const QString remoteTag = cleanEtag(headerText(response.etag));
        if (remoteTag.isEmpty() || localTag.isEmpty())
            co_return GameStatus::installed;
        co_return remoteTag == localTag ? GameStatus::installed : GameStatus::needsUpdate;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::shared_ptr<AnalyticsService> analytics = _ref.read(analyticsServiceProvider);
    reportFailure(analytics, failure,
                  {{QStringLiteral("context"), QStringLiteral("check_installation_status_failed")},
                   {QStringLiteral("game_id"), game.id()}});
    co_return GameStatus::installed;
}

// --- Free space -----------------------------------------------------------------------------------

QCoro::Task<bool> GameInstallationService::checkDiskSpaceForGame(Game game) {
    if (!game.downloadUrl() || game.downloadUrl()->isEmpty())
        co_return true;
    const QString id = game.id();
    try {
        const QUrl address(*game.downloadUrl());
        QCoro::Task<HeadResponse> asking = _head(address);
        const HeadResponse response = co_await asking;
        if (!response.contentLength) {
            debugPrint(QStringLiteral("Warning: Content-Length header not found for %1. Space check skipped.")
                           .arg(id));
            co_return true;
        }
        bool parsed = false;
        const qint64 size = response.contentLength->trimmed().toLongLong(&parsed);
        if (!parsed || size <= 0) {
            debugPrint(
                QStringLiteral("Warning: Invalid content length for %1. Space check skipped.").arg(id));
            co_return true;
        }

        QCoro::Task<QString> resolving = _getGameInstallPath(game);
        const QString folder = co_await resolving;
        const QString parent = QFileInfo(folder).path();
        QCoro::Task<std::optional<double>> measuring = _operations._freeSpaceMiB(parent);
        const std::optional<double> freeMiB = co_await measuring;
        if (!freeMiB) {
            debugPrint(QStringLiteral("Warning: Could not get free disk space for %1. Space check skipped.")
                           .arg(parent));
            co_return true;
        }

        const double requiredMiB = static_cast<double>(size) / bytesPerMiB * 2;
        const bool enough = *freeMiB >= requiredMiB;
        const auto twoDecimals = [](double value) { return QString::number(value, 'f', 2); };
        debugPrint(
            QStringLiteral("Space check for %1: Required: %2 MiB (%3 GiB), Available: %4 MiB (%5 GiB). "
                           "Enough space: %6")
                .arg(id, twoDecimals(requiredMiB), twoDecimals(requiredMiB / 1024), twoDecimals(*freeMiB),
                     twoDecimals(*freeMiB / 1024),
                     enough ? QStringLiteral("true") : QStringLiteral("false")));
        if (!enough) {
            const std::shared_ptr<AnalyticsService> analytics = _ref.read(analyticsServiceProvider);
            sendEvent(analytics, AnalyticsEvents::diskSpaceCheckFailed,
                      {{QStringLiteral("game_id"), id},
                       {QStringLiteral("required_mib"), requiredMiB},
                       {QStringLiteral("free_mib"), *freeMiB}});
        }
        co_return enough;
    } catch (...) {
        debugPrint(QStringLiteral("Error checking disk space for %1: %2. Allowing download as precaution.")
                       .arg(id, errorText(std::current_exception())));
    }
    co_return true;
}

// --- Download and installation --------------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>>
GameInstallationService::_downloadToFile(QUrl url, QString path, std::function<void(double)> onProgress,
                                         std::function<void(qint64, qint64)> onBytes) {
    // A file (or link) left there by an earlier run is replaced, never written through.
    QFile::remove(path);
    const std::optional<PartialArchive> resumed = takePartialArchive(path);

    QNetworkRequest request = requestFor(url);
    if (resumed) {
        // The rest of the same file, or the whole of a changed one.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumed->size) + '-');
        request.setRawHeader("If-Range", resumed->tag);
    }
    const std::unique_ptr<QNetworkReply, DeleteReplyLater> reply(_httpClient->get(request));
    const QPointer<QNetworkReply> guarded = reply.get();
    // Qt holds at most this much before it stops reading from the connection.
    reply->setReadBufferSize(downloadBufferSize);

    const auto transfer = std::make_shared<Transfer>();
    QNetworkReply* rawReply = reply.get();
    // A cancel aborts the reply it finds here.
    m_downloads.insert(path, rawReply);
    const auto forget = qScopeGuard([this, path] { m_downloads.remove(path); });
    const std::function<void()> takeChunk = [rawReply, transfer, onProgress, onBytes, path, resumed]() {
        if (!transfer->decided)
            decideTransfer(rawReply, *transfer, path, resumed);
        const QByteArray chunk = rawReply->readAll();
        if (!transfer->accepted || !transfer->problem.isEmpty() || chunk.isEmpty())
            return;
        if (!writeFully(*transfer->file, chunk.constData(), chunk.size())) {
            transfer->problem = QStringLiteral("Falha ao gravar o arquivo temporário %1: %2")
                                    .arg(transfer->file->fileName(), transfer->file->errorString());
            QMetaObject::invokeMethod(rawReply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        transfer->received += chunk.size();
        if (onBytes)
            onBytes(transfer->offset + transfer->received, transfer->total.value_or(0));
        if (transfer->total && onProgress)
            onProgress(std::min(1.0, static_cast<double>(transfer->offset + transfer->received) /
                                         static_cast<double>(*transfer->total)));
    };
    QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, takeChunk);

    bool complete = false;
    // What arrived is kept for the next attempt only when the server's tag ties it to the file
    // and nothing but the transfer failed; otherwise the partial file goes.
    const auto settlePartialFile = qScopeGuard([&complete, transfer] {
        if (complete || !transfer->file)
            return;
        transfer->file->close();
        if (!transfer->resumable || !transfer->problem.isEmpty() || transfer->rangeRefused)
            transfer->file->remove();
    });

    co_await rawReply;
    if (!guarded)
        throw Exception(QStringLiteral("O download foi interrompido"));
    if (reply->bytesAvailable() > 0)
        takeChunk();
    if (!transfer->decided)
        decideTransfer(rawReply, *transfer, path, resumed);
    if (transfer->rangeRefused) {
        // The partial file no longer fits the server's file: the whole file, once more.
        if (resumed)
            QFile::remove(resumed->path);
        QCoro::Task<std::optional<QByteArray>> restarting = _downloadToFile(url, path, onProgress, onBytes);
        co_return co_await restarting;
    }
    if (!transfer->problem.isEmpty())
        throw Exception(transfer->problem);
    checkReply(reply.get());
    if (!transfer->file)
        throw Exception(QStringLiteral("O download terminou sem resposta"));
    if (transfer->total && transfer->offset + transfer->received != *transfer->total)
        throw Exception(QStringLiteral("Download incompleto: %1 de %2 bytes recebidos")
                            .arg(QString::number(transfer->offset + transfer->received),
                                 QString::number(*transfer->total)));
    transfer->file->close();
    if (transfer->file->error() != QFileDevice::NoError) {
        transfer->problem = QStringLiteral("Falha ao gravar o arquivo temporário %1: %2")
                                .arg(transfer->file->fileName(), transfer->file->errorString());
        throw Exception(transfer->problem);
    }
    if (const std::optional<QString> problem = LinkSafeFolders::rename(transfer->file->fileName(), path)) {
        transfer->problem = *problem;
        throw Exception(QStringLiteral("Falha ao gravar o arquivo temporário %1: %2").arg(path, *problem));
    }
    complete = true;
    co_return transfer->tag;
}

QCoro::Task<>
GameInstallationService::_installIntoStaging(QString id, QString zipPath, QString installPath, QString etag,
                                             std::function<void(double)> onExtractProgress,
                                             std::shared_ptr<AnalyticsService> analytics,
                                             std::shared_ptr<const std::atomic<bool>> cancelled) {
    const QString staging = stagingPath(installPath);
    // 9. The games folder may not exist yet (a configured one); the staging folder starts empty.
    if (!QDir().mkpath(QFileInfo(installPath).path()))
        throw Exception(
            QStringLiteral("Não foi possível criar a pasta %1").arg(QFileInfo(installPath).path()));
    QCoro::Task<> clearing = _operations._removePath(staging);
    co_await clearing;
    if (!QDir().mkdir(staging))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1").arg(staging));

    std::exception_ptr failure;
    try {
        // 10. and 11. The worker checks the whole archive before it writes its first entry; its
        // failure arrives with its own stack trace.
        QCoro::Task<> extracting =
            ExtractionWorker::extract(zipPath, staging, onExtractProgress, {}, markerFileName, cancelled);
        co_await extracting;

        // 12.
        analytics->log(QStringLiteral("Extração concluída com sucesso."));
        sendEvent(analytics, AnalyticsEvents::extractionSuccess, {{QStringLiteral("game_id"), id}});

        // 13. The marker is the last thing written: a staging folder that holds it is complete,
        // which is what a restart goes by if the swap below is cut off.
        const QString markerPath = QDir(installPath).filePath(markerFileName);
        if (!etag.isEmpty()) {
            analytics->log(QStringLiteral("Salvando ETag '%1' em: %2").arg(etag, markerPath));
            writeMarker(QDir(staging).filePath(markerFileName), etag);
        } else {
            analytics->log(QStringLiteral("AVISO: Nenhuma ETag encontrada no download para salvar."));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Partial files go at once, not at the next start; a failure here only leaves a leftover
        // for the recovery.
        try {
            QCoro::Task<> removing = _operations._removePath(staging);
            co_await removing;
        } catch (...) {
            debugPrint(errorText(std::current_exception()));
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> GameInstallationService::_swapIn(QString installPath,
                                               std::shared_ptr<AnalyticsService> analytics) {
    const QString staging = stagingPath(installPath);
    const QString retired = retiredPath(installPath);
    // A folder that is a link is moved aside as the link; its target is never touched.
    const bool hadOld = LinkSafeFolders::exists(installPath);
    if (hadOld) {
        analytics->log(QStringLiteral("Deletando pasta antiga: %1").arg(installPath));
        if (LinkSafeFolders::exists(retired)) {
            QCoro::Task<> clearing = _operations._removePath(retired);
            co_await clearing;
        }
        QCoro::Task<> retiring = _operations._renamePath(installPath, retired);
        co_await retiring;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<> swapping = _operations._renamePath(staging, installPath);
        co_await swapping;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The old version goes back where it was.
        if (hadOld) {
            try {
                QCoro::Task<> restoring = _operations._renamePath(retired, installPath);
                co_await restoring;
            } catch (...) {
                debugPrint(errorText(std::current_exception()));
            }
        }
        std::rethrow_exception(failure);
    }
    if (!hadOld)
        co_return;
    // The new version is in place; an old folder that cannot be removed now (a file in use) is
    // only a leftover, removed by the next recovery.
    try {
        QCoro::Task<> removing = _operations._removePath(retired);
        co_await removing;
    } catch (...) {
        debugPrint(QStringLiteral("AVISO: %1").arg(errorText(std::current_exception())));
    }
}

void GameInstallationService::cancelInstallation(const QString& gameId) {
    const std::shared_ptr<std::atomic<bool>> flag = m_cancelFlags.value(gameId);
    if (!flag)
        return;
    flag->store(true);
    const QString archivePath = temporaryArchivePath(Game(Game::Data{.id = gameId}));
    if (const QPointer<QNetworkReply> reply = m_downloads.value(archivePath))
        reply->abort();
}

QCoro::Task<> GameInstallationService::_recoverInterruptedInstall(QString installPath) {
    if (m_busyFolders.contains(installPath))
        co_return;
    const QString staging = stagingPath(installPath);
    const QString retired = retiredPath(installPath);
    if (!LinkSafeFolders::exists(staging) && !LinkSafeFolders::exists(retired))
        co_return;
    m_busyFolders.insert(installPath);
    const auto release = qScopeGuard([this, installPath] { m_busyFolders.remove(installPath); });

    if (!LinkSafeFolders::exists(installPath)) {
        // Cut off between the two renames of a swap (or before the only one of a first install):
        // a staging folder with its marker is complete and takes the place; otherwise the old
        // version returns.
        const bool stagingComplete = LinkSafeFolders::isRealFolder(staging) &&
                                     QFileInfo(QDir(staging).filePath(markerFileName)).isFile();
        const QString source = stagingComplete ? staging : retired;
        if (LinkSafeFolders::exists(source)) {
            debugPrint(
                QStringLiteral("Recuperando instalação interrompida: %1 -> %2").arg(source, installPath));
            QCoro::Task<> renaming = _operations._renamePath(source, installPath);
            co_await renaming;
        }
    }
    // The archive of the interrupted installation was complete; only a partial download is kept,
    // to be continued.
    const QString archive =
        QDir(QDir::tempPath()).filePath(QFileInfo(installPath).fileName() + QStringLiteral(".zip"));
    for (const QString& leftover : {staging, retired, archive}) {
        if (!LinkSafeFolders::exists(leftover))
            continue;
        debugPrint(QStringLiteral("Removendo restos de uma instalação interrompida: %1").arg(leftover));
        QCoro::Task<> removing = _operations._removePath(leftover);
        co_await removing;
    }
}

QCoro::Task<>
GameInstallationService::downloadAndInstallGame(Game game, std::function<void(double)> onDownloadProgress,
                                                std::function<void(double)> onExtractProgress,
                                                std::function<void(qint64, qint64)> onDownloadBytes) {
    // 1. Nothing can be done without an address.
    if (!game.downloadUrl() || game.downloadUrl()->isEmpty())
        throw Exception(QStringLiteral("URL de download não encontrada para %1").arg(game.title()));
    // An id that names no folder of its own would put the games folder or its parent in the place
    // of the game's folder, to be deleted and refilled: refused before anything touches the disk.
    if (!isInstallableFolderName(sanitizeFolderName(game.id())))
        throw Exception(
            QStringLiteral("O jogo %1 não pode ser instalado: o id '%2' não forma um nome de pasta")
                .arg(game.title(), game.id()));

    // 2. Where the game goes and where its archive waits.
    QCoro::Task<QString> resolving = _getGameInstallPath(game);
    const QString installPath = co_await resolving;
    const QString zipPath = temporaryArchivePath(game);
    const std::shared_ptr<AnalyticsService> analytics = _ref.read(analyticsServiceProvider);
    const QString id = game.id();

    // Leftovers of an installation cut off earlier are put right before this one begins, and the
    // folder is this task's until it ends.
    QCoro::Task<> recovering = _recoverInterruptedInstall(installPath);
    co_await recovering;
    m_busyFolders.insert(installPath);
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelFlags.insert(id, cancelled);
    const auto releaseFolder = qScopeGuard([this, installPath, id] {
        m_busyFolders.remove(installPath);
        m_cancelFlags.remove(id);
    });
    const auto stopIfCancelled = [cancelled] {
        if (cancelled->load())
            throw Exception(cancelledMessage);
    };

    // 3. to 16., guarded.
    std::exception_ptr failure;
    try {
        // Only the web: a file, data or other address would install whatever it names.
        if (!isWebAddress(QUrl(*game.downloadUrl())))
            throw Exception(QStringLiteral("Endereço de download não suportado (apenas http e https): %1")
                                .arg(*game.downloadUrl()));

        // 4. and 5.
        const QString url = getDownloadUrlWithBypass(*game.downloadUrl());
        analytics->log(QStringLiteral("Iniciando download de: %1").arg(url));
        sendEvent(analytics, AnalyticsEvents::downloadStarted,
                  {{QStringLiteral("game_id"), id}, {QStringLiteral("url"), url}});

        // 6. The body, streamed to the temporary archive.
        const QUrl address(url);
        QCoro::Task<std::optional<QByteArray>> downloading =
            _downloadToFile(address, zipPath, onDownloadProgress, onDownloadBytes);
        const std::optional<QByteArray> receivedTag = co_await downloading;
        stopIfCancelled();

        // 7.
        const QString etag = cleanEtag(headerText(receivedTag));
        analytics->log(QStringLiteral("Download concluído. ETag recebida (limpa): '%1'").arg(etag));
        sendEvent(analytics, AnalyticsEvents::downloadSuccess,
                  {{QStringLiteral("game_id"), id}, {QStringLiteral("etag"), etag}});

        // 8. to 13. The new version is put together beside the old one, which stays whole until the
        // new one is complete and marked.
        QCoro::Task<> staging =
            _installIntoStaging(id, zipPath, installPath, etag, onExtractProgress, analytics, cancelled);
        co_await staging;
        stopIfCancelled();
        QCoro::Task<> swapping = _swapIn(installPath, analytics);
        co_await swapping;

        // 14. and 15.
        sendEvent(analytics, AnalyticsEvents::downloadSuccessTitled,
                  {{QStringLiteral("gameId"), id}, {QStringLiteral("gameTitle"), game.title()}});
        sendEvent(analytics, AnalyticsEvents::installationCompleted, {{QStringLiteral("game_id"), id}});
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure && cancelled->load()) {
        // The player asked for it: no failure to report, and nothing kept to continue later.
        failure = std::make_exception_ptr(Exception(cancelledMessage));
        debugPrint(QStringLiteral("Instalação de %1 cancelada.").arg(id));
        removePartialArchives(zipPath);
    } else if (failure) {
        const QString error = errorText(failure);
        analytics->log(QStringLiteral("Erro catastrófico na instalação de %1: %2").arg(id, error));
        reportFailure(analytics, failure,
                      {{QStringLiteral("context"), QStringLiteral("installation_failed")},
                       {QStringLiteral("game_id"), id}});
        sendEvent(analytics, AnalyticsEvents::downloadFailureTitled,
                  {{QStringLiteral("gameId"), id}, {QStringLiteral("error"), error}});
    }

    // Clean-up, after success and failure alike; a failed deletion changes nothing.
    const QFileInfo archive(zipPath);
    if (archive.exists() || archive.isSymLink()) {
        QFile file(zipPath);
        if (file.remove())
            debugPrint(QStringLiteral("Arquivo temporário %1 deletado com sucesso.").arg(zipPath));
        else
            debugPrint(
                QStringLiteral("AVISO: Falha ao deletar arquivo temporário %1. O sistema operacional deve "
                               "limpá-lo depois. Erro: %2")
                    .arg(zipPath, file.errorString()));
    }

    if (failure)
        std::rethrow_exception(failure);
}
