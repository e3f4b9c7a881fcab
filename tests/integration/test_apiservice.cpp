// The catalogue client against real loopback servers: nginx for the ordinary answers (200 with an
// entity tag, 304, 500) and the scripted server for exact header bytes, charsets and cut bodies.
// Each test has its own preference file, handed to the service through its constructor.

#include "asynctest.h"
#include "loopback.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/catalogue/apiservice.h"
#include "core/catalogue/cataloguecache.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/cataloguesnapshot.h"
#include "core/providers/connectivityprovider.h"
#include "core/providers/serviceproviders.h"
#include "platform/filesharedpreferences.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The store keeps the tag for good. The copy's key is different: tests plant a copy there, and
// each check of that key after a fetch expects it to be gone, because the copy has moved to the
// cache file or been replaced there.
const QString kEtagKey = u"projects_json_etag_v2"_s;
const QString kCacheKey = u"projects_json_cache_v2"_s;
// Serves both as the request target and as the file's place below the document root, so nginx
// finds the file without a rewrite rule.
const QString kCataloguePath = u"/content/data/projects.json"_s;
// A prefix: the service appends the text of the failure that caused the fallback, so tests compare
// it joined to the expected reason.
const QString kFallbackLine = u"Falha ao buscar jogos da rede, tentando usar o cache: "_s;
const QString kDownloadedLine = u"Nova lista de jogos baixada."_s;

// An empty type leaves the key out altogether instead of writing an empty string, which is how the
// untyped entry of the sample is made.
QJsonObject entry(const QString& slug, const QString& type, int priority, const QString& english,
                  const QString& portuguese) {
    QJsonObject object{{u"slug"_s, slug},
                       {u"priority"_s, priority},
                       {u"translations"_s, QJsonObject{{u"en"_s, QJsonObject{{u"title"_s, english}}},
                                                       {u"pt"_s, QJsonObject{{u"title"_s, portuguese}}}}}};
    if (!type.isEmpty())
        object.insert(u"type"_s, type);
    return object;
}

// QJsonObject keeps its keys sorted and the compact form adds no blanks, so the same entries give
// the same bytes on each call. Tests rely on that when they compare the cache file with a freshly
// built catalogue.
QByteArray catalogueOf(const QJsonArray& projects) {
    return QJsonDocument(QJsonObject{{u"projects"_s, projects}}).toJson(QJsonDocument::Compact);
}

// Two listed entries (a game and an untyped one) and a tool that is never listed.
QByteArray sampleCatalogue() {
    // The Portuguese titles hold letters outside ASCII, so a wrong decoding on the way through the
    // service or the cache shows up in the titles.
    return catalogueOf({entry(u"farol"_s, u"game"_s, 2, u"Lighthouse"_s, u"O Farol"_s),
                        entry(u"sal"_s, {}, 1, u"Salt"_s, u"Ferro e Sal à Noite"_s),
                        entry(u"kit"_s, u"tool"_s, 3, u"Level Kit"_s, u"Kit de Níveis"_s)});
}
// Lighthouse has priority 2 and stands first in the catalogue, Salt has 1, so this order agrees
// with both falling priority and document order. Level Kit must be absent.
const QStringList kSampleEnglish{u"Lighthouse"_s, u"Salt"_s};
const QStringList kSamplePortuguese{u"O Farol"_s, u"Ferro e Sal à Noite"_s};

// The copy a test stores beforehand, so that a fallback shows where the list came from.
QString storedCatalogue() {
    // Returned as a QString because the preferences hold strings. Checks against the cache file
    // turn it back into UTF-8 bytes. Its titles differ from those in the sample, so a list names
    // its own source.
    return QString::fromUtf8(
        catalogueOf({entry(u"copia"_s, u"app"_s, 0, u"Stored copy"_s, u"Cópia guardada"_s)}));
}

// A catalogue of one game whose English title is given as raw bytes.
QByteArray catalogueTitled(const QByteArray& titleBytes) {
    // Joined by hand because the bytes may be invalid UTF-8 or in another charset, and a JSON
    // writer would not pass them through unchanged.
    return "{\"projects\":[{\"slug\":\"a\",\"translations\":{\"en\":{\"title\":\"" + titleBytes + "\"}}}]}";
}

// The pointer is a by-value parameter, so it lives in the coroutine's frame. A capture of a lambda
// coroutine would live in the lambda object instead and could be gone by the time the body runs.
QCoro::Task<std::shared_ptr<SharedPreferences>> handOver(std::shared_ptr<SharedPreferences> store) {
    co_return store;
}

// What one fetch gave, as a plain value: titles on success, error text on failure. Tests can
// compare the whole of it at once.
struct Outcome {
    QStringList titles;
    QString error; // text form of the failure; empty on success

    friend bool operator==(const Outcome&, const Outcome&) = default;
    bool fromStoredCopy = false;
};

// Found by QCOMPARE through argument-dependent lookup to print both sides of a mismatch. The test
// library frees the returned buffer.
char* toString(const Outcome& outcome) {
    return QTest::toString(outcome.titles.join(u", "_s) + u" / "_s + outcome.error);
}

// Runs one fetch to its end and folds a failure into the outcome, so tests can check error texts
// like other values. The titles are filled only after the wait has succeeded, so a failed fetch
// leaves them empty.
Outcome fetch(ApiService& service, const QString& language) {
    Outcome outcome;
    try {
        const ApiService::Fetched fetched = AWAIT_TASK(service.fetchGames(language));
        for (const Game& game : fetched.games)
            outcome.titles.append(game.title());
        outcome.fromStoredCopy = fetched.fromStoredCopy;
    } catch (const AsyncTest::TimedOut&) {
        // A wait that ran out is the test's own failure. Caught below, it would pass for an error
        // reported by the service.
        throw;
    } catch (...) {
        outcome.error = errorText(std::current_exception());
    }
    return outcome;
}

// Statuses nginx logged for the catalogue, in order.
QList<int> catalogueStatuses(const NginxServer& server) {
    QList<int> statuses;
    // Only GET lines count, so a HEAD request for the same file is left out. For a line holding
    // "GET /content/data/projects.json HTTP/1.1" 304, the captured group is 304.
    static const QRegularExpression line(u"\"GET /content/data/projects\\.json HTTP/1\\.1\" (\\d+) "_s);
    auto it = line.globalMatch(server.accessLog());
    while (it.hasNext())
        statuses.append(it.next().captured(1).toInt());
    return statuses;
}

} // namespace

// The fixture behind the tests: a temporary directory, a preference file in it, and a capture of
// the console, made anew for each test and each data row. Several services may be built on the
// same files within one test, which is how a restart of the program is played.
class ApiServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void downloadStoresTagAndCopy();
    void notModifiedUsesCopyInCurrentLanguage();
    void storedTagIsSentBackExactly_data();
    void storedTagIsSentBackExactly();
    void answerWithoutTagKeepsStoredTag();
    void failureFallsBackToStoredCopy_data();
    void failureFallsBackToStoredCopy();
    void invalidJsonKeepsTheStoredCopy();
    void bodyIsDecodedByCharset_data();
    void bodyIsDecodedByCharset();
    void aCopyInTheStoreMovesIntoTheFileOnce();
    void aNewCatalogueReplacesTheStoresCopyToo();
    void aDamagedCacheFileIsRefused_data();
    void aDamagedCacheFileIsRefused();
    void anUnchangedCatalogueComesFromItsSnapshot();
    void aSnapshotThatCannotServeIsMadeAgain_data();
    void aSnapshotThatCannotServeIsMadeAgain();
    void aKillWhileTheCopyIsWrittenLeavesAWholeOne_data();
    void aKillWhileTheCopyIsWrittenLeavesAWholeOne();
    void aKillWhileTheSnapshotIsWrittenLeavesTheOldOneOrNone_data();
    void aKillWhileTheSnapshotIsWrittenLeavesTheOldOneOrNone();
    void theStoredCopyStandingInReadsAsOffline();

private:
    // A document root holding the catalogue file with these bytes.
    QString contentRoot(const QByteArray& catalogue);
    // Sets the address for the whole process. The last test changes it after its service has been
    // built and expects the next fetch to go there, so the service must read it at fetch time, not
    // in its constructor.
    void pointAt(const QUrl& base) { qputenv("PAVLORA_CONTENT_URL", base.toString().toUtf8()); }
    std::unique_ptr<ApiService> makeService();
    // Snapshots lie beside this file, under the same name with ".snapshot-" and the language code
    // added.
    QString cacheFile() const { return m_dir->filePath(u"catalogue-cache"_s); }
    // The text of the copy in the cache file; none when it holds none.
    std::optional<QByteArray> cachedText() const;
    void store(const QString& key, const QString& value);

    // Declared first, so it is destroyed after the members that work with files inside the
    // directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FileSharedPreferences> m_preferences;
    std::unique_ptr<DebugConsole::Capture> m_console;
};

// Runs before each data row as well, so no row sees the tag, copy or console lines of the one
// before it.
void ApiServiceTest::init() {
    QVERIFY2(!NginxServer::executable().isEmpty(), "nginx is not installed; run scripts/setup");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_preferences = AWAIT_TASK(FileSharedPreferences::open(m_dir->filePath(u"preferences.json"_s)));
    m_console = std::make_unique<DebugConsole::Capture>();
}

void ApiServiceTest::cleanup() {
    // Taken down in the reverse order of init(): the directory is deleted last, when the
    // preferences that have their file in it are gone.
    m_console.reset();
    m_preferences.reset();
    m_dir.reset();
    // Without this, a later test that sets no address would ask the server of an earlier one.
    qunsetenv("PAVLORA_CONTENT_URL");
}

// Writes the catalogue at the path the service asks for and returns the root to hand to nginx. The
// file is opened for writing from scratch, so a second call in one test replaces the catalogue.
QString ApiServiceTest::contentRoot(const QByteArray& catalogue) {
    const QString root = m_dir->filePath(u"root"_s);
    QDir().mkpath(root + u"/content/data"_s);
    QFile file(root + kCataloguePath);
    // QVERIFY leaves the function with a bare return, which does not fit one that returns a
    // string, hence the abort.
    if (!file.open(QIODevice::WriteOnly) || file.write(catalogue) != catalogue.size())
        qFatal("cannot write the catalogue file");
    return root;
}

// Each call gives a new service over the same preferences and cache file, so what it knows of
// earlier fetches comes from those files, as after a restart.
std::unique_ptr<ApiService> ApiServiceTest::makeService() {
    auto network = std::make_unique<QNetworkAccessManager>();
    // A proxy set up on the machine could otherwise take the requests meant for the loopback
    // servers.
    network->setProxy(QNetworkProxy::NoProxy);
    // The lambda holds its own reference to the current preferences. Assigning m_preferences later
    // changes only what services built afterwards receive.
    return std::make_unique<ApiService>(
        std::move(network), [store = m_preferences] { return handOver(store); }, cacheFile());
}

std::optional<QByteArray> ApiServiceTest::cachedText() const {
    // Reads through a new cache object, so the answer reflects the file on disk and not what a
    // service holds in memory. A file that read() refuses counts as no copy.
    const std::optional<CatalogueCache::Entry> entry = CatalogueCache(cacheFile()).read();
    return entry ? std::optional(entry->text) : std::nullopt;
}

void ApiServiceTest::store(const QString& key, const QString& value) {
    // Waits for the write, so a service built afterwards finds the value. On failure QVERIFY
    // returns from this helper only: the test is marked as failed, but its next lines still run.
    QVERIFY(AWAIT_TASK(m_preferences->setString(key, value)));
}

// The plain first start: nothing stored, a 200 from nginx, and afterwards the tag in both places
// and the text in the cache file.
void ApiServiceTest::downloadStoresTagAndCopy() {
    NginxServer server(contentRoot(sampleCatalogue()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    pointAt(server.baseUrl());

    // The temporary service lives until the end of this statement, so the checks below look at
    // what it left behind after its destruction.
    const Outcome outcome = fetch(*makeService(), u"en"_s);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.titles, kSampleEnglish);
    // Comparing the whole list also proves that no fallback line was written.
    QCOMPARE(m_console->lines(), QStringList{kDownloadedLine});

    // The tag is nginx's, quotes included, and both keys reach the file.
    QNetworkAccessManager probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    // The tag nginx builds depends on the file's modification time, so it cannot be a constant
    // here and a HEAD request asks for it. The reply is declared after its manager and so deleted
    // first; the manager, as its parent, would otherwise delete it.
    std::unique_ptr<QNetworkReply> head(probe.head(QNetworkRequest(server.url(kCataloguePath))));
    QVERIFY(AsyncTest::waitUntil([&] { return head->isFinished(); }));
    const QByteArray tag = head->rawHeader("ETag");
    // A missing header would read as empty bytes; the opening quote proves that a real, strong tag
    // came back.
    QVERIFY(tag.startsWith('"'));
    // Opened a second time from the path, so the checks see what reached the disk and not the
    // values held by m_preferences.
    const auto reopened = AWAIT_TASK(FileSharedPreferences::open(m_preferences->filePath()));
    QCOMPARE(reopened->getString(kEtagKey), std::optional(QString::fromLatin1(tag)));
    QCOMPARE(reopened->getString(kCacheKey), std::nullopt);
    // The copy is kept in a file of its own, as it came, with the same tag.
    QCOMPARE(cachedText(), std::optional(sampleCatalogue()));
    // The comparison above has already left the test if there was no entry, so read() has one to
    // give here.
    QCOMPARE(CatalogueCache(cacheFile()).read()->tag, std::optional(QString::fromLatin1(tag)));
    // The probe sets no user agent of this kind, so a match in the log can only stem from the
    // service's request.
    QVERIFY2(server.accessLog().contains(u"\"pavlora_launcher (Windows; Qt)\""_s),
             qPrintable(server.accessLog()));
}

// One service fetches twice, first in English, then in Portuguese. The second answer is a 304
// without a body, so the Portuguese titles must be built from the kept catalogue, which therefore
// holds both languages and not just the list shown first.
void ApiServiceTest::notModifiedUsesCopyInCurrentLanguage() {
    NginxServer server(contentRoot(sampleCatalogue()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    pointAt(server.baseUrl());
    const auto service = makeService();

    QCOMPARE(fetch(*service, u"en"_s).titles, kSampleEnglish);
    // Drops the download line of the first fetch, so the check below sees only what the second one
    // wrote.
    m_console->clear();
    const Outcome second = fetch(*service, u"pt"_s);
    QCOMPARE(second.error, QString());
    QCOMPARE(second.titles, kSamplePortuguese);
    // The server answered: the copy serves the new language, and nobody is offline.
    QVERIFY(!second.fromStoredCopy);
    // A 304 is neither a new download nor a failure, so neither of the two lines may appear.
    QCOMPARE(m_console->lines(), QStringList());
    // nginx may write its log line after the client already has the answer, so the log is polled
    // until both requests are in it.
    QVERIFY(AsyncTest::waitUntil([&] { return catalogueStatuses(server).size() == 2; }));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(catalogueStatuses(server), (QList<int>{200, 304}));
}

void ApiServiceTest::storedTagIsSentBackExactly_data() {
    QTest::addColumn<QByteArray>("tag");
    // The weak mark W/ belongs to the tag and must come back with it.
    QTest::newRow("weak tag") << QByteArray("W/\"abc\"");
    QTest::newRow("strong tag with blank") << QByteArray("\"v1 2\"");
    // Not a well-formed entity tag, yet the client has to return it as it came, without adding
    // quotes.
    QTest::newRow("unquoted") << QByteArray("abc");
    // The single byte e9 has to survive being kept as a string. Taken in and sent out as Latin-1
    // it stays e9; written out as UTF-8 it would become the two bytes c3 a9.
    QTest::newRow("byte above ASCII") << QByteArray("\"caf\xe9\"");
}

// The server compares bytes and sends 304 only for the very tag it gave out. An altered tag would
// bring the whole catalogue again with the same titles, so the proof lies in the recorded header,
// not in the titles.
void ApiServiceTest::storedTagIsSentBackExactly() {
    QFETCH(QByteArray, tag);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const ScriptedHttpServer::Request& request) {
        if (request.header("If-None-Match") == tag)
            return ScriptedHttpServer::Response{.status = 304};
        return ScriptedHttpServer::Response{.headers = {{"Content-Type", "application/json"}, {"ETag", tag}},
                                            .body = sampleCatalogue()};
    });
    pointAt(server.baseUrl());
    const auto service = makeService();

    QCOMPARE(fetch(*service, u"en"_s).titles, kSampleEnglish);
    const Outcome second = fetch(*service, u"pt"_s);
    QCOMPARE(second.titles, kSamplePortuguese);

    const QList<ScriptedHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].method, "GET");
    QCOMPARE(requests[0].target, kCataloguePath.toLatin1());
    QCOMPARE(requests[0].header("User-Agent"), "pavlora_launcher (Windows; Qt)");
    // With nothing stored the header must be missing altogether; an empty value would not do.
    QVERIFY(!requests[0].hasHeader("If-None-Match"));
    QCOMPARE(requests[1].header("If-None-Match"), tag);
    QCOMPARE(requests[1].header("User-Agent"), "pavlora_launcher (Windows; Qt)");
}

// The first answer carries the tag "v1", the later ones a different catalogue and no tag. The new
// text replaces the copy while "v1" stays, in the preferences and in the cache file alike, and
// goes out with the second and the third request.
void ApiServiceTest::answerWithoutTagKeepsStoredTag() {
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    const QByteArray second = catalogueOf({entry(u"novo"_s, u"game"_s, 0, u"New"_s, u"Novo"_s)});
    // Counts the requests across calls of the handler, which holds it by reference; only the first
    // answer has a tag.
    int answered = 0;
    server.setHandler([&](const ScriptedHttpServer::Request&) {
        ++answered;
        if (answered == 1)
            return ScriptedHttpServer::Response{
                .headers = {{"Content-Type", "application/json"}, {"ETag", "\"v1\""}},
                .body = sampleCatalogue()};
        return ScriptedHttpServer::Response{.headers = {{"Content-Type", "application/json"}},
                                            .body = second};
    });
    pointAt(server.baseUrl());
    const auto service = makeService();

    QCOMPARE(fetch(*service, u"en"_s).titles, kSampleEnglish);
    QCOMPARE(fetch(*service, u"en"_s).titles, QStringList{u"New"_s});
    QCOMPARE(m_preferences->getString(kEtagKey), std::optional(u"\"v1\""_s));
    QCOMPARE(cachedText(), std::optional(second));
    QCOMPARE(CatalogueCache(cacheFile()).read()->tag, std::optional(u"\"v1\""_s));
    // The third fetch shows that the tag is still in use after an answer that brought none.
    QCOMPARE(fetch(*service, u"en"_s).titles, QStringList{u"New"_s});
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(server.requests()[1].header("If-None-Match"), "\"v1\"");
    QCOMPARE(server.requests()[2].header("If-None-Match"), "\"v1\"");
}

// The responder names the kind of server to set up. The reason is the failure itself, as the
// console shows it; the error is what the caller gets, and stays empty where a copy stands in.
void ApiServiceTest::failureFallsBackToStoredCopy_data() {
    QTest::addColumn<QString>("responder");
    QTest::addColumn<bool>("copyStored");
    QTest::addColumn<QStringList>("expectedTitles");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<QString>("expectedReason");

    const QStringList copy{u"Stored copy"_s};
    const QString refused = u"Exception: Connection refused"_s;
    const QString status500 = u"Exception: Falha ao carregar os jogos: 500"_s;
    const QString status304 = u"Exception: Falha ao carregar os jogos: 304"_s;
    // With no copy the failure is wrapped: for a closed port the caller gets this text followed by
    // "Exception: Connection refused", while the console shows only the inner part as the reason.
    const QString noCopy = u"Exception: Falha ao carregar os jogos e sem cache disponível: "_s;
    QTest::newRow("no network, copy") << u"closed port"_s << true << copy << QString() << refused;
    QTest::newRow("no network, nothing stored")
        << u"closed port"_s << false << QStringList() << noCopy + refused << refused;
    QTest::newRow("500, copy") << u"nginx 500"_s << true << copy << QString() << status500;
    // Spelled out in full, this equals noCopy + status500, so one row shows the nested text as a
    // player would see it.
    QTest::newRow("500, nothing stored") << u"nginx 500"_s << false << QStringList()
                                         << u"Exception: Falha ao carregar os jogos e sem cache disponível: "
                                            u"Exception: Falha ao carregar os jogos: 500"_s
                                         << status500;
    // A 304 says the client's copy is current, but here there is none to show, so it has to count
    // as a failure like any other status.
    QTest::newRow("304, nothing stored but the tag")
        << u"scripted 304"_s << false << QStringList() << noCopy + status304 << status304;
    // The status is 200, but the body ends early. That counts as a failed fetch, and the console
    // must not report a new list.
    QTest::newRow("body cut short, copy")
        << u"scripted cut"_s << true << copy << QString() << u"Exception: Connection closed"_s;
}

void ApiServiceTest::failureFallsBackToStoredCopy() {
    QFETCH(QString, responder);
    QFETCH(bool, copyStored);
    QFETCH(QStringList, expectedTitles);
    QFETCH(QString, expectedError);
    QFETCH(QString, expectedReason);

    // Stored in each row, so the check at the end can tell an untouched tag from one that was
    // replaced or removed.
    const QString oldTag = u"\"old\""_s;
    store(kEtagKey, oldTag);
    if (copyStored)
        store(kCacheKey, storedCatalogue());

    // Both servers are declared outside the branches so that the chosen one is still running when
    // the fetch takes place below.
    std::unique_ptr<NginxServer> nginx;
    ScriptedHttpServer scripted;
    if (responder == u"closed port") {
        pointAt(QUrl(u"http://127.0.0.1:%1"_s.arg(Loopback::closedPort())));
    } else if (responder == u"nginx 500") {
        // The catalogue file exists under the root, but an exact-match location takes precedence
        // over it, so nginx answers 500 for this path.
        nginx = std::make_unique<NginxServer>(contentRoot(sampleCatalogue()),
                                              u"location = /content/data/projects.json { return 500; }"_s);
        QVERIFY2(nginx->start(), qPrintable(nginx->errorString()));
        pointAt(nginx->baseUrl());
    } else {
        QVERIFY(scripted.listen());
        // The cut answer carries a tag of its own, "new". Had the service saved the tag before the
        // body was complete, the final check for "old" would fail.
        if (responder == u"scripted 304")
            scripted.setResponse({.status = 304});
        else
            scripted.setResponse({.headers = {{"Content-Type", "application/json"}, {"ETag", "\"new\""}},
                                  .body = sampleCatalogue(),
                                  .cutAfter = 20});
        pointAt(scripted.baseUrl());
    }

    const Outcome outcome = fetch(*makeService(), u"en"_s);
    QCOMPARE(outcome.error, expectedError);
    QCOMPARE(outcome.titles, expectedTitles);
    // The stored copy says so: the screens tell the player they are offline.
    QCOMPARE(outcome.fromStoredCopy, copyStored);
    QCOMPARE(m_console->lines(), QStringList{kFallbackLine + expectedReason});
    // A failed download leaves the tag as it was; a copy the store held moved into the file.
    QCOMPARE(m_preferences->getString(kEtagKey), std::optional(oldTag));
    QCOMPARE(m_preferences->getString(kCacheKey), std::nullopt);
    // The copy was a string in the preferences and must be in the file as the UTF-8 bytes of that
    // string.
    QCOMPARE(cachedText(), copyStored ? std::optional(storedCatalogue().toUtf8()) : std::nullopt);
}

// A 200 with a complete body that is not valid JSON. It differs from a cut transfer in that the
// download itself succeeds and the failure appears only on parsing.
void ApiServiceTest::invalidJsonKeepsTheStoredCopy() {
    const QByteArray broken = "{\"projects\": [{\"slug\": \"a\"},";
    NginxServer server(contentRoot(broken));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    pointAt(server.baseUrl());
    store(kCacheKey, storedCatalogue());

    QString parseError;
    // The expected reason is taken from the parser itself, so this test does not depend on how the
    // parser words or places the error.
    try {
        Json::parse(broken);
    } catch (const Exception& error) {
        parseError = error.toString();
    }
    // Also fails if the parser accepted the text, since parseError would then still be empty.
    QVERIFY(parseError.startsWith(u"Exception: FormatException: "_s));

    // The broken download is not stored: the last good copy serves, and stays for the next start.
    const Outcome outcome = fetch(*makeService(), u"en"_s);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.titles, QStringList{u"Stored copy"_s});
    // Both lines, in this order: the download is reported first, then the parse error sends the
    // service to the copy.
    QCOMPARE(m_console->lines(), (QStringList{kDownloadedLine, kFallbackLine + parseError}));
    QCOMPARE(cachedText(), std::optional(storedCatalogue().toUtf8()));
    // nginx did send a tag with the broken file. Kept beside the old copy, it would earn a 304
    // next time and tie that copy to a catalogue it does not match.
    QCOMPARE(m_preferences->getString(kEtagKey), std::nullopt);
}

// Rows that decode expect the title from the body. Rows with bytes that do not fit the charset
// expect the stored copy's title and the reason on the console.
void ApiServiceTest::bodyIsDecodedByCharset_data() {
    QTest::addColumn<QByteArray>("contentType"); // null: no Content-Type header
    QTest::addColumn<QByteArray>("titleBytes");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QString>("expectedReason"); // the fallback's reason; empty when decoded
    QTest::addColumn<bool>("contentLength");     // false: the end of the body is marked by closing
    QTest::addColumn<qsizetype>("pieceSize");    // > 0: the body arrives slowly in pieces of this size

    // The letters after A are two bytes each: c3 a7 and c3 a3. Read as UTF-8 the six bytes give
    // four characters.
    const QByteArray utf8 = "A\xc3\xa7\xc3\xa3o";
    const QString decoded = u"Ação"_s;
    // The same six bytes read as Latin-1, one character per byte: c3 turns into Ã, a7 into § and
    // a3 into £.
    const QString misread = u"AÃ§Ã£o"_s;
    QTest::newRow("application/json without charset is UTF-8")
        << QByteArray("application/json") << utf8 << decoded << QString() << true << qsizetype(0);
    QTest::newRow("text/plain without charset is Latin-1")
        << QByteArray("text/plain") << utf8 << misread << QString() << true << qsizetype(0);
    // A default-made QByteArray is null, which the test takes as the sign to send no Content-Type
    // at all.
    QTest::newRow("no content type is Latin-1")
        << QByteArray() << utf8 << misread << QString() << true << qsizetype(0);
    // In Latin-1 each of the two letters is one byte, e7 and e3, and the named charset must lead
    // to the same title as the UTF-8 rows.
    QTest::newRow("named Latin-1") << QByteArray("text/plain; charset=ISO-8859-1") << QByteArray("A\xe7\xe3o")
                                   << decoded << QString() << true << qsizetype(0);
    QTest::newRow("quoted charset, any letter case") << QByteArray("Application/JSON; Charset=\"UTF-8\"")
                                                     << utf8 << decoded << QString() << true << qsizetype(0);
    QTest::newRow("charset after another parameter") << QByteArray("text/plain; format=flowed; charset=utf-8")
                                                     << utf8 << decoded << QString() << true << qsizetype(0);
    // The byte ff occurs nowhere in UTF-8. The text is refused as a whole, with no replacement
    // character put in its place.
    QTest::newRow("invalid UTF-8 under application/json")
        << QByteArray("application/json") << QByteArray("A\xff") << u"Stored copy"_s
        << u"Exception: FormatException: invalid bytes for the charset \"utf-8\""_s << true << qsizetype(0);
    // c3 announces one more byte of the character, but what follows it in the body is the quote
    // that closes the title.
    QTest::newRow("truncated UTF-8 sequence at the end")
        << QByteArray("application/json") << QByteArray("\xc3") << u"Stored copy"_s
        << u"Exception: FormatException: invalid bytes for the charset \"utf-8\""_s << true << qsizetype(0);
    // The charset named in the header wins over the UTF-8 default for JSON: the bytes are good
    // UTF-8, but c3 lies above 7f.
    QTest::newRow("us-ascii with a byte above ASCII")
        << QByteArray("application/json; charset=us-ascii") << utf8 << u"Stored copy"_s
        << u"Exception: FormatException: invalid bytes for the charset \"us-ascii\""_s << true
        << qsizetype(0);
    QTest::newRow("unknown charset") << QByteArray("application/json; charset=x-klingon") << utf8
                                     << u"Stored copy"_s
                                     << u"Exception: FormatException: unknown charset \"x-klingon\""_s << true
                                     << qsizetype(0);
    // Transfer details that must not change the text: a close-delimited body, and a character split
    // between pieces that arrive apart.
    QTest::newRow("no Content-Length")
        << QByteArray("application/json") << utf8 << decoded << QString() << false << qsizetype(0);
    // The body has 56 bytes before the title. A is byte 57 and c3 byte 58, so the first piece of
    // 58 bytes ends in the middle of ç and the second begins with a7. Decoding piece by piece
    // would break the letter; a change to the text around the title moves this number.
    QTest::newRow("slow pieces splitting a character")
        << QByteArray("application/json") << utf8 << decoded << QString() << true << qsizetype(58);
}

void ApiServiceTest::bodyIsDecodedByCharset() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, titleBytes);
    QFETCH(QString, expectedTitle);
    QFETCH(QString, expectedReason);
    QFETCH(bool, contentLength);
    QFETCH(qsizetype, pieceSize);

    // Planted in each row, so a refused body shows as the title "Stored copy" instead of an error.
    store(kCacheKey, storedCatalogue());
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // Pieces are sent 50 ms apart so that they do not reach the client as one block; a size of 0
    // goes with no delay.
    ScriptedHttpServer::Response response{.body = catalogueTitled(titleBytes),
                                          .contentLength = contentLength,
                                          .chunkSize = pieceSize,
                                          .chunkDelay = std::chrono::milliseconds(pieceSize > 0 ? 50 : 0)};
    // Tests for null, not for empty, since null is what the row without the header passes.
    if (!contentType.isNull())
        response.headers.append({"Content-Type", contentType});
    server.setResponse(response);
    pointAt(server.baseUrl());

    const Outcome outcome = fetch(*makeService(), u"en"_s);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.titles, QStringList{expectedTitle});
    if (expectedReason.isEmpty()) {
        QCOMPARE(m_console->lines(), QStringList{kDownloadedLine});
        // The file keeps the decoded text as UTF-8 whatever the server's charset was. In the row
        // named Latin-1 the raw bytes e7 and e3 would not read back as this title.
        QVERIFY(QString::fromUtf8(cachedText().value_or(QByteArray())).contains(expectedTitle));
    } else {
        QCOMPARE(m_console->lines(), (QStringList{kDownloadedLine, kFallbackLine + expectedReason}));
        QCOMPARE(cachedText(), std::optional(storedCatalogue().toUtf8()));
    }
}

// Plays two starts over preferences that hold both the tag and the copy. The first moves the copy
// into the cache file; the second works from the file alone.
void ApiServiceTest::aCopyInTheStoreMovesIntoTheFileOnce() {
    store(kEtagKey, u"\"old\""_s);
    store(kCacheKey, storedCatalogue());
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // A request without the tag "old" would get the sample catalogue, so the stored titles also
    // prove that the tag was sent.
    server.setHandler([](const ScriptedHttpServer::Request& request) {
        if (request.header("If-None-Match") == "\"old\"")
            return ScriptedHttpServer::Response{.status = 304};
        return ScriptedHttpServer::Response{
            .headers = {{"Content-Type", "application/json"}, {"ETag", "\"v2\""}}, .body = sampleCatalogue()};
    });
    pointAt(server.baseUrl());

    QCOMPARE(fetch(*makeService(), u"en"_s).titles, QStringList{u"Stored copy"_s});
    QCOMPARE(server.requests().at(0).header("If-None-Match"), "\"old\"");
    // The copy and its tag are in the file; the store keeps only the tag, and its file is small.
    QCOMPARE(cachedText(), std::optional(storedCatalogue().toUtf8()));
    QCOMPARE(CatalogueCache(cacheFile()).read()->tag, std::optional(u"\"old\""_s));
    const auto reopened = AWAIT_TASK(FileSharedPreferences::open(m_preferences->filePath()));
    QCOMPARE(reopened->getString(kCacheKey), std::nullopt);
    QCOMPARE(reopened->getString(kEtagKey), std::optional(u"\"old\""_s));
    // A preference file shorter than the copy cannot still contain it.
    QVERIFY(QFileInfo(m_preferences->filePath()).size() < storedCatalogue().size());

    // The next start serves the file's copy, asking with its tag.
    m_preferences = reopened;
    // The second start uses preferences read back from disk and another language, so the moved
    // copy must still hold its Portuguese title.
    QCOMPARE(fetch(*makeService(), u"pt"_s).titles, QStringList{u"Cópia guardada"_s});
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().at(1).header("If-None-Match"), "\"old\"");
}

// The copy is still in the preferences when the server answers with a new catalogue. The old tag
// goes out with the request, and afterwards only the new text and "v2" may remain, with nothing
// left under the old key.
void ApiServiceTest::aNewCatalogueReplacesTheStoresCopyToo() {
    store(kEtagKey, u"\"old\""_s);
    store(kCacheKey, storedCatalogue());
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(
        {.headers = {{"Content-Type", "application/json"}, {"ETag", "\"v2\""}}, .body = sampleCatalogue()});
    pointAt(server.baseUrl());
    QCOMPARE(fetch(*makeService(), u"en"_s).titles, kSampleEnglish);
    QCOMPARE(server.requests().at(0).header("If-None-Match"), "\"old\"");
    const auto reopened = AWAIT_TASK(FileSharedPreferences::open(m_preferences->filePath()));
    QCOMPARE(reopened->getString(kCacheKey), std::nullopt);
    QCOMPARE(reopened->getString(kEtagKey), std::optional(u"\"v2\""_s));
    QCOMPARE(cachedText(), std::optional(sampleCatalogue()));
}

void ApiServiceTest::aDamagedCacheFileIsRefused_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut short") << u"cut"_s;
    QTest::newRow("bytes after the text") << u"appended"_s;
    QTest::newRow("random bytes") << u"random"_s;
    QTest::newRow("a length beyond any catalogue") << u"huge"_s;
    QTest::newRow("another format version") << u"version"_s;
    QTest::newRow("a tag that is not hexadecimal") << u"tag"_s;
}

// A first fetch writes a sound cache file, the test then damages it, and a new service has to
// start as if there were none. The two catalogues have different titles, so the list shows which
// one was used.
void ApiServiceTest::aDamagedCacheFileIsRefused() {
    QFETCH(QString, damage);
    const QByteArray second = catalogueOf({entry(u"novo"_s, u"game"_s, 0, u"New"_s, u"Novo"_s)});
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const ScriptedHttpServer::Request& request) {
        // The request being answered is already in the list, so the first one sees a size of 1 and
        // the second a size of 2.
        if (server.requests().size() <= 1)
            return ScriptedHttpServer::Response{
                .headers = {{"Content-Type", "application/json"}, {"ETag", "\"v1\""}},
                .body = sampleCatalogue()};
        // Trusting the damaged file would mean sending its tag; the 304 given here would then
        // leave the client without the new catalogue, and the check for "New" would fail.
        if (!request.header("If-None-Match").isEmpty())
            return ScriptedHttpServer::Response{.status = 304};
        return ScriptedHttpServer::Response{
            .headers = {{"Content-Type", "application/json"}, {"ETag", "\"v2\""}}, .body = second};
    });
    pointAt(server.baseUrl());
    QCOMPARE(fetch(*makeService(), u"en"_s).titles, kSampleEnglish);

    QFile file(cacheFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The last three kinds edit the file's header by its text. If the header's form changes,
    // replace() finds nothing and the file stays sound: the tag "v1" is then sent and the test
    // fails, so an edit that misses does not go unnoticed. The tag is kept in hexadecimal, and 22
    // is the opening quote of "v1".
    if (damage == u"cut")
        bytes.chop(1);
    else if (damage == u"appended")
        bytes.append('}');
    else if (damage == u"random")
        bytes = QByteArray(4096, '\0').replace('\0', '\x9b');
    else if (damage == u"huge")
        bytes.replace("length " + QByteArray::number(sampleCatalogue().size()), "length 99999999999");
    else if (damage == u"version")
        bytes.replace("pavlora-catalogue 1", "pavlora-catalogue 9");
    else
        bytes.replace("tag 22", "tag zz");
    // Truncated first, or the shortened form would keep the last byte of the old content.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    // The file is not believed: no tag is sent, the catalogue comes whole and is kept anew.
    QCOMPARE(fetch(*makeService(), u"en"_s).titles, QStringList{u"New"_s});
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().at(1).header("If-None-Match"), QByteArray());
    QCOMPARE(cachedText(), std::optional(second));
    QCOMPARE(CatalogueCache(cacheFile()).read()->tag, std::optional(u"\"v2\""_s));
}

// A server that answers the first request with the sample catalogue tagged "v1", and 304 to
// every later request that names that tag.
void serveSampleThenNotModified(ScriptedHttpServer& server) {
    server.setHandler([](const ScriptedHttpServer::Request& request) {
        // The handler keeps no count: a request without the tag gets the whole catalogue again,
        // however late it comes.
        if (request.header("If-None-Match") == "\"v1\"")
            return ScriptedHttpServer::Response{.status = 304};
        return ScriptedHttpServer::Response{
            .headers = {{"Content-Type", "application/json"}, {"ETag", "\"v1\""}}, .body = sampleCatalogue()};
    });
}

void ApiServiceTest::anUnchangedCatalogueComesFromItsSnapshot() {
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    serveSampleThenNotModified(server);
    pointAt(server.baseUrl());
    QCOMPARE(fetch(*makeService(), u"en"_s).titles, kSampleEnglish);
    // The first fetch already leaves a snapshot for its language, so the second start can do
    // without the text.
    QVERIFY(QFile::exists(cacheFile() + u".snapshot-en"_s));

    // The kept text made unreadable, its length and tag unchanged: the games still come, so they
    // came from the snapshot and no JSON was read.
    QFile file(cacheFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype length = sampleCatalogue().size();
    // The text is the last part of the cache file, so overwriting that many bytes at its end
    // leaves the header as it was, and the tag is still sent and answered with 304.
    bytes.replace(bytes.size() - length, length, QByteArray(length, 'x'));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QCOMPARE(fetch(*makeService(), u"en"_s), (Outcome{kSampleEnglish, QString()}));
    QCOMPARE(server.requests().size(), 2);
    // The other language has no snapshot yet: its games come from the text, which now fails.
    QVERIFY(!fetch(*makeService(), u"pt"_s).error.isEmpty());
}

void ApiServiceTest::aSnapshotThatCannotServeIsMadeAgain_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("one byte changed") << u"flip"_s;
    QTest::newRow("cut short") << u"cut"_s;
    QTest::newRow("another format version") << u"version"_s;
    QTest::newRow("made for another catalogue") << u"other"_s;
}

// Spoils the snapshot but not the cached text, so the service still has a good source. The games
// must come out right and the snapshot must be written again without an error reaching the caller.
void ApiServiceTest::aSnapshotThatCannotServeIsMadeAgain() {
    QFETCH(QString, damage);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    serveSampleThenNotModified(server);
    pointAt(server.baseUrl());
    QCOMPARE(fetch(*makeService(), u"pt"_s).titles, kSamplePortuguese);
    const QString snapshotFile = cacheFile() + u".snapshot-pt"_s;
    QFile file(snapshotFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Kept for the last check, which asks for the same bytes again: a snapshot may depend only on
    // the catalogue and the language, not on when it was made.
    const QByteArray good = file.readAll();
    file.close();
    QByteArray bytes = good;
    // The version case changes the first byte after the opening line of 17 bytes. The other case
    // is a sound snapshot with no games, made for the tag "v0" and a length of 12; if its source
    // were not compared, the list would come out empty.
    if (damage == u"flip")
        bytes[bytes.size() - 5] ^= 0x01;
    else if (damage == u"cut")
        bytes.chop(7);
    else if (damage == u"version")
        bytes[qsizetype(QByteArrayView("pavlora-snapshot\n").size())] ^= 0x01;
    else
        bytes = CatalogueSnapshot::encode({u"\"v0\""_s, 12, u"pt"_s}, {});
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    // The games come from the text, and the snapshot is whole again.
    QCOMPARE(fetch(*makeService(), u"pt"_s), (Outcome{kSamplePortuguese, QString()}));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), good);
}

// The last column says whether an earlier write had finished before the kill, in which case a copy
// must be found.
void ApiServiceTest::aKillWhileTheCopyIsWrittenLeavesAWholeOne_data() {
    QTest::addColumn<QString>("killAt");
    QTest::addColumn<bool>("copyBefore");
    QTest::newRow("during the first write") << u"writing 1"_s << false;
    QTest::newRow("during the second write") << u"writing 2"_s << true;
    QTest::newRow("during the fifth write") << u"writing 5"_s << true;
    QTest::newRow("right after a write") << u"wrote 3"_s << true;
}

// The writing is done by a helper process, which can be killed in the middle of it. Whatever
// moment is hit, the cache file must then be a whole copy or missing, and a new service must be
// able to start from it.
void ApiServiceTest::aKillWhileTheCopyIsWrittenLeavesAWholeOne() {
    QFETCH(QString, killAt);
    QFETCH(bool, copyBefore);
    QProcess writer;
    writer.start(QCoreApplication::applicationDirPath() + u"/pavlora-cache-write-helper"_s, {cacheFile()});
    QVERIFY(writer.waitForStarted());
    // Output arrives in pieces that need not end at a line break, so it is gathered before it is
    // split.
    QByteArray output;
    QVERIFY(AsyncTest::waitUntil([&] {
        output += writer.readAllStandardOutput();
        return output.split('\n').contains(killAt.toUtf8());
    }));
    // The kill lands some time after the line was printed, so the write may have finished by then.
    // That is why either tag is accepted below, and in the first row a copy as well as none.
    writer.kill();
    QVERIFY(writer.waitForFinished());

    // The file holds one of the two copies whole, with its own tag, or (killed in the very first
    // write) none.
    const std::optional<CatalogueCache::Entry> kept = CatalogueCache(cacheFile()).read();
    // Holds when there is a readable entry, or neither entry nor file. A file that exists but is
    // refused makes the left side true and the right side false.
    QCOMPARE(kept.has_value() || QFile::exists(cacheFile()), kept.has_value());
    if (copyBefore)
        QVERIFY(kept);
    QString expectedTitle;
    if (kept) {
        QVERIFY(kept->tag == u"\"a\""_s || kept->tag == u"\"b\""_s);
        expectedTitle = kept->tag == u"\"a\""_s ? u"A"_s : u"B"_s;
        // The helper's catalogue of that letter, byte for byte.
        const QByteArray letter = expectedTitle.toUtf8();
        // Each copy is filled with 8 << 20 = 8388608 bytes of its own letter, so a file mixed from
        // two writes, or a tag beside the wrong text, fails this comparison.
        QVERIFY(kept->text == "{\"projects\":[{\"slug\":\"" + letter +
                                  "\",\"translations\":{\"en\":{\"title\":\"" + letter +
                                  "\"}}}],\"filler\":\"" + QByteArray(8 << 20, letter.at(0)) + "\"}");
    }

    // A restart without a network serves it.
    pointAt(QUrl(u"http://127.0.0.1:%1"_s.arg(Loopback::closedPort())));
    const Outcome outcome = fetch(*makeService(), u"en"_s);
    QCOMPARE(outcome.titles, kept ? QStringList{expectedTitle} : QStringList());
    // An error is due exactly when the kill left no copy to fall back on.
    QCOMPARE(outcome.error.isEmpty(), kept.has_value());
}

void ApiServiceTest::aKillWhileTheSnapshotIsWrittenLeavesTheOldOneOrNone_data() {
    QTest::addColumn<QString>("killAt");
    // Killed by itself at exactly that line, or by this test once it has seen the line.
    QTest::addColumn<bool>("exact");
    // The snapshots that may be in place afterwards: "One", "Two", or "" for none.
    QTest::addColumn<QStringList>("possible");
    // Odd writes make "One" and even ones "Two". An exact kill allows a single result; a kill from
    // outside may come before or after the new snapshot is in place, so those rows allow both.
    QTest::newRow("before the first write") << u"writing 1"_s << true << QStringList{QString()};
    QTest::newRow("during the first write") << u"writing 1"_s << false << QStringList{QString(), u"One"_s};
    QTest::newRow("before the first is put in place") << u"placing 1"_s << true << QStringList{QString()};
    QTest::newRow("right after the first is in place") << u"placed 1"_s << true << QStringList{u"One"_s};
    QTest::newRow("after the first write") << u"wrote 1"_s << true << QStringList{u"One"_s};
    QTest::newRow("during the second write") << u"writing 2"_s << false << QStringList{u"One"_s, u"Two"_s};
    // A second write first puts the new snapshot whole under another name and then renames it over
    // the old one. Up to the rename the old one must stay readable.
    QTest::newRow("before the second is put in place") << u"placing 2"_s << true << QStringList{u"One"_s};
    QTest::newRow("before the rename over the first") << u"renaming 2"_s << true << QStringList{u"One"_s};
    QTest::newRow("right after the rename over the first") << u"placed 2"_s << true << QStringList{u"Two"_s};
    // The fourth write left "Two" in place and the fifth brings "One".
    QTest::newRow("during the fifth write") << u"writing 5"_s << false << QStringList{u"Two"_s, u"One"_s};
}

// As for the cached copy, but with a good text beside the snapshot: losing the snapshot costs
// nothing but building it again, so the fetch at the end must succeed in each row.
void ApiServiceTest::aKillWhileTheSnapshotIsWrittenLeavesTheOldOneOrNone() {
    QFETCH(QString, killAt);
    QFETCH(bool, exact);
    QFETCH(QStringList, possible);
    // The kept catalogue the snapshots are made for; its own single game is titled "A".
    const QByteArray text = catalogueTitled("A");
    // The cached text comes first because a snapshot counts only for the catalogue it was made
    // from, named by tag, length and language.
    QVERIFY(CatalogueCache(cacheFile()).write({text, u"\"a\""_s}));
    // The service must arrive at the same three values from the cache file, or it would pass over
    // the helper's snapshots and list the single game "A".
    const CatalogueSnapshot::Source source{u"\"a\""_s, text.size(), u"en"_s};
    const QString snapshotFile = cacheFile() + u".snapshot-en"_s;

    QProcess writer;
    QStringList arguments{cacheFile(), u"en"_s};
    // Given a line as third argument, the helper ends itself there; without one it goes on until
    // this test kills it.
    if (exact)
        arguments.append(killAt);
    writer.start(QCoreApplication::applicationDirPath() + u"/pavlora-snapshot-write-helper"_s, arguments);
    QVERIFY(writer.waitForStarted());
    QByteArray output;
    QVERIFY(AsyncTest::waitUntil([&] {
        output += writer.readAllStandardOutput();
        return output.split('\n').contains(killAt.toUtf8());
    }));
    if (!exact)
        writer.kill();
    // It may have ended already while its lines were read.
    QVERIFY(writer.state() == QProcess::NotRunning || writer.waitForFinished());
    // Proves that the helper was killed and did not simply come to its end.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    // What is in place is one whole snapshot or none, never a broken one.
    const std::optional<QList<Game>> kept = CatalogueSnapshot(cacheFile() + u".snapshot"_s).read(source);
    QCOMPARE(QFile::exists(snapshotFile), kept.has_value());
    // With no snapshot, or one without games, the title is empty, which matches the entry for
    // "none" in the row's list.
    const QString keptTitle = kept ? kept->value(0).title() : QString();
    QVERIFY2(possible.contains(keptTitle), qPrintable(keptTitle));
    if (kept) {
        // The helper's snapshots hold 40000 games with one title throughout, so a short or mixed
        // one is noticed.
        QCOMPARE(kept->size(), 40000);
        QVERIFY(std::all_of(kept->cbegin(), kept->cend(),
                            [&](const Game& game) { return game.title() == keptTitle; }));
    }
    // Beside it at most the new copy, whole under a name of its own when the kill came between
    // its placing and the rename.
    const QDir folder(m_dir->path());
    // The dot after the language code limits the pattern to extra copies; the snapshot in place
    // does not match it.
    QVERIFY(folder.entryList({u"catalogue-cache.snapshot-en.*"_s}, QDir::Files).size() <= 1);

    // A restart without a network serves the snapshot in place, or builds the games from the text
    // and makes the snapshot again.
    pointAt(QUrl(u"http://127.0.0.1:%1"_s.arg(Loopback::closedPort())));
    const Outcome outcome = fetch(*makeService(), u"en"_s);
    QCOMPARE(outcome.error, QString());
    // "A" is not a title the helper uses, so a list with that single game must have been built
    // from the text.
    QCOMPARE(outcome.titles, kept ? QStringList(40000, keptTitle) : QStringList{u"A"_s});
    const std::optional<QList<Game>> after = CatalogueSnapshot(cacheFile() + u".snapshot"_s).read(source);
    QVERIFY(after);
    // Whichever way the games came, a snapshot is in place afterwards: the one with 40000 games,
    // or a new one with a single game.
    QCOMPARE(after->size(), outcome.titles.size());
    QCOMPARE(after->first().title(), outcome.titles.first());
    // The next write clears such a copy away.
    QVERIFY(CatalogueSnapshot(cacheFile() + u".snapshot"_s).write(source, *after));
    // This pattern has no dot after the language, so it takes in the snapshot and its extra
    // copies, and exactly one name may be left.
    QCOMPARE(folder.entryList({u"catalogue-cache.snapshot*"_s}, QDir::Files),
             QStringList{u"catalogue-cache.snapshot-en"_s});
}

// Starts the tests under a QCoreApplication without a display; the tests that run a helper also
// need that object to find the program's directory.
QTEST_GUILESS_MAIN(ApiServiceTest)
// The catalogue cell and the connectivity cell as the home screen reads them: a server that cannot
// be reached, while the system's monitor says nothing or "online", reads as offline as soon as
// the stored copy stands in, and online again once a fetch reaches the server.
void ApiServiceTest::theStoredCopyStandingInReadsAsOffline() {
    store(kCacheKey, storedCatalogue());
    pointAt(QUrl(u"http://127.0.0.1:%1"_s.arg(Loopback::closedPort())));
    std::shared_ptr<ApiService> service = makeService();
    // Only the service and the language are replaced; the games and connectivity providers under
    // test are the real ones.
    state::Container container(
        {apiServiceProvider.overrideWithValue(service), languageCodeProvider.overrideWithValue(u"en"_s)});
    // Empty until the provider has delivered a value. An empty optional equals neither true nor
    // false, so the waits below cannot succeed too early.
    std::optional<bool> connected;
    // The subscription is kept in a variable for the rest of the test, and its callback writes to
    // the optional declared before it.
    const auto listening = container.listen(
        connectivityProvider,
        [&](const state::AsyncValue<bool>& value) {
            // States without a value are skipped, so the last known answer stays while a new one
            // is being worked out.
            if (value.hasValue())
                connected = value.value();
        },
        true);
    QVERIFY(AsyncTest::waitUntil([&] { return container.read(gamesProvider).hasValue(); }));
    QCOMPARE(container.read(gamesProvider).value().first().title(), u"Stored copy"_s);
    QVERIFY(AsyncTest::waitUntil([&] { return connected == false; }));

    NginxServer nginx(contentRoot(sampleCatalogue()));
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    pointAt(nginx.baseUrl());
    // Makes the provider fetch again through the same service, which now finds the address of the
    // running server.
    container.invalidate(gamesProvider);
    QVERIFY(AsyncTest::waitUntil([&] {
        // The old list may still be there as a value while the new fetch runs, so the title is
        // checked as well.
        return container.read(gamesProvider).hasValue() &&
               container.read(gamesProvider).value().first().title() != u"Stored copy"_s;
    }));
    // Online unless the system's monitor itself says there is no connection.
    QVERIFY(AsyncTest::waitUntil([&] { return connected == true; }));
}

#include "test_apiservice.moc"
