#pragma once

#include "archive/extractionmessage.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

class ExtractionPort;

// Extracts a ZIP archive from disk into a folder, streaming it so that memory stays bounded
// whatever the archive's size. Only what stays inside the folder is written: names that are
// absolute, carry a drive or a colon, or climb out with ".." are refused, as is every entry that is
// neither a regular file nor a folder (links, devices, pipes), and nothing is written through a link
// that already exists below the folder. A refused entry stops the extraction with a failure that
// names it; entries written before it stay. An entry that names the folder itself (".", "./", "/",
// an empty name, as archivers such as bsdtar write) is skipped. An entry whose data runs past the
// size its header declares stops the moment it does, so a lying header cannot fill the disk.
// Blocking: meant for a worker thread.
class ZipExtractor {
public:
    using ProgressCallback = std::function<void(double)>;
    using CancelCheck = std::function<bool()>;

    ZipExtractor(QString zipPath, QString outPath);

    // Called after each entry with entries done ÷ entries in the archive; after the last, exactly 1.0.
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // Asked between chunks of data; when it says yes the extraction stops with a failure.
    void setCancelCheck(CancelCheck check) { m_cancelled = std::move(check); }

    // An entry at the top level with this name (compared without case), and everything below it,
    // is skipped rather than written.
    void setSkippedTopLevelName(QString name) { m_skippedTopLevelName = std::move(name); }

    // Checks every header of the archive (names, entry types, readable data), then extracts every
    // entry into the folder, which must exist. Throws Exception on any failure.
    void run();

    // The path below the folder that an entry name stands for, with "/" between its parts; none
    // when the name is refused. Backslashes separate parts as slashes do; "." parts and empty
    // parts are dropped, ".." removes the part before it.
    static std::optional<QString> safeRelativePath(QStringView name);
    // Whether a name stands for the folder being extracted into: nothing but separators and "."
    // parts, such as "", ".", "./" or "/".
    static bool namesFolderItself(QStringView name);

    static constexpr int readBlockSize = 1024 * 1024;

private:
    qint64 countEntries() const;
    void checkRoomFor(qint64 declaredBytes) const;
    std::optional<QString> checkedRelativePath(struct archive_entry* entry) const;
    void extractEntry(struct archive* reader, struct archive_entry* entry);
    void ensureFolders(const QString& entryName, const QStringList& parts) const;
    void writeFile(struct archive* reader, struct archive_entry* entry, const QString& entryName,
                   const QString& relativePath) const;
    void checkCancelled() const;

    QString m_zipPath;
    QString m_outPath;
    ProgressCallback m_progress;
    CancelCheck m_cancelled;
    QString m_skippedTopLevelName;
};

namespace ZipExtraction {

// The extraction worker's entry point: extracts message.zipPath into message.outPath and answers
// on the port with the progress fractions and then "done" or the failure. It never throws.
void extractZipInBackground(const ExtractionMessage& message, ExtractionPort* port);

} // namespace ZipExtraction
