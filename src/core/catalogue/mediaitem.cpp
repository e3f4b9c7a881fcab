#include "core/catalogue/mediaitem.h"

#include "base/exception.h"
#include "core/catalogue/cataloguelimits.h"

#include <algorithm>
#include <string_view>

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void throwTypeError(QLatin1StringView member, QLatin1StringView expected,
                                 const Json::Value& actual) {
    throw Exception(
        u"Invalid type for \"%1\": expected %2, got %3"_s.arg(member, expected, Json::typeName(actual)));
}

// The media kind in lower case. The common kinds share static texts instead of allocating a
// string for each of the thousands of gallery entries in a catalogue.
QString lowerCaseType(const Json::Value& value) {
    const std::string_view text(value.GetString(), value.GetStringLength());
    if (text == "image")
        return u"image"_s;
    if (text == "video")
        return u"video"_s;
    // A kind is a word: a longer text is no kind the launcher knows, and is kept short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(
                                              std::min<size_t>(text.size(), CatalogueLimits::maxTextLength)))
        .toLower();
}

} // namespace

MediaItem::MediaItem(QString id, QString type, QString url, QString thumbnailUrl, QString fullUrl,
                     std::optional<QString> poster)
    : m_id(std::move(id))
    , m_type(std::move(type))
    , m_url(std::move(url))
    , m_thumbnailUrl(std::move(thumbnailUrl))
    , m_fullUrl(std::move(fullUrl))
    , m_poster(std::move(poster)) {}

MediaItem MediaItem::fromJson(const Json::Value& object) {
    if (!object.IsObject())
        throwTypeError("media"_L1, "object"_L1, object);

    const Json::Value* src = Json::member(object, "src");
    if (src == nullptr)
        throw Exception(u"Missing member \"media.src\""_s);
    if (!src->IsString())
        throwTypeError("media.src"_L1, "string"_L1, *src);

    QString type;
    const Json::Value* typeValue = Json::member(object, "type");
    if (typeValue == nullptr || typeValue->IsNull())
        type = u"image"_s;
    else if (typeValue->IsString())
        type = lowerCaseType(*typeValue);
    else
        throwTypeError("media.type"_L1, "string or null"_L1, *typeValue);

    std::optional<QString> poster;
    const Json::Value* posterValue = Json::member(object, "poster");
    if (posterValue != nullptr && !posterValue->IsNull()) {
        if (!posterValue->IsString())
            throwTypeError("media.poster"_L1, "string or null"_L1, *posterValue);
        // A longer address is dropped, as the catalogue's other addresses are.
        if (static_cast<qsizetype>(posterValue->GetStringLength()) <= CatalogueLimits::maxAddressBytes)
            poster = Json::toString(*posterValue);
    }

    // One address serves as id, main, thumbnail and full-screen address; the copies share it.
    const QString address = Json::toString(*src);
    return MediaItem(address, std::move(type), address, address, address, std::move(poster));
}

MediaItem MediaItem::fromUrl(const QString& url) {
    return MediaItem(url, u"image"_s, url, url, url);
}

bool MediaItem::isVideo() const {
    return m_type.toLower() == "video"_L1;
}
