#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The installation's requests to the server that holds the games' archives: what a HEAD request
// tells about an archive, and the download of one into a file, continued where an earlier attempt
// stopped while the server still has the same file. It keeps only its HTTP client and the
// downloads under way, so that a cancel can end them.
//
// Redirects: an archive's address may redirect (a content server handing downloads to a mirror or
// a CDN is common), to any host and port, at most maxRedirects times, over http or https only and
// never from https down to http. Following one to another host gives a server no more than the
// catalogue already has, since it names the archive's address itself; what arrives is checked the
// same way wherever it came from.
class ArchiveDownloader {
public:
    // Sends nothing. A download that receives nothing for `stallTimeout` fails as stalled; a HEAD
    // request unanswered after `headTimeout` fails, so that nothing waits on it for ever.
    explicit ArchiveDownloader(std::chrono::milliseconds stallTimeout = std::chrono::seconds(60),
                               std::chrono::milliseconds headTimeout = defaultHeadTimeout);
    ~ArchiveDownloader();
    ArchiveDownloader(const ArchiveDownloader&) = delete;
    ArchiveDownloader& operator=(const ArchiveDownloader&) = delete;

    // What a HEAD request learned; the requests fail on statuses outside 200 to 299.
    struct HeadResponse {
        int status = 0;
        std::optional<QByteArray> etag;
        std::optional<QByteArray> contentLength;
        std::optional<QByteArray> acceptRanges;
    };
    QCoro::Task<HeadResponse> head(QUrl url);

    // Streams the body of a GET to `path`; reports received ÷ announced length per chunk when the
    // length is known. Yields the "etag" header. What arrived of a strongly tagged archive is kept
    // when only the transfer failed (cut off, or stalled for the stall time), and the next download
    // asks for the rest of that file; a partial answer that does not continue it exactly (another
    // range, another entity tag) drops it and fetches the whole archive. Anything else removes the
    // partly written file.
    // `onStored`, when given, learns after each write which file holds the body, how many of its
    // bytes are written and the announced total (0: none); `fresh` marks the first write of a file
    // begun from its first byte, so that a reader of an earlier one starts over.
    using StoredCallback = std::function<void(const QString& file, qint64 size, qint64 total, bool fresh)>;
    QCoro::Task<std::optional<QByteArray>> downloadToFile(QUrl url, QString path,
                                                          std::function<void(double)> onProgress,
                                                          std::function<void(qint64, qint64)> onBytes = {},
                                                          StoredCallback onStored = {});

    // Aborts the download into `path`, when one runs.
    void abortDownload(const QString& path);
    // Ends the download into `path` as paused, when one runs: what arrived of a strongly tagged
    // archive is kept for a later download, which continues it; the download fails with
    // pausedMessage. False when no download into `path` runs.
    bool pauseDownload(const QString& path);
    static inline const QString pausedMessage = QStringLiteral("Download pausado.");

    // The most bytes per second the downloads read from the network, 0 for no limit; it applies
    // to the downloads under way at once.
    void setSpeedLimit(qint64 bytesPerSecond);
    qint64 speedLimit() const { return *m_speedLimit; }

    // The only addresses a game is downloaded from or asked about: http and https with a host.
    static bool isWebAddress(const QUrl& url);
    // Removes every partial download kept for the archive at `archivePath`.
    static void removePartialArchives(const QString& archivePath);

    // How much of a download Qt may hold before it has been written to the file.
    static constexpr qint64 bufferSize = 4 * 1024 * 1024;
    // Redirects followed for one request.
    static constexpr int maxRedirects = 5;
    // How long a HEAD request may take, redirects included.
    static constexpr std::chrono::milliseconds defaultHeadTimeout = std::chrono::seconds(15);
    // How often a limited download takes its share of bytes from the network.
    static constexpr int throttleTickMs = 50;
    // What Qt may hold of a limited download: about one tick's share, so that the connection's
    // window closes instead of Qt reading ahead of the limit.
    static qint64 limitedBufferSize(qint64 bytesPerSecond);

private:
    std::chrono::milliseconds m_stallTimeout;
    std::chrono::milliseconds m_headTimeout;
    std::unique_ptr<QNetworkAccessManager> m_httpClient;
    // Shared with the downloads under way, which read it at each tick.
    std::shared_ptr<qint64> m_speedLimit = std::make_shared<qint64>(0);
    // The download under way into each archive path.
    QHash<QString, QPointer<QNetworkReply>> m_downloads;
    // The archive paths whose download was paused rather than aborted.
    QHash<QString, bool> m_pausing;
};

// An entity tag as the marker stores it: none gives "", blanks at both ends go, then a leading
// "W/", then every double quote.
QString cleanEtag(const std::optional<QString>& etag);

// A header's value as text, read as Latin-1 the way HTTP sends it; none stays none.
std::optional<QString> headerText(const std::optional<QByteArray>& value);

// The address with its query parameter "t" set (added or replaced) to the current time in
// milliseconds since 1970, so that no cache answers for it.
QString getDownloadUrlWithBypass(const QString& url);
