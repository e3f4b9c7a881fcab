/*
 * Finds the files of a game's folder that no longer match its manifest, in two passes that share
 * one list of flags. The first compares type and size and adds up the bytes worth reading; the
 * second hashes only the files that passed, so progress is measured against a total known
 * beforehand. A cancellation leaves crcOfFile as an exception and passes through findDamaged, so
 * no partial list is returned.
 */
#include "core/installation/installverifier.h"

#include "base/exception.h"
#include "core/installation/entryfetcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

using namespace Qt::StringLiterals;

quint32 InstallVerifier::crcOfFile(const QString& path, const std::function<void(qint64)>& onRead,
                                   const std::atomic<bool>& cancelled, bool& readable) {
    QFile file(path);
    // Blocks of 1 MiB are read straight into the buffer below, so QFile's own buffering would add
    // nothing.
    readable = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!readable)
        return 0;
    QByteArray buffer(readBlockSize, Qt::Uninitialized);
    // This is zlib's starting value, 0, which is also the result for an empty file; callers must
    // therefore look at `readable` to tell that from a failure.
    uLong crc = ::crc32(0, nullptr, 0);
    for (;;) {
        // Checked before each block, so a cancellation waits for one read at most, even in a huge
        // file.
        if (cancelled.load())
            throw Exception(EntryFetcher::cancelledMessage);
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            readable = false;
            return 0;
        }
        if (got == 0)
            break;
        crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.constData()), static_cast<z_size_t>(got));
        if (onRead)
            onRead(got);
    }
    return static_cast<quint32>(crc);
}

QStringList InstallVerifier::findDamaged(const QString& folder, const InstallManifest& manifest,
                                         const ProgressCallback& onProgress,
                                         const std::atomic<bool>& cancelled) {
    const QDir root(folder);
    // Flags by index let both passes mark files while the result keeps the manifest's order.
    QList<bool> damaged(manifest.files.size(), false);
    qint64 toHash = 0;
    // Sizes first: a missing or resized file needs no reading.
    for (qsizetype i = 0; i < manifest.files.size(); ++i) {
        const InstallManifest::File& file = manifest.files[i];
        const QFileInfo info(root.filePath(file.path));
        // The link test is needed because isFile and size follow links: a link to a file of the
        // right size would otherwise pass.
        if (info.isSymLink() || !info.isFile() || info.size() != file.size)
            damaged[i] = true;
        else
            toHash += file.size;
    }
    qint64 hashed = 0;
    // Announces the total before any reading; with files of 10, 20 and 30 bytes and the second
    // missing, this is (0, 40).
    if (onProgress)
        onProgress(0, toHash);
    for (qsizetype i = 0; i < manifest.files.size(); ++i) {
        if (damaged[i])
            continue;
        const InstallManifest::File& file = manifest.files[i];
        bool readable = false;
        const quint32 crc = crcOfFile(
            root.filePath(file.path),
            [&](qint64 read) {
                hashed += read;
                if (onProgress)
                    onProgress(hashed, toHash);
            },
            cancelled, readable);
        // An unreadable file counts as damaged whatever CRC came back, since the 0 returned for it
        // could equal the listed value.
        damaged[i] = !readable || crc != file.crc32;
    }
    QStringList result;
    for (qsizetype i = 0; i < manifest.files.size(); ++i) {
        if (damaged[i])
            result.append(manifest.files[i].path);
    }
    return result;
}
