/*
 * Turns the last bytes of a ZIP archive, and then its central directory, into a checked list of
 * entries. The caller gives the tail to locate(), which finds the end record and works out where
 * the directory lies, then passes exactly those bytes to parse() with the same Location, whose
 * limits locate() has already enforced. Neither keeps state between calls, and the first fault
 * leaves through refuse(), so the caller gets a complete result or an Exception. Paths are judged
 * by the same ZipExtractor functions that the whole-file extraction uses.
 */
#include "archive/zipcentraldirectory.h"

#include "archive/zipextractor.h"
#include "base/exception.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 centralSignature = 0x02014b50;
// These sizes cover the fixed parts only; the end record's comment and a directory record's name,
// extra field and comment come after them.
constexpr qint64 endSize = 22;
constexpr qint64 zip64LocatorSize = 20;
constexpr qint64 zip64EndSize = 56;
constexpr qint64 centralSize = 46;
constexpr quint32 unixHost = 3;

// Little-endian reads at a position the caller has checked.
quint64 readLe(QByteArrayView bytes, qint64 at, int width) {
    // Starts at the last byte, the most significant one: 50 4b 05 06 gives 0x06054b50.
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}
quint16 le16(QByteArrayView bytes, qint64 at) {
    return static_cast<quint16>(readLe(bytes, at, 2));
}
quint32 le32(QByteArrayView bytes, qint64 at) {
    return static_cast<quint32>(readLe(bytes, at, 4));
}
quint64 le64(QByteArrayView bytes, qint64 at) {
    return readLe(bytes, at, 8);
}

// Being noreturn, it lets the code after a failed check rely on that check, as locate() does when
// it dereferences `end`.
[[noreturn]] void refuse(const QString& why) {
    throw Exception(u"Diretório central do ZIP inválido: %1"_s.arg(why));
}

// A value of 64 bits that must fit a file position of this program.
qint64 position(quint64 value, const QString& what) {
    // Half the range, so that adding two such values, like the directory's offset and size in
    // locate(), cannot overflow.
    if (value > static_cast<quint64>(std::numeric_limits<qint64>::max() / 2))
        refuse(u"%1 fora do alcance"_s.arg(what));
    return static_cast<qint64>(value);
}

bool hasControlCharacter(QStringView name) {
    return std::any_of(name.begin(), name.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// The ZIP64 extra field's values replace, in this order, those of the fixed record that are all
// ones; a value it should hold and does not is a fault.
void applyZip64Extra(QByteArrayView extra, quint64& uncompressed, quint64& compressed, quint64& offset,
                     const QString& name) {
    qint64 at = 0;
    while (at + 4 <= extra.size()) {
        const quint16 id = le16(extra, at);
        const quint16 length = le16(extra, at + 2);
        const qint64 body = at + 4;
        // Keeps the reads below inside the extra field, whose lengths come from the archive.
        if (body + length > extra.size())
            refuse(u"campo extra cortado na entrada '%1'"_s.arg(name));
        if (id == 0x0001) {
            qint64 field = body;
            // A value that is not all ones takes no bytes from the field, so the order of the
            // calls below matters. With only the uncompressed size and the offset all ones, the
            // first 8 bytes are the size and the next 8 the offset.
            const auto take = [&](quint64& value) {
                if (value != 0xffffffffULL)
                    return;
                if (field + 8 > body + length)
                    refuse(u"campo ZIP64 incompleto na entrada '%1'"_s.arg(name));
                value = le64(extra, field);
                field += 8;
            };
            take(uncompressed);
            take(compressed);
            take(offset);
            return;
        }
        at = body + length;
    }
}

} // namespace

ZipCentralDirectory::Location ZipCentralDirectory::locate(QByteArrayView tail, qint64 tailOffset,
                                                          qint64 archiveSize) {
    if (tailOffset < 0 || archiveSize < 0 || tailOffset + tail.size() != archiveSize)
        refuse(u"o fim do arquivo não corresponde ao seu tamanho"_s);
    // The end record is the last one whose comment runs exactly to the end.
    std::optional<qint64> end;
    // Requiring the comment length to reach the end rejects most signature bytes that merely occur
    // inside a comment. In a tail of 100 bytes with a 10-byte comment the record is at 68, as 68 +
    // 22 + 10 = 100. A tail under 22 bytes starts below zero and finds nothing.
    for (qint64 at = tail.size() - endSize; at >= 0 && tail.size() - at <= endSize + 65535; --at) {
        if (le32(tail, at) == endSignature && at + endSize + le16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (!end)
        refuse(u"registro final não encontrado"_s);
    const qint64 e = *end;
    if (le16(tail, e + 4) != 0 || le16(tail, e + 6) != 0)
        refuse(u"arquivos em vários volumes não são suportados"_s);
    quint64 count = le16(tail, e + 10);
    quint64 size = le32(tail, e + 12);
    quint64 offset = le32(tail, e + 16);
    qint64 directoryEnd = tailOffset + e;

    // All ones means the real value is in the ZIP64 record, so without a locator the archive is
    // refused. A locator that is there is followed even when no field is all ones.
    const bool zip64 = count == 0xffff || size == 0xffffffffULL || offset == 0xffffffffULL;
    if (e >= zip64LocatorSize && le32(tail, e - zip64LocatorSize) == zip64LocatorSignature) {
        // The locator holds a position in the archive; subtracting tailOffset makes it an index
        // into `tail`. It is negative when the record starts before the bytes given.
        const qint64 recordAt =
            position(le64(tail, e - zip64LocatorSize + 8), u"registro ZIP64"_s) - tailOffset;
        if (recordAt < 0 || recordAt + zip64EndSize > e - zip64LocatorSize)
            refuse(u"registro ZIP64 fora do fim lido"_s);
        if (le32(tail, recordAt) != zip64EndSignature)
            refuse(u"registro ZIP64 sem assinatura"_s);
        count = le64(tail, recordAt + 32);
        size = le64(tail, recordAt + 40);
        offset = le64(tail, recordAt + 48);
        // With ZIP64 the directory is followed by this record, not by the plain end record.
        directoryEnd = tailOffset + recordAt;
    } else if (zip64) {
        refuse(u"registro ZIP64 ausente"_s);
    }

    Location location;
    location.entryCount = position(count, u"número de entradas"_s);
    location.size = position(size, u"tamanho do diretório"_s);
    location.offset = position(offset, u"posição do diretório"_s);
    if (location.entryCount > maxEntries)
        refuse(u"%1 entradas (o limite é %2)"_s.arg(location.entryCount).arg(maxEntries));
    if (location.size > maxDirectoryBytes)
        refuse(u"%1 bytes de diretório (o limite é %2)"_s.arg(location.size).arg(maxDirectoryBytes));
    // Ties the claimed offset to the real layout: if 512 bytes were put before the archive without
    // adjusting its offsets, the sum would fall 512 short.
    if (location.offset + location.size != directoryEnd)
        refuse(u"o diretório não termina onde começa o registro final"_s);
    // Bounds what parse() reserves by the directory's real size: 3 entries need at least 138
    // bytes.
    if (location.entryCount * centralSize > location.size)
        refuse(u"%1 entradas não cabem em %2 bytes"_s.arg(location.entryCount).arg(location.size));
    return location;
}

QList<ZipCentralDirectory::Entry> ZipCentralDirectory::parse(QByteArrayView directory,
                                                             const Location& location) {
    if (directory.size() != location.size)
        refuse(u"%1 bytes lidos de um diretório de %2"_s.arg(directory.size()).arg(location.size));
    QList<Entry> entries;
    entries.reserve(location.entryCount);
    // Where each entry's local record ends at the least, to find entries that overlap.
    QList<std::pair<qint64, qint64>> spans;
    spans.reserve(location.entryCount);
    QSet<QString> names;
    qint64 at = 0;
    for (qint64 index = 0; index < location.entryCount; ++index) {
        // The 46 bytes checked here cover every fixed field read below, the last being the offset
        // at 42 to 45.
        if (at + centralSize > directory.size() || le32(directory, at) != centralSignature)
            refuse(u"entrada %1 cortada ou sem assinatura"_s.arg(index));
        const quint16 madeBy = le16(directory, at + 4);
        Entry entry;
        entry.flags = le16(directory, at + 8);
        entry.method = le16(directory, at + 10);
        entry.crc32 = le32(directory, at + 16);
        quint64 compressed = le32(directory, at + 20);
        quint64 uncompressed = le32(directory, at + 24);
        const quint16 nameLength = le16(directory, at + 28);
        const quint16 extraLength = le16(directory, at + 30);
        const quint16 commentLength = le16(directory, at + 32);
        const quint32 external = le32(directory, at + 38);
        quint64 offset = le32(directory, at + 42);
        const qint64 nameAt = at + centralSize;
        const qint64 next = nameAt + nameLength + extraLength + commentLength;
        if (next > directory.size())
            refuse(u"entrada %1 passa do fim do diretório"_s.arg(index));
        const QByteArrayView rawName = directory.sliced(nameAt, nameLength);
        const QString name = QString::fromUtf8(rawName);
        if (rawName.contains('\0') || hasControlCharacter(name))
            refuse(u"a entrada %1 tem caracteres de controle no nome"_s.arg(index));
        applyZip64Extra(directory.sliced(nameAt + nameLength, extraLength), uncompressed, compressed, offset,
                        name);
        entry.compressedSize = position(compressed, u"tamanho comprimido"_s);
        entry.uncompressedSize = position(uncompressed, u"tamanho"_s);
        entry.localHeaderOffset = position(offset, u"posição da entrada"_s);
        // Advanced before the `continue` below, so that a skipped entry is still stepped over.
        at = next;

        // Such an entry, like "./", is left out, so the list can be shorter than entryCount.
        if (ZipExtractor::namesFolderItself(name))
            continue;
        const std::optional<QString> relative = ZipExtractor::safeRelativePath(name);
        if (!relative)
            refuse(u"a entrada '%1' não fica dentro da pasta do jogo"_s.arg(name));
        // The upper 16 bits hold the Unix mode: 0x81ed0000 gives 0100755, a regular file with
        // executable bits.
        const quint32 fileType = (external >> 16) & 0170000;
        entry.folder =
            name.endsWith(u'/') || name.endsWith(u'\\') || ((madeBy >> 8) == unixHost && fileType == 0040000);
        // Type 0 passes, as no type was recorded; links and devices do not.
        if ((madeBy >> 8) == unixHost && fileType != 0 && fileType != 0100000 && fileType != 0040000)
            refuse(u"a entrada '%1' não é um arquivo nem uma pasta"_s.arg(name));
        if (entry.folder && (entry.uncompressedSize != 0))
            refuse(u"a pasta '%1' tem conteúdo"_s.arg(name));
        entry.executable = (madeBy >> 8) == unixHost && ((external >> 16) & 0111) != 0;
        entry.name = *relative;
        // Compared after cleaning, so "a//b" and "a\b" clash, and so do a folder "a/" and a file
        // "a".
        if (names.contains(entry.name))
            refuse(u"a entrada '%1' aparece duas vezes"_s.arg(entry.name));
        names.insert(entry.name);
        // A lower bound, as the local extra field is not counted: offset 0, a 5-byte name and 100
        // compressed bytes end at 135.
        const qint64 spanEnd = entry.localHeaderOffset + localHeaderSize + nameLength + entry.compressedSize;
        if (spanEnd > location.offset)
            refuse(u"os dados da entrada '%1' passam do início do diretório"_s.arg(entry.name));
        spans.append({entry.localHeaderOffset, spanEnd});
        entries.append(std::move(entry));
    }
    if (at != directory.size())
        refuse(u"%1 bytes sobram após a última entrada"_s.arg(directory.size() - at));
    // Once sorted by start, comparing neighbours is enough to find an overlap. A span may start
    // exactly where the previous one ends. `entries` keeps the directory's order.
    std::sort(spans.begin(), spans.end());
    for (qsizetype i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second)
            refuse(u"entradas que se sobrepõem na posição %1"_s.arg(spans[i].first));
    }
    return entries;
}
