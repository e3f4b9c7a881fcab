/*
 * Extracts a ZIP while it is still being downloaded: it walks the local headers front to back,
 * writes each entry as its bytes arrive, and compares the result with the central directory once
 * the download has ended. Reader supplies the bytes in order and blocks when it catches up with
 * the download; runOnce() parses headers and hands file data to writeEntry(). Three exceptions
 * leave this path: Restart empties the output folder and begins again, Fallback empties it and
 * returns a reason, and Exception goes through to the caller.
 */
#include "archive/streamingzipextractor.h"

#include "archive/growingarchive.h"
#include "archive/zipextractor.h"
#include "base/exception.h"
#include "base/writefully.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <zlib.h>

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 localSignature = 0x04034b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 descriptorSignature = 0x08074b50;
constexpr qint64 readChunk = 1024 * 1024;
constexpr qint64 inflateChunk = 256 * 1024;

// Reads an unsigned little-endian number, starting from the highest byte: 50 4b 03 04 gives
// 0x04034b50. The cast to quint8 keeps bytes of 0x80 and above from sign-extending over the higher
// bits where char is signed. `width` may be at most 8.
quint64 le(const char* bytes, int width) {
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[i]);
    return value;
}

// Leaves the archive to the whole-file extractor, for the reason given.
struct Fallback {
    QString reason;
};

// The download began again in another file: what was written goes and the reading starts over.
struct Restart {};

// Throws Exception, which run() does not catch: unlike a Fallback, a mismatch ends the extraction
// without clearing the folder.
[[noreturn]] void disagree(const QString& name, const QString& what) {
    throw Exception(u"O diretório central do ZIP não confere com a entrada '%1': %2"_s.arg(name, what));
}

} // namespace

// What one local header said and what its data turned out to be.
struct StreamingZipExtractor::Walked {
    // Where the local header starts in the archive; directory entries are paired with walked ones
    // by this number.
    qint64 offset = 0;
    QString rawName;
    QString relativePath; // empty for an entry that names the folder itself
    bool folder = false;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
    quint32 crc32 = 0;
    // Set when a directory entry claims this one, so that a second directory entry with the same
    // offset is refused.
    bool matched = false;
};

// The archive's bytes in order, read from the growing file as they are written.
class StreamingZipExtractor::Reader {
public:
    // Both arguments are kept by reference and must outlive the reader.
    Reader(GrowingArchive& source, const CancelCheck& cancelled)
        : m_source(source)
        , m_cancelled(cancelled) {}

    // Waits for the first bytes of the download's current file and opens it.
    void open() {
        // After a Restart, m_generation still holds the number of the abandoned file, so a newer
        // generation ends this wait at once.
        m_state = m_source.waitBeyond(0, m_generation, [this] { return isCancelled(); });
        checkCancelled();
        if (m_state.ended && m_state.path.isEmpty())
            throw Fallback{u"o download terminou sem dados"_s};
        m_generation = m_state.generation;
        m_file.close();
        m_file.setFileName(m_state.path);
        // A failed open is retried once. No size exceeds the largest qint64, so the wait before
        // the retry ends only with the download's end, a new generation or a cancel, and the state
        // it yields carries the path to try next.
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && !m_state.ended) {
            // The whole file arrived and took its final name meanwhile.
            m_state = m_source.waitBeyond(std::numeric_limits<qint64>::max(), m_generation,
                                          [this] { return isCancelled(); });
            checkCancelled();
            if (m_state.generation != m_generation)
                throw Restart{};
            m_file.setFileName(m_state.path);
            m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
        if (!m_file.isOpen())
            throw Exception(u"Não foi possível ler %1: %2"_s.arg(m_state.path, m_file.errorString()));
        // Buffered bytes belong to the file opened before, so they go together with the offset
        // that counted them.
        m_fileOffset = 0;
        m_buffer.clear();
        m_at = 0;
    }

    // The file is read ahead of the parser, so the unconsumed bytes are subtracted: with 1000
    // bytes read and 300 of them still buffered, the position is 700.
    qint64 position() const { return m_fileOffset - available(); }
    qint64 available() const { return m_buffer.size() - m_at; }
    // The pointer holds only until the next fill, which may shift or reallocate the buffer.
    const char* data() const { return m_buffer.constData() + m_at; }
    // Only moves the index, without a check: `count` must not exceed available().
    void consume(qint64 count) { m_at += count; }
    const GrowingArchive::State& state() const { return m_state; }

    // At least `count` bytes ahead of the position; false when the archive ended before them.
    bool fill(qint64 count) {
        while (available() < count) {
            if (!readMore())
                return false;
        }
        return true;
    }
    // Some bytes ahead; false at the end of the archive.
    bool fillSome() { return available() > 0 || readMore(); }

    // Copies the bytes out, so the result survives later fills. A count of 0 succeeds even at the
    // archive's end, which lets empty names and extra fields through.
    QByteArray take(qint64 count, const QString& what) {
        if (!fill(count))
            throw Fallback{u"o arquivo termina dentro de %1"_s.arg(what)};
        QByteArray bytes(data(), count);
        consume(count);
        return bytes;
    }

    // Waits for the download's end; yields the file's final size.
    qint64 waitForEnd() {
        m_state = m_source.waitBeyond(std::numeric_limits<qint64>::max(), m_generation,
                                      [this] { return isCancelled(); });
        checkCancelled();
        // The generation is compared before completeness, because the ended state may describe
        // another file than the one walked.
        if (m_state.generation != m_generation)
            throw Restart{};
        if (!m_state.complete)
            throw Exception(u"O download terminou antes do fim do arquivo"_s);
        return m_state.size;
    }

    QFile& file() { return m_file; }

    bool isCancelled() const { return m_cancelled && m_cancelled(); }
    void checkCancelled() const {
        if (isCancelled())
            throw Exception(cancelledMessage);
    }

private:
    bool readMore() {
        checkCancelled();
        // Consumed bytes are dropped only once they make up half the buffer, so no more bytes are
        // moved than discarded: with 600 of 1000 consumed, 400 are shifted; with 400 consumed,
        // nothing moves yet.
        if (m_at > 0 && m_at >= m_buffer.size() / 2) {
            m_buffer.remove(0, m_at);
            m_at = 0;
        }
        for (;;) {
            // Reads up to the size the download last reported, even if the file on disk is already
            // longer.
            if (m_fileOffset < m_state.size) {
                const qint64 want = std::min(readChunk, m_state.size - m_fileOffset);
                const qsizetype before = m_buffer.size();
                m_buffer.resize(before + want);
                const qint64 got = m_file.read(m_buffer.data() + before, want);
                // Zero bytes is an error as well, since the download reported these bytes as
                // written.
                if (got <= 0) {
                    m_buffer.resize(before);
                    throw Exception(u"Não foi possível ler %1: %2"_s.arg(m_state.path, m_file.errorString()));
                }
                m_buffer.resize(before + got);
                m_fileOffset += got;
                return true;
            }
            // Tested only after the reported bytes are used up, so data that came with the last
            // report is still read.
            if (m_state.ended)
                return false;
            m_state = m_source.waitBeyond(m_fileOffset, m_generation, [this] { return isCancelled(); });
            checkCancelled();
            // A file that shrank or another file: the download started over.
            if (m_state.generation != m_generation || m_state.size < m_fileOffset)
                throw Restart{};
        }
    }

    GrowingArchive& m_source;
    const CancelCheck& m_cancelled;
    GrowingArchive::State m_state;
    quint64 m_generation = 0;
    QFile m_file;
    qint64 m_fileOffset = 0;
    QByteArray m_buffer;
    qint64 m_at = 0;
};

StreamingZipExtractor::StreamingZipExtractor(GrowingArchive& source, QString outPath)
    : m_source(source)
    , m_outPath(QDir::cleanPath(outPath)) {}

StreamingZipExtractor::Result StreamingZipExtractor::run() {
#ifdef Q_OS_WIN
    // Windows refuses names and letter cases that only the whole-file extractor checks.
    return Result{u"no Windows o arquivo é extraído depois do download"_s, {}, 0};
#endif
    // One reader serves all attempts, because it has to remember the generation it gave up.
    Reader reader(m_source, m_cancelled);
    for (;;) {
        try {
            reader.open();
            return runOnce(reader);
        } catch (const Restart&) {
            clearFolder();
        } catch (const Fallback& fallback) {
            clearFolder();
            return Result{fallback.reason, {}, 0};
        }
    }
}

StreamingZipExtractor::Result StreamingZipExtractor::runOnce(Reader& reader) {
    // A restart has emptied the folder, so folders remembered from the earlier attempt no longer
    // exist. An entry count of -1 means not yet known.
    m_madeFolders.clear();
    m_entryCount = -1;
    m_reported = 0;
    QList<Walked> walked;
    qint64 directoryAt = -1;
    while (directoryAt < 0) {
        reader.checkCancelled();
        if (!reader.fill(4))
            throw Fallback{u"o arquivo termina sem diretório central"_s};
        const quint32 signature = static_cast<quint32>(le(reader.data(), 4));
        // The end signature turns up here when the archive has no entries, and so no directory
        // records before its end record.
        if (signature == centralSignature || signature == endSignature) {
            directoryAt = reader.position();
            break;
        }
        if (signature != localSignature)
            throw Fallback{u"bytes que não são uma entrada na posição %1"_s.arg(reader.position())};
        // Checked during the walk, because the directory's own entry count can be read only after
        // the download.
        if (walked.size() >= ZipCentralDirectory::maxEntries)
            throw Exception(
                u"Arquivo ZIP recusado: mais de %1 entradas"_s.arg(ZipCentralDirectory::maxEntries));
        Walked entry;
        entry.offset = reader.position();
        const QByteArray header = reader.take(ZipCentralDirectory::localHeaderSize, u"um cabeçalho"_s);
        const char* h = header.constData();
        const auto flags = static_cast<quint16>(le(h + 6, 2));
        const auto method = static_cast<quint16>(le(h + 8, 2));
        // With a data descriptor, the CRC-32 and sizes taken from the header are provisional;
        // writeEntry() replaces them with the values that follow the data.
        entry.crc32 = static_cast<quint32>(le(h + 14, 4));
        quint64 compressed = le(h + 18, 4);
        quint64 uncompressed = le(h + 22, 4);
        const auto nameLength = static_cast<qint64>(le(h + 26, 2));
        const auto extraLength = static_cast<qint64>(le(h + 28, 2));
        const QByteArray rawName = reader.take(nameLength, u"um nome"_s);
        const QByteArray extra = reader.take(extraLength, u"um campo extra"_s);
        entry.rawName = QString::fromUtf8(rawName);
        bool zip64 = false;
        // The extra field is a run of blocks, each with a 2-byte id, a 2-byte length and its data.
        // A block claiming more than is left ends the parsing.
        for (qint64 at = 0; at + 4 <= extra.size();) {
            const auto id = le(extra.constData() + at, 2);
            const auto length = static_cast<qint64>(le(extra.constData() + at + 2, 2));
            if (at + 4 + length > extra.size())
                break;
            if (id == 0x0001) {
                zip64 = true;
                qint64 field = at + 4;
                // The ZIP64 block holds only the sizes whose 32-bit field is 0xffffffff,
                // uncompressed before compressed. If only the compressed size is so marked, the
                // block's first 8 bytes are the compressed size, hence `field` advances only when
                // a value is taken.
                for (quint64* value : {&uncompressed, &compressed}) {
                    if (*value == 0xffffffffULL && field + 8 <= at + 4 + length) {
                        *value = le(extra.constData() + field, 8);
                        field += 8;
                    }
                }
            }
            at += 4 + length;
        }
        // Keeps the casts to qint64 below from turning negative.
        if (compressed > static_cast<quint64>(std::numeric_limits<qint64>::max() / 2) ||
            uncompressed > static_cast<quint64>(std::numeric_limits<qint64>::max() / 2))
            throw Fallback{u"tamanhos fora do alcance em '%1'"_s.arg(entry.rawName)};
        entry.compressedSize = static_cast<qint64>(compressed);
        entry.uncompressedSize = static_cast<qint64>(uncompressed);
        if (rawName.contains('\0'))
            throw Fallback{u"nome com NUL"_s};
        // A name in a legacy character set is read as the whole-file extractor reads it.
        if (!(flags & 0x0800) &&
            std::any_of(rawName.cbegin(), rawName.cend(), [](char c) { return c & 0x80; }))
            throw Fallback{u"um nome fora do UTF-8"_s};
        if (flags & 0x0001)
            throw Fallback{u"a entrada '%1' é cifrada"_s.arg(entry.rawName)};
        // 0 is stored and 8 is deflate, the two methods writeEntry() can read.
        if (method != 0 && method != 8)
            throw Fallback{u"a entrada '%1' usa o método %2"_s.arg(entry.rawName).arg(method)};
        const bool dataDescriptor = (flags & 0x0008) != 0;
        // A deflate stream marks its own end, but stored data does not, so without a size there is
        // no telling where the next header starts.
        if (dataDescriptor && method == 0)
            throw Fallback{u"a entrada armazenada '%1' não declara o tamanho"_s.arg(entry.rawName)};

        // A skipped entry is still read and verified, since the walk has to pass over its data;
        // only the disk is left alone. An entry that names the folder itself is treated the same
        // way, with an empty relativePath.
        bool skipped = false;
        if (!ZipExtractor::namesFolderItself(entry.rawName)) {
            const std::optional<QString> relative = ZipExtractor::safeRelativePath(entry.rawName);
            if (!relative)
                throw Fallback{u"o nome '%1' é recusado"_s.arg(entry.rawName)};
            entry.relativePath = *relative;
            entry.folder = entry.rawName.endsWith(u'/') || entry.rawName.endsWith(u'\\');
            // Compares the whole first path component, ignoring case: with `Docs` to be skipped,
            // `docs/a.txt` is left out and `docs2/a.txt` is extracted.
            skipped = !m_skippedTopLevelName.isEmpty() &&
                      relative->section(u'/', 0, 0).compare(m_skippedTopLevelName, Qt::CaseInsensitive) == 0;
        } else {
            skipped = true;
        }
        if (entry.folder) {
            // An empty deflate stream takes two bytes, so a folder may carry that much and still
            // count as empty.
            if (dataDescriptor || entry.compressedSize > 2)
                throw Fallback{u"a pasta '%1' tem dados"_s.arg(entry.rawName)};
            reader.take(entry.compressedSize, u"uma pasta"_s);
            if (!skipped)
                ensureFolders(entry.relativePath.split(u'/'));
        } else {
            writeEntry(reader, entry, method, dataDescriptor, zip64, skipped || entry.relativePath.isEmpty());
        }
        walked.append(std::move(entry));
        reportProgress(reader, walked.size(), false);
    }

    // The directory is read from the finished file, and each of its entries must be one written.
    const qint64 size = reader.waitForEnd();
    QFile& file = reader.file();
    const qint64 tailOffset = std::max<qint64>(0, size - ZipCentralDirectory::tailLength);
    const QByteArray tail = readAt(file, tailOffset, size - tailOffset);
    const ZipCentralDirectory::Location location = ZipCentralDirectory::locate(tail, tailOffset, size);
    // A directory that starts within the tail is cut from the bytes already read: with the tail at
    // 1000 and the directory at 1200, the cut starts at index 200. Otherwise it is read from the
    // file.
    const QByteArray directoryBytes = location.offset >= tailOffset
                                          ? tail.mid(location.offset - tailOffset, location.size)
                                          : readAt(file, location.offset, location.size);
    const QList<ZipCentralDirectory::Entry> entries = ZipCentralDirectory::parse(directoryBytes, location);
    // The walk has to stop exactly where the end records place the directory; otherwise the
    // entries written and the entries listed need not be the same set.
    if (location.offset != directoryAt)
        throw Exception(u"O diretório central do ZIP começa em %1, mas as entradas terminam em %2"_s.arg(
            QString::number(location.offset), QString::number(directoryAt)));

    QHash<qint64, qsizetype> byOffset;
    for (qsizetype i = 0; i < walked.size(); ++i)
        byOffset.insert(walked[i].offset, i);
    for (const ZipCentralDirectory::Entry& entry : entries) {
        const qsizetype index = byOffset.value(entry.localHeaderOffset, -1);
        // Refuses an offset where no walked entry starts, and one that an earlier directory entry
        // has already claimed.
        if (index < 0 || walked[index].matched)
            disagree(entry.name, u"nenhuma entrada começa na posição %1"_s.arg(entry.localHeaderOffset));
        Walked& found = walked[index];
        found.matched = true;
        if (found.relativePath != entry.name)
            disagree(entry.name, u"o cabeçalho local diz '%1'"_s.arg(found.rawName));
        // The walk knows a folder only by its trailing slash or backslash. When the directory says
        // otherwise, the entry was written as the wrong kind, so the whole-file extractor takes
        // over.
        if (found.folder != entry.folder)
            throw Fallback{u"o tipo da entrada '%1' só o diretório diz"_s.arg(entry.name)};
        if (entry.folder)
            continue;
        if (found.uncompressedSize != entry.uncompressedSize)
            disagree(entry.name,
                     u"%1 bytes escritos, %2 no diretório"_s.arg(QString::number(found.uncompressedSize),
                                                                 QString::number(entry.uncompressedSize)));
        if (found.compressedSize != entry.compressedSize)
            disagree(entry.name,
                     u"%1 bytes comprimidos lidos, %2 no diretório"_s.arg(
                         QString::number(found.compressedSize), QString::number(entry.compressedSize)));
        if (found.crc32 != entry.crc32)
            disagree(entry.name, u"CRC-32 %1 escrito, %2 no diretório"_s.arg(
                                     QString::number(found.crc32, 16), QString::number(entry.crc32, 16)));
    }
    // The opposite check: nothing may have been walked that the directory does not list. Entries
    // naming the folder itself are exempt, as they wrote nothing.
    for (const Walked& entry : std::as_const(walked)) {
        if (!entry.matched && !entry.relativePath.isEmpty())
            disagree(entry.rawName, u"o diretório não a lista"_s);
    }
#ifdef Q_OS_UNIX
    // Only the directory records Unix modes: executable files get theirs once it is read.
    for (const ZipCentralDirectory::Entry& entry : entries) {
        // Entries under the skipped top-level name have no file on disk, so a chmod on them would
        // fail.
        if (entry.executable && !entry.folder &&
            !(entry.name.section(u'/', 0, 0).compare(m_skippedTopLevelName, Qt::CaseInsensitive) == 0 &&
              !m_skippedTopLevelName.isEmpty())) {
            const QByteArray path = QFile::encodeName(m_outPath + u'/' + entry.name);
            if (::chmod(path.constData(), 0755) != 0)
                throw Exception(u"Falha ao extrair '%1': %2"_s.arg(
                    entry.name, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
#endif
    reportProgress(reader, walked.size(), true);
    return Result{{}, entries, size};
}

// Writes one entry while counting its bytes and computing their CRC-32, then checks both against
// the header or the descriptor. On return, `entry` holds the final sizes and CRC-32 that runOnce()
// compares with the directory, and the reader stands at the next header. A throw may leave a
// partial file behind; run() clears it for Fallback and Restart.
void StreamingZipExtractor::writeEntry(Reader& reader, Walked& entry, quint16 method, bool dataDescriptor,
                                       bool zip64, bool skipped) {
    QFile out;
    QString target;
    if (!skipped) {
        QStringList parents = entry.relativePath.split(u'/');
        parents.removeLast();
        ensureFolders(parents);
        target = m_outPath + u'/' + entry.relativePath;
#ifdef Q_OS_UNIX
        // O_NOFOLLOW makes the open fail if a symbolic link stands at the target, instead of
        // writing through it; ensureFolders() has checked the parent folders. The mode grants no
        // execute permission, which runOnce() adds from the directory.
        const int descriptor = ::open(QFile::encodeName(target).constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor < 0)
            throw Fallback{u"'%1' não pode ser escrito: %2"_s.arg(
                entry.rawName, QString::fromLocal8Bit(std::strerror(errno)))};
        // AutoCloseHandle passes the descriptor to the QFile, so a later throw closes it when
        // `out` is destroyed.
        if (!out.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                      QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            throw Exception(
                u"Falha ao extrair '%1' em %2: %3"_s.arg(entry.rawName, target, out.errorString()));
        }
#else
        out.setFileName(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw Exception(
                u"Falha ao extrair '%1' em %2: %3"_s.arg(entry.rawName, target, out.errorString()));
#endif
    }
    uLong crc = ::crc32(0, nullptr, 0);
    qint64 written = 0;
    // A header's sizes bound what is written, so a lying one cannot fill the disk.
    const qint64 limit = dataDescriptor ? std::numeric_limits<qint64>::max() : entry.uncompressedSize;
    const auto output = [&](const char* bytes, qint64 length) {
        // Checked before anything is written. `written` never exceeds `limit`, so the subtraction
        // cannot go negative, whereas `written + length` could overflow when the limit is the
        // largest qint64. With a limit of 100 and 90 written, 10 more pass and 11 are refused.
        if (length > limit - written)
            throw Fallback{u"a entrada '%1' tem mais dados do que os %2 bytes que declara"_s.arg(
                entry.rawName, QString::number(limit))};
        written += length;
        crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(length));
        if (!skipped && !writeFully(out, bytes, length))
            throw Exception(u"Falha ao extrair '%1': %2"_s.arg(entry.rawName, out.errorString()));
    };
    const Fallback cut{u"os dados da entrada '%1' terminam antes do fim"_s.arg(entry.rawName)};
    // Counts bytes taken from the archive, while `written` counts bytes after decompression.
    qint64 consumed = 0;
    if (method == 0) {
        while (consumed < entry.compressedSize) {
            reader.checkCancelled();
            if (!reader.fillSome())
                throw cut;
            // Stops at the entry's end although the buffer may reach further: with 1000 bytes
            // buffered and 300 left in the entry, 700 stay for the next header.
            const qint64 step = std::min(reader.available(), entry.compressedSize - consumed);
            output(reader.data(), step);
            reader.consume(step);
            consumed += step;
        }
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate, the form ZIP uses, without a zlib header or
        // checksum.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw Exception(u"Falha ao preparar a descompressão de '%1'"_s.arg(entry.rawName));
        const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
        QByteArray buffer(inflateChunk, Qt::Uninitialized);
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            reader.checkCancelled();
            const qint64 left =
                dataDescriptor ? std::numeric_limits<qint64>::max() : entry.compressedSize - consumed;
            // Running out of declared compressed bytes before the stream ends counts as cut-off
            // data, just like the archive ending early.
            if (left <= 0 || !reader.fillSome())
                throw cut;
            // The cap of 1 GiB keeps the value within zlib's uInt. With a data descriptor the
            // input may reach past the entry; what inflate leaves unused is not consumed.
            const qint64 given = std::min<qint64>({reader.available(), left, qint64(1) << 30});
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(reader.data()));
            stream.avail_in = static_cast<uInt>(given);
            // A full output buffer may mean that inflate holds more output for the same input, so
            // it is called again until it leaves room.
            do {
                stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
                stream.avail_out = static_cast<uInt>(buffer.size());
                status = inflate(&stream, Z_NO_FLUSH);
                // Z_BUF_ERROR only says that no progress was possible, as when the previous call
                // filled the buffer exactly and nothing was left. The outer loop then supplies
                // more input.
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                    throw Fallback{u"dados comprimidos danificados em '%1'"_s.arg(entry.rawName)};
                output(buffer.constData(), buffer.size() - static_cast<qint64>(stream.avail_out));
            } while (status != Z_STREAM_END && stream.avail_out == 0);
            // If 1000 bytes were given and avail_in is 400, the entry used 600; the other 400 stay
            // in the reader for the descriptor or the next header.
            const qint64 used = given - static_cast<qint64>(stream.avail_in);
            reader.consume(used);
            consumed += used;
        }
        // `given` never exceeds what is left, so a difference here means the stream ended before
        // the declared size.
        if (!dataDescriptor && consumed != entry.compressedSize)
            disagree(entry.rawName, u"os dados comprimidos terminam em %1 de %2 bytes"_s.arg(
                                        QString::number(consumed), QString::number(entry.compressedSize)));
    }
    if (!skipped) {
#ifdef Q_OS_LINUX
        // The disk starts writing the file now, while the download runs, rather than all files at
        // once when the marker is flushed at the end.
        ::sync_file_range(out.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        out.close();
        // Looked at after close(), so that an error raised by closing counts too.
        if (out.error() != QFileDevice::NoError)
            throw Exception(u"Falha ao extrair '%1': %2"_s.arg(entry.rawName, out.errorString()));
    }
    if (dataDescriptor) {
        // The sizes and CRC-32 follow the data, after an optional signature.
        if (!reader.fill(4))
            throw cut;
        if (static_cast<quint32>(le(reader.data(), 4)) == descriptorSignature)
            reader.consume(4);
        // A ZIP64 block in the local header widens the descriptor's sizes from 4 to 8 bytes each,
        // making it 20 bytes instead of 12 after the signature.
        const int width = zip64 ? 8 : 4;
        const QByteArray descriptor = reader.take(4 + 2 * width, u"um descritor de dados"_s);
        entry.crc32 = static_cast<quint32>(le(descriptor.constData(), 4));
        entry.compressedSize = static_cast<qint64>(le(descriptor.constData() + 4, width));
        entry.uncompressedSize = static_cast<qint64>(le(descriptor.constData() + 4 + width, width));
        if (entry.compressedSize != consumed)
            disagree(entry.rawName, u"o descritor diz %1 bytes comprimidos, os dados têm %2"_s.arg(
                                        QString::number(entry.compressedSize), QString::number(consumed)));
    }
    // Has to come after the descriptor, which may only now have supplied the expected size and
    // CRC-32.
    if (written != entry.uncompressedSize)
        throw Fallback{u"a entrada '%1' tem %2 bytes e declara %3"_s.arg(
            entry.rawName, QString::number(written), QString::number(entry.uncompressedSize))};
    if (static_cast<quint32>(crc) != entry.crc32)
        throw Fallback{u"CRC-32 errado na entrada '%1'"_s.arg(entry.rawName)};
}

// Reader reads on without seeking, so a file position left elsewhere would feed it the wrong bytes
// while its own offset stayed unchanged. A short read is an error.
QByteArray StreamingZipExtractor::readAt(QFile& file, qint64 offset, qint64 length) {
    // The reader's own position stays where it was.
    const qint64 position = file.pos();
    QByteArray bytes;
    if (file.seek(offset))
        bytes = file.read(length);
    if (bytes.size() != length || !file.seek(position))
        throw Exception(u"Não foi possível ler %1: %2"_s.arg(file.fileName(), file.errorString()));
    return bytes;
}

// Sends one fraction per entry, but nothing until the reader has seen the download complete.
// Entries walked by then are caught up in one go: with 10 entries and 4 walked, the next call
// sends 0.1, 0.2, 0.3 and 0.4.
void StreamingZipExtractor::reportProgress(Reader& reader, qint64 done, bool finished) {
    if (!m_progress)
        return;
    // The number of entries is known once the whole archive is there: its end records say it.
    if (m_entryCount < 0 && reader.state().ended && reader.state().complete) {
        const qint64 size = reader.state().size;
        const qint64 tailOffset = std::max<qint64>(0, size - ZipCentralDirectory::tailLength);
        m_entryCount = ZipCentralDirectory::locate(readAt(reader.file(), tailOffset, size - tailOffset),
                                                   tailOffset, size)
                           .entryCount;
    }
    // An archive without entries reports no progress, which also avoids dividing by zero.
    if (m_entryCount <= 0)
        return;
    // The finishing call goes up to the count itself, so the last fraction is exactly 1.0.
    const qint64 last = finished ? m_entryCount : std::min(done, m_entryCount);
    for (qint64 i = m_reported + 1; i <= last; ++i)
        m_progress(static_cast<double>(i) / static_cast<double>(m_entryCount));
    m_reported = std::max(m_reported, last);
}

// Creates missing folders one level at a time below m_outPath, which must already exist. A
// symbolic link is refused even if it leads to a folder, since files under it would land
// elsewhere. Paths in m_madeFolders are not checked again; an empty list does nothing.
void StreamingZipExtractor::ensureFolders(const QStringList& parts) {
    QString path = m_outPath;
    for (const QString& part : parts) {
        path += u'/' + part;
        if (m_madeFolders.contains(path))
            continue;
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            throw Fallback{u"%1 já existe e não é uma pasta"_s.arg(path)};
        if (!info.exists() && !QDir().mkdir(path))
            throw Exception(u"Falha ao extrair: não foi possível criar a pasta %1"_s.arg(path));
        m_madeFolders.insert(path);
    }
}

// Removes everything inside m_outPath, including what was there before the extraction, but keeps
// the folder itself.
void StreamingZipExtractor::clearFolder() const {
    QDir folder(m_outPath);
    const QFileInfoList children =
        folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& child : children) {
        // A link to a folder is removed as a link, so the contents of its target are left alone.
        if (child.isDir() && !child.isSymLink())
            QDir(child.filePath()).removeRecursively();
        else
            QFile::remove(child.filePath());
    }
}
