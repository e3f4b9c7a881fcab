#pragma once

#include "archive/zipcentraldirectory.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class GrowingArchive;
class QFile;

// Extracts a ZIP archive while its download is still writing it: the entries are read in the order
// their local headers come, each written into the folder as soon as its bytes are there, with its
// CRC-32 and sizes taken on the way. Once the download has ended, the archive's central directory
// is read from its last bytes and compared with what was written (where each entry starts, its
// name, sizes and CRC-32): an archive whose directory disagrees with its entries is refused, since
// the two would be extracted differently by other tools. What it cannot read in order (encrypted
// or unknown methods, stored data of unknown length, bytes that are not an entry, names or entry
// types the whole-file extractor refuses) it leaves to that extractor, after the download, by
// giving a reason instead. Blocking: meant for a worker thread.
class StreamingZipExtractor {
public:
    using CancelCheck = std::function<bool()>;
    // Entries written ÷ entries in the archive, given once the download has ended (the archive's
    // end records count its entries) for every entry written; after the last, exactly 1.0.
    using ProgressCallback = std::function<void(double)>;

    // `outPath` must be an empty folder; it holds only what this writes.
    StreamingZipExtractor(GrowingArchive& source, QString outPath);

    void setCancelCheck(CancelCheck check) { m_cancelled = std::move(check); }
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // A top-level entry of this name (compared without case), and all below it, is not written.
    void setSkippedTopLevelName(QString name) { m_skippedTopLevelName = std::move(name); }

    struct Result {
        // Why the archive is to be extracted whole once downloaded; empty when it was extracted.
        QString fallbackReason;
        // The archive's directory, which agrees with every file written.
        QList<ZipCentralDirectory::Entry> entries;
        qint64 archiveSize = 0;
    };
    // Extracts as the archive arrives, or stops with a fallback reason. Throws Exception for an
    // archive refused, a cancel, a download that ended short, or a write that failed. A download
    // that starts over empties the folder and starts with it.
    Result run();

    static inline const QString cancelledMessage = QStringLiteral("Extração cancelada.");

private:
    class Reader;
    struct Walked;
    Result runOnce(Reader& reader);
    void writeEntry(Reader& reader, Walked& walked, quint16 method, bool dataDescriptor, bool zip64,
                    bool skipped);
    void ensureFolders(const QStringList& parts);
    void reportProgress(Reader& reader, qint64 done, bool finished);
    static QByteArray readAt(QFile& file, qint64 offset, qint64 length);
    void clearFolder() const;

    GrowingArchive& m_source;
    QString m_outPath;
    CancelCheck m_cancelled;
    ProgressCallback m_progress;
    QString m_skippedTopLevelName;
    QSet<QString> m_madeFolders;
    qint64 m_entryCount = -1;
    qint64 m_reported = 0;
};
