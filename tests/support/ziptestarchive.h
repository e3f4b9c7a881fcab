#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// Builds ZIP archives for tests with libarchive's writer: entries of any name, type, mode and
// content, hostile ones included. Entry types the ZIP writer refuses to store (pipes, devices) are
// written as files and retyped in the central directory afterwards, as a crafted archive would be.
class ZipTestArchive {
public:
    ZipTestArchive& file(const QString& name, const QByteArray& content = QByteArray(),
                         int permissions = 0644);
    ZipTestArchive& folder(const QString& name, int permissions = 0755);
    ZipTestArchive& symlink(const QString& name, const QString& target);
    ZipTestArchive& hardlink(const QString& name, const QString& target);
    // An entry whose central-directory mode is `mode` (file type bits included, e.g. S_IFIFO | 0644).
    ZipTestArchive& special(const QString& name, int mode);

    qsizetype entryCount() const { return m_entries.size(); }

    // Writes the archive; throws std::runtime_error when it cannot.
    void writeTo(const QString& path) const;
    // The archive as bytes, for a server to send.
    QByteArray toBytes() const;

    // Incompressible content, the same for the same seed.
    static QByteArray randomBytes(qsizetype size, quint32 seed);

    // A ZIP archive of one deflated file whose local header and central directory both declare
    // `declaredSize` bytes (and the CRC of the real content) while its data inflates to `content`:
    // the headers lie, consistently, as a hostile archive's would.
    static QByteArray understatedEntry(const QString& name, const QByteArray& content, quint32 declaredSize);

private:
    enum class Kind { File, Folder, Symlink, Hardlink, Special };
    struct Entry {
        Kind kind;
        QString name;
        QByteArray content;
        QString target;
        int mode;
    };
    QList<Entry> m_entries;
};

Q_DECLARE_METATYPE(ZipTestArchive)
