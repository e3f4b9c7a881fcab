#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

// Reads the end of a ZIP archive (its end-of-central-directory record, the ZIP64 records when
// present, and the central directory) from bytes fetched separately, such as a server's answer to a
// Range request, and yields what each entry is and where its data lies. Everything it reads is
// outside input: a record that is cut off, that points past the end or into another entry, that
// claims more entries or bytes than the limits below, or that names a path outside the game's
// folder is refused with an Exception naming the fault; nothing is allocated beyond what the bytes
// given hold.
class ZipCentralDirectory {
public:
    // One entry of the directory, as it records it.
    struct Entry {
        QString name; // the path below the folder, "/" between parts (checked)
        qint64 localHeaderOffset = 0;
        qint64 compressedSize = 0;
        qint64 uncompressedSize = 0;
        quint32 crc32 = 0;
        quint16 method = 0; // 0 stored, 8 deflated
        quint16 flags = 0;
        bool folder = false;
        // Any executable bit in a Unix mode the archive recorded, as the extraction reads it.
        bool executable = false;
    };

    // Where the directory lies in the archive, as its end records say.
    struct Location {
        qint64 offset = 0;
        qint64 size = 0;
        qint64 entryCount = 0;
    };

    // Reads the end records from the archive's last bytes: `tail` holds the bytes from
    // `tailOffset` to the end of an archive of `archiveSize` bytes. Throws when they are not there.
    static Location locate(QByteArrayView tail, qint64 tailOffset, qint64 archiveSize);

    // Reads the directory's records from `directory`, the bytes at `location.offset` (exactly
    // `location.size` of them). Throws on any fault; the entries come in the directory's order.
    static QList<Entry> parse(QByteArrayView directory, const Location& location);

    // How many of the archive's last bytes hold the end records whatever the comment's length: the
    // end record with the longest comment, the ZIP64 locator and the ZIP64 end record.
    static constexpr qint64 tailLength = 22 + 65535 + 20 + 56;
    // Limits on what a directory may claim, far above any game's archive.
    static constexpr qint64 maxEntries = 1 << 20;
    static constexpr qint64 maxDirectoryBytes = 256LL * 1024 * 1024;
    // The fixed part of a local header; its name and extra field follow.
    static constexpr qint64 localHeaderSize = 30;
};
