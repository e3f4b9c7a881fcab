#pragma once

#include <QFuture>
#include <QString>

#include <optional>

// What an installed game's folder tells about itself beyond its status: how much room its files
// take, and which catalogue version was installed into it. The version is recorded at installation
// in a file beside the ".etag" marker, together with that marker's tag, and believed only while
// the marker still holds the same tag: a folder installed before versions were recorded, or
// replaced by other means since, has no known version rather than a wrong one.
class InstalledFolder {
public:
    struct Facts {
        // The sum of the sizes of the regular files under the folder; none when it does not exist.
        std::optional<qint64> size;
        // The catalogue version recorded at installation; none when unknown.
        std::optional<QString> version;
    };

    // Reads the facts on a worker thread: a folder of many thousands of files never holds up the
    // caller's thread. Links are neither followed nor counted, so nothing outside the folder adds
    // to its size; files and folders that cannot be read count for what can be learned of them.
    static QFuture<Facts> read(const QString& folder);
    // The same, on the calling thread.
    static Facts readNow(const QString& folder);

    // Records the version for the marker's tag in a folder being put together, before its marker
    // is written. Throws Exception when the file cannot be written.
    static void writeVersion(const QString& folder, const QString& etag, const QString& version);

    // The file that holds the version: the tag on its first line, the version on its second.
    static inline const QString versionFileName = QStringLiteral(".installed-version");
    // A longer version file is not one this launcher wrote.
    static constexpr qint64 largestVersionFile = 4096;
};
