/*
 * Builds, stores and reloads the record of what an archive holds. fromArchiveFile finds the ZIP
 * central directory at the end of the file and passes its parsed entries to fromDirectory, which
 * keeps the files and drops the folders and the installer's own entries. write and read are mirror
 * images tied together by line position, field order and number format, so a change to one needs
 * the same change in the other. read is strict: anything write would not have laid out that way
 * throws instead of yielding a partial manifest.
 */
#include "core/installation/installmanifest.h"

#include "archive/zipextractor.h"
#include "base/exception.h"
#include "core/installation/gamefolders.h"
#include "platform/atomicfile.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// read compares the whole first line with this, so changing the text makes it refuse manifests
// already on disk as damaged.
const QByteArray header = "pavlora-manifest 1";

[[noreturn]] void damaged(const QString& path, const QString& why) {
    throw Exception(u"Manifesto de instalação danificado (%1): %2"_s.arg(path, why));
}

bool isInstallersOwn(const QString& path) {
    // Only the first path component counts: ".MANIFEST" is dropped, while "data/.manifest" has the
    // top "data" and stays listed as a game file.
    const QString top = path.section(u'/', 0, 0);
    return top.compare(GameFolders::markerFileName, Qt::CaseInsensitive) == 0 ||
           top.compare(InstallManifest::fileName, Qt::CaseInsensitive) == 0;
}

} // namespace

InstallManifest InstallManifest::fromDirectory(const QList<ZipCentralDirectory::Entry>& entries, QString etag,
                                               qint64 archiveSize) {
    InstallManifest manifest;
    manifest.etag = std::move(etag);
    manifest.archiveSize = archiveSize;
    manifest.files.reserve(entries.size());
    for (const ZipCentralDirectory::Entry& entry : entries) {
        if (entry.folder || isInstallersOwn(entry.name))
            continue;
        // The size is the unpacked one, because it is later compared with the file on disk.
        manifest.files.append({entry.name, entry.uncompressedSize, entry.crc32});
    }
    return manifest;
}

InstallManifest InstallManifest::fromArchiveFile(const QString& zipPath, QString etag) {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(u"Não foi possível ler %1: %2"_s.arg(zipPath, file.errorString()));
    const qint64 size = file.size();
    // An archive shorter than the tail length is read whole from offset 0; without the clamp the
    // seek would get a negative position.
    const qint64 tailOffset = std::max<qint64>(0, size - ZipCentralDirectory::tailLength);
    if (!file.seek(tailOffset))
        throw Exception(u"Não foi possível ler %1: %2"_s.arg(zipPath, file.errorString()));
    const QByteArray tail = file.read(size - tailOffset);
    const ZipCentralDirectory::Location location = ZipCentralDirectory::locate(tail, tailOffset, size);
    QByteArray directory;
    // Offsets count from the start of the archive. With a tail starting at 9000, a directory at
    // 9400 begins at byte 400 of the tail already in memory; one at 8000 starts before it and
    // needs a second read.
    if (location.offset >= tailOffset) {
        directory = tail.mid(location.offset - tailOffset, location.size);
    } else {
        if (!file.seek(location.offset))
            throw Exception(u"Não foi possível ler %1: %2"_s.arg(zipPath, file.errorString()));
        directory = file.read(location.size);
    }
    return fromDirectory(ZipCentralDirectory::parse(directory, location), std::move(etag), size);
}

void InstallManifest::write(const QString& path) const {
    QByteArray bytes = header + '\n';
    bytes += "etag\t" + etag.toUtf8() + '\n';
    bytes += "size\t" + QByteArray::number(archiveSize) + '\n';
    for (const File& file : files) {
        // The CRC is padded to eight digits because read insists on that width: 0xab12 is written
        // as "0000ab12".
        bytes += QByteArray::number(file.crc32, 16).rightJustified(8, '0') + '\t' +
                 QByteArray::number(file.size) + '\t' + file.path.toUtf8() + '\n';
    }
    if (!AtomicFile::write(path, bytes, u"manifesto de instalação"_s))
        throw Exception(u"Não foi possível salvar o manifesto de instalação em %1"_s.arg(path));
}

std::optional<InstallManifest> InstallManifest::read(const QString& path) {
    QFile file(path);
    // An absent file is an ordinary answer, kept apart from a damaged one, which throws.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        damaged(path, file.errorString());
    // The size is checked before readAll so that an oversized file is never loaded into memory.
    if (file.size() > maxFileBytes)
        damaged(path, u"grande demais"_s);
    const QByteArray bytes = file.readAll();
    if (!bytes.endsWith('\n'))
        damaged(path, u"cortado"_s);
    // Dropping the final newline keeps split from yielding an empty last line, which the
    // three-field check below would refuse.
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    // The count is tested first, so the three indexed lines exist by the time they are looked at.
    if (lines.size() < 3 || lines[0] != header || !lines[1].startsWith("etag\t") ||
        !lines[2].startsWith("size\t"))
        damaged(path, u"cabeçalho inválido"_s);
    InstallManifest manifest;
    manifest.etag = QString::fromUtf8(lines[1].mid(5));
    bool parsed = false;
    manifest.archiveSize = lines[2].mid(5).toLongLong(&parsed);
    if (!parsed || manifest.archiveSize < 0)
        damaged(path, u"tamanho do arquivo inválido"_s);
    manifest.files.reserve(lines.size() - 3);
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() != 3)
            damaged(path, u"linha %1 inválida"_s.arg(i + 1));
        File entry;
        bool crcParsed = false;
        bool sizeParsed = false;
        entry.crc32 = fields[0].toUInt(&crcParsed, 16);
        entry.size = fields[1].toLongLong(&sizeParsed);
        const QString name = QString::fromUtf8(fields[2]);
        const std::optional<QString> relative = ZipExtractor::safeRelativePath(name);
        // The width is checked as well because toUInt would accept "1f". A name that
        // safeRelativePath rejects or would change is refused rather than corrected, as the
        // verifier joins these paths onto the game's folder.
        if (!crcParsed || fields[0].size() != 8 || !sizeParsed || entry.size < 0 || !relative ||
            *relative != name)
            damaged(path, u"linha %1 inválida"_s.arg(i + 1));
        entry.path = name;
        manifest.files.append(std::move(entry));
    }
    return manifest;
}

qint64 InstallManifest::totalBytes() const {
    qint64 total = 0;
    for (const File& file : files)
        total += file.size;
    return total;
}
