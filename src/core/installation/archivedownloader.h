#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The installation's requests to the server that holds the games' archives: what a HEAD request
// tells about an archive, and the download of one into a file, continued where an earlier attempt
// stopped while the server still has the same file. It keeps only its HTTP client and the
// downloads under way, so that a cancel can end them.
class ArchiveDownloader {
public:
    // Sends nothing.
    ArchiveDownloader();
    ~ArchiveDownloader();
    ArchiveDownloader(const ArchiveDownloader&) = delete;
    ArchiveDownloader& operator=(const ArchiveDownloader&) = delete;

    // What a HEAD request learned; the requests fail on statuses outside 200 to 299.
    struct HeadResponse {
        int status = 0;
        std::optional<QByteArray> etag;
        std::optional<QByteArray> contentLength;
    };
    QCoro::Task<HeadResponse> head(QUrl url);

    // Streams the body of a GET to `path`; reports received ÷ announced length per chunk when the
    // length is known. Removes the partly written file on failure. Yields the "etag" header.
    QCoro::Task<std::optional<QByteArray>> downloadToFile(QUrl url, QString path,
                                                          std::function<void(double)> onProgress,
                                                          std::function<void(qint64, qint64)> onBytes = {});

    // Aborts the download into `path`, when one runs.
    void abortDownload(const QString& path);

    // The only addresses a game is downloaded from or asked about: http and https with a host.
    static bool isWebAddress(const QUrl& url);
    // Removes every partial download kept for the archive at `archivePath`.
    static void removePartialArchives(const QString& archivePath);

    // How much of a download Qt may hold before it has been written to the file.
    static constexpr qint64 bufferSize = 4 * 1024 * 1024;

private:
    std::unique_ptr<QNetworkAccessManager> m_httpClient;
    // The download under way into each archive path.
    QHash<QString, QPointer<QNetworkReply>> m_downloads;
};

// An entity tag as the marker stores it: none gives "", blanks at both ends go, then a leading
// "W/", then every double quote.
QString cleanEtag(const std::optional<QString>& etag);

// A header's value as text, read as Latin-1 the way HTTP sends it; none stays none.
std::optional<QString> headerText(const std::optional<QByteArray>& value);

// The address with its query parameter "t" set (added or replaced) to the current time in
// milliseconds since 1970, so that no cache answers for it.
QString getDownloadUrlWithBypass(const QString& url);
