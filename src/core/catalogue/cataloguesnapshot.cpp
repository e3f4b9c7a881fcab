/*
 * Saves an already built list of games in a binary form, one file per language, so that it can be
 * loaded without parsing the catalogue text. encode() puts a magic line, a format version and a
 * checksum before a body that opens with the source's tag, text length and language, followed by
 * the games. decode() checks these in turn and gives none at the first mismatch, so a damaged or
 * outdated snapshot counts as absent. Writer and Reader carry the fields, and putGame and getGame
 * must stay mirror images, because the body holds no field names.
 */
#include "core/catalogue/cataloguesnapshot.h"

#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <bit>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView magic("pavlora-snapshot\n");
// Far more than any catalogue holds; a count beyond it is damage.
constexpr quint32 largestCount = 1'000'000;
// Checked before the file is mapped or read.
constexpr qint64 largestFile = qint64(512) << 20;

// A checksum of the body: the same in every process (qHash is seeded anew in each one) and changed
// by any change of one 8-byte word, since each step is a bijection of its lane's state. Four lanes
// side by side, so that the steps do not wait for each other.
quint64 checksum(QByteArrayView bytes) {
    constexpr quint64 multiplier = 0x9e3779b97f4a7c15;
    // Xor and rotation can be undone, and so can multiplying by an odd number modulo 2^64, which
    // is what makes the step a bijection.
    const auto step = [](quint64 state, quint64 word) { return std::rotl(state ^ word, 27) * multiplier; };
    // The size goes into the first lane's start, and the different starts keep the lanes from
    // being interchangeable.
    quint64 lanes[4] = {0xcbf29ce484222325 ^ quint64(bytes.size()), 1, 2, 3};
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    for (; end - at >= 32; at += 32) {
        quint64 words[4];
        // Copied rather than read through a cast pointer: in a mapped snapshot the body starts at
        // byte 29, which is not aligned for 8-byte words.
        std::memcpy(words, at, sizeof words);
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = step(lanes[lane], words[lane]);
    }
    quint64 state = lanes[0];
    for (int lane = 1; lane < 4; ++lane)
        state = step(state, lanes[lane]);
    // The tail shorter than 32 bytes goes in one byte at a time: a body of 40 bytes takes one
    // round of the lanes and then 8 single steps. The quint8 cast keeps bytes above 0x7F from
    // being sign-extended where char is signed.
    for (; at != end; ++at)
        state = step(state, quint8(*at));
    return state ^ (state >> 31);
}

// Texts are written as UTF-8 with their byte length before them, numbers in the machine's order:
// reading is one conversion per text straight from the file's bytes.
class Writer {
public:
    explicit Writer(QByteArray& bytes)
        : m_bytes(bytes) {}
    // The width written is that of the argument's type, so callers cast to a fixed-size type and
    // the Reader must ask for the same one.
    template <typename Number> void number(Number value) {
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void text(const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        number(quint32(utf8.size()));
        m_bytes.append(utf8);
    }
    // A presence byte comes first: "pt" takes 1 + 4 + 2 = 7 bytes here, an absent text just 1.
    // Such a field must be read with optionalText(), not text().
    void text(const std::optional<QString>& value) {
        number(quint8(value.has_value()));
        if (value)
            text(*value);
    }

private:
    QByteArray& m_bytes;
};

// Reads what Writer wrote; any read past the end sets failed() and gives empty values.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes) {}
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_bytes.size(); }
    template <typename Number> Number number() {
        Number value{};
        // take() has already moved past the value, so the copy starts sizeof value bytes back;
        // text() steps back by its length in the same way.
        if (take(sizeof value))
            std::memcpy(&value, m_bytes.data() + m_at - sizeof value, sizeof value);
        return value;
    }
    QString text() {
        const auto length = number<quint32>();
        if (!take(length))
            return QString();
        return QString::fromUtf8(m_bytes.data() + m_at - length, length);
    }
    std::optional<QString> optionalText() {
        if (!number<quint8>())
            return std::nullopt;
        return text();
    }

private:
    bool take(qsizetype size) {
        // Compares with the bytes that remain instead of adding to m_at, so a huge length cannot
        // overflow. A failure sticks: each later read also gives zero or an empty text, which lets
        // callers read several fields and check failed() once.
        if (m_failed || size > m_bytes.size() - m_at) {
            m_failed = true;
            return false;
        }
        m_at += size;
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_failed = false;
};

// The order and widths here are the format. Changing them needs the same change in getGame and a
// new formatVersion; otherwise decode() would accept an older file, whose checksum still matches,
// and read its fields wrongly.
void putGame(Writer& out, const Game& game) {
    out.text(game.id());
    out.text(game.title());
    out.text(game.engine());
    out.text(game.executablePath());
    out.number(quint8(game.releaseDate().has_value()));
    if (game.releaseDate()) {
        // The instant alone would lose the offset the date was given in. Midnight of 1 January
        // 2024 at +01:00 is stored as 1704063600000 ms with an offset of 3600 s.
        out.number(qint64(game.releaseDate()->toMSecsSinceEpoch()));
        out.number(qint32(game.releaseDate()->offsetFromUtc()));
        out.number(quint8(game.releaseDate()->timeSpec()));
    }
    out.text(game.downloadUrl());
    out.number(quint8(game.priority().has_value()));
    // Written even when there is no priority, unlike the date's fields; the flag before it tells
    // an absent priority from a real 0.
    out.number(qint64(game.priority().value_or(0)));
    out.text(game.synopsis());
    out.text(game.playtime());
    out.text(game.developmentTime());
    out.text(game.cover());
    out.number(quint32(game.media().size()));
    for (const MediaItem& item : game.media()) {
        out.text(item.id());
        out.text(item.type());
        out.text(item.url());
        out.text(item.thumbnailUrl());
        out.text(item.fullUrl());
        out.text(item.poster());
    }
    out.number(quint32(game.tags().size()));
    for (const QString& tag : game.tags())
        out.text(tag);
    for (const std::optional<QString>* field :
         {&game.steamId(), &game.status(), &game.type(), &game.webUrl(), &game.trailerUrl(),
          &game.appStoreUrl(), &game.googlePlayUrl(), &game.windowsStoreUrl(), &game.windowsStorePackage(),
          &game.coverType(), &game.coverPoster(), &game.latestVersion()})
        out.text(*field);
}

// Appends to games only when the whole entry was read; on false the list is unchanged.
bool getGame(Reader& in, QList<Game>& games) {
    Game::Data data;
    data.id = in.text();
    data.title = in.text();
    data.engine = in.optionalText();
    data.executablePath = in.optionalText();
    if (in.number<quint8>()) {
        const auto instant = in.number<qint64>();
        const auto offset = in.number<qint32>();
        const auto timeSpec = Qt::TimeSpec(in.number<quint8>());
        // The offset is passed only for a date with a fixed offset; for the other kinds the time
        // spec alone restores it, and the stored offset is read just to keep the position right.
        data.releaseDate = timeSpec == Qt::OffsetFromUTC
                               ? QDateTime::fromMSecsSinceEpoch(instant, timeSpec, offset)
                               : QDateTime::fromMSecsSinceEpoch(instant, timeSpec);
    }
    data.downloadUrl = in.optionalText();
    const bool prioritised = in.number<quint8>();
    const auto priority = in.number<qint64>();
    if (prioritised)
        data.priority = priority;
    data.synopsis = in.text();
    data.playtime = in.optionalText();
    data.developmentTime = in.optionalText();
    data.cover = in.optionalText();
    const auto mediaCount = in.number<quint32>();
    // Checked before reserve(), so that a nonsensical count does not ask for a huge block of
    // memory.
    if (in.failed() || mediaCount > largestCount)
        return false;
    data.media.reserve(mediaCount);
    for (quint32 m = 0; m < mediaCount && !in.failed(); ++m) {
        QString id = in.text();
        QString type = in.text();
        QString url = in.text();
        QString thumbnailUrl = in.text();
        QString fullUrl = in.text();
        std::optional<QString> poster = in.optionalText();
        data.media.append(MediaItem(std::move(id), std::move(type), std::move(url), std::move(thumbnailUrl),
                                    std::move(fullUrl), std::move(poster)));
    }
    const auto tagCount = in.number<quint32>();
    if (in.failed() || tagCount > largestCount)
        return false;
    data.tags.reserve(tagCount);
    for (quint32 t = 0; t < tagCount && !in.failed(); ++t)
        data.tags.append(in.text());
    // The same twelve fields in the same order as at the end of putGame. All are optional texts,
    // so a swapped pair would go unnoticed here and only exchange their values.
    for (std::optional<QString>* field :
         {&data.steamId, &data.status, &data.type, &data.webUrl, &data.trailerUrl, &data.appStoreUrl,
          &data.googlePlayUrl, &data.windowsStoreUrl, &data.windowsStorePackage, &data.coverType,
          &data.coverPoster, &data.latestVersion})
        *field = in.optionalText();
    // The reads above give empty values after a failure, so without this check a truncated entry
    // would pass as a game with missing fields.
    if (in.failed())
        return false;
    games.append(Game(std::move(data)));
    return true;
}

} // namespace

CatalogueSnapshot::CatalogueSnapshot(QString filePath)
    : m_filePath(std::move(filePath)) {}

QString CatalogueSnapshot::filePath(const QString& languageCode) const {
    return m_filePath + u'-' + languageCode;
}

// The body is built first because its checksum stands before it.
QByteArray CatalogueSnapshot::encode(const Source& source, const QList<Game>& games) {
    QByteArray body;
    Writer out(body);
    out.text(source.tag);
    out.number(qint64(source.textLength));
    out.text(source.languageCode);
    out.number(quint32(games.size()));
    for (const Game& game : games)
        putGame(out, game);
    QByteArray bytes;
    // The 12 is 4 bytes of version and 8 of checksum, the same sum as headerSize in decode().
    bytes.reserve(magic.size() + 12 + body.size());
    bytes.append(magic);
    Writer header(bytes);
    header.number(formatVersion);
    header.number(checksum(body));
    bytes.append(body);
    return bytes;
}

// Gives the games only if the bytes are whole and were built from exactly this source: the same
// tag, text length and language.
std::optional<QList<Game>> CatalogueSnapshot::decode(QByteArrayView bytes, const Source& source) {
    const qsizetype headerSize = magic.size() + 4 + 8;
    if (bytes.size() < headerSize || !bytes.startsWith(magic))
        return std::nullopt;
    Reader header(bytes.sliced(magic.size(), 12));
    const auto version = header.number<quint32>();
    const auto hash = header.number<quint64>();
    // The checksum covers the body alone; the magic and the version are compared directly.
    const QByteArrayView body = bytes.sliced(headerSize);
    if (version != formatVersion || hash != checksum(body))
        return std::nullopt;

    Reader in(body);
    Source stored;
    stored.tag = in.text();
    stored.textLength = in.number<qint64>();
    stored.languageCode = in.text();
    const auto count = in.number<quint32>();
    if (in.failed() || stored.tag != source.tag || stored.textLength != source.textLength ||
        stored.languageCode != source.languageCode || count > largestCount)
        return std::nullopt;
    QList<Game> games;
    games.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        if (!getGame(in, games))
            return std::nullopt;
    }
    // Bytes left over mean that the count and the entries disagree, so the list is not trusted.
    if (!in.atEnd())
        return std::nullopt;
    return games;
}

std::optional<QList<Game>> CatalogueSnapshot::read(const Source& source) const {
    QFile file(filePath(source.languageCode));
    // An empty file is turned away here because there would be nothing to map.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile || file.size() == 0)
        return std::nullopt;
    // Read in place: the texts are converted straight from the file's pages.
    const uchar* mapped = file.map(0, file.size());
    // Mapping can fail where plain reading still works.
    if (!mapped)
        return decode(file.readAll(), source);
    std::optional<QList<Game>> games =
        decode(QByteArrayView(reinterpret_cast<const char*>(mapped), file.size()), source);
    // Must come after decode(): its view points into the mapping. The games do not, since fromUtf8
    // made texts of their own.
    file.unmap(const_cast<uchar*>(mapped));
    return games;
}

bool CatalogueSnapshot::write(const Source& source, const QList<Game>& games) const {
    // A write killed between linking its whole new copy under a name of its own and the rename
    // leaves that copy behind, as large as the snapshot: it goes before the next one is made.
    const QFileInfo target(filePath(source.languageCode));
    QDir folder = target.absoluteDir();
    // The pattern needs a dot after the full name, so for a target "x-pt" it matches "x-pt.abc"
    // but neither "x-pt" itself nor the leftovers of "x-en". The current snapshot therefore stays
    // readable until the replacement.
    for (const QString& leftover :
         folder.entryList({target.fileName() + u".*"_s}, QDir::Files | QDir::Hidden))
        folder.remove(leftover);
    return AtomicFile::write(filePath(source.languageCode), encode(source, games),
                             u"the catalogue snapshot"_s);
}
