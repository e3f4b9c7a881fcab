#include "core/installation/archivedownloader.h"

#include "base/debugconsole.h"
#include "base/deletelater.h"
#include "base/exception.h"
#include "base/writefully.h"
#include "core/installation/chunkwriter.h"
#include "core/installation/linksafefolders.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QNetworkRequest requestFor(const QUrl& url) {
    QNetworkRequest request(url);
    // No time limit, as for every request of this service.
    request.setTransferTimeout(0);
    // The body as the server stores it: the length announced is the length received.
    request.setRawHeader("Accept-Encoding", "identity");
    // Qt follows only http and https redirects; this also keeps https from handing over to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(ArchiveDownloader::maxRedirects);
    return request;
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// "60 s", or "250 ms" for a time that is not whole seconds.
QString durationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return u"%1 s"_s.arg(duration.count() / 1000);
    return u"%1 ms"_s.arg(duration.count());
}

// Fails unless the reply ended with a status from 200 to 299 and a complete transfer.
void checkReply(QNetworkReply* reply) {
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        throw Exception(reply->errorString());
    const int status = statusAttribute.toInt();
    if (!isSuccess(status))
        throw Exception(u"O servidor respondeu %1 para %2"_s.arg(QString::number(status),
                                                                 reply->url().toString(QUrl::RemoveQuery)));
    if (reply->error() != QNetworkReply::NoError)
        throw Exception(reply->errorString());
}

std::optional<QByteArray> rawHeader(QNetworkReply* reply, const QByteArray& name) {
    if (!reply->hasRawHeader(name))
        return std::nullopt;
    return reply->rawHeader(name);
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
        return archivePath + u".part"_s;
    return archivePath + u'.' + QString::fromLatin1(tag->toHex()) + u".part"_s;
}

// The newest partial download of the archive that can be continued; every other one is removed.
std::optional<PartialArchive> takePartialArchive(const QString& archivePath) {
    const QFileInfo archive(archivePath);
    const QString prefix = archive.fileName() + u'.';
    const QString suffix = u".part"_s;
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
    // The answer cannot continue the partial file (a refused range, another range, another entity
    // tag): the partial file goes and the whole archive is asked for.
    bool partialUnusable = false;
    // Nothing arrived for the stall time: the transfer was ended, what arrived is kept.
    bool stalled = false;
    QString problem;
    ArchiveDownloader::StoredCallback onStored;
    // Writes the body off the event loop once the file is open.
    std::unique_ptr<ChunkWriter> writer;
};

// A byte range "bytes FIRST-LAST/TOTAL" as a server answers a range request.
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    std::optional<qint64> total;
};

std::optional<ContentRange> parseContentRange(const QByteArray& value) {
    static const QRegularExpression pattern(u"^bytes (\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)$"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range{match.captured(1).toLongLong(), match.captured(2).toLongLong(), std::nullopt};
    if (match.captured(3) != u"*")
        range.total = match.captured(3).toLongLong();
    if (range.last < range.first || (range.total && range.last >= *range.total))
        return std::nullopt;
    return range;
}

// Whether a partial answer is the rest of the kept file: it starts where the file ends, runs to the
// end of the archive, and carries the tag the file was kept under, if it carries one.
bool continuesPartialFile(QNetworkReply* reply, const PartialArchive& resumed) {
    const std::optional<ContentRange> range = parseContentRange(reply->rawHeader("Content-Range"));
    if (!range || range->first != resumed.size || (range->total && range->last + 1 != *range->total))
        return false;
    const std::optional<QByteArray> tag = rawHeader(reply, "ETag");
    return !tag || tag->trimmed() == resumed.tag;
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
        transfer.partialUnusable = true;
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
        if (!resumed) {
            transfer.problem = u"O servidor respondeu com um trecho inesperado do arquivo"_s;
            stop();
            return;
        }
        // Glued onto the kept part, anything else would give a broken archive, and asking for the
        // same range again would get the same answer.
        if (!continuesPartialFile(reply, *resumed)) {
            debugPrint(u"Download: o servidor respondeu com um trecho que não continua %1 (%2, ETag %3); "
                       "baixando o arquivo inteiro"_s.arg(
                           resumed->path, QString::fromLatin1(reply->rawHeader("Content-Range")),
                           QString::fromLatin1(reply->rawHeader("ETag"))));
            transfer.accepted = false;
            transfer.partialUnusable = true;
            stop();
            return;
        }
        if (!transfer.tag)
            transfer.tag = resumed->tag;
        transfer.offset = resumed->size;
        transfer.total = parseContentRange(reply->rawHeader("Content-Range"))->total;
        transfer.file = std::make_shared<QFile>(resumed->path);
        transfer.resumable = true;
        if (!transfer.file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            transfer.problem = u"Não foi possível continuar o arquivo temporário %1: %2"_s.arg(
                resumed->path, transfer.file->errorString());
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
    transfer.resumable = partialPath != archivePath + u".part"_s;
    QFile::remove(partialPath);
    transfer.file = std::make_shared<QFile>(partialPath);
    if (!transfer.file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        transfer.problem = u"Não foi possível criar o arquivo temporário %1: %2"_s.arg(
            partialPath, transfer.file->errorString());
}

// Writes what arrived of the body, at most `maxBytes` of it (all when negative), to the transfer's
// file and reports the progress; the first chunk decides where the body goes.
void receiveChunk(QNetworkReply* reply, Transfer& transfer, const QString& path,
                  const std::optional<PartialArchive>& resumed, const std::function<void(double)>& onProgress,
                  const std::function<void(qint64, qint64)>& onBytes, qint64 maxBytes) {
    if (!transfer.decided)
        decideTransfer(reply, transfer, path, resumed);
    if (transfer.accepted && transfer.problem.isEmpty() && transfer.file && !transfer.writer) {
        const QPointer<QNetworkReply> guarded = reply;
        const auto first = std::make_shared<bool>(true);
        transfer.writer = std::make_unique<ChunkWriter>(
            transfer.file,
            // Progress counts what is written, so that every byte reported is kept on a cut.
            [onStored = transfer.onStored, name = transfer.file->fileName(),
             total = transfer.total.value_or(0), fresh = transfer.offset == 0, first, guarded, onBytes,
             onProgress](qint64 size) {
                if (onStored)
                    onStored(name, size, total, fresh && std::exchange(*first, false));
                QMetaObject::invokeMethod(
                    guarded,
                    [onBytes, onProgress, size, total] {
                        if (onBytes)
                            onBytes(size, total);
                        if (total > 0 && onProgress)
                            onProgress(std::min(1.0, static_cast<double>(size) / static_cast<double>(total)));
                    },
                    Qt::QueuedConnection);
            },
            [guarded] {
                // The reader waits for room; it is woken on the event loop.
                QMetaObject::invokeMethod(
                    guarded, [guarded] { Q_EMIT guarded->readyRead(); }, Qt::QueuedConnection);
            });
    }
    const QByteArray chunk = maxBytes < 0 ? reply->readAll() : reply->read(maxBytes);
    if (!transfer.accepted || !transfer.problem.isEmpty() || chunk.isEmpty())
        return;
    if (const QString problem = transfer.writer->problem(); !problem.isEmpty()) {
        transfer.problem =
            u"Falha ao gravar o arquivo temporário %1: %2"_s.arg(transfer.file->fileName(), problem);
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        return;
    }
    transfer.writer->write(chunk);
    transfer.received += chunk.size();
}

// Fails unless the whole body arrived and was written; the complete file then takes the archive's
// name.
void finishTransfer(QNetworkReply* reply, Transfer& transfer, const QString& path) {
    if (!transfer.problem.isEmpty())
        throw Exception(transfer.problem);
    checkReply(reply);
    if (!transfer.file)
        throw Exception(u"O download terminou sem resposta"_s);
    if (transfer.total && transfer.offset + transfer.received != *transfer.total)
        throw Exception(u"Download incompleto: %1 de %2 bytes recebidos"_s.arg(
            QString::number(transfer.offset + transfer.received), QString::number(*transfer.total)));
    transfer.file->close();
    if (transfer.file->error() != QFileDevice::NoError) {
        transfer.problem = u"Falha ao gravar o arquivo temporário %1: %2"_s.arg(transfer.file->fileName(),
                                                                                transfer.file->errorString());
        throw Exception(transfer.problem);
    }
    if (const std::optional<QString> problem = LinkSafeFolders::rename(transfer.file->fileName(), path)) {
        transfer.problem = *problem;
        throw Exception(u"Falha ao gravar o arquivo temporário %1: %2"_s.arg(path, *problem));
    }
}

} // namespace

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
        parameters.append({u"t"_s, now});

    QUrlQuery rebuilt;
    rebuilt.setQueryItems(parameters);
    address.setQuery(rebuilt);
    return address.toString(QUrl::FullyEncoded);
}

std::optional<QString> headerText(const std::optional<QByteArray>& value) {
    if (!value)
        return std::nullopt;
    return QString::fromLatin1(*value);
}

// --- Requests ---------------------------------------------------------------------------------------

ArchiveDownloader::ArchiveDownloader(std::chrono::milliseconds stallTimeout,
                                     std::chrono::milliseconds headTimeout)
    : m_stallTimeout(stallTimeout)
    , m_headTimeout(headTimeout)
    , m_httpClient(std::make_unique<QNetworkAccessManager>()) {}

ArchiveDownloader::~ArchiveDownloader() = default;

bool ArchiveDownloader::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void ArchiveDownloader::removePartialArchives(const QString& archivePath) {
    const QFileInfo archive(archivePath);
    const QString prefix = archive.fileName() + u'.';
    for (const QString& name : QDir(archive.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(prefix) && name.endsWith(u".part"_s))
            QFile::remove(QDir(archive.path()).filePath(name));
    }
}

void ArchiveDownloader::abortDownload(const QString& path) {
    if (const QPointer<QNetworkReply> reply = m_downloads.value(path))
        reply->abort();
}

bool ArchiveDownloader::pauseDownload(const QString& path) {
    const QPointer<QNetworkReply> reply = m_downloads.value(path);
    if (!reply || !reply->isRunning())
        return false;
    m_pausing.insert(path, true);
    reply->abort();
    return true;
}

qint64 ArchiveDownloader::limitedBufferSize(qint64 bytesPerSecond) {
    return std::clamp<qint64>(bytesPerSecond * throttleTickMs / 1000, 4096, bufferSize);
}

void ArchiveDownloader::setSpeedLimit(qint64 bytesPerSecond) {
    *m_speedLimit = std::max<qint64>(0, bytesPerSecond);
    const qint64 buffer = *m_speedLimit > 0 ? limitedBufferSize(*m_speedLimit) : bufferSize;
    for (const QPointer<QNetworkReply>& reply : std::as_const(m_downloads)) {
        if (reply)
            reply->setReadBufferSize(buffer);
    }
}

QCoro::Task<ArchiveDownloader::HeadResponse> ArchiveDownloader::head(QUrl url) {
    if (!isWebAddress(url))
        throw Exception(u"Endereço não suportado (apenas http e https): %1"_s.arg(url.toString()));
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_httpClient->head(requestFor(url)));
    // The client deletes its replies when it goes away with the service.
    const QPointer<QNetworkReply> guarded = reply.get();
    QNetworkReply* awaited = reply.get();
    const auto timedOut = std::make_shared<bool>(false);
    auto* deadline = new QTimer(awaited);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, awaited, [awaited, timedOut] {
        *timedOut = true;
        awaited->abort();
    });
    deadline->start(m_headTimeout);
    co_await awaited;
    if (!guarded)
        throw Exception(u"A requisição foi interrompida"_s);
    if (*timedOut)
        throw Exception(u"O servidor não respondeu em %1: %2"_s.arg(durationText(m_headTimeout),
                                                                    url.toString(QUrl::RemoveQuery)));
    checkReply(reply.get());
    HeadResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.etag = rawHeader(reply.get(), "ETag");
    response.contentLength = rawHeader(reply.get(), "Content-Length");
    response.acceptRanges = rawHeader(reply.get(), "Accept-Ranges");
    co_return response;
}

// --- Download ---------------------------------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>>
ArchiveDownloader::downloadToFile(QUrl url, QString path, std::function<void(double)> onProgress,
                                  std::function<void(qint64, qint64)> onBytes, StoredCallback onStored) {
    // A file (or link) left there by an earlier run is replaced, never written through.
    QFile::remove(path);
    const std::optional<PartialArchive> resumed = takePartialArchive(path);

    QNetworkRequest request = requestFor(url);
    if (resumed) {
        // The rest of the same file, or the whole of a changed one.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumed->size) + '-');
        request.setRawHeader("If-Range", resumed->tag);
    }
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_httpClient->get(request));
    const QPointer<QNetworkReply> guarded = reply.get();
    // Qt holds at most this much before it stops reading from the connection.
    const std::shared_ptr<const qint64> limit = m_speedLimit;
    reply->setReadBufferSize(*limit > 0 ? limitedBufferSize(*limit) : bufferSize);
    m_pausing.remove(path);

    const auto transfer = std::make_shared<Transfer>();
    transfer->onStored = onStored;
    QNetworkReply* rawReply = reply.get();
    // A cancel aborts the reply it finds here.
    m_downloads.insert(path, rawReply);
    const auto forget = qScopeGuard([this, path] { m_downloads.remove(path); });
    // Anything received (headers, redirects, body) restarts the wait; silence past it ends the
    // transfer as stalled.
    auto* stallTimer = new QTimer(rawReply);
    stallTimer->setSingleShot(true);
    stallTimer->setInterval(m_stallTimeout);
    QObject::connect(stallTimer, &QTimer::timeout, rawReply, [rawReply, transfer] {
        if (!rawReply->isRunning())
            return;
        transfer->stalled = true;
        rawReply->abort();
    });
    const auto heard = [stallTimer] { stallTimer->start(); };
    QObject::connect(rawReply, &QNetworkReply::metaDataChanged, stallTimer, heard);
    QObject::connect(rawReply, &QNetworkReply::redirected, stallTimer, heard);
    stallTimer->start();

    // Under a speed limit the body is taken in shares, one per tick, and what the share leaves
    // waits in Qt's small buffer, which holds the connection back.
    const auto allowance = std::make_shared<qint64>(0);
    const std::function<void()> takeChunk = [rawReply, transfer, onProgress, onBytes, path, resumed,
                                             stallTimer, limit, allowance]() {
        stallTimer->start();
        // A disk slower than the network: the bytes wait in Qt's buffer, which holds the
        // connection back, until the writer has room again.
        if (transfer->writer && transfer->writer->isFull())
            return;
        if (*limit <= 0) {
            receiveChunk(rawReply, *transfer, path, resumed, onProgress, onBytes, -1);
            return;
        }
        if (*allowance <= 0 && transfer->decided)
            return;
        const qint64 before = transfer->received;
        receiveChunk(rawReply, *transfer, path, resumed, onProgress, onBytes,
                     std::max<qint64>(0, *allowance));
        *allowance -= transfer->received - before;
    };
    QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, takeChunk);
    auto* ticker = new QTimer(rawReply);
    ticker->setInterval(throttleTickMs);
    QObject::connect(ticker, &QTimer::timeout, rawReply, [rawReply, takeChunk, limit, allowance] {
        // A share not used within two ticks is lost: a limit holds over any second.
        const qint64 share = *limit * throttleTickMs / 1000;
        *allowance = *limit > 0 ? std::min(*allowance + share, 2 * share) : 0;
        if (rawReply->bytesAvailable() > 0)
            takeChunk();
    });
    ticker->start();

    bool complete = false;
    // What arrived is kept for the next attempt only when the server's tag ties it to the file
    // and nothing but the transfer failed; otherwise the partial file goes.
    const auto settlePartialFile = qScopeGuard([&complete, transfer] {
        if (complete || !transfer->file)
            return;
        if (transfer->writer)
            transfer->writer->finish();
        transfer->file->close();
        if (!transfer->resumable || !transfer->problem.isEmpty() || transfer->partialUnusable)
            transfer->file->remove();
    });

    co_await rawReply;
    if (!guarded)
        throw Exception(u"O download foi interrompido"_s);
    const bool paused = m_pausing.take(path);
    // What Qt still holds when the transfer ended arrives at the limit too.
    while (!paused && *limit > 0 && guarded && reply->bytesAvailable() > 0 && transfer->problem.isEmpty()) {
        auto ticking = qCoro(ticker, &QTimer::timeout);
        co_await ticking;
    }
    if (!guarded)
        throw Exception(u"O download foi interrompido"_s);
    if (!paused && reply->bytesAvailable() > 0)
        receiveChunk(rawReply, *transfer, path, resumed, onProgress, onBytes, -1);
    if (!transfer->decided)
        decideTransfer(rawReply, *transfer, path, resumed);
    if (paused)
        throw Exception(pausedMessage);
    if (transfer->partialUnusable) {
        // The partial file no longer fits the server's file: the whole file, once more, without a
        // range (nothing is kept now, so this happens at most once).
        if (resumed)
            QFile::remove(resumed->path);
        QCoro::Task<std::optional<QByteArray>> restarting =
            downloadToFile(url, path, onProgress, onBytes, onStored);
        co_return co_await restarting;
    }
    if (transfer->stalled)
        throw Exception(
            u"O download parou: nada foi recebido do servidor em %1"_s.arg(durationText(m_stallTimeout)));
    if (transfer->writer) {
        QCoro::Task<> draining = transfer->writer->drained();
        co_await draining;
        transfer->writer->finish();
        if (const QString problem = transfer->writer->problem();
            !problem.isEmpty() && transfer->problem.isEmpty())
            transfer->problem =
                u"Falha ao gravar o arquivo temporário %1: %2"_s.arg(transfer->file->fileName(), problem);
    }
    if (!guarded)
        throw Exception(u"O download foi interrompido"_s);
    finishTransfer(rawReply, *transfer, path);
    complete = true;
    co_return transfer->tag;
}
