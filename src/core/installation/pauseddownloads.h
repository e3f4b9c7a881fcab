#pragma once

#include <QList>
#include <QString>

#include <optional>

// The record of a download the player paused, kept beside its temporary archive as
// "<archive>.paused" until the download completes or is cancelled, so that a later start shows the
// game as paused with what was kept. The bytes themselves are the downloader's partial file, which
// only its entity tag ties to the server's archive; a record without one counts for nothing.
// Blocking: call it from a worker thread.
class PausedDownloads {
public:
    struct Entry {
        QString gameId;
        // The partial file's size when it was found, and the archive's announced size (0: none).
        qint64 receivedBytes = 0;
        qint64 totalBytes = 0;
    };

    static QString recordPath(const QString& archivePath);
    // Stores the record whole or not at all; false (logged) when it cannot be written.
    static bool write(const QString& archivePath, const QString& gameId, qint64 totalBytes);
    static void remove(const QString& archivePath);
    // Every paused download in the temporary folder that still has its partial file; a record that
    // cannot be read, or whose partial file is gone, is removed.
    static QList<Entry> findAll();

    // The record's file is small; anything larger is not one.
    static constexpr qint64 maxRecordBytes = 4096;
};
