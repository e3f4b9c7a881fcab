#pragma once

#include "archive/zipcentraldirectory.h"

#include <QList>
#include <QString>

#include <optional>

// What an installation put into a game's folder: each file's path, size and CRC-32, and the entity
// tag and size of the archive it came from. It lies beside the ".etag" marker; verify and repair
// check the folder against it, and files it does not list (saves, settings the game wrote) are the
// game's own. Stored as lines of text: a header, then "crc size path" per file, tab-separated.
class InstallManifest {
public:
    struct File {
        QString path;
        qint64 size = 0;
        quint32 crc32 = 0;
        bool operator==(const File&) const = default;
    };

    QString etag;
    qint64 archiveSize = 0;
    QList<File> files;

    // The files of an archive's directory, without its folders and without what an installation
    // writes itself (the marker and this manifest).
    static InstallManifest fromDirectory(const QList<ZipCentralDirectory::Entry>& entries, QString etag,
                                         qint64 archiveSize);
    // The same read from an archive on disk. Blocking; throws when it cannot be read or is refused.
    static InstallManifest fromArchiveFile(const QString& zipPath, QString etag);

    // Writes it atomically (flushed, then renamed over the old one). Blocking; throws on failure.
    void write(const QString& path) const;
    // None when there is no such file; throws when the file is damaged.
    static std::optional<InstallManifest> read(const QString& path);

    qint64 totalBytes() const;

    bool operator==(const InstallManifest&) const = default;

    static inline const QString fileName = QStringLiteral(".manifest");
    // A manifest larger than this is refused as damaged.
    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;
};
