#pragma once

#include "archive/zipcentraldirectory.h"
#include "base/exception.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// Fetches parts of a game's archive from its server with Range requests tied to the archive's
// entity tag (If-Range): its central directory, and the bytes of chosen entries, which it inflates
// into a folder and checks against their CRC-32 and size. Everything the server sends is outside
// input: a whole answer where a part was asked for, another range or length, more bytes than asked,
// or silence for the stall time fails the fetch.
class EntryFetcher {
public:
    // Why the server's archive cannot be read in parts: it does not answer Range at all, or it no
    // longer is the archive of that entity tag.
    class Refused : public Exception {
    public:
        enum class Reason { noRanges, changed };
        Refused(Reason reason, QString message)
            : Exception(std::move(message))
            , m_reason(reason) {}
        Reason reason() const { return m_reason; }

    private:
        Reason m_reason;
    };

    struct Directory {
        QByteArray etag; // as the server sent it, quotes included
        qint64 archiveSize = 0;
        qint64 directoryOffset = 0;
        QList<ZipCentralDirectory::Entry> entries;
        qint64 fetchedBytes = 0;
    };

    explicit EntryFetcher(std::chrono::milliseconds stallTimeout = std::chrono::seconds(30));
    ~EntryFetcher();
    EntryFetcher(const EntryFetcher&) = delete;
    EntryFetcher& operator=(const EntryFetcher&) = delete;

    // Reads the archive's central directory in one request, or two when it is longer than the
    // last tailLength bytes. With `expectedTag` (cleaned, as the marker holds it), an archive
    // under another tag fails as changed.
    QCoro::Task<Directory> fetchDirectory(QUrl url, QString expectedTag);

    // Fetches the entries named by `wanted` (paths of `directory`'s entries) and writes each, inflated
    // and checked, to `folder` joined with its path. Entries closer than coalesceGap are fetched in
    // one request. Yields the bytes received. `onBytes` gets bytes received so far and the total.
    QCoro::Task<qint64> fetchEntries(QUrl url, Directory directory, QStringList wanted, QString folder,
                                     std::shared_ptr<const std::atomic<bool>> cancelled,
                                     std::function<void(qint64, qint64)> onBytes);

    // A span of the archive: the bytes from `first` to `last`, both included.
    struct Span {
        qint64 first = 0;
        qint64 last = 0;
        QList<ZipCentralDirectory::Entry> entries;
    };
    // The spans that hold the wanted entries, each from its local header up to the next entry's
    // (or the directory), joined where the gap between them is below coalesceGap.
    static QList<Span> spansFor(const Directory& directory, const QStringList& wanted,
                                qint64 directoryOffset);

    // Writes one entry, whose local header starts at `at` within `bytes`, to `target` (a new file,
    // with the mode the extraction would give it); throws when it is not an entry this can read
    // (encrypted, another method) or its data does not match.
    static void writeEntry(QByteArrayView bytes, qint64 at, const ZipCentralDirectory::Entry& entry,
                           const QString& target);

    static constexpr qint64 coalesceGap = 64 * 1024;
    static inline const QString cancelledMessage = QStringLiteral("Verificação cancelada.");
    // The file in `folder` that a span is received into before its entries are written.
    static inline const QString spanFileName = QStringLiteral(".span");

private:
    struct Answer;
    QCoro::Task<Answer> get(QUrl url, qint64 first, std::optional<qint64> last, QByteArray ifRange,
                            QString sinkPath, std::shared_ptr<const std::atomic<bool>> cancelled,
                            std::function<void(qint64)> onReceived = {});

    std::chrono::milliseconds m_stallTimeout;
    std::unique_ptr<QNetworkAccessManager> m_httpClient;
};
