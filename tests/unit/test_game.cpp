/*
 * Checks how a JSON catalogue entry becomes a Game with its MediaItem gallery, and how IsoDateTime
 * reads and writes times. In most tests a slot ending in _data fills a table of named rows, and
 * the slot of the same name runs once per row, fetching the columns by name, so the names in both
 * must match. Small helpers parse the JSON, turn a thrown Exception into comparable text and
 * flatten gallery entries into lines. The time zone set in initTestCase is shared by the whole
 * process, and the expected local dates depend on it.
 */
#include "base/exception.h"
#include "base/json.h"
#include "core/catalogue/game.h"
#include "core/catalogue/isodatetime.h"
#include "core/catalogue/mediaitem.h"

#include <QHash>
#include <QTest>

#include <ctime>
#include <limits>
#include <optional>
#include <unordered_set>

using namespace Qt::Literals::StringLiterals;

using OptionalString = std::optional<QString>;
// Makes the alias known to Qt's meta-type system, through which addColumn and QFETCH store a
// column's values and check its type.
Q_DECLARE_METATYPE(OptionalString)

namespace QTest {
// QCOMPARE calls this to print both operands of a failed comparison. Qt Test frees the result with
// delete[], so the fixed text is copied by qstrdup instead of being returned as a literal. An
// absent value prints as (absent) and an empty text as a pair of quotes, so the two can be told
// apart in a report.
template <> char* toString(const OptionalString& value) {
    return value ? QTest::toString(*value) : qstrdup("(absent)");
}
} // namespace QTest

namespace {

// moc reads raw string literals as ordinary ones, so the JSON texts below keep clear of "//",
// backslashes and apostrophes, which would make it lose track of the test class.

Game gameFrom(const QByteArray& json, const QString& language = u"en"_s) {
    // The parsed document is destroyed when this function returns, so the tests read the Game
    // after its JSON tree is gone. A Game that kept pointers into the tree would fail here.
    const Json::Document document = Json::parse(json);
    return Game::fromJson(document, language);
}

// The message of the Exception that `action` throws, or "(nothing thrown)".
template <typename Action> QString thrownMessage(Action&& action) {
    // Catches by const reference, so classes derived from Exception are caught as well. Exceptions
    // of unrelated types pass through and are not turned into text.
    try {
        action();
    } catch (const Exception& error) {
        return error.message();
    }
    return u"(nothing thrown)"_s;
}

// Every member of a gallery entry on one line, so that lists compare with readable failures.
QString describe(const MediaItem& item) {
    // The arguments go into one arg() call, which replaces the markers in a single pass, so an
    // address that itself contains "%1" stays as it is. An absent poster is written as (absent)
    // and therefore differs from an empty one. The video field comes from isVideo(), so it is
    // checked separately from the type text.
    return u"id=%1 type=%2 url=%3 thumbnail=%4 full=%5 poster=%6 video=%7"_s.arg(
        item.id(), item.type(), item.url(), item.thumbnailUrl(), item.fullUrl(),
        item.poster().value_or(u"(absent)"_s), item.isVideo() ? u"yes"_s : u"no"_s);
}

// Keeps the order of the items, so comparing two of these lists also checks the gallery's order,
// and QCOMPARE can name the first index that differs.
QStringList describe(const QList<MediaItem>& items) {
    QStringList lines;
    for (const MediaItem& item : items)
        lines.append(describe(item));
    return lines;
}

// Builds the line that describe() should give for an item made from JSON or from an address. The
// marker %1 appears four times because id, url, thumbnail and full address are all expected to
// equal the source. The wording must match describe() character for character; a change to one
// format needs the same change in the other.
QString expectedItem(const QString& src, const QString& type, const QString& poster, bool video) {
    return u"id=%1 type=%2 url=%1 thumbnail=%1 full=%1 poster=%3 video=%4"_s.arg(src, type, poster,
                                                                                 video ? u"yes"_s : u"no"_s);
}

// The line for an item that has no stated type and no poster, which is also what a plain
// screenshot address is expected to become.
QString expectedImage(const QString& src) {
    return expectedItem(src, u"image"_s, u"(absent)"_s, false);
}

using StringMember = const OptionalString& (Game::*)() const;

// Lets a table row name a getter as text, since the row then needs just one QString column for
// fifteen different members. The keys are the getters' names, which differ from the JSON names for
// links: "downloadUrl" is read from links.download, for example.
StringMember stringMember(const QString& name) {
    static const QHash<QString, StringMember> members = {
        {u"engine"_s, &Game::engine},
        {u"executablePath"_s, &Game::executablePath},
        {u"downloadUrl"_s, &Game::downloadUrl},
        {u"cover"_s, &Game::cover},
        {u"steamId"_s, &Game::steamId},
        {u"status"_s, &Game::status},
        {u"type"_s, &Game::type},
        {u"webUrl"_s, &Game::webUrl},
        {u"trailerUrl"_s, &Game::trailerUrl},
        {u"appStoreUrl"_s, &Game::appStoreUrl},
        {u"googlePlayUrl"_s, &Game::googlePlayUrl},
        {u"windowsStoreUrl"_s, &Game::windowsStoreUrl},
        {u"windowsStorePackage"_s, &Game::windowsStorePackage},
        {u"coverType"_s, &Game::coverType},
        {u"coverPoster"_s, &Game::coverPoster},
    };
    // An unknown name gives a default value, which for a pointer to member is null. The caller has
    // to check for that before calling through it.
    return members.value(name);
}

} // namespace

// Qt Test finds the test functions through the meta-object, so they must be private slots of a
// class with Q_OBJECT. It runs them in the order of declaration. The names initTestCase and those
// ending in _data have a special role and are not run as tests of their own.
class GameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot once, before the other slots and their data functions. That order
    // matters: releaseDate_data() builds local QDateTime values, which would be computed in the
    // machine's own zone if TZ were set later.
    void initTestCase() {
        // A local zone away from UTC, with daylight saving starting at midnight (as Brazil had),
        // so that local and UTC results differ and a skipped midnight can be tested. A POSIX rule
        // needs no time zone database.
        qputenv("TZ", "BRT3BRST,M11.1.0/0,M2.3.0/0");
        // Makes the C library read the changed TZ variable; a zone it had already loaded could
        // otherwise stay in use.
        tzset();
    }

    // --- Translation block ---

    void pickTranslation_data() {
        QTest::addColumn<QByteArray>("translations"); // empty: no value at all
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("expectedBlock"); // empty: no block
        QTest::addColumn<QString>("expectedError");    // empty: none

        // The rows set the order of choice: the requested language, then "en", then the first
        // member in document order. A missing or null block at the first two steps moves the
        // choice on to the next step.
        QTest::newRow("requested language") << QByteArray(R"({"en":{"title":"E"},"pt":{"title":"P"}})")
                                            << u"pt"_s << QByteArray(R"({"title":"P"})") << QString();
        QTest::newRow("english requested after another block")
            << QByteArray(R"({"pt":{"title":"P"},"en":{"title":"E"}})") << u"en"_s
            << QByteArray(R"({"title":"E"})") << QString();
        QTest::newRow("only english for pt") << QByteArray(R"({"en":{"title":"E"}})") << u"pt"_s
                                             << QByteArray(R"({"title":"E"})") << QString();
        QTest::newRow("requested null falls back to english")
            << QByteArray(R"({"pt":null,"en":{"title":"E"}})") << u"pt"_s << QByteArray(R"({"title":"E"})")
            << QString();
        QTest::newRow("first block in document order")
            << QByteArray(R"({"es":{"title":"S"},"fr":{"title":"F"}})") << u"pt"_s
            << QByteArray(R"({"title":"S"})") << QString();
        // English is null here, so the first member is used. It works because "es" stands before
        // "en"; with the order reversed the null itself would be the first member, as in a later
        // row that expects an error.
        QTest::newRow("english null falls back to first block")
            << QByteArray(R"({"es":{"title":"S"},"en":null})") << u"pt"_s << QByteArray(R"({"title":"S"})")
            << QString();
        // An empty block is still chosen and serialises to "{}", whereas no block at all leaves
        // the result empty. The next rows cover the inputs with nothing to choose from, which are
        // no error.
        QTest::newRow("empty block is a block")
            << QByteArray(R"({"pt":{}})") << u"pt"_s << QByteArray(R"({})") << QString();
        QTest::newRow("empty object") << QByteArray(R"({})") << u"pt"_s << QByteArray() << QString();
        QTest::newRow("null") << "null"_ba << u"pt"_s << QByteArray() << QString();
        QTest::newRow("absent") << QByteArray() << u"pt"_s << QByteArray() << QString();

        QTest::newRow("translations an array")
            << "[]"_ba << u"pt"_s << QByteArray()
            << uR"(Invalid type for "translations": expected object or null, got array)"_s;
        // Only absence and null lead on to the next choice. A requested block of another wrong
        // type is an error, even though a usable English block follows it.
        QTest::newRow("requested block a string")
            << QByteArray(R"({"pt":"Olá","en":{"title":"E"}})") << u"pt"_s << QByteArray()
            << uR"(Invalid type for "translations.pt": expected object, got string)"_s;
        // The null is passed over as the requested block and there is no English one, but then it
        // is met again as the first member. The last step does not skip nulls, so it ends in an
        // error that names the block.
        QTest::newRow("only block null")
            << QByteArray(R"({"pt":null})") << u"pt"_s << QByteArray()
            << uR"(Invalid type for "translations.pt": expected object, got null)"_s;
        // The last step takes the first member whatever it holds: "en" was passed over as null, is
        // then picked as the first member and rejected, although "es" after it would be usable.
        QTest::newRow("first block null after english null")
            << QByteArray(R"({"en":null,"es":{"title":"S"}})") << u"pt"_s << QByteArray()
            << uR"(Invalid type for "translations.en": expected object, got null)"_s;
        QTest::newRow("first block a number")
            << QByteArray(R"({"es":3})") << u"pt"_s << QByteArray()
            << uR"(Invalid type for "translations.es": expected object, got int)"_s;
    }

    void pickTranslation() {
        QFETCH(QByteArray, translations);
        QFETCH(QString, language);
        QFETCH(QByteArray, expectedBlock);
        QFETCH(QString, expectedError);

        // The "null" text is just a filler that lets the document be built for the absent row;
        // that row passes a null pointer and never looks at it. The row named "null" passes a real
        // JSON null, so the two cases are tested apart.
        const Json::Document document = Json::parse(translations.isEmpty() ? "null"_ba : translations);
        const Json::Value* input = translations.isEmpty() ? nullptr : &document;
        QByteArray chosen;
        const QString error = thrownMessage([&] {
            // The block is serialised at once, while the document is alive. The text stays empty
            // both when no block is found and when the call throws, which is why the error is
            // compared as well as the block.
            if (const Json::Value* block = Game::pickTranslation(input, language))
                chosen = Json::serialize(*block);
        });
        QCOMPARE(chosen, expectedBlock);
        QCOMPARE(error, expectedError.isEmpty() ? u"(nothing thrown)"_s : expectedError);
    }

    void translatedTexts_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QString>("expectedSynopsis");
        QTest::addColumn<OptionalString>("expectedPlaytime");
        QTest::addColumn<OptionalString>("expectedDevelopmentTime");

        // Both blocks are complete here, so a value taken from the wrong language would show up in
        // any of the four columns.
        QTest::newRow("portuguese block") << QByteArray(R"({"slug":"lume","translations":{
                "en":{"title":"Lume","synopsis":"A lamp.","playtime":"2 h","developmentTime":"1 year"},
                "pt":{"title":"Lume PT","synopsis":"Uma lâmpada.","playtime":"2 h PT","developmentTime":"1 ano"}}})")
                                          << u"pt"_s << u"Lume PT"_s << u"Uma lâmpada."_s
                                          << OptionalString(u"2 h PT"_s) << OptionalString(u"1 ano"_s);
        QTest::newRow("english for pt when alone")
            << QByteArray(R"({"slug":"lume","translations":{"en":{"title":"Lume","synopsis":"A lamp."}}})")
            << u"pt"_s << u"Lume"_s << u"A lamp."_s << OptionalString() << OptionalString();
        // The texts come from one block and are not mixed: with Spanish chosen as the first block,
        // the missing synopsis becomes "-" and is not looked for in the French block.
        QTest::newRow("first of spanish and french for pt")
            << QByteArray(
                   R"({"slug":"lume","translations":{"es":{"title":"Lume ES"},"fr":{"title":"Lume FR"}}})")
            << u"pt"_s << u"Lume ES"_s << u"-"_s << OptionalString() << OptionalString();
        // Shows the substitutes for missing texts: the title becomes the slug and the synopsis
        // "-", while playtime and development time have no substitute and stay absent.
        QTest::newRow("no translations") << QByteArray(R"({"slug":"lume"})") << u"en"_s << u"lume"_s << u"-"_s
                                         << OptionalString() << OptionalString();
        QTest::newRow("null texts") << QByteArray(R"({"slug":"lume","translations":{"en":{
                "title":null,"synopsis":null,"playtime":null,"developmentTime":null}}})")
                                    << u"en"_s << u"lume"_s << u"-"_s << OptionalString() << OptionalString();
        // An empty text counts as given, so neither the slug nor "-" replaces it. The expected
        // QString() equals an empty string in a comparison, but for the optional members the empty
        // text has to be present, since an absent optional would not be equal.
        QTest::newRow("empty texts stay empty")
            << QByteArray(R"({"slug":"lume","translations":{"en":{
                "title":"","synopsis":"","playtime":"","developmentTime":""}}})")
            << u"en"_s << QString() << QString() << OptionalString(u""_s) << OptionalString(u""_s);
    }

    void translatedTexts() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, language);
        QFETCH(QString, expectedTitle);
        QFETCH(QString, expectedSynopsis);
        QFETCH(OptionalString, expectedPlaytime);
        QFETCH(OptionalString, expectedDevelopmentTime);

        const Game game = gameFrom(entry, language);
        QCOMPARE(game.title(), expectedTitle);
        QCOMPARE(game.synopsis(), expectedSynopsis);
        QCOMPARE(game.playtime(), expectedPlaytime);
        QCOMPARE(game.developmentTime(), expectedDevelopmentTime);
    }

    // --- Type rules ---

    void rejectsEntriesOfWrongType_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("expectedMessage");

        // The message is read as UTF-8 text and compared in full, so the rows also pin down the
        // path in quotes, the list of accepted types and the name of the type that was found.
        const auto row = [](const char* name, const char* entry, const char* message) {
            QTest::newRow(name) << QByteArray(entry) << QString::fromUtf8(message);
        };
        row("entry an array", R"([])", R"(Invalid type for "catalogue entry": expected object, got array)");
        // A missing slug and a slug of the wrong type give different messages. Null is refused
        // too, and the message says "expected string" without "or null", unlike that of the
        // optional members below.
        row("slug absent", R"({"title":"x"})", R"(Missing member "slug")");
        row("slug null", R"({"slug":null})", R"(Invalid type for "slug": expected string, got null)");
        row("slug a number", R"({"slug":12})", R"(Invalid type for "slug": expected string, got int)");
        row("translations a string", R"({"slug":"a","translations":"pt"})",
            R"(Invalid type for "translations": expected object or null, got string)");
        // The path contains the key of the chosen block. These entries are read with "pt" as the
        // requested language, so the rows further down that hold just an "en" or "es" block reach
        // it by the fallback, and their paths name that block instead.
        row("chosen block not an object", R"({"slug":"a","translations":{"pt":[]}})",
            R"(Invalid type for "translations.pt": expected object, got array)");
        row("links an array", R"({"slug":"a","links":[]})",
            R"(Invalid type for "links": expected object or null, got array)");
        row("media an object", R"({"slug":"a","media":{}})",
            R"(Invalid type for "media": expected array or null, got object)");
        row("steamScreenshots a string", R"({"slug":"a","steamScreenshots":"s.png"})",
            R"(Invalid type for "steamScreenshots": expected array or null, got string)");
        row("tags a string", R"({"slug":"a","tags":"rpg"})",
            R"(Invalid type for "tags": expected array or null, got string)");
        row("engine a number", R"({"slug":"a","engine":1})",
            R"(Invalid type for "engine": expected string or null, got int)");
        row("executablePath a bool", R"({"slug":"a","executablePath":true})",
            R"(Invalid type for "executablePath": expected string or null, got bool)");
        row("cover an object", R"({"slug":"a","cover":{}})",
            R"(Invalid type for "cover": expected string or null, got object)");
        row("coverType an array", R"({"slug":"a","coverType":[]})",
            R"(Invalid type for "coverType": expected string or null, got array)");
        // Numbers are reported by how they are written: 1.5 is a "double", while whole numbers
        // such as 440 are an "int".
        row("coverPoster a fraction", R"({"slug":"a","coverPoster":1.5})",
            R"(Invalid type for "coverPoster": expected string or null, got double)");
        // A numeric id is refused and not turned into text. Tags behave differently: there a
        // number is accepted and becomes its text.
        row("steamId a number", R"({"slug":"a","steamId":440})",
            R"(Invalid type for "steamId": expected string or null, got int)");
        row("status a bool", R"({"slug":"a","status":false})",
            R"(Invalid type for "status": expected string or null, got bool)");
        row("type a number", R"({"slug":"a","type":1})",
            R"(Invalid type for "type": expected string or null, got int)");
        row("download link", R"({"slug":"a","links":{"download":1}})",
            R"(Invalid type for "links.download": expected string or null, got int)");
        row("web link", R"({"slug":"a","links":{"web":true}})",
            R"(Invalid type for "links.web": expected string or null, got bool)");
        row("trailer link", R"({"slug":"a","links":{"trailer":[]}})",
            R"(Invalid type for "links.trailer": expected string or null, got array)");
        row("app store link", R"({"slug":"a","links":{"app_store":{}}})",
            R"(Invalid type for "links.app_store": expected string or null, got object)");
        row("google play link", R"({"slug":"a","links":{"google_play":2}})",
            R"(Invalid type for "links.google_play": expected string or null, got int)");
        row("windows store link", R"({"slug":"a","links":{"windows_store":2}})",
            R"(Invalid type for "links.windows_store": expected string or null, got int)");
        row("windows store package", R"({"slug":"a","links":{"windows_store_package":2}})",
            R"(Invalid type for "links.windows_store_package": expected string or null, got int)");
        row("block title", R"({"slug":"a","translations":{"pt":{"title":1}}})",
            R"(Invalid type for "translations.pt.title": expected string or null, got int)");
        row("block synopsis", R"({"slug":"a","translations":{"en":{"synopsis":[]}}})",
            R"(Invalid type for "translations.en.synopsis": expected string or null, got array)");
        row("block playtime", R"({"slug":"a","translations":{"pt":{"playtime":2}}})",
            R"(Invalid type for "translations.pt.playtime": expected string or null, got int)");
        row("block developmentTime", R"({"slug":"a","translations":{"es":{"developmentTime":true}}})",
            R"(Invalid type for "translations.es.developmentTime": expected string or null, got bool)");
        row("latestVersion a number", R"({"slug":"a","latestVersion":2})",
            R"(Invalid type for "latestVersion": expected string or null, got int)");
        row("releaseDate a number", R"({"slug":"a","releaseDate":20240301})",
            R"(Invalid type for "releaseDate": expected string or null, got int)");
        row("priority a string", R"({"slug":"a","priority":"5"})",
            R"(Invalid type for "priority": expected number or null, got string)");
        row("priority a bool", R"({"slug":"a","priority":true})",
            R"(Invalid type for "priority": expected number or null, got bool)");
        // An element with a text in src is taken into the gallery, and from then on its type and
        // poster must be valid. The path gives no index of the element within the array.
        row("taken media type a number", R"({"slug":"a","media":[{"src":"v.mp4","type":1}]})",
            R"(Invalid type for "media.type": expected string or null, got int)");
        row("taken media poster an object", R"({"slug":"a","media":[{"src":"v.mp4","poster":{}}]})",
            R"(Invalid type for "media.poster": expected string or null, got object)");
    }

    void rejectsEntriesOfWrongType() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, expectedMessage);

        // The Game itself is dropped; the row passes only if reading throws an Exception with
        // exactly this message. If nothing is thrown, the comparison fails with the substitute
        // text in place of a message.
        QCOMPARE(thrownMessage([&] { gameFrom(entry, u"pt"_s); }), expectedMessage);
    }

    void acceptsLenientEntries_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QStringList>("expectedMediaUrls");

        // Null is treated like a missing member throughout, so the title falls back to the slug
        // "a" and the gallery is empty.
        QTest::newRow("every optional member null")
            << QByteArray(R"({"slug":"a","translations":null,"links":null,
                "media":null,"steamScreenshots":null,"tags":null,"engine":null,"executablePath":null,
                "cover":null,"coverType":null,"coverPoster":null,"steamId":null,"status":null,"type":null,
                "releaseDate":null,"priority":null,"latestVersion":null})")
            << u"a"_s << QStringList();
        QTest::newRow("null links members") << QByteArray(R"({"slug":"a","links":{"download":null,"web":null,
                "trailer":null,"app_store":null,"google_play":null,"windows_store":null,
                "windows_store_package":null}})")
                                            << u"a"_s << QStringList();
        // An element is passed over without an error when it is no object or has no text in src.
        // Of the six elements here only the last one qualifies.
        QTest::newRow("unusable media elements skipped")
            << QByteArray(
                   R"({"slug":"a","media":[{"type":"video"},"bare.png",{"src":7},null,[],{"src":"ok.png"}]})")
            << u"a"_s << QStringList{u"ok.png"_s};
        // The check of type and poster comes after the decision to take an element, so the number
        // 5 in them does no harm here. The same kind of value in an element with a valid src is an
        // error, as the rejection rows show.
        QTest::newRow("wrong types on skipped media elements")
            << QByteArray(R"({"slug":"a","media":[{"type":5,"poster":5},{"src":null,"type":5}]})") << u"a"_s
            << QStringList();
        // Screenshots are plain strings. An object is skipped even if it has a src, because that
        // form belongs to the media array.
        QTest::newRow("non-string screenshots skipped")
            << QByteArray(R"({"slug":"a","steamScreenshots":["s1.jpg",1,null,{"src":"x"},["y"],"s2.jpg"]})")
            << u"a"_s << QStringList{u"s1.jpg"_s, u"s2.jpg"_s};
        QTest::newRow("unknown members ignored whatever their type")
            << QByteArray(
                   R"({"slug":"a","extra":5,"links":{"itch":5},"translations":{"pt":{"title":"T","notes":[1]}}})")
            << u"T"_s << QStringList();
        // Only the chosen block is checked. The requested "pt" is found first, so neither the
        // numeric title in "es" nor the number in place of "en" is noticed.
        QTest::newRow("blocks not chosen are not checked")
            << QByteArray(R"({"slug":"a","translations":{"es":{"title":1},"pt":{"title":"T"},"en":5}})")
            << u"T"_s << QStringList();
        // A text that is no date is accepted, whereas a number in the same member is refused: the
        // type of the member is checked strictly, its content is not.
        QTest::newRow("release date a word")
            << QByteArray(R"({"slug":"a","releaseDate":"TBA"})") << u"a"_s << QStringList();
        QTest::newRow("latestVersion a string")
            << QByteArray(R"({"slug":"a","latestVersion":"1.2.0"})") << u"a"_s << QStringList();
    }

    void acceptsLenientEntries() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, expectedTitle);
        QFETCH(QStringList, expectedMediaUrls);

        // The optional lets the lambda hand the Game out. If reading throws, it stays empty, but
        // QCOMPARE then leaves the function at once, so the uses of game-> below are reached only
        // when it holds a value.
        std::optional<Game> game;
        QCOMPARE(thrownMessage([&] { game = gameFrom(entry, u"pt"_s); }), u"(nothing thrown)"_s);
        QCOMPARE(game->title(), expectedTitle);
        QStringList mediaUrls;
        for (const MediaItem& item : game->media())
            mediaUrls.append(item.url());
        QCOMPARE(mediaUrls, expectedMediaUrls);
    }

    // --- Members copied from the entry ---

    void stringMembers_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<OptionalString>("expected");

        // The getter's name serves both as the row's label and as the key for stringMember(), so a
        // misspelt name stops the row there instead of testing another member.
        const auto present = [](const char* member, const char* entry, const QString& value) {
            QTest::addRow("%s present", member)
                << QString::fromLatin1(member) << QByteArray(entry) << OptionalString(value);
        };
        present("engine", R"({"slug":"a","engine":"Godot"})", u"Godot"_s);
        present("executablePath", R"({"slug":"a","executablePath":"bin/game.exe"})", u"bin/game.exe"_s);
        present("cover", R"({"slug":"a","cover":"cdn/c.png"})", u"cdn/c.png"_s);
        present("coverType", R"({"slug":"a","coverType":"video/mp4"})", u"video/mp4"_s);
        present("coverPoster", R"({"slug":"a","coverPoster":"cdn/p.jpg"})", u"cdn/p.jpg"_s);
        present("steamId", R"({"slug":"a","steamId":"440"})", u"440"_s);
        present("status", R"({"slug":"a","status":"Published"})", u"Published"_s);
        present("type", R"({"slug":"a","type":"app"})", u"app"_s);
        // From here on the value lies inside "links" under a JSON name of its own, so these rows
        // also check that each name is paired with the right getter.
        present("downloadUrl", R"({"slug":"a","links":{"download":"cdn/a.zip"}})", u"cdn/a.zip"_s);
        present("webUrl", R"({"slug":"a","links":{"web":"play/a"}})", u"play/a"_s);
        present("trailerUrl", R"({"slug":"a","links":{"trailer":"video/a"}})", u"video/a"_s);
        present("appStoreUrl", R"({"slug":"a","links":{"app_store":"apps/a"}})", u"apps/a"_s);
        present("googlePlayUrl", R"({"slug":"a","links":{"google_play":"play.store/a"}})", u"play.store/a"_s);
        present("windowsStoreUrl", R"({"slug":"a","links":{"windows_store":"ms/a"}})", u"ms/a"_s);
        present("windowsStorePackage", R"({"slug":"a","links":{"windows_store_package":"Pub.Game_8wek"}})",
                u"Pub.Game_8wek"_s);

        QTest::newRow("text copied unchanged")
            << u"engine"_s << "{\"slug\":\"a\",\"engine\":\"  Motor \\\"Próprio\\\" \\u00e9\\n\"}"_ba
            << OptionalString(u"  Motor \"Próprio\" é\n"_s);
        // Empty and absent are different results: an empty text gives an optional that holds "",
        // while null or a missing member gives one without a value.
        QTest::newRow("empty text is present")
            << u"engine"_s << QByteArray(R"({"slug":"a","engine":""})") << OptionalString(u""_s);
        QTest::newRow("empty link is present")
            << u"webUrl"_s << QByteArray(R"({"slug":"a","links":{"web":""}})") << OptionalString(u""_s);
        QTest::newRow("null is absent")
            << u"steamId"_s << QByteArray(R"({"slug":"a","steamId":null})") << OptionalString();
        QTest::newRow("missing is absent") << u"cover"_s << QByteArray(R"({"slug":"a"})") << OptionalString();
        QTest::newRow("links missing")
            << u"downloadUrl"_s << QByteArray(R"({"slug":"a"})") << OptionalString();
        QTest::newRow("links null") << u"windowsStorePackage"_s << QByteArray(R"({"slug":"a","links":null})")
                                    << OptionalString();
        // The download address is read from "links" alone; a member called "download" directly in
        // the entry is ignored like any unknown member.
        QTest::newRow("entry member is not a link")
            << u"downloadUrl"_s << QByteArray(R"({"slug":"a","download":"x.zip"})") << OptionalString();
    }

    void stringMembers() {
        QFETCH(QString, member);
        QFETCH(QByteArray, entry);
        QFETCH(OptionalString, expected);

        const StringMember accessor = stringMember(member);
        // Stops the row with the unknown name as its message, since calling through a null pointer
        // to member is undefined behaviour.
        QVERIFY2(accessor != nullptr, qPrintable(member));
        const Game game = gameFrom(entry);
        // The inner parentheses are required: a call binds more tightly than .* and would
        // otherwise be applied to the pointer itself.
        QCOMPARE((game.*accessor)(), expected);
    }

    void idIsTheSlug() {
        const Game game =
            gameFrom(QByteArray(R"({"slug":"ninho-das-aves","translations":{"en":{"title":"Nest"}}})"));
        QCOMPARE(game.id(), u"ninho-das-aves"_s);
        QCOMPARE(game.title(), u"Nest"_s);
    }

    // --- Gallery ---

    void media_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("none") << QByteArray(R"({"slug":"a"})") << QStringList();
        QTest::newRow("empty arrays")
            << QByteArray(R"({"slug":"a","media":[],"steamScreenshots":[]})") << QStringList();
        // The screenshots stand first in this entry, yet the media items come first in the result.
        // The order of the two groups is fixed and does not follow the order of the members in the
        // JSON.
        QTest::newRow("media then screenshots in order")
            << QByteArray(R"({"slug":"a","steamScreenshots":["s1.jpg","s2.jpg"],
                  "media":[{"src":"m1.png"},{"src":"m2.mp4","type":"video","poster":"m2.jpg"}]})")
            << QStringList{expectedImage(u"m1.png"_s),
                           expectedItem(u"m2.mp4"_s, u"video"_s, u"m2.jpg"_s, true),
                           expectedImage(u"s1.jpg"_s), expectedImage(u"s2.jpg"_s)};
        QTest::newRow("only the valid object of mixed elements, screenshots after it")
            << QByteArray(
                   R"({"slug":"a","media":[{"type":"image"},"bare.png",{"src":"ok.png"}],"steamScreenshots":["s.jpg"]})")
            << QStringList{expectedImage(u"ok.png"_s), expectedImage(u"s.jpg"_s)};
        // The type is stored in lower case, so "VIDEO" is expected back as "video" and counts as a
        // video.
        QTest::newRow("type in capitals")
            << QByteArray(R"({"slug":"a","media":[{"src":"v.webm","type":"VIDEO"}]})")
            << QStringList{expectedItem(u"v.webm"_s, u"video"_s, u"(absent)"_s, true)};
        QTest::newRow("type null is image")
            << QByteArray(R"({"slug":"a","media":[{"src":"i.png","type":null}]})")
            << QStringList{expectedImage(u"i.png"_s)};
        QTest::newRow("other kinds kept in lower case")
            << QByteArray(R"({"slug":"a","media":[{"src":"g.gif","type":"Animation"}]})")
            << QStringList{expectedItem(u"g.gif"_s, u"animation"_s, u"(absent)"_s, false)};
        // The type is compared as a whole and is not trimmed: "video/mp4" is no video, and "Video
        // " becomes "video " with its blank and is none either.
        QTest::newRow("only exactly video is a video")
            << QByteArray(
                   R"({"slug":"a","media":[{"src":"v.mp4","type":"video/mp4"},{"src":"w.mp4","type":"Video "}]})")
            << QStringList{expectedItem(u"v.mp4"_s, u"video/mp4"_s, u"(absent)"_s, false),
                           expectedItem(u"w.mp4"_s, u"video "_s, u"(absent)"_s, false)};
        QTest::newRow("poster null is absent")
            << QByteArray(R"({"slug":"a","media":[{"src":"v.mp4","type":"video","poster":null}]})")
            << QStringList{expectedItem(u"v.mp4"_s, u"video"_s, u"(absent)"_s, true)};
        // The poster does not depend on the type; an image keeps the one it was given.
        QTest::newRow("poster on an image kept")
            << QByteArray(R"({"slug":"a","media":[{"src":"i.png","poster":"p.png"}]})")
            << QStringList{expectedItem(u"i.png"_s, u"image"_s, u"p.png"_s, false)};
    }

    void media() {
        QFETCH(QByteArray, entry);
        QFETCH(QStringList, expected);

        QCOMPARE(describe(gameFrom(entry).media()), expected);
    }

    void mediaItemFromJsonRejects_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("expectedMessage");

        // Called directly, MediaItem::fromJson throws for elements that Game::fromJson skips
        // without a word. The skipping is therefore a decision made for the gallery, and the
        // messages start at "media" even when the object is read on its own.
        QTest::newRow("not an object")
            << QByteArray(R"("a.png")") << uR"(Invalid type for "media": expected object, got string)"_s;
        QTest::newRow("no src") << QByteArray(R"({"type":"image"})") << uR"(Missing member "media.src")"_s;
        QTest::newRow("src a number")
            << QByteArray(R"({"src":1})") << uR"(Invalid type for "media.src": expected string, got int)"_s;
        QTest::newRow("type a bool")
            << QByteArray(R"({"src":"a.png","type":false})")
            << uR"(Invalid type for "media.type": expected string or null, got bool)"_s;
        QTest::newRow("poster a number")
            << QByteArray(R"({"src":"a.png","poster":3})")
            << uR"(Invalid type for "media.poster": expected string or null, got int)"_s;
    }

    void mediaItemFromJsonRejects() {
        QFETCH(QByteArray, object);
        QFETCH(QString, expectedMessage);

        const Json::Document document = Json::parse(object);
        QCOMPARE(thrownMessage([&] { MediaItem::fromJson(document); }), expectedMessage);
    }

    void mediaItemFromUrl() {
        const MediaItem item = MediaItem::fromUrl(u"https://cdn/shot.JPG"_s);
        QCOMPARE(describe(item), expectedImage(u"https://cdn/shot.JPG"_s));
        // The line before checks the members one by one as text; this one checks that the item
        // also equals one built by the constructor. The capitals in the address must be kept.
        QCOMPARE(item, MediaItem(u"https://cdn/shot.JPG"_s, u"image"_s, u"https://cdn/shot.JPG"_s,
                                 u"https://cdn/shot.JPG"_s, u"https://cdn/shot.JPG"_s));
    }

    void isVideo_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("expected");

        QTest::newRow("video") << u"video"_s << true;
        QTest::newRow("capitals") << u"ViDeO"_s << true;
        QTest::newRow("image") << u"image"_s << false;
        QTest::newRow("mime type") << u"video/mp4"_s << false;
        QTest::newRow("padded") << u" video"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void isVideo() {
        QFETCH(QString, type);
        QFETCH(bool, expected);

        // The item is made with the constructor and not from JSON, so the row with mixed capitals
        // checks that case is ignored without relying on the lower-casing in the JSON path.
        const MediaItem item(u"v"_s, type, u"v"_s, u"t"_s, u"f"_s);
        QCOMPARE(item.isVideo(), expected);
    }

    // --- Tags ---

    void tags_data() {
        QTest::addColumn<QByteArray>("tags"); // empty: member missing
        QTest::addColumn<QStringList>("expected");

        // Strings are taken as they are, without quotes, and other values become their JSON text.
        // A null inside the array is thus the tag "null", while a null in place of the array gives
        // no tags.
        QTest::newRow("number, text and null")
            << QByteArray(R"([1,"Puzzle",null])") << QStringList{u"1"_s, u"Puzzle"_s, u"null"_s};
        QTest::newRow("order and duplicates kept")
            << QByteArray(R"(["b","a","b"])") << QStringList{u"b"_s, u"a"_s, u"b"_s};
        QTest::newRow("booleans") << QByteArray(R"([true,false])") << QStringList{u"true"_s, u"false"_s};
        // The text keeps the kind of number: 2.0 does not shrink to 2. The last value is the
        // largest unsigned 64-bit integer and would lose digits as a double or turn negative as a
        // signed integer.
        QTest::newRow("numbers") << QByteArray(R"([-3,0,1.5,2.0,-0.25,18446744073709551615])")
                                 << QStringList{u"-3"_s,  u"0"_s,     u"1.5"_s,
                                                u"2.0"_s, u"-0.25"_s, u"18446744073709551615"_s};
        QTest::newRow("nested values as JSON text")
            << QByteArray(R"([[1,"a"],{"k":null}])") << QStringList{uR"([1,"a"])"_s, uR"({"k":null})"_s};
        QTest::newRow("text unchanged")
            << QByteArray(R"(["Ação","","  x "])") << QStringList{u"Ação"_s, u""_s, u"  x "_s};
        QTest::newRow("empty") << "[]"_ba << QStringList();
        QTest::newRow("null") << "null"_ba << QStringList();
        QTest::newRow("missing") << QByteArray() << QStringList();
    }

    void tags() {
        QFETCH(QByteArray, tags);
        QFETCH(QStringList, expected);

        // Puts the row's JSON into an entry: ["b","a","b"] gives
        // {"slug":"a","tags":["b","a","b"]}. Without a value the member is left out altogether,
        // which differs from the row that passes null.
        const QByteArray entry = tags.isEmpty() ? QByteArray(R"({"slug":"a"})")
                                                : QByteArray(R"({"slug":"a","tags":)") + tags + '}';
        QCOMPARE(gameFrom(entry).tags(), expected);
    }

    // --- Priority ---

    void priority_data() {
        QTest::addColumn<QByteArray>("priority"); // empty: member missing
        QTest::addColumn<bool>("expectedPresent");
        QTest::addColumn<qint64>("expectedValue");

        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("integer") << "7"_ba << true << qint64(7);
        QTest::newRow("negative integer") << "-3"_ba << true << qint64(-3);
        QTest::newRow("zero") << "0"_ba << true << qint64(0);
        // Fractions are cut towards zero and not rounded or floored: 2.9 gives 2, -1.5 gives -1
        // and -0.9 gives 0.
        QTest::newRow("2.9 cut to 2") << "2.9"_ba << true << qint64(2);
        QTest::newRow("-1.5 cut to -1") << "-1.5"_ba << true << qint64(-1);
        QTest::newRow("-0.9 cut to 0") << "-0.9"_ba << true << qint64(0);
        QTest::newRow("whole fraction") << "4.0"_ba << true << qint64(4);
        QTest::newRow("exponent") << "1e3"_ba << true << qint64(1000);
        // The extreme values must come through exactly. A detour through double would break the
        // largest one, because a double cannot hold 9223372036854775807 and rounds it up by one.
        QTest::newRow("largest integer") << "9223372036854775807"_ba << true << max;
        QTest::newRow("smallest integer") << "-9223372036854775808"_ba << true << min;
        // Values outside the range stop at its nearest end. A plain conversion of
        // 18446744073709551615 to a signed integer would give -1 instead, and converting 1e300
        // directly is undefined in C++.
        QTest::newRow("above 64 bits") << "18446744073709551615"_ba << true << max;
        QTest::newRow("huge fraction") << "1e300"_ba << true << max;
        QTest::newRow("huge negative fraction") << "-1e300"_ba << true << min;
        QTest::newRow("null") << "null"_ba << false << qint64(0);
        QTest::newRow("missing") << QByteArray() << false << qint64(0);
    }

    void priority() {
        QFETCH(QByteArray, priority);
        QFETCH(bool, expectedPresent);
        QFETCH(qint64, expectedValue);

        const QByteArray entry = priority.isEmpty()
                                     ? QByteArray(R"({"slug":"a"})")
                                     : QByteArray(R"({"slug":"a","priority":)") + priority + '}';
        const Game game = gameFrom(entry);
        // Presence is compared separately because value_or(0) gives 0 both for a missing priority
        // and for a real 0.
        QCOMPARE(game.priority().has_value(), expectedPresent);
        QCOMPARE(game.priority().value_or(0), expectedValue);
    }

    // --- Release date ---

    void releaseDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: no date

        const QDate day(2024, 3, 1);
        // A QDateTime made without a time specification is in local time, here UTC-3 on this day.
        // The second lambda gives the same clock time in UTC, three hours earlier as a moment.
        const auto local = [&](int h, int m, int s, int ms = 0) {
            return QDateTime(day, QTime(h, m, s, ms));
        };
        const auto utc = [&](int h, int m, int s, int ms = 0) {
            return QDateTime(day, QTime(h, m, s, ms), Qt::UTC);
        };

        // A date without a time means the start of that day in the local zone, not in UTC.
        QTest::newRow("extended date") << u"2024-03-01"_s << local(0, 0, 0);
        QTest::newRow("basic date") << u"20240301"_s << local(0, 0, 0);
        QTest::newRow("extended local time") << u"2024-03-01T17:05:09"_s << local(17, 5, 9);
        QTest::newRow("blank for T") << u"2024-03-01 17:05:09"_s << local(17, 5, 9);
        QTest::newRow("lower-case t") << u"2024-03-01t17:05:09"_s << local(17, 5, 9);
        // Minutes and seconds may be left out from the right, and the missing parts count as zero.
        QTest::newRow("minutes only") << u"2024-03-01T17:05"_s << local(17, 5, 0);
        QTest::newRow("hour only") << u"2024-03-01T17"_s << local(17, 0, 0);
        QTest::newRow("Z") << u"2024-03-01T17:05:09Z"_s << utc(17, 5, 9);
        QTest::newRow("lower-case z") << u"2024-03-01T17:05:09z"_s << utc(17, 5, 9);
        QTest::newRow("basic with Z") << u"20240301T170509Z"_s << utc(17, 5, 9);
        QTest::newRow("basic minutes") << u"20240301T1705"_s << local(17, 5, 0);
        QTest::newRow("milliseconds") << u"2024-03-01T17:05:09.123Z"_s << utc(17, 5, 9, 123);
        // A comma is accepted as well as a point, and the digits are a decimal fraction: 5 means
        // 500 ms and .25 means 250 ms.
        QTest::newRow("comma fraction") << u"2024-03-01T17:05:09,5Z"_s << utc(17, 5, 9, 500);
        QTest::newRow("one digit fraction, local") << u"2024-03-01T17:05:09.1"_s << local(17, 5, 9, 100);
        // Digits after the third are dropped without rounding, so .123999999 gives 123 ms and not
        // 124.
        QTest::newRow("long fraction cut") << u"2024-03-01T17:05:09.123999999Z"_s << utc(17, 5, 9, 123);
        QTest::newRow("basic fraction") << u"20240301T170509.25Z"_s << utc(17, 5, 9, 250);
        // A time with an offset is converted to UTC by subtracting the offset: 17:05:09 at +02:00
        // is 15:05:09. For -03:30 the subtraction adds, which gives 20:35:09. The offset itself is
        // not kept in the result.
        QTest::newRow("offset hh:mm") << u"2024-03-01T17:05:09+02:00"_s << utc(15, 5, 9);
        QTest::newRow("offset hhmm") << u"2024-03-01T17:05:09+0200"_s << utc(15, 5, 9);
        QTest::newRow("offset hh") << u"2024-03-01T17:05:09+02"_s << utc(15, 5, 9);
        QTest::newRow("negative offset with minutes") << u"2024-03-01T17:05:09-03:30"_s << utc(20, 35, 9);
        QTest::newRow("offset on basic form") << u"20240301T170509-0300"_s << utc(20, 5, 9);
        QTest::newRow("zero offset") << u"2024-03-01T17:05:09-00:00"_s << utc(17, 5, 9);
        // Subtracting two hours from 01:00 leads back to 23:00 of the day before, which is 29
        // February because 2024 is a leap year.
        QTest::newRow("offset crosses the day")
            << u"2024-03-01T01:00:00+02:00"_s << QDateTime(QDate(2024, 2, 29), QTime(23, 0), Qt::UTC);
        QTest::newRow("leap day") << u"2024-02-29"_s << QDateTime(QDate(2024, 2, 29), QTime(0, 0));
        // ISO 8601 counts a year 0000, which is 1 BC. QDate has no year 0 and writes that year as
        // -1, so the parser has to shift it.
        QTest::newRow("year 0000 is 1 BC")
            << u"0000-01-01T00:00:00Z"_s << QDateTime(QDate(-1, 1, 1), QTime(0, 0), Qt::UTC);
        // Midnight does not exist on this day, since the clock goes from 00:00 straight to 01:00.
        // The first valid moment is taken instead of reporting no date, and a time inside the gap
        // moves on by the missing hour, from 00:30 to 01:30.
        QTest::newRow("skipped midnight: start of the day")
            << u"2018-11-04"_s << QDateTime(QDate(2018, 11, 4), QTime(1, 0));
        QTest::newRow("skipped local time moves forward")
            << u"2018-11-04T00:30:00"_s << QDateTime(QDate(2018, 11, 4), QTime(1, 30));

        // Texts that must give no date although several come close: incomplete dates, basic and
        // extended forms mixed, values out of range such as hour 24 or second 60, fractions of a
        // minute, a zone without a time, and blanks or a line break at the ends. The full-width
        // digits make sure that only ASCII digits count, as a general Unicode digit test would
        // accept them.
        const QStringList invalid = {
            u""_s,
            u"TBA"_s,
            u"Coming soon"_s,
            u"2024"_s,
            u"2024-03"_s,
            u"2024-3-1"_s,
            u"2024-0301"_s,
            u"202403-01"_s,
            u"24-03-01"_s,
            u"+2024-03-01"_s,
            u"2024-13-01"_s,
            u"2024-00-10"_s,
            u"2024-03-32"_s,
            u"2023-02-29"_s,
            u"2024-03-01T"_s,
            u"2024-03-01T1"_s,
            u"2024-03-01T24:00:00"_s,
            u"2024-03-01T17:60"_s,
            u"2024-03-01T17:05:60"_s,
            u"2024-03-01T17:5"_s,
            u"2024-03-01T17:05:"_s,
            u"2024-03-01T1705:09"_s,
            u"2024-03-01T17:05.5"_s,
            u"2024-03-01T17:05:09."_s,
            u"2024-03-01Z"_s,
            u"2024-03-01x"_s,
            u"2024-03-01T17:05:09 Z"_s,
            u"2024-03-01T17:05:09ZZ"_s,
            u"2024-03-01T17:05:09+"_s,
            u"2024-03-01T17:05:09+2"_s,
            u"2024-03-01T17:05:09+02:"_s,
            u"2024-03-01T17:05:09+24:00"_s,
            u"2024-03-01T17:05:09+02:60"_s,
            u" 2024-03-01"_s,
            u"2024-03-01 "_s,
            u"2024-03-01\n"_s,
            u"２０２４-03-01"_s,
            u"2024/03/01"_s,
            u"01/03/2024"_s,
        };
        // The line break is replaced in a copy so that the row's label stays on one line, while
        // the test still receives the original text. An invalid QDateTime in the second column
        // stands for "no date".
        for (const QString& text : invalid)
            QTest::addRow("not a date: \"%s\"", qPrintable(QString(text).replace(u'\n', u"\\n"_s)))
                << text << QDateTime();
    }

    void releaseDate() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);

        // Windows programs take the zone's offset from TZ but not its daylight rule.
        if (QByteArray(QTest::currentDataTag()).startsWith("skipped") &&
            QDateTime(QDate(2018, 12, 1), QTime(12, 0)).offsetFromUtc() != -2 * 3600)
            QSKIP("the local zone follows no daylight rule here (Windows programs ignore TZ's rules)");
        // Json::quote turns the text into a JSON string, so that the line break in one of the rows
        // is valid inside the entry.
        const Game game = gameFrom(QByteArray(R"({"slug":"a","releaseDate":)") + Json::quote(text) + '}');
        // The same text goes through the UTF-16 parser, the UTF-8 parser and a whole catalogue
        // entry, and the three must agree. The temporary UTF-8 bytes live until parse has
        // returned, and the results hold their own values.
        const std::optional<QDateTime> results[] = {IsoDateTime::parse(QStringView(text)),
                                                    IsoDateTime::parse(QUtf8StringView(text.toUtf8())),
                                                    game.releaseDate()};
        for (const std::optional<QDateTime>& result : results) {
            QCOMPARE(result.has_value(), expected.isValid());
            if (!result)
                continue;
            QVERIFY(result->isValid());
            QCOMPARE(*result, expected);
            // Two QDateTime values are equal when they mean the same moment, so 17:05:09 in UTC
            // equals 14:05:09 local time. The specification is therefore compared as well, to tell
            // a local result from a UTC one.
            QCOMPARE(result->timeSpec(), expected.timeSpec());
        }
    }

    void formatLocal_data() {
        QTest::addColumn<qint64>("microsAfterMoment");
        QTest::addColumn<QString>("fraction");
        // Three digits are written when the moment falls on a whole millisecond, and six
        // otherwise, padded with zeros: 7 microseconds give .000007.
        QTest::newRow("whole second") << qint64(0) << u".000"_s;
        QTest::newRow("milliseconds only") << qint64(123000) << u".123"_s;
        QTest::newRow("microseconds") << qint64(123456) << u".123456"_s;
        QTest::newRow("microseconds below a millisecond") << qint64(7) << u".000007"_s;
    }
    void formatLocal() {
        QFETCH(qint64, microsAfterMoment);
        QFETCH(QString, fraction);
        const QDateTime local(QDate(2024, 3, 1), QTime(14, 5, 9));
        // The local clock time is turned into milliseconds since 1970 and formatted back, so the
        // expected text holds in any zone that has this local time. The microseconds are added
        // separately because QDateTime goes no finer than milliseconds.
        const auto moment =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()) +
                                                  std::chrono::microseconds(microsAfterMoment));
        QCOMPARE(IsoDateTime::formatLocal(moment), u"2024-03-01T14:05:09"_s + fraction);
    }

    // --- Derived values ---

    void isWebPlayable_data() {
        QTest::addColumn<OptionalString>("type");
        QTest::addColumn<OptionalString>("status");
        QTest::addColumn<OptionalString>("webUrl");
        QTest::addColumn<bool>("expected");

        const OptionalString web(u"https://play/a"_s);
        const OptionalString published(u"published"_s);
        // A game is playable on the web when its type is "game" or "app", its status is
        // "published" and its web link is not empty. Type and status are compared with case,
        // unlike the type of a media item, so "Published" as copied from an entry does not
        // qualify.
        QTest::newRow("published game") << OptionalString(u"game"_s) << published << web << true;
        QTest::newRow("published app") << OptionalString(u"app"_s) << published << web << true;
        QTest::newRow("secret") << OptionalString(u"game"_s) << OptionalString(u"secret"_s) << web << false;
        QTest::newRow("no status") << OptionalString(u"game"_s) << OptionalString() << web << false;
        QTest::newRow("status in capitals")
            << OptionalString(u"game"_s) << OptionalString(u"Published"_s) << web << false;
        QTest::newRow("other type") << OptionalString(u"tool"_s) << published << web << false;
        QTest::newRow("type in capitals") << OptionalString(u"Game"_s) << published << web << false;
        QTest::newRow("no type") << OptionalString() << published << web << false;
        QTest::newRow("empty web link")
            << OptionalString(u"game"_s) << published << OptionalString(u""_s) << false;
        QTest::newRow("no web link") << OptionalString(u"game"_s) << published << OptionalString() << false;
    }

    void isWebPlayable() {
        QFETCH(OptionalString, type);
        QFETCH(OptionalString, status);
        QFETCH(OptionalString, webUrl);
        QFETCH(bool, expected);

        // Designated initialisers must follow the order in which the members are declared, and
        // members left out keep their defaults. Building the record directly keeps JSON reading
        // out of this test.
        QCOMPARE(Game({.id = u"a"_s, .status = status, .type = type, .webUrl = webUrl}).isWebPlayable(),
                 expected);
    }

    void isStoreManaged_data() {
        QTest::addColumn<OptionalString>("package");
        QTest::addColumn<bool>("expected");

        // Any text that is not empty counts as a package, even a single blank, because nothing is
        // trimmed.
        QTest::newRow("package") << OptionalString(u"Publisher.Game_8wekyb3d8bbwe"_s) << true;
        QTest::newRow("blank package") << OptionalString(u" "_s) << true;
        QTest::newRow("empty package") << OptionalString(u""_s) << false;
        QTest::newRow("no package") << OptionalString() << false;
    }

    void isStoreManaged() {
        QFETCH(OptionalString, package);
        QFETCH(bool, expected);

        QCOMPARE(Game({.id = u"a"_s, .windowsStorePackage = package}).isStoreManaged(), expected);
    }

    void isVideoCover_data() {
        QTest::addColumn<OptionalString>("coverType");
        QTest::addColumn<OptionalString>("cover");
        QTest::addColumn<bool>("expected");

        // A cover type that is not empty decides alone, and the address is then not looked at:
        // "video/mp4" with c.png is a video, "image/png" with c.mp4 is not. The type has to begin
        // with "video/", in any case, so plain "video" is not enough.
        QTest::newRow("video type, image address")
            << OptionalString(u"video/mp4"_s) << OptionalString(u"c.png"_s) << true;
        QTest::newRow("video type in capitals, no address")
            << OptionalString(u"VIDEO/WebM"_s) << OptionalString() << true;
        QTest::newRow("image type, mp4 address")
            << OptionalString(u"image/png"_s) << OptionalString(u"c.mp4"_s) << false;
        QTest::newRow("type without slash decides")
            << OptionalString(u"video"_s) << OptionalString(u"c.mp4"_s) << false;
        // An empty type is treated like a missing one, so the ending of the address decides: .mp4
        // or .webm, in capitals or not.
        QTest::newRow("empty type falls back to the address")
            << OptionalString(u""_s) << OptionalString(u"c.mp4"_s) << true;
        QTest::newRow("webm in capitals")
            << OptionalString() << OptionalString(u"https://cdn/C.WEBM"_s) << true;
        QTest::newRow("mp4") << OptionalString() << OptionalString(u"https://cdn/c.mp4"_s) << true;
        // The ending must be the very last part of the address, so a query behind it rules the
        // cover out.
        QTest::newRow("query after the extension")
            << OptionalString() << OptionalString(u"https://cdn/c.mp4?v=2"_s) << false;
        // In many pattern languages "$" also matches before a final line break, so a check written
        // that way would wrongly accept this address.
        QTest::newRow("line break after the extension")
            << OptionalString() << OptionalString(u"https://cdn/c.mp4\n"_s) << false;
        QTest::newRow("extension inside the name")
            << OptionalString() << OptionalString(u"c.mp4.png"_s) << false;
        QTest::newRow("no dot") << OptionalString() << OptionalString(u"cmp4"_s) << false;
        QTest::newRow("other video extension") << OptionalString() << OptionalString(u"c.mov"_s) << false;
        QTest::newRow("no cover") << OptionalString() << OptionalString() << false;
    }

    void isVideoCover() {
        QFETCH(OptionalString, coverType);
        QFETCH(OptionalString, cover);
        QFETCH(bool, expected);

        QCOMPARE(Game({.id = u"a"_s, .cover = cover, .coverType = coverType}).isVideoCover(), expected);
    }

    // --- Identity ---

    void equalityById_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("expectedEqual");

        // Equality looks at the slug alone and respects case. A change of title, engine or
        // priority leaves two records equal, and matching members do not make up for a different
        // slug.
        const QByteArray entry =
            QByteArray(R"({"slug":"lume","translations":{"en":{"title":"Lume"}},"engine":"Godot"})");
        QTest::newRow("same entry") << entry << entry << true;
        QTest::newRow("same slug, other members")
            << entry << QByteArray(R"({"slug":"lume","translations":{"en":{"title":"Other"}},"priority":3})")
            << true;
        QTest::newRow("other slug, same members")
            << entry
            << QByteArray(R"({"slug":"lume-2","translations":{"en":{"title":"Lume"}},"engine":"Godot"})")
            << false;
        QTest::newRow("slug differs in case") << entry << QByteArray(R"({"slug":"Lume"})") << false;
    }

    void equalityById() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, expectedEqual);

        const Game a = gameFrom(first);
        const Game b = gameFrom(second);
        QCOMPARE(a == b, expectedEqual);
        QCOMPARE(a != b, !expectedEqual);
        // Holds even for the row that parses the same entry twice: equal records from separate
        // parses still have different instance keys.
        QVERIFY(a.instanceKey() != b.instanceKey());
    }

    void instanceKeysSeparateParses() {
        const QByteArray entry = QByteArray(R"({"slug":"lume"})");
        const Game first = gameFrom(entry);
        const Game second = gameFrom(entry);
        const Game copy = first;

        // A copy keeps the key of its source, while a second parse of the same text gets a new
        // one. The key therefore tells which parse a record came from, which == cannot do.
        QCOMPARE(copy.instanceKey(), first.instanceKey());
        QVERIFY(second.instanceKey() != first.instanceKey());
        QVERIFY(GameInstanceEqual()(first, copy));
        QVERIFY(!GameInstanceEqual()(first, second));
        // Unordered containers need this: objects that compare equal must have equal hashes, or a
        // lookup could search the wrong bucket.
        QCOMPARE(GameInstanceHash()(first), GameInstanceHash()(copy));

        // The copy is recognised as the first record and not inserted again, so two of the three
        // remain. With == in place of GameInstanceEqual all three would count as equal, since they
        // share a slug.
        std::unordered_set<Game, GameInstanceHash, GameInstanceEqual> keys{first, copy, second};
        QCOMPARE(keys.size(), std::size_t(2));
        QVERIFY(keys.contains(copy));
        // A fresh parse of the same entry is not found, because its new key matches neither of the
        // stored ones.
        QVERIFY(!keys.contains(gameFrom(entry)));
    }

    // --- Records made in code ---

    void builtFromData() {
        const QList<MediaItem> media{MediaItem::fromUrl(u"s.png"_s)};
        const QDateTime released(QDate(2020, 5, 17), QTime(0, 0), Qt::UTC);
        // Members not named here take their defaults, and the checks below show that these agree
        // with what reading JSON gives: the synopsis is "-" and the engine is absent.
        const Game game({.id = u"lume"_s,
                         .title = u"Lume"_s,
                         .releaseDate = released,
                         .priority = 4,
                         .media = media,
                         .tags = {u"puzzle"_s},
                         .windowsStorePackage = u"Pub.Lume"_s});
        QCOMPARE(game.id(), u"lume"_s);
        QCOMPARE(game.title(), u"Lume"_s);
        QCOMPARE(game.releaseDate(), std::optional<QDateTime>(released));
        QCOMPARE(game.priority(), std::optional<qint64>(4));
        QCOMPARE(game.synopsis(), u"-"_s);
        QCOMPARE(game.media(), media);
        QCOMPARE(game.tags(), QStringList{u"puzzle"_s});
        QCOMPARE(game.windowsStorePackage(), OptionalString(u"Pub.Lume"_s));
        QCOMPARE(game.engine(), OptionalString());
        QVERIFY(game.isStoreManaged());

        // A default record must be usable without checks: its id is empty, its gallery has no
        // items and the three derived questions all answer no.
        const Game empty;
        QCOMPARE(empty.id(), QString());
        QCOMPARE(empty.synopsis(), u"-"_s);
        QVERIFY(empty.media().isEmpty());
        QVERIFY(!empty.isWebPlayable() && !empty.isStoreManaged() && !empty.isVideoCover());
    }
};

// Supplies main() with a QCoreApplication, which is enough because nothing here needs a window
// system. The class is defined in this source file, so the moc output has to be included after it;
// without that line the meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(GameTest)
#include "test_game.moc"
