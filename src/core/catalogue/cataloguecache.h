#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The last good catalogue in a file of its own: its text as UTF-8, as the server sent it, and the
// entity tag it came with, written together in one atomic replacement so that neither is ever
// seen beside the other's predecessor. A file this program did not write whole (cut short, too
// large, of another kind) reads as none. Blocking: read and write it from a worker thread.
class CatalogueCache {
public:
    struct Entry {
        QByteArray text;
        std::optional<QString> tag; // as received; none when the server sent none
    };

    // Larger than any catalogue the publisher serves; a larger file is not read.
    static constexpr qint64 largestText = qint64(256) << 20;

    explicit CatalogueCache(QString filePath);

    // The file in the application-data folder.
    static QString defaultPath();
    QString filePath() const { return m_filePath; }

    // What names the kept catalogue without its text: its tag and its length in bytes.
    struct Stamp {
        std::optional<QString> tag;
        qint64 length = 0;
    };

    std::optional<Entry> read() const;
    // The beginning of the file only; none when the file is missing or not whole.
    std::optional<Stamp> readStamp() const;
    // Only the tag: the beginning of the file, not its text. Absent: the file is missing or
    // unreadable; an entry without a tag gives an empty optional inside.
    std::optional<std::optional<QString>> readTag() const;
    bool write(const Entry& entry) const;

private:
    QString m_filePath;
};
