/*
 * Answers size queries from a cache of futures kept per game and address. The first sizeOf()
 * stores an unfinished future before asking the downloader, so callers arriving meanwhile await
 * that one. The header then passes through sizeFrom(), and a failed request becomes an empty
 * result, cached like a size until forget() drops the game's entries.
 */
#include "core/installation/archivesizes.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/installation/archivedownloader.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <memory>

using namespace Qt::StringLiterals;

ArchiveSizes::ArchiveSizes(ArchiveDownloader& downloader)
    : m_downloader(downloader) {}

ArchiveSizes::~ArchiveSizes() = default;

std::optional<qint64> ArchiveSizes::sizeFrom(const std::optional<QByteArray>& contentLength) {
    if (!contentLength)
        return std::nullopt;
    const QByteArray text = contentLength->trimmed();
    // Digits only: a sign, blanks, a fraction or a second value in a list is no length.
    if (text.isEmpty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Nineteen digits can still overflow: 9999999999999999999 exceeds qint64, and toLongLong()
    // then leaves `parsed` false.
    bool parsed = false;
    const qint64 size = text.toLongLong(&parsed);
    if (!parsed || size <= 0 || size > largestArchive)
        return std::nullopt;
    return size;
}

QCoro::Task<std::optional<qint64>> ArchiveSizes::sizeOf(QString gameId, QUrl address) {
    // This reference is used only before the first co_await, since a forget() or another insertion
    // during the wait could invalidate it.
    QHash<QUrl, QFuture<std::optional<qint64>>>& known = m_sizes[gameId];
    if (const auto found = known.constFind(address); found != known.constEnd()) {
        QFuture<std::optional<qint64>> waiting = found.value();
        co_return co_await waiting;
    }
    const auto promise = std::make_shared<QPromise<std::optional<qint64>>>();
    promise->start();
    known.insert(address, promise->future());

    std::optional<qint64> size;
    try {
        QCoro::Task<ArchiveDownloader::HeadResponse> asking = m_downloader.head(address);
        const ArchiveDownloader::HeadResponse response = co_await asking;
        size = sizeFrom(response.contentLength);
        if (!size)
            debugPrint(u"Archive size of %1 unknown: Content-Length '%2'"_s.arg(
                gameId, response.contentLength ? QString::fromLatin1(response.contentLength->left(64))
                                               : u"absent"_s));
    } catch (...) {
        debugPrint(u"Archive size of %1 unknown: %2"_s.arg(gameId, errorText(std::current_exception())));
    }
    // Success and failure both arrive here, as callers sharing the future would otherwise wait for
    // ever. They hold their own copies, so a forget() meanwhile does not cut them off.
    promise->addResult(size);
    promise->finish();
    co_return size;
}

void ArchiveSizes::forget(const QString& gameId) {
    m_sizes.remove(gameId);
}
