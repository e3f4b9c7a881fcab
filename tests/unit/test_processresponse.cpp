// ApiService::processResponse: from catalogue text to the listed games, in listing order.

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/catalogue/apiservice.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// JSON written with apostrophes for quotes, which keeps the tables readable.
QString json(const char* text) {
    // Every apostrophe is turned into a quote, so a table text cannot hold a literal one: {'slug':
    // 'a'} reaches the parser as {"slug": "a"}.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

// A catalogue whose "projects" holds these entries (JSON text with apostrophes for quotes).
QString catalogue(const char* entries) {
    // The entries are pasted between the brackets as they stand, so the commas between them must
    // be in the text, and an entry may be of a wrong kind on purpose.
    return u"{\"projects\": ["_s + json(entries) + u"]}"_s;
}

} // namespace

// One table covers what happens to the entries of a well-formed catalogue, the other what happens
// when the document around them has another shape.
class ProcessResponseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsAndOrdersEntries_data();
    void listsAndOrdersEntries();
    void documentShape_data();
    void documentShape();
};

// Titles stand for the games: an entry without translations shows its slug as title, so most rows
// can name the expected order by slug.
void ProcessResponseTest::listsAndOrdersEntries_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expectedTitles");
    QTest::addColumn<QStringList>("expectedLines");

    // The type is matched with its letter case, so 'Game' is dropped. A null type counts as absent
    // and is kept, while an empty text is a type of its own and is dropped.
    QTest::newRow("only games, apps and untyped entries")
        << catalogue(
               "{'slug': 'untyped'}, {'slug': 'game', 'type': 'game'}, {'slug': 'tool', 'type': 'tool'},"
               "{'slug': 'app', 'type': 'app'}, {'slug': 'capital', 'type': 'Game'},"
               "{'slug': 'null-type', 'type': null}, {'slug': 'empty-type', 'type': ''}")
        << u"en"_s << QStringList{u"untyped"_s, u"game"_s, u"app"_s, u"null-type"_s} << QStringList();
    // Being secret is compared before the priority: 10 on the secret entry still lands behind -5
    // on the published one.
    QTest::newRow("secret after public whatever its priority")
        << catalogue(
               "{'slug': 'secret', 'status': 'secret', 'priority': 10}, {'slug': 'public', 'priority': 0},"
               "{'slug': 'published', 'status': 'published', 'priority': -5}")
        << u"en"_s << QStringList{u"public"_s, u"published"_s, u"secret"_s} << QStringList();
    // 'Secret' with a capital does not count as secret, so p leads although its absent priority is
    // below both others; s2 (2) then precedes s1 (1).
    QTest::newRow("secret games ordered among themselves")
        << catalogue("{'slug': 's1', 'status': 'secret', 'priority': 1}, {'slug': 's2', 'status': 'secret', "
                     "'priority': 2}, {'slug': 'p', 'status': 'Secret'}")
        << u"en"_s << QStringList{u"p"_s, u"s2"_s, u"s1"_s} << QStringList();
    // The fraction is cut to a whole number: 2.9 counts as 2, ties with 'two' and stays behind it
    // in catalogue order. Compared as 2.9 it would come first.
    QTest::newRow("higher priority first, absent counts as 0")
        << catalogue(
               "{'slug': 'negative', 'priority': -1}, {'slug': 'absent'}, {'slug': 'two', 'priority': 2},"
               "{'slug': 'null', 'priority': null}, {'slug': 'fraction', 'priority': 2.9}")
        << u"en"_s << QStringList{u"two"_s, u"fraction"_s, u"absent"_s, u"null"_s, u"negative"_s}
        << QStringList();
    QTest::newRow("priority before date")
        << catalogue("{'slug': 'new', 'priority': 1, 'releaseDate': '2024-01-01'},"
                     "{'slug': 'old', 'priority': 2, 'releaseDate': '1990-01-01'}")
        << u"en"_s << QStringList{u"old"_s, u"new"_s} << QStringList();
    // With all priorities equal the date decides. 'soon' counts as no date and ties with
    // 'undated', while the year 1 is a real date and must still rank above having none.
    QTest::newRow("later release first, undated last")
        << catalogue("{'slug': 'undated', 'priority': 5}, {'slug': '1990', 'priority': 5, 'releaseDate': "
                     "'1990-06-01'}, {'slug': 'unreadable', 'priority': 5, 'releaseDate': 'soon'},"
                     "{'slug': '2023', 'priority': 5, 'releaseDate': '2023-03-01T10:00:00Z'},"
                     "{'slug': 'year 1', 'priority': 5, 'releaseDate': '0001-01-01'}")
        << u"en"_s << QStringList{u"2023"_s, u"1990"_s, u"year 1"_s, u"undated"_s, u"unreadable"_s}
        << QStringList();
    // The slugs are out of alphabetical order on purpose, so falling back on a sort by name would
    // show.
    QTest::newRow("equal keys keep catalogue order")
        << catalogue("{'slug': 'b'}, {'slug': 'a'}, {'slug': 'c', 'releaseDate': null}") << u"en"_s
        << QStringList{u"b"_s, u"a"_s, u"c"_s} << QStringList();
    // The second entry has no 'pt' translation and falls back to its English title instead of
    // being dropped or shown by slug.
    QTest::newRow("the language chooses each translation")
        << catalogue(
               "{'slug': 'x', 'translations': {'en': {'title': 'Lighthouse'}, 'pt': {'title': 'Farol'}}},"
               "{'slug': 'y', 'translations': {'en': {'title': 'Only English'}}}")
        << u"pt"_s << QStringList{u"Farol"_s, u"Only English"_s} << QStringList();
    // A bad entry costs only itself: those before and after it are still listed, and the lines
    // come in catalogue order.
    QTest::newRow("unreadable entries skipped with a line each")
        << catalogue("{'slug': 'first'}, {'slug': 5}, 'text', {'slug': 'bad-tags', 'tags': 'x'},"
                     "{'slug': 'last'}")
        << u"en"_s << QStringList{u"first"_s, u"last"_s}
        << QStringList{
               u"Falha ao processar o projeto: Exception: Invalid type for \"slug\": expected string, got int"_s,
               u"Falha ao processar o projeto: Exception: Invalid type for \"catalogue entry\": expected "
               u"object, got string"_s,
               u"Falha ao processar o projeto: Exception: Invalid type for \"tags\": expected array or null, "
               u"got string"_s};
    // The whole entry is read before its type is looked at, so a tool that would be left out
    // anyway still reports its bad priority.
    QTest::newRow("an unreadable entry of another type still logs")
        << catalogue("{'slug': 'tool', 'type': 'tool', 'priority': 'high'}") << u"en"_s << QStringList()
        << QStringList{u"Falha ao processar o projeto: Exception: Invalid type for \"priority\": expected "
                       u"number or null, got string"_s};
}

void ProcessResponseTest::listsAndOrdersEntries() {
    QFETCH(QString, body);
    QFETCH(QString, language);
    QFETCH(QStringList, expectedTitles);
    QFETCH(QStringList, expectedLines);

    // The capture has to be in place before the call, since the lines are written while the
    // catalogue is read.
    DebugConsole::Capture console;
    QStringList titles;
    for (const Game& game : ApiService::processResponse(body, language))
        titles.append(game.title());
    QCOMPARE(titles, expectedTitles);
    // Rows with an empty list check silence: leaving an entry out because of its type logs
    // nothing.
    QCOMPARE(console.lines(), expectedLines);
}

void ProcessResponseTest::documentShape_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<QString>("expectedError"); // text form of the failure; empty when none

    // A missing or null "projects" gives an empty list, not an error.
    QTest::newRow("no projects member") << json("{'other': [{'slug': 'a'}]}") << 0 << QString();
    QTest::newRow("projects null") << json("{'projects': null}") << 0 << QString();
    QTest::newRow("empty projects") << json("{'projects': []}") << 0 << QString();
    QTest::newRow("other members ignored")
        << json("{'version': 3, 'projects': [{'slug': 'a'}]}") << 1 << QString();
    // Unlike a bad entry, a wrong kind for the list itself fails the whole call.
    QTest::newRow("projects an object")
        << json("{'projects': {'slug': 'a'}}") << 0
        << u"Exception: Invalid type for \"projects\": expected array or null, got object"_s;
    QTest::newRow("top level an array")
        << json("[{'slug': 'a'}]") << 0
        << u"Exception: Invalid type for the catalogue: expected object, got array"_s;
    QTest::newRow("top level a string")
        << json("'projects'") << 0
        << u"Exception: Invalid type for the catalogue: expected object, got string"_s;
    // The text {"projects": [ is 14 characters long, so the reported offset is its very end, where
    // a value was still expected.
    QTest::newRow("not JSON") << json("{'projects': [") << 0
                              << u"Exception: FormatException: Invalid value. (at offset 14)"_s;
    QTest::newRow("empty text") << QString() << 0
                                << u"Exception: FormatException: The document is empty. (at offset 0)"_s;
}

void ProcessResponseTest::documentShape() {
    QFETCH(QString, body);
    QFETCH(int, expectedCount);
    QFETCH(QString, expectedError);

    // Both start values are also expected results: count stays 0 when the call throws and error
    // stays empty when it returns, so every row can compare both.
    int count = 0;
    QString error;
    try {
        count = static_cast<int>(ApiService::processResponse(body, u"en"_s).size());
    } catch (const Exception& failure) {
        error = failure.toString();
    }
    // The error is compared first, so an unexpected exception shows its text rather than just a
    // wrong count.
    QCOMPARE(error, expectedError);
    QCOMPARE(count, expectedCount);
}

QTEST_GUILESS_MAIN(ProcessResponseTest)
#include "test_processresponse.moc"
