/*
 * Checks how ZipCentralDirectory finds and reads the directory of ZIP archives built in memory.
 * Well-formed archives come from ZipTestArchive or from RawZip, which writes the records itself
 * and remembers where they start. Tests for bad input copy such an archive, overwrite one field
 * with putLe at a remembered offset, and expect a refusal with a given message. Archives go
 * through readWhole, which calls locate on the tail and then parse on the range that locate
 * returned, so build() must have run before any bytes or offsets are used.
 */
#include "ziptestarchive.h"

#include "archive/zipcentraldirectory.h"
#include "base/exception.h"

#include <QTest>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// Overwrites width bytes in place, lowest byte first, so 0xfffe with width 2 becomes fe ff. The
// range must already exist in the array, and bits above the width are dropped.
void putLe(QByteArray& bytes, qint64 at, quint64 value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}
// The zero bytes are added first because putLe writes only into existing bytes; the field then
// starts at the new size minus width.
void appendLe(QByteArray& bytes, quint64 value, int width) {
    bytes.append(QByteArray(width, '\0'));
    putLe(bytes, bytes.size() - width, value, width);
}

quint32 crcOf(const QByteArray& data) {
    return static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// A stored ZIP archive written record by record, so that any field can be made to lie.
struct RawZip {
    struct Item {
        QByteArray name;
        QByteArray data;
        // The high byte of this field names the system whose attributes follow. It is 0 in 20, so
        // external is not read as a Unix mode unless a test passes another value.
        quint16 madeBy = 20;
        quint32 external = 0;
    };
    QList<Item> items;
    QByteArray bytes;
    // Filled by build() in the order of items, so centralAt[1] is the record of the second entry
    // added.
    QList<qint64> centralAt; // each entry's central record
    qint64 directoryAt = 0;
    qint64 endAt = 0;

    // Only queues the entry; bytes and the offsets stay as they were until build(). Duplicate
    // names are kept as they come, which the test for repeated entries needs.
    RawZip& add(const QByteArray& name, const QByteArray& data = "x", quint16 madeBy = 20,
                quint32 external = 0) {
        items.append({name, data, madeBy, external});
        return *this;
    }

    // Writes local headers with their data, then the central records, then the end record.
    // Clearing first lets it run again after more entries are added.
    RawZip& build() {
        bytes.clear();
        centralAt.clear();
        // Offsets of the local headers, kept because the central records written later have to
        // point back to them.
        QList<qint64> localAt;
        for (const Item& item : std::as_const(items)) {
            localAt.append(bytes.size());
            // Fixed part of 30 bytes, then name and data. The method field is 0, meaning stored,
            // so the compressed and uncompressed sizes are the same number.
            appendLe(bytes, 0x04034b50, 4);
            appendLe(bytes, 20, 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, 0, 4);
            appendLe(bytes, crcOf(item.data), 4);
            appendLe(bytes, item.data.size(), 4);
            appendLe(bytes, item.data.size(), 4);
            appendLe(bytes, item.name.size(), 2);
            appendLe(bytes, 0, 2);
            bytes += item.name + item.data;
        }
        directoryAt = bytes.size();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            centralAt.append(bytes.size());
            // Fixed part of 46 bytes, then the name. The tests patch it by offset: 20 is the
            // compressed size, 28 the name length and 42 the local header offset, so adding or
            // reordering fields here breaks them.
            appendLe(bytes, 0x02014b50, 4);
            appendLe(bytes, item.madeBy, 2);
            appendLe(bytes, 20, 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, 0, 4);
            appendLe(bytes, crcOf(item.data), 4);
            appendLe(bytes, item.data.size(), 4);
            appendLe(bytes, item.data.size(), 4);
            appendLe(bytes, item.name.size(), 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, 0, 2);
            appendLe(bytes, item.external, 4);
            appendLe(bytes, localAt[i], 4);
            bytes += item.name;
        }
        endAt = bytes.size();
        // End record of 22 bytes. Its patched offsets are 4 for the volume number, 10 for the
        // total entry count, 12 for the directory size, 16 for its offset and 20 for the comment
        // length.
        appendLe(bytes, 0x06054b50, 4);
        appendLe(bytes, 0, 4);
        appendLe(bytes, items.size(), 2);
        appendLe(bytes, items.size(), 2);
        appendLe(bytes, endAt - directoryAt, 4);
        appendLe(bytes, directoryAt, 4);
        appendLe(bytes, 0, 2);
        return *this;
    }
};

// Takes the same two steps as a reader that fetches only parts of an archive: the tail first, then
// the directory range. An archive shorter than tailLength is passed whole, with a tail offset of
// 0.
QList<ZipCentralDirectory::Entry> readWhole(const QByteArray& archive) {
    const qint64 tailOffset = std::max<qint64>(0, archive.size() - ZipCentralDirectory::tailLength);
    const ZipCentralDirectory::Location location =
        ZipCentralDirectory::locate(QByteArrayView(archive).sliced(tailOffset), tailOffset, archive.size());
    // Slicing outside the array is not allowed, so a bad range is stopped here. This message lacks
    // the prefix that the refusal test checks, so such a range from locate fails that test and
    // does not pass as a refusal.
    if (location.offset < 0 || location.offset + location.size > archive.size())
        throw Exception(u"outside"_s);
    return ZipCentralDirectory::parse(QByteArrayView(archive).sliced(location.offset, location.size),
                                      location);
}

} // namespace

class TestZipCentralDirectory : public QObject {
    Q_OBJECT

private slots:
    // Entries must come back in the order they were written, with the folder "data/" reported as
    // "data" and its kind in the folder flag.
    void readsWhatTheArchiverWrote() {
        const QByteArray big = ZipTestArchive::randomBytes(300000, 7);
        const QByteArray text = QByteArray("hello world ").repeated(5000);
        const QByteArray archive = ZipTestArchive()
                                       .folder(u"data/"_s)
                                       .file(u"data/big.bin"_s, big)
                                       .file(u"readme.txt"_s, text)
                                       .file(u"empty"_s)
                                       .toBytes();
        const QList<ZipCentralDirectory::Entry> entries = readWhole(archive);
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0].name, u"data"_s);
        QVERIFY(entries[0].folder);
        const QList<std::pair<QString, QByteArray>> files = {
            {u"data/big.bin"_s, big}, {u"readme.txt"_s, text}, {u"empty"_s, {}}};
        for (qsizetype i = 0; i < files.size(); ++i) {
            // Entry 0 is the folder, so file i is entry i + 1.
            const ZipCentralDirectory::Entry& entry = entries[i + 1];
            QCOMPARE(entry.name, files[i].first);
            QVERIFY(!entry.folder);
            QCOMPARE(entry.uncompressedSize, files[i].second.size());
            QCOMPARE(entry.crc32, crcOf(files[i].second));
            // The offset leads to the entry's own local header.
            QCOMPARE(archive.mid(entry.localHeaderOffset, 4), QByteArray("PK\x03\x04"));
            // The name length is the two-byte field at offset 26 of the local header. The casts to
            // quint8 keep bytes of 0x80 and above from turning negative when combined.
            const int nameLength = static_cast<quint8>(archive[entry.localHeaderOffset + 26]) |
                                   (static_cast<quint8>(archive[entry.localHeaderOffset + 27]) << 8);
            QCOMPARE(archive.mid(entry.localHeaderOffset + 30, nameLength), files[i].first.toUtf8());
        }
        // Method 8 is deflate: the 60000 bytes of repeated text must be recorded as compressed and
        // smaller, which also tells the two size fields apart.
        QCOMPARE(entries[2].method, quint16(8));
        QVERIFY(entries[2].compressedSize < text.size());
    }

    void readsZip64Records() {
        RawZip zip;
        zip.add("a.txt", "alpha").add("b.txt", "beta").build();
        // The end record's fields all ones, the real ones in ZIP64 records before it.
        QByteArray bytes = zip.bytes.left(zip.endAt);
        // The locator written further down has to hold this offset, so it is taken before the
        // record is appended.
        const qint64 recordAt = bytes.size();
        appendLe(bytes, 0x06064b50, 4);
        // Counts the bytes of the record after this field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44.
        appendLe(bytes, 44, 8);
        appendLe(bytes, 45, 2);
        appendLe(bytes, 45, 2);
        appendLe(bytes, 0, 4);
        appendLe(bytes, 0, 4);
        appendLe(bytes, 2, 8);
        appendLe(bytes, 2, 8);
        appendLe(bytes, zip.endAt - zip.directoryAt, 8);
        appendLe(bytes, zip.directoryAt, 8);
        appendLe(bytes, 0x07064b50, 4);
        appendLe(bytes, 0, 4);
        appendLe(bytes, recordAt, 8);
        appendLe(bytes, 1, 4);
        appendLe(bytes, 0x06054b50, 4);
        appendLe(bytes, 0, 4);
        appendLe(bytes, 0xffff, 2);
        appendLe(bytes, 0xffff, 2);
        appendLe(bytes, 0xffffffff, 4);
        appendLe(bytes, 0xffffffff, 4);
        appendLe(bytes, 0, 2);
        const QList<ZipCentralDirectory::Entry> entries = readWhole(bytes);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].name, u"b.txt"_s);
        QCOMPARE(entries[1].uncompressedSize, 4);
    }

    void refusesHostileDirectories_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("fault");

        // The lambda returns by value, so the RawZip is copied out of the temporary that build()
        // refers to.
        const auto plain = [] { return RawZip().add("a.txt", "alpha").add("b.txt", "beta").build(); };
        RawZip zip = plain();
        QTest::newRow("nothing") << QByteArray() << u"registro final"_s;
        QTest::newRow("only a signature") << QByteArray("PK\x05\x06") << u"registro final"_s;
        QTest::newRow("end record cut off") << zip.bytes.chopped(5) << u"registro final"_s;

        QByteArray bytes = zip.bytes;
        // 65534 records of at least 46 bytes need about 3 MB, far more than this directory holds.
        // The value stops short of 0xffff, which would point to ZIP64 records.
        putLe(bytes, zip.endAt + 10, 0xfffe, 2);
        QTest::newRow("more entries than bytes") << bytes << u"não cabem"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.endAt + 12, 0x7ffffff0, 4);
        QTest::newRow("huge directory size") << bytes << u"o limite é"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.endAt + 16, 0x7fff0000, 4);
        QTest::newRow("directory offset past the end") << bytes << u"não termina"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.endAt + 4, 1, 2);
        QTest::newRow("several volumes") << bytes << u"vários volumes"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.centralAt[0], 0x12345678, 4);
        QTest::newRow("record without signature") << bytes << u"sem assinatura"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.centralAt[1] + 28, 0xffff, 2);
        QTest::newRow("name longer than the directory") << bytes << u"passa do fim"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.centralAt[1] + 42, 0x7ffffff0, 4);
        QTest::newRow("local offset past the end") << bytes << u"passam do início"_s;

        bytes = zip.bytes;
        // The second entry now claims the local header of the first at offset 0, so their ranges
        // overlap.
        putLe(bytes, zip.centralAt[1] + 42, 0, 4);
        QTest::newRow("overlapping entries") << bytes << u"sobrepõem"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.centralAt[0] + 20, 0x7ffffff0, 4);
        QTest::newRow("compressed size past the directory") << bytes << u"passam do início"_s;

        bytes = zip.bytes;
        putLe(bytes, zip.endAt + 12, 0xffffffff, 4);
        QTest::newRow("ZIP64 value without its records") << bytes << u"ZIP64 ausente"_s;

        QByteArray locator = zip.bytes.left(zip.endAt);
        appendLe(locator, 0x07064b50, 4);
        appendLe(locator, 0, 4);
        appendLe(locator, 0x7fffffffffffULL, 8);
        appendLe(locator, 1, 4);
        locator += zip.bytes.mid(zip.endAt);
        // The locator is 20 bytes long and sits before the end record, so the total entry count
        // moves to endAt + 20 + 10. Its 0xffff makes the locator matter.
        putLe(locator, zip.endAt + 20 + 10, 0xffff, 2);
        QTest::newRow("ZIP64 locator pointing away") << locator << u"ZIP64 fora"_s;

        QTest::newRow("climbs out") << RawZip().add("a/../../evil").build().bytes << u"não fica dentro"_s;
        QTest::newRow("absolute") << RawZip().add("/etc/passwd").build().bytes << u"não fica dentro"_s;
        QTest::newRow("drive") << RawZip().add("C:/x").build().bytes << u"não fica dentro"_s;
        // The literal is split because "\x01b" would be read as one hexadecimal escape.
        QTest::newRow("control character") << RawZip()
                                                  .add("a\x01"
                                                       "b")
                                                  .build()
                                                  .bytes
                                           << u"controle"_s;
        // The length is given because a plain literal would end at the NUL and leave just "a".
        QTest::newRow("nul in name") << RawZip().add(QByteArray("a\0b", 3)).build().bytes << u"controle"_s;
        QTest::newRow("twice") << RawZip().add("a").add("./a").build().bytes << u"duas vezes"_s;
        // 0x0314 has 3, the code for Unix, in its high byte, so the upper 16 bits of external are
        // a file mode: 0120777 is a symbolic link, and 0020644 in the next row a character device.
        QTest::newRow("link") << RawZip().add("l", "target", 0x0314, 0120777U << 16).build().bytes
                              << u"nem uma pasta"_s;
        QTest::newRow("device") << RawZip().add("d", "x", 0x0314, 0020644U << 16).build().bytes
                                << u"nem uma pasta"_s;
        QTest::newRow("folder with content")
            << RawZip().add("dir/", "data").build().bytes << u"tem conteúdo"_s;

        bytes = zip.bytes;
        bytes.insert(zip.endAt, "junk");
        // The four junk bytes push the end record back by 4. The directory size grows to take them
        // in, so the directory still ends where the end record starts and the fault shows only
        // while parsing.
        putLe(bytes, zip.endAt + 4 + 12, zip.endAt + 4 - zip.directoryAt, 4);
        QTest::newRow("bytes after the last entry") << bytes << u"sobram"_s;
    }

    // QFAIL is reached only if nothing was thrown. Checking both the common prefix and the row's
    // own fragment shows that the intended rule refused the archive and not an earlier one.
    void refusesHostileDirectories() {
        QFETCH(QByteArray, archive);
        QFETCH(QString, fault);
        try {
            readWhole(archive);
            QFAIL("accepted");
        } catch (const Exception& error) {
            QVERIFY2(error.message().startsWith(u"Diretório central do ZIP inválido"_s),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains(fault), qPrintable(error.message()));
        }
    }

    // A tail that holds more than the end record (a comment, earlier data) still finds it; one that
    // does not reach the end of the archive is refused.
    void findsTheEndRecordBehindAComment() {
        RawZip zip = RawZip().add("a.txt", "alpha").build();
        QByteArray bytes = zip.bytes;
        // The comment itself begins with the end record's signature, so a search from the back
        // meets this false match before the real record.
        const QByteArray comment = "PK\x05\x06 not a record " + QByteArray(300, 'c');
        putLe(bytes, zip.endAt + 20, comment.size(), 2);
        bytes += comment;
        QCOMPARE(readWhole(bytes).size(), 1);
        // The tail is said to start at 10 in an archive one byte longer than it is, so it stops a
        // byte short of the end and must be refused.
        QVERIFY_THROWS_EXCEPTION(
            Exception, ZipCentralDirectory::locate(QByteArrayView(bytes).sliced(10), 10, bytes.size() + 1));
    }
};

QTEST_GUILESS_MAIN(TestZipCentralDirectory)
#include "test_zipcentraldirectory.moc"
