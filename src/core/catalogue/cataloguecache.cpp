/*
 * Reads and writes the catalogue text and its entity tag as one file with a short readable header.
 * Each read goes through openWhole, which lets readHeader consume the header line by line and then
 * compares the counted bytes with the file's size. That leaves the file positioned at the first
 * byte of the text, so read() can take it directly, while readStamp() and readTag() stop there.
 * write() builds the same layout in memory and hands it over as one replacement.
 */
#include "core/catalogue/cataloguecache.h"

#include "platform/apppaths.h"
#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// "pavlora-catalogue 1\n", "tag <hex of the tag's Latin-1 bytes, or - for none>\n",
// "length <bytes of text>\n", then the text and nothing after it.
constexpr QByteArrayView magic("pavlora-catalogue 1\n");
// An entity tag is a header value: far below this.
constexpr qint64 largestHeader = 64 * 1024;

struct Header {
    std::optional<QString> tag;
    qint64 length = 0;
    qint64 size = 0; // bytes of the header itself
};

// Adds the whole line to used, even one it then refuses. For "tag 6162\n" the line has 9 bytes and
// the name 3, so the slice starts at 4 and takes 9 - 3 - 2 = 4 bytes: "6162". A line cut off by
// the limit or by the end of the file lacks its newline and gives none.
std::optional<QByteArray> field(QFile& file, QByteArrayView name, qint64& used) {
    const QByteArray line = file.readLine(largestHeader);
    used += line.size();
    if (!line.endsWith('\n') || !line.startsWith(name.toByteArray() + ' '))
        return std::nullopt;
    return line.sliced(name.size() + 1, line.size() - name.size() - 2);
}

std::optional<Header> readHeader(QFile& file) {
    Header header;
    if (file.read(magic.size()) != magic)
        return std::nullopt;
    header.size = magic.size();
    const std::optional<QByteArray> tag = field(file, "tag", header.size);
    const std::optional<QByteArray> length = field(file, "length", header.size);
    if (!tag || !length)
        return std::nullopt;
    if (*tag != "-") {
        // fromHex skips characters that are not hex digits instead of failing, so only converting
        // back shows whether the field was sound.
        const QByteArray bytes = QByteArray::fromHex(*tag);
        if (bytes.toHex() != tag->toLower())
            return std::nullopt;
        header.tag = QString::fromLatin1(bytes);
    }
    bool number = false;
    header.length = length->toLongLong(&number);
    if (!number || header.length < 0 || header.length > CatalogueCache::largestText)
        return std::nullopt;
    return header;
}

// Opens the file and reads its header; one cut short or with anything after the text is not the
// file that was written.
std::optional<Header> openWhole(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Header> header = readHeader(file);
    // With the tag "ab" and the text "{}" the header takes 20 + 9 + 9 = 38 bytes, so the file must
    // have exactly 40.
    if (!header || file.size() != header->size + header->length)
        return std::nullopt;
    return header;
}

} // namespace

CatalogueCache::CatalogueCache(QString filePath)
    : m_filePath(std::move(filePath)) {}

QString CatalogueCache::defaultPath() {
    return QDir(AppPaths::appDataDir()).filePath(u"catalogue-cache"_s);
}

std::optional<CatalogueCache::Entry> CatalogueCache::read() const {
    QFile file(m_filePath);
    const std::optional<Header> header = openWhole(file);
    if (!header)
        return std::nullopt;
    Entry entry{file.read(header->length), header->tag};
    // The size was checked before this read, which can still fail or come up short.
    if (entry.text.size() != header->length)
        return std::nullopt;
    return entry;
}

std::optional<CatalogueCache::Stamp> CatalogueCache::readStamp() const {
    QFile file(m_filePath);
    const std::optional<Header> header = openWhole(file);
    if (!header)
        return std::nullopt;
    return Stamp{header->tag, header->length};
}

std::optional<std::optional<QString>> CatalogueCache::readTag() const {
    const std::optional<Stamp> stamp = readStamp();
    if (!stamp)
        return std::nullopt;
    return std::optional<std::optional<QString>>(stamp->tag);
}

bool CatalogueCache::write(const Entry& entry) const {
    // The same bound as in readHeader: a text that could not be read back must not replace the
    // good copy.
    if (entry.text.size() > largestText)
        return false;
    QByteArray bytes;
    const QByteArray tag = entry.tag ? entry.tag->toLatin1().toHex() : QByteArray("-");
    const QByteArray length = QByteArray::number(entry.text.size());
    // The 16 covers the 13 bytes of the field names, spaces and newlines.
    bytes.reserve(magic.size() + tag.size() + length.size() + 16 + entry.text.size());
    bytes.append(magic).append("tag ").append(tag).append('\n');
    bytes.append("length ").append(length).append('\n').append(entry.text);
    return AtomicFile::write(m_filePath, bytes, u"the stored catalogue"_s);
}
