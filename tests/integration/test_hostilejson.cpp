// Every reader of a JSON document that comes from outside or from disk, fed a document nested
// 1,000,000 levels deep (about 2 MB): each treats it as an ordinary unreadable document and takes
// its own failure path, and the process lives on.

#include "asynctest.h"
#include "fakesecurestore.h"
#include "loopback.h"
#include "scriptedhttpserver.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/apiservice.h"
#include "core/catalogue/cataloguecache.h"
#include "core/catalogue/cataloguelimits.h"
#include "core/launch/playtimetracker.h"
#include "core/services/securestorageservice.h"
#include "platform/filesharedpreferences.h"
#include "platform/singleinstance.h"
#include "platform/updatefeed.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// `levels` nested arrays: [[[ ... ]]].
QByteArray nested(qsizetype levels) {
    // The innermost array is empty, so the nesting depth equals `levels` exactly: nested(3) is
    // "[[[]]]", 6 bytes, and a million levels take 2,000,000 bytes. Tests that probe the limit
    // rely on this one-to-one relation.
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

// Built once, before main() runs, and then shared by the rows. QByteArray is implicitly shared, so
// passing it to a data row copies no bytes; only the places that concatenate it into a larger
// document build a new buffer.
const QByteArray deep = nested(1'000'000);

// The two entries differ in title so that a list of titles tells its source: "Lighthouse" can only
// have come from the served body and "Stored copy" only from the copy seeded on disk.
const QByteArray goodEntry = R"({"slug":"farol","type":"game","translations":{"en":{"title":"Lighthouse"}}})";
const QByteArray storedEntry =
    R"({"slug":"copia","type":"game","translations":{"en":{"title":"Stored copy"}}})";

// The store is a by-value parameter, so the coroutine frame holds its own reference. The lambdas
// that call this are no coroutines themselves; they can be destroyed right after the call without
// taking the store away from the task.
QCoro::Task<std::shared_ptr<SharedPreferences>> handOver(std::shared_ptr<SharedPreferences> store) {
    co_return store;
}

// Creates missing parent folders first. A failed mkpath is not looked at on its own because open()
// then fails too and gives false. WriteOnly alone truncates an existing file, and the file is
// closed on return, so the reader under test can open it at once.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each row runs between init() and cleanup() with a temporary folder and a console capture of its
// own. The private methods are the bodies that everyReaderSurvivesAMillionLevels() picks by name,
// plus helpers that open the preference store and build a catalogue client inside that folder, so
// that a second object opened on the same path sees what the first one wrote.
class HostileJsonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each data row, not once per function, so a row never sees files or
    // console lines left by the row before it. The folder is checked first because the paths used
    // later are all built from it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_console = std::make_unique<DebugConsole::Capture>();
    }
    void cleanup() {
        m_console.reset();
        m_dir.reset();
        // The servers these variables point to are local to the test bodies and are gone by now.
        // Clearing the variables keeps a later row from inheriting the address of a port that no
        // longer answers.
        qunsetenv("PAVLORA_CONTENT_URL");
        qunsetenv("PAVLORA_ANALYTICS_URL");
    }

    void theReaderItselfRefusesDeepNesting_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("readable");
        // This row and the next pin the boundary from both sides: a depth of exactly
        // Json::maxDepth is read, one more is refused. The expected message puts that limit at
        // 512, so 513 levels is the smallest refused depth.
        QTest::newRow("at the limit") << nested(Json::maxDepth) << true;
        QTest::newRow("one level more") << nested(Json::maxDepth + 1) << false;
        // replace() does not look again at text it has inserted, so each of the 600,000 braces
        // becomes the five bytes {"a": once, 3,000,000 bytes in all. The objects are never closed,
        // so the depth has to be noticed on the way down, before the end of the text is reached.
        QTest::newRow("objects") << QByteArray(600'000, '{').replace("{", "{\"a\":") << false;
        QTest::newRow("a million levels") << deep << false;
        // Nothing closes these arrays. The row expects the depth message and not one about a text
        // that ends too soon, which holds only when the depth is counted while descending.
        QTest::newRow("a million levels, cut short") << QByteArray(1'000'000, '[') << false;
    }
    void theReaderItselfRefusesDeepNesting() {
        QFETCH(QByteArray, document);
        QFETCH(bool, readable);
        // Both outcomes are checked against `readable`: a parse that succeeds on a refused row
        // fails in the try block, and an exception on the readable row fails in the handler and
        // shows its message.
        try {
            const Json::Document parsed = Json::parse(document);
            QVERIFY(readable);
            QVERIFY(parsed.IsArray());
        } catch (const Exception& error) {
            QVERIFY2(!readable, qPrintable(error.message()));
            // Only the beginning of the message is compared, because the offset at which the limit
            // is passed differs between arrays, with one byte a level, and objects, with five.
            QVERIFY2(
                error.message().startsWith(u"FormatException: nested deeper than 512 levels (at offset "_s),
                qPrintable(error.message()));
        }
    }

    // The reader scans texts sixteen bytes at a time where it can: what it accepts, the values it
    // gives and the offsets of its errors are those of a byte-by-byte reading.
    void theReaderReadsTextsWhole_data() {
        // An `errorOffset` of -1 means the document is readable and `value` is the text of its
        // first element; otherwise `value` is ignored and the offset is what counts.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qsizetype>("errorOffset");
        // Runs of 37 and 70 letters are no multiples of sixteen (2 x 16 + 5 and 4 x 16 + 6), so
        // the escaped quote and the end of the text both fall inside a block of sixteen rather
        // than on its edge.
        const QByteArray longText = QByteArray(37, 'x') + "\\\"" + QByteArray(70, 'y');
        QTest::newRow("plain") << QByteArray(R"(["abc"])") << u"abc"_s << qsizetype(-1);
        QTest::newRow("long, escapes past sixteen bytes")
            << "[\"" + longText + "\\u00e9\\ud83c\\udfae\"]"
            << QString::fromUtf8(QByteArray(37, 'x') + '"' + QByteArray(70, 'y') + "\xC3\xA9\xF0\x9F\x8E\xAE")
            << qsizetype(-1);
        // The mark is skipped for the value, yet its three bytes count in error offsets. In the
        // next row the mark takes offsets 0 to 2, ["a", takes 3 to 7, and the misplaced bracket is
        // at 8.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[\"a\"]") << u"a"_s << qsizetype(-1);
        QTest::newRow("error after a byte-order mark counts it")
            << QByteArray("\xEF\xBB\xBF[\"a\",]") << QString() << qsizetype(8);
        // The length 7 is given because a constructor without it would end the bytes at the NUL.
        // The NUL stands after the bracket, the quote and the letter, hence offset 3.
        QTest::newRow("NUL inside a text") << QByteArray("[\"a\0b\"]", 7) << QString() << qsizetype(3);
        // Bracket and quote take two bytes and the letters forty, so the control character is at
        // 42, past two full blocks of sixteen. In the next row the text simply ends, and the error
        // is placed at the document's end, 2 + 100 = 102.
        QTest::newRow("control character inside a long text")
            << "[\"" + QByteArray(40, 'x') + "\x01\"]" << QString() << qsizetype(42);
        QTest::newRow("unterminated long text")
            << "[\"" + QByteArray(100, 'x') << QString() << qsizetype(102);
    }
    void theReaderReadsTextsWhole() {
        QFETCH(QByteArray, document);
        QFETCH(QString, value);
        QFETCH(qsizetype, errorOffset);
        // Folds a value and an error message into one string, so that two readings of the same
        // bytes can be compared in one step whichever way they end.
        const auto outcome = [](const QByteArray& bytes) {
            try {
                return Json::toString(Json::parse(bytes)[0]);
            } catch (const Exception& error) {
                return error.message();
            }
        };
        const QString read = outcome(document);
        if (errorOffset < 0)
            QCOMPARE(read, value);
        else
            QVERIFY2(read.endsWith(u"(at offset %1)"_s.arg(errorOffset)), qPrintable(read));
        // The same bytes inside a larger buffer, with no NUL after them: read the same.
        const QByteArray buffer = document + "]]";
        // fromRawData() makes a view and copies nothing, so the bytes right after the document are
        // the two brackets and not the NUL that a QByteArray of its own would have. A reader that
        // relies on a terminator instead of the size would run into them and give another outcome.
        // `buffer` has to outlive the call.
        QCOMPARE(outcome(QByteArray::fromRawData(buffer.constData(), document.size())), read);
    }

    // What JSON allows after the value and what it allows as a number, in the shapes of the public
    // JSON test suites: a NUL byte is no end of the text, a number beyond a double's range is an
    // infinity (as JavaScript reads it) and NaN or Infinity written out are no JSON.
    void theReaderReadsTheWholeTextAndEveryNumber_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("outcome");
        // The explicit length 15 is seven bytes of object, the NUL and seven bytes of garbage;
        // without it the literal would be cut at the NUL and the row would test nothing. Offset 7
        // is the NUL itself.
        QTest::newRow("NUL after the value")
            << QByteArray("{\"a\":1}\0garbage", 15)
            << u"FormatException: The document root must not be followed by other values. (at offset 7)"_s;
        QTest::newRow("NUL at the end") << QByteArray("[1]\0", 4)
                                        << u"FormatException: The document root must not be followed by "
                                           "other values. (at offset 3)"_s;
        // Three bytes of mark, three of array and one space put the NUL at offset 7. The space
        // shows that white space after the value is passed over while the NUL is not.
        QTest::newRow("NUL after a byte-order mark and the value")
            << QByteArray("\xEF\xBB\xBF[1] \0", 8)
            << u"FormatException: The document root must not be followed by other values. (at offset 7)"_s;
        QTest::newRow("minus 1e400") << QByteArray("[-1e400]") << u"-inf"_s;
        // The same digits stand once as a number, with a space after it, and once inside a text.
        // The body reads element 0, so the row proves that the number before the quoted copy
        // becomes infinite and that the text beside it does not make the document unreadable.
        QTest::newRow("1e400 among others") << QByteArray("[1.5E+400 ,\"1e400\",2]") << u"inf"_s;
        QTest::newRow("400 digits") << "[" + QByteArray(400, '9') + "]" << u"inf"_s;
        // 0.001e312 is 1e309, just above the largest double of about 1.8e308, although neither the
        // digits nor a first look at the fraction suggests it. The row before it overflows by 400
        // digits with no exponent at all.
        QTest::newRow("fraction with a large exponent") << QByteArray("[0.001e312]") << u"inf"_s;
        // 1e-400 lies below the smallest positive double, about 4.9e-324, so it rounds to zero;
        // too small is no error and no infinity.
        QTest::newRow("too small is zero") << QByteArray("[1e-400]") << u"0"_s;
        // The overflowing number takes offsets 1 to 5 and the comma 6, so the refused word starts
        // at 7. An earlier overflow must not open the door to infinities that are written out.
        QTest::newRow("Infinity written out after an overflow")
            << QByteArray("[1e400,Infinity]") << u"FormatException: Invalid value. (at offset 7)"_s;
        QTest::newRow("NaN written out after an overflow")
            << QByteArray("[1e400,NaN]") << u"FormatException: Invalid value. (at offset 7)"_s;
        QTest::newRow("NUL after an overflow")
            << QByteArray("[1e400]\0x", 9)
            << u"FormatException: The document root must not be followed by other values. (at offset 7)"_s;
    }
    void theReaderReadsTheWholeTextAndEveryNumber() {
        QFETCH(QByteArray, document);
        QFETCH(QString, outcome);
        // Holds the number in text form or the error message, so one comparison serves both kinds
        // of row; an infinity prints as "inf" or "-inf".
        QString read;
        try {
            const Json::Document parsed = Json::parse(document);
            read = QString::number(parsed[0].GetDouble());
        } catch (const Exception& error) {
            read = error.message();
        }
        QCOMPARE(read, outcome);
    }

    // Served as the catalogue: a NUL byte and garbage after it make the download unreadable (the
    // stored copy serves), and a number beyond a double's range fails only the entry that holds it
    // where a number is read, nothing where it is not.
    void aCatalogueIsReadWholeAndPerEntry_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("logged");
        // The tail is 16 bytes: the NUL and a 15-byte catalogue with an empty list. A reader that
        // stopped at the NUL would list "Lighthouse"; the row expects the stored copy, so the
        // whole download has to be refused.
        QTest::newRow("NUL and garbage after the catalogue")
            << "{\"projects\":[" + goodEntry + "]}" + QByteArray("\0{\"projects\":[]}", 16)
            << QStringList{u"Stored copy"_s}
            << u"Falha ao buscar jogos da rede, tentando usar o cache: Exception: FormatException: The "
               "document root "
               "must not be followed by other values."_s;
        QTest::newRow("minus 1e400 as a priority")
            << "{\"projects\":[" + goodEntry +
                   R"(,{"slug":"fora","priority":-1e400,"translations":{"en":{"title":"Out"}}}]})"
            << QStringList{u"Lighthouse"_s}
            << u"Falha ao processar o projeto: Exception: Invalid value for \"priority\": -Infinity is not "
               "a finite number"_s;
        // The number in `tags` is turned into text and survives as "Infinity", and the one in "x"
        // belongs to a member nobody reads. Neither costs the entry its place, and no log line is
        // expected.
        QTest::newRow("1e400 as a tag and in an unread member")
            << "{\"projects\":[" + goodEntry +
                   R"(,{"slug":"tag","tags":[1e400,"a"],"x":-1e999,"translations":{"en":{"title":"Tagged"}}}]})"
            << QStringList{u"Lighthouse"_s, u"Tagged"_s} << QString();
    }
    void aCatalogueIsReadWholeAndPerEntry() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, listed);
        QFETCH(QString, logged);
        // The stored copy is seeded in each row, also where the download is good, so a wrong
        // fall-back to it would show up in the titles.
        const auto preferences = openPreferences();
        QVERIFY(AWAIT_TASK(preferences->setString(
            u"projects_json_cache_v2"_s, QString::fromUtf8("{\"projects\":[" + storedEntry + "]}"))));
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.setResponse({.headers = {{"Content-Type", "application/json"}}, .body = body});
        qputenv("PAVLORA_CONTENT_URL", server.baseUrl().toString().toUtf8());

        const QList<Game> games = AWAIT_TASK(catalogueClient(preferences)->getGames(u"en"_s));
        QCOMPARE(titles(games), listed);
        if (!logged.isEmpty())
            QVERIFY2(!m_console->lines().filter(logged).isEmpty(),
                     qPrintable(m_console->lines().join(u'\n')));
        // Only the row that serves an entry "tag" has something to check here; for the other rows
        // the loop finds no match.
        for (const Game& game : games) {
            if (game.id() == u"tag")
                QCOMPARE(game.tags(), (QStringList{u"Infinity"_s, u"a"_s}));
        }
    }

    // Served as the catalogue, an entry with a huge field or list is listed with that field or list
    // cut to the catalogue's limits (an address is dropped rather than cut), with a debug line
    // saying what was cut; the other entries are untouched.
    void hugeFieldsAreCutToTheCataloguesLimits_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<qsizetype>("titleLength");
        QTest::addColumn<qsizetype>("tags");
        QTest::addColumn<qsizetype>("media");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("logged");
        // Builds the inside of a JSON list: repeated of "t" with a count of 3 gives "t","t","t".
        // Space for each element and one comma is reserved up front, so a million elements are
        // appended without moving the buffer again and again.
        const auto repeated = [](const QByteArray& element, int count) {
            QByteArray list;
            list.reserve(count * (element.size() + 1));
            for (int i = 0; i < count; ++i)
                list += (i ? "," : "") + element;
            return list;
        };
        QTest::newRow("a title of 5 MB")
            << "\"translations\":{\"en\":{\"title\":\"" + QByteArray(5'000'000, 'T') + "\"}}"
            << CatalogueLimits::maxTextLength << qsizetype(0) << qsizetype(0) << false
            << u"translations.en.title cut from 5000000 bytes to 1000 characters"_s;
        // 3,000 one-byte letters and 3,000 two-byte ones make 9,000 bytes but 6,000 characters,
        // which shows that the message counts bytes for the original and characters for the
        // result. Each lone lead byte is completed to a full letter by replace().
        QTest::newRow("a title of accented letters, cut between characters")
            << "\"translations\":{\"en\":{\"title\":\"" + QByteArray(3'000, 'a') +
                   QByteArray(3'000, '\xC3').replace("\xC3", "\xC3\xA9") + "\"}}"
            << CatalogueLimits::maxTextLength << qsizetype(0) << qsizetype(0) << false
            << u"translations.en.title cut from 9000 bytes to 1000 characters"_s;
        // These members carry no title, and the expected length 4 is that of the slug "huge". The
        // same 4 appears in the later rows that leave out the translations.
        QTest::newRow("a million tags")
            << "\"tags\":[" + repeated("\"t\"", 1'000'000) + "]" << qsizetype(4) << CatalogueLimits::maxTags
            << qsizetype(0) << false << u"tags cut from 1000000 to 100"_s;
        QTest::newRow("200,000 gallery entries")
            << "\"media\":[" + repeated("{\"src\":\"https://cdn.example/m.png\"}", 200'000) + "]"
            << qsizetype(4) << qsizetype(0) << CatalogueLimits::maxMediaItems << false
            << u"gallery cut from 200000 to 200 items"_s;
        // 20 bytes of scheme and host, 100,000 letters and 4 bytes of extension give the 100,024
        // in the message. An address cut short would point elsewhere, so the cover is expected to
        // be absent.
        QTest::newRow("a cover address of 100 kB")
            << "\"cover\":\"https://cdn.example/" + QByteArray(100'000, 'c') + ".png\"" << qsizetype(4)
            << qsizetype(0) << qsizetype(0) << false << u"cover dropped (100024 bytes)"_s;
        QTest::newRow("fields within the limits")
            << QByteArray("\"cover\":\"https://cdn.example/"
                          "c.png\",\"tags\":[\"a\",\"b\"],\"media\":[{\"src\":\"https://"
                          "cdn.example/m.png\"}]")
            << qsizetype(4) << qsizetype(2) << qsizetype(1) << true << QString();
    }
    void hugeFieldsAreCutToTheCataloguesLimits() {
        QFETCH(QByteArray, members);
        QFETCH(qsizetype, titleLength);
        QFETCH(qsizetype, tags);
        QFETCH(qsizetype, media);
        QFETCH(bool, cover);
        QFETCH(QString, logged);
        // The huge entry comes second, behind a normal one, so that the checks on game 0 show the
        // neighbour unharmed.
        const QByteArray entry = "{\"slug\":\"huge\"," + members + "}";
        const QList<Game> games = served("{\"projects\":[" + goodEntry + "," + entry + "]}");
        QCOMPARE(games.size(), 2);
        QCOMPARE(games.at(0).title(), u"Lighthouse"_s);
        const Game& huge = games.at(1);
        QCOMPARE(huge.title().size(), titleLength);
        QCOMPARE(huge.tags().size(), tags);
        QCOMPARE(huge.media().size(), media);
        QCOMPARE(huge.cover().has_value(), cover);
        // The filtered lines are compared as a whole list: exactly one line for a cut, and none
        // for the row within the limits.
        const QStringList lines = m_console->lines().filter(u"Catalogue entry"_s);
        if (logged.isEmpty())
            QCOMPARE(lines, QStringList());
        else
            QCOMPARE(lines, QStringList{u"Catalogue entry \"huge\": "_s + logged});
    }

    // A catalogue of more entries than any real one lists the first ones; an id too long to name a
    // folder refuses its entry.
    void aCatalogueHasAtMostSoManyEntries() {
        // 25,000 generated entries and the one with the long id make the 25,001 of the expected
        // message, against a limit of 20,000.
        QByteArray entries;
        for (int i = 0; i < CatalogueLimits::maxEntries + 5'000; ++i)
            entries += (i ? "," : "") + QByteArray("{\"slug\":\"g") + QByteArray::number(i) + "\"}";
        // One byte over the limit of 200 that the message names, so the row tests the first
        // refused length.
        const QByteArray longId = "{\"slug\":\"" + QByteArray(CatalogueLimits::maxIdLength + 1, 's') + "\"}";
        const QList<Game> games = served("{\"projects\":[" + longId + "," + entries + "]}");
        // The refused entry stands first and still uses up one of the 20,000 places that are read,
        // so 19,999 games are listed.
        QCOMPARE(games.size(), CatalogueLimits::maxEntries - 1);
        QCOMPARE(
            m_console->lines().filter(u"Catalogue: 25001 entries, only the first 20000 are read"_s).size(),
            1);
        QCOMPARE(
            m_console->lines()
                .filter(
                    u"Falha ao processar o projeto: Exception: Invalid value for \"slug\": longer than 200 bytes"_s)
                .size(),
            1);
    }

    // Each row names a reader; the body checks that reader's own failure path.
    void everyReaderSurvivesAMillionLevels_data() {
        QTest::addColumn<QString>("reader");
        // The reader's name is both the row's label and its data, so a failure report names the
        // reader without further text.
        for (const char* reader :
             {"catalogue download", "cached catalogue", "preference file", "stored playtime",
              "session journal", "analytics answer", "update feed", "single-instance request"})
            QTest::newRow(reader) << QString::fromLatin1(reader);
    }
    // A failed check inside one of these methods returns from that method only, but QTest has
    // recorded the failure by then. The last branch makes a row without a matching method fail
    // instead of passing unnoticed.
    void everyReaderSurvivesAMillionLevels() {
        QFETCH(QString, reader);
        if (reader == u"catalogue download")
            catalogueDownload();
        else if (reader == u"cached catalogue")
            cachedCatalogue();
        else if (reader == u"preference file")
            preferenceFile();
        else if (reader == u"stored playtime")
            storedPlaytime();
        else if (reader == u"session journal")
            sessionJournal();
        else if (reader == u"analytics answer")
            analyticsAnswer();
        else if (reader == u"update feed")
            updateFeed();
        else if (reader == u"single-instance request")
            singleInstanceRequest();
        else
            QFAIL("unknown reader");
    }

private:
    // Opens the same path on each call, so a test can place a file there beforehand and have the
    // store meet it on opening.
    std::shared_ptr<FileSharedPreferences> openPreferences() {
        return AWAIT_TASK(FileSharedPreferences::open(m_dir->filePath(u"preferences.json"_s)));
    }

    // NoProxy keeps the loopback requests from being sent to a proxy configured on the machine.
    // The client owns the network manager, while the store is captured by value and stays alive as
    // long as the client may ask for it.
    std::unique_ptr<ApiService> catalogueClient(std::shared_ptr<SharedPreferences> preferences) {
        auto network = std::make_unique<QNetworkAccessManager>();
        network->setProxy(QNetworkProxy::NoProxy);
        return std::make_unique<ApiService>(
            std::move(network), [preferences] { return handOver(preferences); },
            m_dir->filePath(u"catalogue-cache"_s));
    }

    // The games of a catalogue served with this body.
    QList<Game> served(const QByteArray& body) {
        // The server has to live until the awaited request is answered, which holds because the
        // return value is computed before locals are destroyed. When it cannot listen, the empty
        // list makes the callers' size check fail.
        ScriptedHttpServer server;
        if (!server.listen())
            return {};
        server.setResponse({.headers = {{"Content-Type", "application/json"}}, .body = body});
        qputenv("PAVLORA_CONTENT_URL", server.baseUrl().toString().toUtf8());
        return AWAIT_TASK(catalogueClient(openPreferences())->getGames(u"en"_s));
    }

    static QStringList titles(const QList<Game>& games) {
        QStringList result;
        for (const Game& game : games)
            result.append(game.title());
        return result;
    }

    // A download of the deep document is not stored, and the last good copy serves.
    void catalogueDownload() {
        const auto preferences = openPreferences();
        const QString good = QString::fromUtf8("{\"projects\":[" + storedEntry + "]}");
        QVERIFY(AWAIT_TASK(preferences->setString(u"projects_json_cache_v2"_s, good)));
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // A readable entry precedes the deep one. It must not be listed, because the document is
        // refused as a whole. The entity tag is sent so that the check below can show that a
        // refused download leaves no tag behind; a stored tag would vouch for a body that was
        // never kept.
        server.setResponse({.headers = {{"Content-Type", "application/json"}, {"ETag", "\"deep\""}},
                            .body = "{\"projects\":[" + goodEntry + "," + deep + "]}"});
        qputenv("PAVLORA_CONTENT_URL", server.baseUrl().toString().toUtf8());

        const QList<Game> games = AWAIT_TASK(catalogueClient(preferences)->getGames(u"en"_s));
        QCOMPARE(titles(games), QStringList{u"Stored copy"_s});
        // The good copy, moved from the store into the cache file, stays there.
        QCOMPARE(preferences->getString(u"projects_json_cache_v2"_s), std::nullopt);
        // Read through a new object on the same folder, so what is checked is the state on disk
        // and not something the client still holds in memory.
        const std::optional<CatalogueCache::Entry> kept =
            CatalogueCache(m_dir->filePath(u"catalogue-cache"_s)).read();
        QVERIFY(kept);
        QCOMPARE(kept->text, good.toUtf8());
        QCOMPARE(preferences->getString(u"projects_json_etag_v2"_s), std::nullopt);
        QVERIFY(m_console->lines().filter(u"nested deeper than 512 levels"_s).size() == 1);
    }

    // A stored copy that cannot be read is an ordinary failure for the caller.
    void cachedCatalogue() {
        const auto preferences = openPreferences();
        QVERIFY(AWAIT_TASK(preferences->setString(u"projects_json_cache_v2"_s,
                                                  QString::fromUtf8("{\"projects\":[" + deep + "]}"))));
        // Nothing listens on this port, so the download fails at once and the client is left with
        // the stored copy, which is the reader this case is about.
        qputenv("PAVLORA_CONTENT_URL", u"http://127.0.0.1:%1"_s.arg(Loopback::closedPort()).toUtf8());
        try {
            AWAIT_TASK(catalogueClient(preferences)->getGames(u"en"_s));
            QFAIL("the unreadable copy was served");
        } catch (const Exception& error) {
            // The caller gets the reader's own error for the stored copy, not the refused
            // connection that led there.
            QVERIFY2(error.message().startsWith(u"FormatException: nested deeper than 512 levels"_s),
                     qPrintable(error.message()));
        }
    }

    // The preference file is moved aside and the store starts empty.
    void preferenceFile() {
        const QString path = m_dir->filePath(u"preferences.json"_s);
        // A valid member stands before the deep one. It must not be rescued: a store filled with
        // half of its settings would be written back as if it were whole.
        const QByteArray content = "{\"installation_path\":\"/games\",\"x\":" + deep + "}";
        QVERIFY(writeFile(path, content));
        const auto preferences = openPreferences();
        QCOMPARE(preferences->getString(u"installation_path"_s), std::nullopt);
        QVERIFY(!QFile::exists(path));
        const QStringList aside = QDir(m_dir->path()).entryList({u"preferences.json.unreadable-*"_s});
        QCOMPARE(aside.size(), 1);
        // The size equals that of the original content, so the file was moved and neither
        // truncated nor rewritten, and its data can still be recovered by hand.
        QCOMPARE(QFileInfo(m_dir->filePath(aside.first())).size(), qint64(content.size()));
        QVERIFY(m_console->lines()
                    .filter(u"Preference store unreadable (FormatException: nested deeper"_s)
                    .size() == 1);
    }

    // Stored playtime that cannot be read is removed whole.
    void storedPlaytime() {
        const auto preferences = openPreferences();
        QVERIFY(AWAIT_TASK(preferences->setString(u"playtime_data"_s, QString::fromUtf8(deep))));
        // No game is started here. The tracker gets the platform's functions only because its
        // constructor asks for them; the stored text is met in loadAll().
        PlaytimeTracker tracker([preferences] { return handOver(preferences); },
                                PlaytimeTracker::platformStartProcess(), &QDateTime::currentDateTime,
                                ProcessTerminator::platform(),
                                std::make_shared<SessionJournal>(m_dir->filePath(u"sessions.json"_s)));
        AWAIT_TASK(tracker.loadAll());
        QCOMPARE(preferences->getString(u"playtime_data"_s), std::nullopt);
        QCOMPARE(tracker.getRecord(u"neon-run"_s).totalSeconds(), qint64(0));
    }

    // The journal of open sessions is moved aside; no session is taken over or counted.
    void sessionJournal() {
        const QString path = m_dir->filePath(u"sessions.json"_s);
        // Written before the tracker exists, since the journal has to be found by loadAll() as
        // something an earlier run left.
        QVERIFY(writeFile(path, "{\"sessions\":" + deep + "}"));
        const auto preferences = openPreferences();
        PlaytimeTracker tracker([preferences] { return handOver(preferences); },
                                PlaytimeTracker::platformStartProcess(), &QDateTime::currentDateTime,
                                ProcessTerminator::platform(), std::make_shared<SessionJournal>(path));
        AWAIT_TASK(tracker.loadAll());
        QVERIFY(!tracker.isGameRunning(u"neon-run"_s));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(m_dir->path()).entryList({u"sessions.json.unreadable-*"_s}).size(), 1);
        QCOMPARE(
            m_console->lines()
                .filter(u"[PlaytimeTracker] Session journal unreadable (FormatException: nested deeper"_s)
                .size(),
            1);
    }

    // The capture endpoint's answer is never read as JSON: the event counts as sent.
    void analyticsAnswer() {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.setResponse({.headers = {{"Content-Type", "application/json"}}, .body = deep});
        qputenv("PAVLORA_ANALYTICS_URL", server.url(u"/capture"_s).toString().toUtf8());
        AnalyticsService analytics(
            u"1.0.0"_s, nullptr, std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
        AWAIT_TASK(analytics.trackEvent(u"app_open"_s));
        // The complete console is compared, so a complaint about the answer's content, or a second
        // line of any kind, would fail the test.
        QCOMPARE(m_console->lines(), QStringList{u"[Analytics] PostHog OK [app_open]"_s});
    }

    void updateFeed() {
        try {
            // The version member is valid and comes first, yet nothing of it may be used. parse()
            // is given the bytes directly, so no server is needed for this reader.
            UpdateFeed::parse("{\"version\":\"9.9.9\",\"x\":" + deep + "}",
                              QUrl(u"https://example.invalid/"_s));
            QFAIL("the feed was read");
        } catch (const Exception& error) {
            QVERIFY2(error.message().startsWith(u"Invalid update feed: not JSON"_s),
                     qPrintable(error.message()));
        }
    }

    // The deepest request that fits the size limit is dropped; the channel goes on serving.
    void singleInstanceRequest() {
        // A name inside the temporary folder keeps the test away from the channel of a launcher
        // that may be running on the same machine.
        const QString name = m_dir->filePath(u"instance"_s);
        SingleInstance first(name);
        QSignalSpy requests(&first, &InstanceChannel::focusRequested);
        QVERIFY(AWAIT_TASK(first.isFirstInstance()));

        // With a limit of M bytes, M/2 - 8 levels take M - 16 bytes, and the object around them
        // adds 8 + 1, which gives M - 7. So the request passes the size check and is judged on its
        // depth; the next line guards that arithmetic.
        const QByteArray payload = "{\"args\":" + nested(SingleInstance::maxMessageSize / 2 - 8) + "}";
        QVERIFY(static_cast<quint64>(payload.size()) <= SingleInstance::maxMessageSize);
        // A message on the channel is a four-byte big-endian length followed by the payload. The
        // frame is built by hand because sendFocusRequest() takes a map of arguments and could not
        // send this document.
        QByteArray frame(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
        QLocalSocket raw;
        raw.connectToServer(name);
        QVERIFY(raw.waitForConnected(5000));
        raw.write(frame + payload);
        raw.flush();
        // The receiving side closes the connection when it drops the request. Waiting for that
        // makes the two checks below meaningful: before it, no focus request might only mean that
        // the bytes had not been read yet.
        QVERIFY(AsyncTest::waitUntil([&raw] { return raw.state() == QLocalSocket::UnconnectedState; }));
        QCOMPARE(requests.size(), 0);
        QCOMPARE(m_console->lines().filter(u"Single instance: ignored a request"_s).size(), 1);

        // A second instance on the same name finds the first one still there and gets an ordinary
        // request through. The final count of 1 covers both messages: the deep one added nothing
        // and the normal one arrived.
        SingleInstance later(name);
        QVERIFY(!AWAIT_TASK(later.isFirstInstance()));
        AWAIT_TASK(later.sendFocusRequest({{u"args"_s, QStringList{u"after"_s}}}));
        QCOMPARE(requests.size(), 1);
    }

    // Declared before the capture and emptied after it; both are replaced for each row, so no test
    // may keep a path or a line from an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DebugConsole::Capture> m_console;
};

QTEST_GUILESS_MAIN(HostileJsonTest)
#include "test_hostilejson.moc"
