#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

class ArchiveDownloader;

// The download size of each game's archive, as the server announces it in the Content-Length of a
// HEAD request. One request per game and archive address is made for the whole run, however often
// the game is shown: the answer (or its absence) is kept until forget() drops it, and callers that
// ask while a request runs wait for that same request.
class ArchiveSizes {
public:
    // Sends nothing; `downloader` makes the requests and must outlive this.
    explicit ArchiveSizes(ArchiveDownloader& downloader);
    ~ArchiveSizes();
    ArchiveSizes(const ArchiveSizes&) = delete;
    ArchiveSizes& operator=(const ArchiveSizes&) = delete;

    // The archive's size in bytes; none when the server gave no usable length or could not be
    // asked (no answer within the downloader's deadline, a failed status, an address that is not
    // http or https). Never fails.
    QCoro::Task<std::optional<qint64>> sizeOf(QString gameId, QUrl address);
    // Drops what is known of the game's archives, so that the next sizeOf() asks again: its
    // archive may have changed once the game was installed or updated.
    void forget(const QString& gameId);

    // A Content-Length header as a size: none when missing, empty, not a plain decimal number,
    // zero, or above largestArchive.
    static std::optional<qint64> sizeFrom(const std::optional<QByteArray>& contentLength);
    // No game's archive is larger; a length above it is a server's mistake, not a size.
    static constexpr qint64 largestArchive = qint64(1) << 40;

private:
    ArchiveDownloader& m_downloader;
    // By game id, then by address: the request's result, once it has come or while it runs.
    QHash<QString, QHash<QUrl, QFuture<std::optional<qint64>>>> m_sizes;
};
