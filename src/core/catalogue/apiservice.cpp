#include "core/catalogue/apiservice.h"

#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/catalogue/cataloguelimits.h"
#include "platform/freedmemory.h"
#include "platform/preferencekeys.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <optional>
#include <variant>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QLatin1StringView kCataloguePath("/content/data/projects.json");
// The package identifier, then the platform and the UI toolkit.
constexpr char kUserAgent[] = "pavlora_launcher (Windows; Qt)";

// The parts of a Content-Type header that decoding needs.
struct ContentType {
    QByteArray mediaType;              // lower case, without parameters
    std::optional<QByteArray> charset; // the first "charset" parameter, unquoted
};

// Reads `type/subtype *( ";" name "=" ( token / quoted-string ) )`; parameter names are matched
// without regard to case, quoted values may contain ";" and backslash escapes.
ContentType parseContentType(QByteArrayView header) {
    ContentType result;
    const qsizetype size = header.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (header[i] == ' ' || header[i] == '\t'))
            ++i;
    };
    while (i < size && header[i] != ';')
        ++i;
    result.mediaType = header.first(i).trimmed().toByteArray().toLower();
    while (i < size) {
        ++i; // the ';'
        skipBlanks();
        const qsizetype nameStart = i;
        while (i < size && header[i] != '=' && header[i] != ';')
            ++i;
        const QByteArrayView name = header.sliced(nameStart, i - nameStart).trimmed();
        QByteArray value;
        if (i < size && header[i] == '=') {
            ++i;
            skipBlanks();
            if (i < size && header[i] == '"') {
                ++i;
                while (i < size && header[i] != '"') {
                    if (header[i] == '\\' && i + 1 < size)
                        ++i;
                    value += header[i];
                    ++i;
                }
                while (i < size && header[i] != ';')
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < size && header[i] != ';')
                    ++i;
                value = header.sliced(valueStart, i - valueStart).trimmed().toByteArray();
            }
        }
        if (!result.charset && name.compare("charset", Qt::CaseInsensitive) == 0)
            result.charset = value;
    }
    return result;
}

// The body as text in the charset the response names; application/json without a charset is
// UTF-8, anything else without one is Latin-1. Bytes that are invalid in the charset, and a
// charset this program cannot decode, throw.
QString decodeBody(const QByteArray& body, const std::optional<QByteArray>& contentTypeHeader) {
    const ContentType type = contentTypeHeader ? parseContentType(*contentTypeHeader) : ContentType{};
    QByteArray charset;
    if (type.charset)
        charset = *type.charset;
    else if (type.mediaType == "application/json")
        charset = "utf-8";
    else
        return QString::fromLatin1(body);

    const QByteArray name = charset.toLower();
    if (name == "us-ascii" || name == "ascii") {
        if (std::any_of(body.cbegin(), body.cend(), [](char c) { return static_cast<uchar>(c) > 0x7f; }))
            throw Exception(
                u"FormatException: invalid bytes for the charset \"%1\""_s.arg(QLatin1StringView(charset)));
        return QString::fromLatin1(body);
    }
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForName(name.constData());
    if (!encoding || *encoding == QStringConverter::System)
        throw Exception(u"FormatException: unknown charset \"%1\""_s.arg(QLatin1StringView(charset)));
    // Stateless: an incomplete sequence at the end is an error, not something to wait for.
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw Exception(
            u"FormatException: invalid bytes for the charset \"%1\""_s.arg(QLatin1StringView(charset)));
    return text;
}

// The body in UTF-8, read by decodeBody's rules: a body that is UTF-8 already is kept as it came
// (without a leading byte-order mark, which decoding drops too), so no second copy is made of it.
QByteArray utf8Body(QByteArray body, const std::optional<QByteArray>& contentTypeHeader) {
    const ContentType type = contentTypeHeader ? parseContentType(*contentTypeHeader) : ContentType{};
    const QByteArray charset = type.charset ? type.charset->toLower()
                                            : QByteArray(type.mediaType == "application/json" ? "utf-8" : "");
    const std::optional<QStringConverter::Encoding> encoding =
        charset.isEmpty() ? std::nullopt : QStringConverter::encodingForName(charset.constData());
    if (encoding != QStringConverter::Utf8)
        return decodeBody(body, contentTypeHeader).toUtf8();
    if (!QByteArrayView(body).isValidUtf8())
        throw Exception(u"FormatException: invalid bytes for the charset \"%1\""_s.arg(
            QLatin1StringView(type.charset.value_or("utf-8"))));
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    return body;
}

// Sort keys of one kept game.
struct Ranked {
    Game game;
    bool secret;
    qint64 priority;
    qint64 released; // milliseconds since the epoch
};

// An undated game counts as released at the first instant of year 0 (QDate's year -1, since
// QDate has no year 0), local time.
qint64 undatedInstant() {
    static const qint64 instant = QDateTime(QDate(-1, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    return instant;
}

// A catalogue of thousands of entries takes a noticeable time to read: it is read on a worker
// thread, so the window goes on drawing meanwhile. Its failure is raised here as it was there.
// `read` gives the text (none: nothing to read); it runs on the worker too.
QCoro::Task<std::optional<QList<Game>>> processOffThread(std::function<std::optional<QByteArray>()> read,
                                                         QString languageCode) {
    using Outcome = std::variant<std::optional<QList<Game>>, std::exception_ptr>;
    QFuture<Outcome> reading = QtConcurrent::run([read = std::move(read), languageCode]() -> Outcome {
        try {
            std::optional<QList<Game>> games;
            {
                std::optional<QByteArray> text = read();
                if (!text)
                    return games;
                games = ApiService::processResponse(*text, languageCode);
            }
            // The text and the parsed document are gone; their many blocks would otherwise stay
            // with the process.
            releaseFreedMemory();
            return games;
        } catch (...) {
            return std::current_exception();
        }
    });
    Outcome outcome = co_await reading;
    if (const auto* failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    co_return std::get<std::optional<QList<Game>>>(std::move(outcome));
}

QCoro::Task<QList<Game>> processOffThread(QByteArray text, QString languageCode) {
    QCoro::Task<std::optional<QList<Game>>> reading = processOffThread(
        [text = std::move(text)]() mutable { return std::optional<QByteArray>(std::move(text)); },
        languageCode);
    std::optional<QList<Game>> games = co_await reading;
    co_return std::move(*games);
}

} // namespace

ApiService::ApiService(std::unique_ptr<QNetworkAccessManager> network, OpenSharedPreferences openPreferences,
                       QString cacheFile)
    : m_network(network ? std::move(network) : std::make_unique<QNetworkAccessManager>())
    , m_openPreferences(std::move(openPreferences))
    , m_cache(cacheFile)
    , m_snapshot(cacheFile + u".snapshot"_s) {}

QCoro::Task<std::optional<QList<Game>>>
ApiService::storedGames(std::shared_ptr<SharedPreferences> preferences, QString languageCode) {
    const CatalogueCache cache = m_cache;
    const CatalogueSnapshot snapshot = m_snapshot;
    // The games of a kept catalogue come from its snapshot where one was made for it; otherwise
    // from its text, and a snapshot is made for the next start.
    QFuture<std::optional<QList<Game>>> fromSnapshot =
        QtConcurrent::run([cache, snapshot, languageCode]() -> std::optional<QList<Game>> {
            const std::optional<CatalogueCache::Stamp> stamp = cache.readStamp();
            if (!stamp || !stamp->tag)
                return std::nullopt;
            return snapshot.read({*stamp->tag, stamp->length, languageCode});
        });
    std::optional<QList<Game>> games = co_await fromSnapshot;
    if (games)
        co_return games;
    QCoro::Task<std::optional<QList<Game>>> readingFile = processOffThread(
        [cache, snapshot, languageCode]() -> std::optional<QByteArray> {
            std::optional<CatalogueCache::Entry> entry = cache.read();
            if (!entry)
                return std::nullopt;
            return std::move(entry->text);
        },
        languageCode);
    games = co_await readingFile;
    if (games) {
        QCoro::Task<> snapshotting = writeSnapshot(languageCode, *games);
        co_await snapshotting;
        co_return games;
    }

    // A copy kept by an earlier version in the preference store: moved into the file, with the
    // tag it was stored beside, and taken out of the store once the file holds it.
    QCoro::Task<std::optional<QString>> readingCopy = preferences->readString(PreferenceKeys::catalogueCopy);
    std::optional<QString> copy = co_await readingCopy;
    if (!copy)
        co_return std::nullopt;
    CatalogueCache::Entry entry{copy->toUtf8(), preferences->getString(PreferenceKeys::catalogueTag)};
    copy.reset();
    QFuture<bool> moving = QtConcurrent::run([cache, &entry] { return cache.write(entry); });
    const bool moved = co_await moving;
    if (moved) {
        QCoro::Task<bool> removing = preferences->remove(PreferenceKeys::catalogueCopy);
        co_await removing;
    }
    QCoro::Task<QList<Game>> reading = processOffThread(std::move(entry.text), languageCode);
    co_return co_await reading;
}

ApiService::~ApiService() = default;

QCoro::Task<> ApiService::writeSnapshot(QString languageCode, QList<Game> games) {
    const CatalogueCache cache = m_cache;
    const CatalogueSnapshot snapshot = m_snapshot;
    QFuture<void> writing = QtConcurrent::run([cache, snapshot, languageCode, games] {
        // Made for the catalogue the file holds now, which its stamp names.
        const std::optional<CatalogueCache::Stamp> stamp = cache.readStamp();
        if (stamp && stamp->tag)
            snapshot.write({*stamp->tag, stamp->length, languageCode}, games);
    });
    co_await writing;
}

QCoro::Task<QList<Game>> ApiService::getGames(QString languageCode) {
    QCoro::Task<Fetched> fetching = fetchGames(std::move(languageCode));
    Fetched fetched = co_await fetching;
    co_return std::move(fetched.games);
}

QCoro::Task<ApiService::Fetched> ApiService::fetchGames(QString languageCode) {
    // GCC 12 mishandles temporaries with destructors inside a co_await expression: every awaited
    // task and every argument of its call is a local variable of its own.
    // The stored entity tag: the one kept with the copy, else the store's.
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = m_openPreferences();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    // A tag without a copy to serve on a 304 (the file damaged, nothing left in the store) is not
    // sent: the answer would be a 304 with nothing to show.
    const std::optional<std::optional<QString>> fileTag = m_cache.readTag();
    std::optional<QString> storedTag;
    bool copyInStore = false;
    if (fileTag) {
        storedTag = *fileTag;
    } else {
        QCoro::Task<std::optional<QString>> readingCopy =
            preferences->readString(PreferenceKeys::catalogueCopy);
        const std::optional<QString> copy = co_await readingCopy;
        copyInStore = copy.has_value();
        if (copyInStore)
            storedTag = preferences->getString(PreferenceKeys::catalogueTag);
    }

    // The request. The tag goes back byte for byte as it came (header bytes are kept as
    // Latin-1 text, which maps every byte to one character and back). Qt's own HTTP cache stays
    // out of the way so that nothing but this code adds validators or answers from a cache, and
    // the request has no time limit of its own.
    QNetworkRequest request(BuildSettings::contentUrl(kCataloguePath));
    request.setRawHeader("User-Agent", kUserAgent);
    if (storedTag)
        request.setRawHeader("If-None-Match", storedTag->toLatin1());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(0);

    std::exception_ptr failure;
    try {
        // Send and wait for the whole reply.
        QNetworkReply* reply = m_network->get(request);
        const auto release = qScopeGuard([guarded = QPointer<QNetworkReply>(reply)] {
            if (guarded)
                guarded->deleteLater();
        });
        co_await reply;

        // Qt flags 4xx and 5xx answers as errors too: the status decides first, and only a
        // reply without one (no connection, name resolution, TLS) or a 200/304 whose transfer
        // failed counts as a network failure. Its text is Qt's description of the error, raised
        // as the program's own error like every other failure here.
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid())
            throw Exception(reply->errorString());
        const int status = statusAttribute.toInt();
        if ((status == 200 || status == 304) && reply->error() != QNetworkReply::NoError)
            throw Exception(reply->errorString());

        // Not modified: the stored copy, in the language asked for now.
        if (status == 304) {
            QCoro::Task<std::optional<QList<Game>>> reading = storedGames(preferences, languageCode);
            std::optional<QList<Game>> games = co_await reading;
            if (games)
                co_return Fetched{std::move(*games), false};
        }

        // A new catalogue: its text and its tag (the old one when the server sent none) replace
        // the stored ones together, in one file. Only a text that reads as a catalogue is
        // stored, so a broken or hostile download never replaces the last good copy that the
        // fallback below serves. The store's tag follows the file's; a stop between the two
        // leaves the file's, which is the one sent.
        if (status == 200) {
            debugPrint(u"Nova lista de jogos baixada."_s);
            const std::optional<QByteArray> contentType =
                reply->hasRawHeader("Content-Type") ? std::optional(reply->rawHeader("Content-Type"))
                                                    : std::nullopt;
            QByteArray text = utf8Body(reply->readAll(), contentType);
            const bool tagged = reply->hasRawHeader("ETag");
            const std::optional<QString> tag =
                tagged ? std::optional(QString::fromLatin1(reply->rawHeader("ETag"))) : storedTag;
            QCoro::Task<QList<Game>> reading = processOffThread(text, languageCode);
            QList<Game> games = co_await reading;
            CatalogueCache::Entry entry{std::move(text), tag};
            const CatalogueCache cache = m_cache;
            QFuture<bool> storing = QtConcurrent::run([cache, &entry] { return cache.write(entry); });
            const bool stored = co_await storing;
            entry.text.clear();
            if (tagged) {
                QCoro::Task<bool> storingTag =
                    preferences->setString(PreferenceKeys::catalogueTag, *entry.tag);
                co_await storingTag;
            }
            if (stored) {
                // A copy an earlier version kept in the store is replaced by the file's too.
                if (copyInStore) {
                    QCoro::Task<bool> removing = preferences->remove(PreferenceKeys::catalogueCopy);
                    co_await removing;
                }
                QCoro::Task<> snapshotting = writeSnapshot(languageCode, games);
                co_await snapshotting;
            }
            co_return Fetched{std::move(games), false};
        }

        // Anything else, including a 304 with nothing stored.
        throw Exception(u"Falha ao carregar os jogos: %1"_s.arg(status));
    } catch (...) {
        failure = std::current_exception();
    }

    // The stored copy, if any; a failure to process it reaches the caller as it is.
    const QString error = errorText(failure);
    debugPrint(u"Falha ao buscar jogos da rede, tentando usar o cache: "_s + error);
    QCoro::Task<std::optional<QList<Game>>> reading = storedGames(preferences, languageCode);
    std::optional<QList<Game>> games = co_await reading;
    if (games)
        co_return Fetched{std::move(*games), true};
    throw Exception(u"Falha ao carregar os jogos e sem cache disponível: "_s + error);
}

QList<Game> ApiService::processResponse(const QString& body, const QString& languageCode) {
    return processResponse(body.toUtf8(), languageCode);
}

QList<Game> ApiService::processResponse(const QByteArray& utf8, const QString& languageCode) {
    // The document and its "projects".
    const Json::Document document = Json::parse(utf8);
    if (!document.IsObject()) {
        throw Exception(
            u"Invalid type for the catalogue: expected object, got %1"_s.arg(Json::typeName(document)));
    }
    const Json::Value* projects = Json::member(document, "projects");
    if (projects == nullptr || projects->IsNull())
        return {};
    if (!projects->IsArray()) {
        throw Exception(u"Invalid type for \"projects\": expected array or null, got %1"_s.arg(
            Json::typeName(*projects)));
    }

    // Every readable entry, of the kinds the launcher lists.
    const qsizetype offered = projects->Size();
    if (offered > CatalogueLimits::maxEntries)
        debugPrint(u"Catalogue: %1 entries, only the first %2 are read"_s.arg(offered).arg(
            CatalogueLimits::maxEntries));
    std::vector<Ranked> ranked;
    ranked.reserve(static_cast<size_t>(std::min(offered, CatalogueLimits::maxEntries)));
    qsizetype read = 0;
    for (const Json::Value& element : projects->GetArray()) {
        if (read++ == CatalogueLimits::maxEntries)
            break;
        std::optional<Game> game;
        try {
            game.emplace(Game::fromJson(element, languageCode));
        } catch (const std::exception&) {
            debugPrint(u"Falha ao processar o projeto: "_s + errorText(std::current_exception()));
            continue;
        }
        const std::optional<QString>& type = game->type();
        if (type && *type != "game"_L1 && *type != "app"_L1)
            continue;
        const bool secret = game->status() == "secret"_L1;
        const qint64 priority = game->priority().value_or(0);
        const std::optional<QDateTime>& date = game->releaseDate();
        const qint64 released = date ? date->toMSecsSinceEpoch() : undatedInstant();
        ranked.push_back({std::move(*game), secret, priority, released});
    }

    // Public before secret, then higher priority, then later release. Ties keep the
    // catalogue's order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.secret != b.secret)
            return b.secret;
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return a.released > b.released;
    });

    QList<Game> games;
    games.reserve(static_cast<qsizetype>(ranked.size()));
    for (Ranked& entry : ranked)
        games.append(std::move(entry.game));
    return games;
}
