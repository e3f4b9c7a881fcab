/*
 * Collects archive entries through chained calls and turns them into a ZIP on disk or in memory.
 * The adding methods only record entries; writeTo() replays them in order through libarchive and,
 * when a special entry is among them, reopens the finished file to patch its mode. toBytes() runs
 * writeTo() on a temporary file and reads it back. understatedEntry() ignores the recorded entries
 * and assembles the ZIP records byte by byte, so it can declare a size its data does not have.
 */
#include "ziptestarchive.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Unix file type bits, above the permission bits, so a full mode is type | permissions: 0100000 |
// 0644 is 0100644.
constexpr int regularFileType = 0100000;
constexpr int folderType = 0040000;
constexpr int symlinkType = 0120000;

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

// Reads at most 4 bytes, highest address first: 50 4b 05 06 gives 0x06054b50. The caller keeps
// offset + size inside the array. The quint8 cast stops bytes from 0x80 up being sign-extended
// over the higher bits.
quint32 readLittle(const QByteArray& bytes, qsizetype offset, int size) {
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(offset + i));
    return value;
}

// Overwrites 4 bytes that must already exist; appendLittle() is the one that grows the array.
void writeLittle32(QByteArray& bytes, qsizetype offset, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void appendLittle(QByteArray& bytes, quint32 value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The CRC-32 that ZIP uses, bit by bit. 0U - (crc & 1U) is all ones when the low bit is set and
// zero otherwise, so it masks the polynomial without a branch. Empty input gives 0.
quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xffffffffU;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

} // namespace

ZipTestArchive& ZipTestArchive::file(const QString& name, const QByteArray& content, int permissions) {
    m_entries.append({Kind::File, name, content, QString(), regularFileType | permissions});
    return *this;
}

ZipTestArchive& ZipTestArchive::folder(const QString& name, int permissions) {
    m_entries.append({Kind::Folder, name, QByteArray(), QString(), folderType | permissions});
    return *this;
}

ZipTestArchive& ZipTestArchive::symlink(const QString& name, const QString& target) {
    m_entries.append({Kind::Symlink, name, QByteArray(), target, symlinkType | 0777});
    return *this;
}

ZipTestArchive& ZipTestArchive::hardlink(const QString& name, const QString& target) {
    m_entries.append({Kind::Hardlink, name, QByteArray(), target, regularFileType | 0644});
    return *this;
}

// Keeps the mode whole, type bits included. The few bytes of content make it an ordinary file to
// the writer until writeTo() retypes it.
ZipTestArchive& ZipTestArchive::special(const QString& name, int mode) {
    m_entries.append({Kind::Special, name, QByteArray("special"), QString(), mode});
    return *this;
}

void ZipTestArchive::writeTo(const QString& path) const {
    {
        const std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                             &archive_write_free);
        archive_write_set_format_zip(writer.get());
        // Names are stored as UTF-8 and flagged so, whatever the test's locale.
        archive_write_set_options(writer.get(), "zip:hdrcharset=UTF-8");
        if (archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
            fail(u"cannot create %1: %2"_s.arg(path, QString::fromUtf8(archive_error_string(writer.get()))));
        for (const Entry& item : m_entries) {
            const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                      &archive_entry_free);
            archive_entry_set_pathname_utf8(entry.get(), item.name.toUtf8().constData());
            // A fixed time, so an entry's date does not depend on when the test runs.
            archive_entry_set_mtime(entry.get(), 1700000000, 0);
            switch (item.kind) {
            case Kind::File:
            case Kind::Special:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), item.content.size());
                break;
            case Kind::Folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case Kind::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink_utf8(entry.get(), item.target.toUtf8().constData());
                break;
            case Kind::Hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink_utf8(entry.get(), item.target.toUtf8().constData());
                break;
            }
            // Drops the type bits, which set_filetype covers: a pipe's 0010644 becomes 0644 here,
            // and its type waits for the patch below.
            archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.mode & 07777));
            if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
                fail(u"cannot add %1: %2"_s.arg(item.name,
                                                QString::fromUtf8(archive_error_string(writer.get()))));
            // Folders and links have no content and skip this. A short write counts as a failure
            // too.
            if (!item.content.isEmpty() &&
                archive_write_data(writer.get(), item.content.constData(),
                                   static_cast<size_t>(item.content.size())) != item.content.size())
                fail(u"cannot write %1: %2"_s.arg(item.name,
                                                  QString::fromUtf8(archive_error_string(writer.get()))));
        }
        // Closing writes the central directory. It is called explicitly because an error during
        // the deleter's own close would go unnoticed.
        if (archive_write_close(writer.get()) != ARCHIVE_OK)
            fail(u"cannot finish %1: %2"_s.arg(path, QString::fromUtf8(archive_error_string(writer.get()))));
    }

    bool needsRetyping = false;
    for (const Entry& item : m_entries)
        needsRetyping = needsRetyping || item.kind == Kind::Special;
    if (!needsRetyping)
        return;

    // Sets the Unix mode (the upper half of the external attributes) of each special entry in the
    // central directory.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        fail(u"cannot reopen %1"_s.arg(path));
    QByteArray bytes = file.readAll();
    // The end record takes 22 bytes plus an optional comment, so the search starts at its last
    // possible place and walks back. A file shorter than 22 bytes starts below zero and fails.
    qsizetype end = bytes.size() - 22;
    while (end >= 0 && readLittle(bytes, end, 4) != 0x06054b50)
        --end;
    if (end < 0)
        fail(u"no end of central directory in %1"_s.arg(path));
    const quint32 entries = readLittle(bytes, end + 10, 2);
    qsizetype offset = readLittle(bytes, end + 16, 4);
    for (quint32 i = 0; i < entries; ++i) {
        if (readLittle(bytes, offset, 4) != 0x02014b50)
            fail(u"bad central directory in %1"_s.arg(path));
        const quint32 nameLength = readLittle(bytes, offset + 28, 2);
        const quint32 extraLength = readLittle(bytes, offset + 30, 2);
        const quint32 commentLength = readLittle(bytes, offset + 32, 2);
        const QString name = QString::fromUtf8(bytes.mid(offset + 46, nameLength));
        for (const Entry& item : m_entries) {
            // The mode fills the upper 16 bits and clears the lower ones: 0010644 is 0x11a4,
            // stored as 0x11a40000. Entries are matched by name, so when two special entries share
            // one, the later mode wins.
            if (item.kind == Kind::Special && item.name == name)
                writeLittle32(bytes, offset + 38, static_cast<quint32>(item.mode) << 16);
        }
        // A record is 46 fixed bytes and three variable parts: a 4-byte name, 24 extra bytes and
        // no comment make a step of 74.
        offset += 46 + nameLength + extraLength + commentLength;
    }
    // The patch keeps the length, so writing from the start replaces the old bytes and leaves no
    // tail.
    file.seek(0);
    file.write(bytes);
}

// Returns an empty array when the temporary file cannot be opened or read back, while errors in
// writeTo() still throw. The temporary file is removed on return.
QByteArray ZipTestArchive::toBytes() const {
    QTemporaryFile file;
    if (!file.open())
        return {};
    writeTo(file.fileName());
    QFile written(file.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

QByteArray ZipTestArchive::randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.generate() & 0xff);
    return bytes;
}

QByteArray ZipTestArchive::understatedEntry(const QString& name, const QByteArray& content,
                                            quint32 declaredSize) {
    // qCompress gives a 4-byte length, a zlib header of 2 bytes, the raw deflate data and a 4-byte
    // checksum; ZIP stores the raw data alone.
    const QByteArray zlib = qCompress(content, 9);
    // 6 is the length and zlib header, 10 adds the checksum: of 50 bytes, 40 remain.
    const QByteArray deflated = zlib.mid(6, zlib.size() - 10);
    const QByteArray fileName = name.toUtf8();
    const quint32 crc = crc32Of(content);
    const auto compressedSize = static_cast<quint32>(deflated.size());

    // The fields the local header and the central directory share, from "version needed" on.
    QByteArray common;
    appendLittle(common, 20, 2);    // version needed: 2.0
    appendLittle(common, 0x800, 2); // flags: UTF-8 name
    appendLittle(common, 8, 2);     // deflate
    appendLittle(common, 0, 2);     // time
    appendLittle(common, 0x21, 2);  // date: 1980-01-01
    appendLittle(common, crc, 4);
    appendLittle(common, compressedSize, 4);
    appendLittle(common, declaredSize, 4);
    appendLittle(common, static_cast<quint32>(fileName.size()), 2);
    appendLittle(common, 0, 2); // extra field length

    QByteArray zip;
    appendLittle(zip, 0x04034b50, 4);
    zip += common + fileName + deflated;
    // Taken before the directory is appended, so it equals 30 header bytes, the name and the data.
    const auto directoryOffset = static_cast<quint32>(zip.size());
    QByteArray directory;
    appendLittle(directory, 0x02014b50, 4);
    appendLittle(directory, 0x0314, 2); // made by: Unix, 2.0
    directory += common;
    appendLittle(directory, 0, 2); // comment length
    appendLittle(directory, 0, 2); // disk
    appendLittle(directory, 0, 2); // internal attributes
    appendLittle(directory, static_cast<quint32>(regularFileType | 0644) << 16, 4);
    // Zero because the only local header opens the archive.
    appendLittle(directory, 0, 4); // local header offset
    directory += fileName;
    zip += directory;
    appendLittle(zip, 0x06054b50, 4);
    appendLittle(zip, 0, 2);
    appendLittle(zip, 0, 2);
    // One entry on this disk and one in total.
    appendLittle(zip, 1, 2);
    appendLittle(zip, 1, 2);
    appendLittle(zip, static_cast<quint32>(directory.size()), 4);
    appendLittle(zip, directoryOffset, 4);
    appendLittle(zip, 0, 2);
    return zip;
}
