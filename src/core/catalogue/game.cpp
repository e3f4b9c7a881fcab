/*
 * Builds an immutable game record from one JSON catalogue entry and answers a few questions about
 * it. Game::fromJson collects pointers to the members it needs, chooses a translation, then checks
 * and converts each value into a Data that is shared as const at the end. The pointers lead into
 * the JSON document, which must stay alive and unchanged during the build. A member of the wrong
 * type throws and abandons the whole entry, while overlong texts are cut and overlong addresses
 * dropped, with notes gathered in one list for a single debug line.
 */
#include "core/catalogue/game.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/catalogue/cataloguelimits.h"
#include "core/catalogue/isodatetime.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Where a member sits in an entry, for error texts: "engine", "links.download",
// "translations.pt.title". Built from views; turned into text only when an error is raised.
struct MemberPath {
    QLatin1StringView parent;
    QStringView key;
    QLatin1StringView name;

    QString toString() const {
        QStringList parts;
        if (!parent.isEmpty())
            parts.append(parent);
        // Only a null key is left out. An empty key that is not null keeps its place, which gives
        // "translations..title".
        if (!key.isNull())
            parts.append(key.toString());
        if (!name.isEmpty())
            parts.append(name);
        return parts.join(u'.');
    }
};

// All three texts go in through one arg call, so a "%2" inside a translation's name is not taken
// for a placeholder.
[[noreturn]] void throwTypeError(const MemberPath& member, QLatin1StringView expected,
                                 const Json::Value& actual) {
    throw Exception(u"Invalid type for \"%1\": expected %2, got %3"_s.arg(member.toString(), expected,
                                                                          Json::typeName(actual)));
}

// The members of one JSON object that a build reads, found in a single pass over the object
// rather than one search per name. Target is a struct of value pointers; `table` names the
// member behind each pointer. Of duplicate names the first counts, as with Json::member.
template <typename Target, std::size_t N>
using MemberTable = std::array<std::pair<std::string_view, const Json::Value * Target::*>, N>;

template <typename Target, std::size_t N>
Target collectMembers(const Json::Value* object, const MemberTable<Target, N>& table) {
    Target target;
    // A null object gives a target full of null pointers, so callers treat a missing block like
    // one without members.
    if (object == nullptr)
        return target;
    for (const auto& member : object->GetObject()) {
        const std::string_view name(member.name.GetString(), member.name.GetStringLength());
        for (const auto& [key, slot] : table) {
            if (key == name) {
                // Only an empty slot is filled, and a JSON null fills it too: {"engine": null,
                // "engine": "X"} leaves the slot on the null, so the game has no engine.
                if (target.*slot == nullptr)
                    target.*slot = &member.value;
                break;
            }
        }
    }
    return target;
}

// nullptr means that the entry lacks the member; a member that is JSON null has a pointer to that
// null value. The helpers below treat both as absent, except for slug, which must be a string.
struct EntryMembers {
    const Json::Value* slug = nullptr;
    const Json::Value* translations = nullptr;
    const Json::Value* links = nullptr;
    const Json::Value* media = nullptr;
    const Json::Value* steamScreenshots = nullptr;
    const Json::Value* tags = nullptr;
    const Json::Value* engine = nullptr;
    const Json::Value* executablePath = nullptr;
    const Json::Value* releaseDate = nullptr;
    const Json::Value* cover = nullptr;
    const Json::Value* coverType = nullptr;
    const Json::Value* coverPoster = nullptr;
    const Json::Value* steamId = nullptr;
    const Json::Value* status = nullptr;
    const Json::Value* type = nullptr;
    const Json::Value* priority = nullptr;
    const Json::Value* latestVersion = nullptr;
};

// The count must match the rows. Too many rows do not compile, and a spare place would pair an
// empty name with a null member pointer, which a JSON member named "" would then match.
constexpr MemberTable<EntryMembers, 17> entryTable = {{
    {"slug", &EntryMembers::slug},
    {"translations", &EntryMembers::translations},
    {"links", &EntryMembers::links},
    {"media", &EntryMembers::media},
    {"steamScreenshots", &EntryMembers::steamScreenshots},
    {"tags", &EntryMembers::tags},
    {"engine", &EntryMembers::engine},
    {"executablePath", &EntryMembers::executablePath},
    {"releaseDate", &EntryMembers::releaseDate},
    {"cover", &EntryMembers::cover},
    {"coverType", &EntryMembers::coverType},
    {"coverPoster", &EntryMembers::coverPoster},
    {"steamId", &EntryMembers::steamId},
    {"status", &EntryMembers::status},
    {"type", &EntryMembers::type},
    {"priority", &EntryMembers::priority},
    {"latestVersion", &EntryMembers::latestVersion},
}};

struct LinkMembers {
    const Json::Value* download = nullptr;
    const Json::Value* web = nullptr;
    const Json::Value* trailer = nullptr;
    const Json::Value* appStore = nullptr;
    const Json::Value* googlePlay = nullptr;
    const Json::Value* windowsStore = nullptr;
    const Json::Value* windowsStorePackage = nullptr;
};

// The names on the left are the spelling in the JSON, underscores included, and must match it
// exactly, letter case too.
constexpr MemberTable<LinkMembers, 7> linkTable = {{
    {"download", &LinkMembers::download},
    {"web", &LinkMembers::web},
    {"trailer", &LinkMembers::trailer},
    {"app_store", &LinkMembers::appStore},
    {"google_play", &LinkMembers::googlePlay},
    {"windows_store", &LinkMembers::windowsStore},
    {"windows_store_package", &LinkMembers::windowsStorePackage},
}};

// These pointers lead into the chosen translation block, and all stay null when the entry has no
// translations.
struct TranslationMembers {
    const Json::Value* title = nullptr;
    const Json::Value* synopsis = nullptr;
    const Json::Value* playtime = nullptr;
    const Json::Value* developmentTime = nullptr;
};

constexpr MemberTable<TranslationMembers, 4> translationTable = {{
    {"title", &TranslationMembers::title},
    {"synopsis", &TranslationMembers::synopsis},
    {"playtime", &TranslationMembers::playtime},
    {"developmentTime", &TranslationMembers::developmentTime},
}};

// The value when it is an object, nullptr when it is absent or null.
const Json::Value* objectOrNull(const Json::Value* value, const MemberPath& member) {
    // Absence is no error here; any other type than an object throws, so a caller that gets a
    // pointer may call GetObject on it.
    if (value == nullptr || value->IsNull())
        return nullptr;
    if (!value->IsObject())
        throwTypeError(member, "object or null"_L1, *value);
    return value;
}

const Json::Value* arrayOrNull(const Json::Value* value, const MemberPath& member) {
    if (value == nullptr || value->IsNull())
        return nullptr;
    if (!value->IsArray())
        throwTypeError(member, "array or null"_L1, *value);
    return value;
}

// A text member cut to `limit` characters; what was cut is added to `cuts`. Only a text of more
// bytes than the limit is looked at closer, and then only its first bytes are decoded.
std::optional<QString> limitedText(const Json::Value* value, const MemberPath& member, qsizetype limit,
                                   QStringList& cuts) {
    if (value == nullptr || value->IsNull())
        return std::nullopt;
    if (!value->IsString())
        throwTypeError(member, "string or null"_L1, *value);
    const qsizetype bytes = value->GetStringLength();
    // UTF-8 never decodes to more UTF-16 units than it has bytes, so a text within the limit in
    // bytes is also within it in units.
    if (bytes <= limit)
        return Json::toString(*value);
    // Four bytes at most per character, and one more character's worth for a cut sequence.
    QString text = QString::fromUtf8(value->GetString(), std::min(bytes, 4 * limit + 4));
    // Both conditions are needed: the first says that every byte was decoded, the second that the
    // result fits. With a limit of 10, thirty bytes of three-byte characters decode to 10 units
    // and are kept whole.
    if (bytes <= 4 * limit + 4 && text.size() <= limit)
        return text;
    text.truncate(limit);
    // The cut can fall inside a surrogate pair. With a limit of 10 and a pair at units 9 and 10
    // counted from 0, the lone first half is removed and 9 units remain.
    if (text.back().isHighSurrogate())
        text.chop(1);
    cuts.append(u"%1 cut from %2 bytes to %3 characters"_s.arg(member.toString()).arg(bytes).arg(limit));
    return text;
}

// An address member, dropped (absent) when it is longer than an address can sensibly be: a cut
// address would lead elsewhere.
std::optional<QString> limitedAddress(const Json::Value* value, const MemberPath& member, QStringList& cuts) {
    if (value == nullptr || value->IsNull())
        return std::nullopt;
    if (!value->IsString())
        throwTypeError(member, "string or null"_L1, *value);
    // This limit counts UTF-8 bytes and is checked before decoding, so an oversized address is
    // never converted.
    if (static_cast<qsizetype>(value->GetStringLength()) > CatalogueLimits::maxAddressBytes) {
        cuts.append(u"%1 dropped (%2 bytes)"_s.arg(member.toString()).arg(value->GetStringLength()));
        return std::nullopt;
    }
    return Json::toString(*value);
}

// A number's text: integers in decimal digits; other numbers in the shortest form that reads
// back to the same value, keeping ".0" on whole ones so that 1.0 stays distinct from 1.
QString numberText(const Json::Value& number) {
    if (number.IsInt64())
        return QString::number(number.GetInt64());
    if (number.IsUint64())
        return QString::number(number.GetUint64());
    // Infinities are answered first, because number formatting gives "inf" for them and the step
    // below would turn that into "inf.0".
    if (std::isinf(number.GetDouble()))
        return number.GetDouble() < 0 ? u"-Infinity"_s : u"Infinity"_s;
    QString text = QString::number(number.GetDouble(), 'g', QLocale::FloatingPointShortest);
    // The shortest form of 2.0 is "2", which becomes "2.0" here; 1e+30 has an exponent and stays
    // as it is.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += ".0"_L1;
    return text;
}

// The text form of a tag of any JSON type.
QString tagText(const Json::Value& tag) {
    switch (tag.GetType()) {
    case rapidjson::kStringType:
        return Json::toString(tag);
    case rapidjson::kNumberType:
        return numberText(tag);
    case rapidjson::kNullType:
        return u"null"_s;
    case rapidjson::kTrueType:
        return u"true"_s;
    case rapidjson::kFalseType:
        return u"false"_s;
    // Objects and arrays leave the switch and are written out as JSON text below.
    case rapidjson::kObjectType:
    case rapidjson::kArrayType:
        break;
    }
    return QString::fromUtf8(Json::serialize(tag));
}

// A sort weight: fractions are cut towards zero, values beyond 64 bits are held at the limits; an
// infinity fails the entry.
std::optional<qint64> priorityOf(const Json::Value* value) {
    if (value == nullptr || value->IsNull())
        return std::nullopt;
    if (!value->IsNumber())
        throwTypeError({{}, {}, "priority"_L1}, "number or null"_L1, *value);
    if (value->IsInt64())
        return value->GetInt64();
    // IsInt64 has already failed, so an unsigned value here is above 2^63 - 1 and is held at the
    // largest qint64.
    if (value->IsUint64())
        return std::numeric_limits<qint64>::max();
    // A number beyond a double's range reads as an infinity, which no integer stands for.
    if (std::isinf(value->GetDouble()))
        throw Exception(
            u"Invalid value for \"priority\": %1 is not a finite number"_s.arg(numberText(*value)));
    // Truncation drops the fraction on either side of zero: 2.9 gives 2 and -2.9 gives -2.
    const double number = std::trunc(value->GetDouble());
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The largest qint64, 2^63 - 1, has no exact double, so the test is >= 2^63. The smallest,
    // -2^63, is exact and valid, so the lower test is a strict <. Without these tests the cast
    // below would be undefined for values out of range.
    if (number >= limit)
        return std::numeric_limits<qint64>::max();
    if (number < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

// Absent and null give no date and a wrong type fails the entry. The text is handed to the parser
// as a view of the document's bytes, without a copy.
std::optional<QDateTime> releaseDateOf(const Json::Value* value) {
    if (value == nullptr || value->IsNull())
        return std::nullopt;
    if (!value->IsString())
        throwTypeError({{}, {}, "releaseDate"_L1}, "string or null"_L1, *value);
    return IsoDateTime::parse(QUtf8StringView(value->GetString(), value->GetStringLength()));
}

// The chosen translation block and the key it was found under (for error texts).
struct Translation {
    // The block points into the document and stays nullptr when there are no translations; the key
    // is a text of its own.
    const Json::Value* block = nullptr;
    QString key;
};

// Compares UTF-8 with UTF-16 directly, so no QString is made for each translation name.
bool nameIs(const Json::Value& name, QStringView key) {
    return QAnyStringView::equal(QUtf8StringView(name.GetString(), name.GetStringLength()), key);
}

// The language asked for comes first, then "en", then the first member of the object. A null block
// counts as missing for the first two: {"pt": null, "en": {...}} gives English for "pt". With
// {"pt": null} alone, the last choice is that null itself, and the type check throws.
Translation chooseTranslation(const Json::Value* translations, const QString& languageCode) {
    translations = objectOrNull(translations, {"translations"_L1, {}, {}});
    if (translations == nullptr || translations->MemberCount() == 0)
        return {};

    // One pass finds the first block named after the language and the first "en" block.
    const Json::Value* requested = nullptr;
    const Json::Value* english = nullptr;
    for (const auto& member : translations->GetObject()) {
        // The first block of a name counts even when it is null, so a later duplicate does not
        // replace it.
        if (requested == nullptr && nameIs(member.name, languageCode))
            requested = &member.value;
        if (english == nullptr && nameIs(member.name, u"en"))
            english = &member.value;
    }

    Translation chosen;
    if (requested != nullptr && !requested->IsNull()) {
        chosen = {requested, languageCode};
    } else if (english != nullptr && !english->IsNull()) {
        chosen = {english, u"en"_s};
    } else {
        // The member count was checked above, so there is a first member to read.
        const auto& first = *translations->MemberBegin();
        chosen = {&first.value, Json::toString(first.name)};
    }
    // A chosen block of the wrong type fails the entry; the search does not go on to the next
    // choice.
    if (!chosen.block->IsObject())
        throwTypeError({"translations"_L1, chosen.key, {}}, "object"_L1, *chosen.block);
    return chosen;
}

} // namespace

// Default games share one empty record, created on first use, so making one allocates nothing
// further and its data can be read without a null check.
Game::Game() {
    static const auto empty = std::make_shared<const Data>();
    m_data = empty;
}

Game::Game(Data data)
    : m_data(std::make_shared<const Data>(std::move(data))) {}

// Shares an existing record. The pointer must not be null, as the queries below read through it
// unchecked.
Game::Game(std::shared_ptr<const Data> data)
    : m_data(std::move(data)) {}

// Applies the same choice as fromJson. The result points into translations, is nullptr when there
// are none, and a wrong type throws.
const Json::Value* Game::pickTranslation(const Json::Value* translations, const QString& languageCode) {
    return chooseTranslation(translations, languageCode).block;
}

Game Game::fromJson(const Json::Value& entry, const QString& languageCode) {
    if (!entry.IsObject())
        throwTypeError({"catalogue entry"_L1, {}, {}}, "object"_L1, entry);
    const auto members = collectMembers(&entry, entryTable);
    // The record is writable only while it is built here. If anything below throws, it is released
    // and no Game sees it half filled.
    auto data = std::make_shared<Data>();
    // What was cut to the catalogue's limits, for one debug line.
    QStringList cuts;

    // The translation block, the links.
    const Translation translation = chooseTranslation(members.translations, languageCode);
    const auto texts = collectMembers(translation.block, translationTable);
    // The path carries the key of the block in use, so when English stands in for another
    // language, messages name "translations.en.title".
    const auto text = [&](const Json::Value* value, QLatin1StringView name, qsizetype limit) {
        return limitedText(value, {"translations"_L1, translation.key, name}, limit, cuts);
    };
    const auto links = collectMembers(objectOrNull(members.links, {"links"_L1, {}, {}}), linkTable);
    const auto link = [&](const Json::Value* value, QLatin1StringView name) {
        return limitedAddress(value, {"links"_L1, {}, name}, cuts);
    };

    // The gallery: usable "media" objects, then the Steam screenshots.
    const Json::Value* media = arrayOrNull(members.media, {"media"_L1, {}, {}});
    const Json::Value* screenshots = arrayOrNull(members.steamScreenshots, {"steamScreenshots"_L1, {}, {}});
    // Counts all elements offered, usable or not. It bounds the reservation and later tells
    // whether the gallery limit can have left something out.
    const qsizetype offered = (media ? media->Size() : 0) + (screenshots ? screenshots->Size() : 0);
    data->media.reserve(std::min(offered, CatalogueLimits::maxMediaItems));
    qsizetype unusable = 0;
    // Also counts the address when it is too long, so call it once for each address and only after
    // the value is known to be a string.
    const auto fits = [&](const Json::Value& address) {
        if (static_cast<qsizetype>(address.GetStringLength()) <= CatalogueLimits::maxAddressBytes)
            return true;
        ++unusable;
        return false;
    };
    if (media != nullptr) {
        for (const auto& element : media->GetArray()) {
            // The cap is tested before each element and covers both sources together: if the media
            // fill the gallery, no screenshot is added.
            if (data->media.size() == CatalogueLimits::maxMediaItems)
                break;
            if (!element.IsObject())
                continue;
            const Json::Value* src = Json::member(element, "src");
            // The order matters, as the length can only be read from a string. An element without
            // a usable address is skipped and does not fail the entry.
            if (src == nullptr || !src->IsString() || !fits(*src))
                continue;
            data->media.append(MediaItem::fromJson(element));
        }
    }
    if (screenshots != nullptr) {
        for (const auto& element : screenshots->GetArray()) {
            if (data->media.size() == CatalogueLimits::maxMediaItems)
                break;
            if (element.IsString() && fits(element))
                data->media.append(MediaItem::fromUrl(Json::toString(element)));
        }
    }
    if (unusable > 0)
        cuts.append(u"%1 gallery addresses longer than %2 bytes dropped"_s.arg(unusable).arg(
            CatalogueLimits::maxAddressBytes));
    // A full gallery alone does not mean a cut: when exactly the maximum was offered, nothing was
    // left out. The note gives the number offered, including elements that were unusable.
    if (data->media.size() == CatalogueLimits::maxMediaItems && offered > CatalogueLimits::maxMediaItems)
        cuts.append(u"gallery cut from %1 to %2 items"_s.arg(offered).arg(CatalogueLimits::maxMediaItems));

    // Tags.
    if (const Json::Value* tags = arrayOrNull(members.tags, {"tags"_L1, {}, {}})) {
        const qsizetype count = tags->Size();
        data->tags.reserve(std::min(count, CatalogueLimits::maxTags));
        for (const auto& tag : tags->GetArray()) {
            if (data->tags.size() == CatalogueLimits::maxTags)
                break;
            // The dereference holds because limitedText returns no value only for an absent or
            // null member, and this tag is a string. Tags of other types are cut too, but without
            // a note in cuts.
            QString tagged =
                tag.IsString() ? *limitedText(&tag, {"tags"_L1, {}, {}}, CatalogueLimits::maxTextLength, cuts)
                               : tagText(tag).left(CatalogueLimits::maxTextLength);
            data->tags.append(std::move(tagged));
        }
        // Each element becomes one tag, with none skipped, so a larger count means that the loop
        // stopped at the limit.
        if (count > CatalogueLimits::maxTags)
            cuts.append(u"tags cut from %1 to %2"_s.arg(count).arg(CatalogueLimits::maxTags));
    }

    // Identity and title.
    if (members.slug == nullptr)
        throw Exception(u"Missing member \"slug\""_s);
    if (!members.slug->IsString())
        throwTypeError({"slug"_L1, {}, {}}, "string"_L1, *members.slug);
    // An id that is too long fails the entry instead of being cut, since two long ids with the
    // same beginning would become equal.
    if (static_cast<qsizetype>(members.slug->GetStringLength()) > CatalogueLimits::maxIdLength)
        throw Exception(
            u"Invalid value for \"slug\": longer than %1 bytes"_s.arg(CatalogueLimits::maxIdLength));
    data->id = Json::toString(*members.slug);
    // The id stands in for a title that is absent or null, so it must be set first. An empty title
    // counts as present and stays empty.
    data->title = text(texts.title, "title"_L1, CatalogueLimits::maxTextLength).value_or(data->id);

    // Members copied from the entry and its links.
    const auto string = [&](const Json::Value* value, QLatin1StringView name) {
        return limitedText(value, {{}, {}, name}, CatalogueLimits::maxTextLength, cuts);
    };
    // Paths and ids such as executablePath and steamId follow the address rule as well: too long
    // means absent, because a shortened one would name something else.
    const auto address = [&](const Json::Value* value, QLatin1StringView name) {
        return limitedAddress(value, {{}, {}, name}, cuts);
    };
    data->engine = string(members.engine, "engine"_L1);
    data->executablePath = address(members.executablePath, "executablePath"_L1);
    data->releaseDate = releaseDateOf(members.releaseDate);
    data->cover = address(members.cover, "cover"_L1);
    data->coverType = string(members.coverType, "coverType"_L1);
    data->coverPoster = address(members.coverPoster, "coverPoster"_L1);
    data->steamId = address(members.steamId, "steamId"_L1);
    data->status = string(members.status, "status"_L1);
    data->type = string(members.type, "type"_L1);
    data->downloadUrl = link(links.download, "download"_L1);
    data->webUrl = link(links.web, "web"_L1);
    data->trailerUrl = link(links.trailer, "trailer"_L1);
    data->appStoreUrl = link(links.appStore, "app_store"_L1);
    data->googlePlayUrl = link(links.googlePlay, "google_play"_L1);
    data->windowsStoreUrl = link(links.windowsStore, "windows_store"_L1);
    data->windowsStorePackage = link(links.windowsStorePackage, "windows_store_package"_L1);
    data->priority = priorityOf(members.priority);
    // Shown to the player only; installed versions are told apart by the archives' entity tags.
    data->latestVersion = string(members.latestVersion, "latestVersion"_L1);

    // Texts of the translation.
    if (std::optional<QString> synopsis =
            text(texts.synopsis, "synopsis"_L1, CatalogueLimits::maxSynopsisLength))
        data->synopsis = std::move(*synopsis);
    // These two stay optional, so the record shows that they were absent. A missing synopsis
    // instead leaves that field as Data starts it.
    data->playtime = text(texts.playtime, "playtime"_L1, CatalogueLimits::maxTextLength);
    data->developmentTime = text(texts.developmentTime, "developmentTime"_L1, CatalogueLimits::maxTextLength);

    // Runs after all members are read, so one line holds every note; an entry that threw earlier
    // prints none.
    if (!cuts.isEmpty())
        debugPrint(u"Catalogue entry \"%1\": %2"_s.arg(data->id, cuts.join("; "_L1)));

    return Game(std::shared_ptr<const Data>(std::move(data)));
}

// Every condition must hold, and the comparisons respect letter case. A missing status is unequal
// to "published", so such a game is not playable.
bool Game::isWebPlayable() const {
    const std::optional<QString>& kind = m_data->type;
    return kind && (*kind == "game"_L1 || *kind == "app"_L1) && m_data->webUrl &&
           !m_data->webUrl->isEmpty() && m_data->status == "published"_L1;
}

bool Game::isStoreManaged() const {
    return m_data->windowsStorePackage && !m_data->windowsStorePackage->isEmpty();
}

bool Game::isVideoCover() const {
    // A cover type that is not empty decides alone: "image/png" with the cover "a.mp4" is no
    // video, while "Video/MP4" is one whatever the file is called. The ending counts only without
    // a type.
    if (m_data->coverType && !m_data->coverType->isEmpty())
        return m_data->coverType->toLower().startsWith("video/"_L1);
    if (!m_data->cover)
        return false;
    return m_data->cover->endsWith(".mp4"_L1, Qt::CaseInsensitive) ||
           m_data->cover->endsWith(".webm"_L1, Qt::CaseInsensitive);
}
