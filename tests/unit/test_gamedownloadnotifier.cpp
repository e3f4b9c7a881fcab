// The download holder and the installation cells, driving the real installation service against
// a scripted loopback server: the entry of a game through its stages, the refusal of a second
// task for the same game, and what is left after success and failure.

#include "asynctest.h"
#include "fakesecurestore.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for the folder setting with a null string. With no folder configured, the tests expect
// installed games under data/Games of the temporary data folder.
QCoro::Task<QString> noConfiguredFolder() {
    co_return QString();
}

// The list is taken by value, so it lives in the coroutine's own frame and stays valid when the
// caller's list is gone before the task is read.
QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    const QList<Game> copy = games;
    co_return copy;
}

// One recorded value of a game's entry.
struct Entry {
    InstallStage stage;
    double progress;
};

// Shortens a recording to its changes of stage: downloading, downloading, extracting, idle gives
// three names. A name is compared with the last one kept, so a stage that is entered again later
// shows up a second time.
QStringList stagesOf(const QList<Entry>& entries) {
    QStringList stages;
    for (const Entry& entry : entries) {
        const QString name = installStageName(entry.stage);
        if (stages.isEmpty() || stages.last() != name)
            stages.append(name);
    }
    return stages;
}

// Keeps the order and any repeated values, so a caller can check both the exact fractions of a
// stage and that they do not go back.
QList<double> progressIn(const QList<Entry>& entries, InstallStage stage) {
    QList<double> fractions;
    for (const Entry& entry : entries) {
        if (entry.stage == stage)
            fractions.append(entry.progress);
    }
    return fractions;
}

} // namespace

// Each slot runs between init() and cleanup() with its own folder, servers and container. One
// server hands out archives and the other collects the analytics posts. record() and
// recordStatus() watch the container held in m_container at the time of the call, so a test that
// replaces the container must do so before it starts recording.
class GameDownloadNotifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order matters: the folders and the analytics address are put in the environment before
    // the services and the container are built, and the archive exists before the handler that
    // copies it is installed.
    void init() {
        // Below the folder the test started with: the temporary folder named below goes with m_root.
        m_root = std::make_unique<QTemporaryDir>(m_systemTemp + u"/test_gamedownloadnotifier-XXXXXX"_s);
        QVERIFY(m_root->isValid());
        qputenv("PAVLORA_DATA_DIR", m_root->filePath(u"data"_s).toLocal8Bit());
        const QString tmp = m_root->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(tmp));
        // Windows takes the temporary folder from TMP or TEMP: without them every test shares the
        // account's own, and one test's partial downloads reach the next.
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            qputenv(name, tmp.toLocal8Bit());

        m_events = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_events->listen());
        qputenv("PAVLORA_ANALYTICS_URL", m_events->url(u"/capture"_s).toString().toUtf8());
        m_analytics = std::make_shared<AnalyticsService>(
            QString(), std::make_unique<QNetworkAccessManager>(),
            std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));

        // Two files in the archive: the stage test expects exactly 0.5 and 1.0 while extracting,
        // one value for each file.
        m_archive =
            ZipTestArchive().file(u"game.exe"_s, QByteArray(400'000, 'x')).file(u"b.txt"_s, "b").toBytes();
        QVERIFY(!m_archive.isEmpty());
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        // Comes after m_archive is filled, because the handler takes its copy at this call. Called
        // earlier, it would answer with an empty body.
        serveArchive(200);

        // The catalogue is not overridden here. Tests that need games looked up by id replace this
        // container with one from containerWith().
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_analytics),
            playtimeTrackerProvider.overrideWithValue(nullptr),
            installationPathProvider.overrideWith([](state::Ref) { return noConfiguredFolder(); }),
        });
        m_console = std::make_unique<DebugConsole::Capture>();
    }

    // Takes things down from the users to what they use: the watchers before the container they
    // listen to, the container before the servers its downloads talk to, and the temporary folder
    // last, once nothing from the test is left to write into it.
    void cleanup() {
        m_subscriptions.clear();
        m_keep.clear();
        m_console.reset();
        m_container.reset();
        m_server.reset();
        m_analytics.reset();
        m_events.reset();
        m_root.reset();
    }

    // The names carry the type as a prefix, which is why the stage lists in the other tests are
    // written as "InstallStage.downloading" and not as the bare word.
    void textForms() {
        QCOMPARE(installStageName(InstallStage::idle), u"InstallStage.idle"_s);
        QCOMPARE(installStageName(InstallStage::downloading), u"InstallStage.downloading"_s);
        QCOMPARE(installStageName(InstallStage::extracting), u"InstallStage.extracting"_s);
        const InstallationState idle = InstallationState::idleState();
        QCOMPARE(idle.stage, InstallStage::idle);
        QCOMPARE(idle.progress, 0.0);
    }

    void taskWalksThroughItsStages() {
        const Game game = neonRun();
        const QList<Entry>* entries = record(game.id());
        const auto statuses = recordStatus(game);
        // Reading the status first settles the cell at notInstalled. Clearing the recording
        // afterwards leaves just the values that the download itself causes.
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(game))), GameStatus::notInstalled);
        statuses->clear();

        GameDownloadNotifier& notifier = m_container->notifier(gameDownloadProvider);
        // A QCoro task starts running at the call and goes on until it first has to wait. The
        // checks that follow rely on this: the entry is already set although the event loop has
        // not run since.
        QCoro::Task<> task = notifier.downloadGame(game);
        // Before anything was awaited: the entry is set, nothing has reached the server yet.
        QVERIFY(!task.isReady());
        QCOMPARE(entries->size(), 1);
        QCOMPARE(installStageName(entries->first().stage), u"InstallStage.downloading"_s);
        QCOMPARE(entries->first().progress, 0.0);
        QCOMPARE(notifier.state().value(game.id()).stage, InstallStage::downloading);
        QCOMPARE(m_server->requests().size(), 0);

        // A second start for the same game is refused at once and changes nothing.
        QCoro::Task<> second = notifier.downloadGame(game);
        // The refused call ends without waiting for anything, and the recording still has its
        // single value, so watchers were not told of a change.
        QVERIFY(second.isReady());
        QCOMPARE(entries->size(), 1);

        // Runs the download to its end. The task is moved in because a QCoro task cannot be
        // copied.
        AWAIT_TASK(std::move(task));
        QCOMPARE(stagesOf(*entries), (QStringList{u"InstallStage.downloading"_s, u"InstallStage.extracting"_s,
                                                  u"InstallStage.idle"_s}));
        const QList<double> downloads = progressIn(*entries, InstallStage::downloading);
        // The body arrives in four delayed pieces (see serveArchive()), so there must be values
        // between the first 0.0 and the last 1.0.
        QVERIFY2(downloads.size() > 2, qPrintable(QString::number(downloads.size())));
        QCOMPARE(downloads.first(), 0.0);
        QCOMPARE(downloads.last(), 1.0);
        // Sorted allows the same fraction twice in a row but no step back.
        QVERIFY(std::is_sorted(downloads.begin(), downloads.end()));
        QCOMPARE(progressIn(*entries, InstallStage::extracting), (QList<double>{0.5, 1.0}));
        QCOMPARE(entries->last().progress, 0.0);
        // The finished game keeps its entry, now idle with no progress. It is not taken out of the
        // map.
        QCOMPARE(notifier.state().size(), 1);

        // The status cell was invalidated: it refreshes and finds the game installed.
        QVERIFY(
            AsyncTest::waitUntil([&] { return !statuses->isEmpty() && statuses->last() == u"installed"_s; }));
        // The exact list also shows that the cell was determined again once, and that it kept its
        // old value meanwhile: a refresh is recorded as "refreshing", while a plain load would
        // leave no mark.
        QCOMPARE(*statuses, (QStringList{u"refreshing"_s, u"installed"_s}));

        // One "Download Started", with the game, before the service's own events.
        QVERIFY(AsyncTest::waitUntil([&] { return eventNames().size() >= 6; }));
        // Six events are enough to go on, but a second "Download Started" could still be on its
        // way. The short wait gives it time to arrive before the count is taken.
        QTest::qWait(50);
        QCOMPARE(eventNames().count(u"Download Started"_s), 1);
        for (const ScriptedHttpServer::Request& request : m_events->requests()) {
            // Json::member() gives pointers into the document, so the document is kept in a local
            // for as long as the properties are read.
            const Json::Document document = Json::parse(request.body);
            if (Json::toString(*Json::member(document, "event")) != u"Download Started")
                continue;
            const Json::Value* properties = Json::member(document, "properties");
            QCOMPARE(Json::toString(*Json::member(*properties, "gameId")), game.id());
            QCOMPARE(Json::toString(*Json::member(*properties, "gameTitle")), game.title());
        }

        // Once idle, the game may be downloaded again.
        QCoro::Task<> again = notifier.downloadGame(game);
        QCOMPARE(entries->last().stage, InstallStage::downloading);
        AWAIT_TASK(std::move(again));
        QCOMPARE(entries->last().stage, InstallStage::idle);
    }

    // The error column holds just the start of the expected message. The server rows stop after
    // "para ", and what follows there is not compared.
    void failedTaskReturnsToIdle_data() {
        QTest::addColumn<bool>("hasUrl");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("server error") << true << 500 << u"O servidor respondeu 500 para "_s;
        QTest::newRow("not found") << true << 404 << u"O servidor respondeu 404 para "_s;
        // The server would answer 200 here. The failure comes from the record, which has no
        // address.
        QTest::newRow("no address") << false << 200 << u"URL de download não encontrada para Neon Run"_s;
    }

    void failedTaskReturnsToIdle() {
        QFETCH(bool, hasUrl);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Replaces the handler from init(). HEAD still answers 200 with the tag, so in the two
        // server rows it is the GET that fails.
        serveArchive(status);
        const Game game = neonRun(hasUrl);
        const QList<Entry>* entries = record(game.id());
        const auto statuses = recordStatus(game);
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(game))), GameStatus::notInstalled);
        statuses->clear();

        GameDownloadNotifier& notifier = m_container->notifier(gameDownloadProvider);
        // The exception thrown inside the task comes out of AWAIT_TASK. If none comes, QFAIL
        // leaves the slot at once, so the checks on the message cannot be skipped unnoticed.
        try {
            AWAIT_TASK(notifier.downloadGame(game));
            QFAIL("the task should fail");
        } catch (const Exception& failure) {
            QVERIFY2(failure.message().startsWith(error), qPrintable(failure.message()));
            QVERIFY(!failure.stackTrace().isEmpty());
        }
        // Even the row without an address passes through downloading: the entry is set before the
        // failure. Extracting must be missing, since no archive arrived.
        QCOMPARE(stagesOf(*entries), (QStringList{u"InstallStage.downloading"_s, u"InstallStage.idle"_s}));
        QCOMPARE(notifier.state().value(game.id()).stage, InstallStage::idle);
        QCOMPARE(notifier.state().value(game.id()).progress, 0.0);
        // The status is determined again after a failure as well, and that happens apart from the
        // task. Two values are awaited: the refresh, then its result.
        QVERIFY(AsyncTest::waitUntil([&] { return statuses->size() >= 2; }));
        QCOMPARE(*statuses, (QStringList{u"refreshing"_s, u"notInstalled"_s}));
    }

    // One transfer at a time: a game started while another one downloads waits in the queue with
    // its place, and starts once the first has ended.
    void secondGameWaitsInTheQueue() {
        const Game first = neonRun();
        // Both games share one address but have different ids, and the id decides the folder:
        // data/Games/neon-run and data/Games/salt.
        const Game second(
            Game::Data{.id = u"salt"_s, .title = u"Salt"_s, .downloadUrl = first.downloadUrl()});
        GameDownloadNotifier& notifier = m_container->notifier(gameDownloadProvider);
        const QList<Entry>* entries = record(second.id());
        QCoro::Task<> a = notifier.downloadGame(first);
        // For a game that has to wait, the task ends as soon as the game is queued, not when it is
        // installed. The first game is still downloading afterwards, as the next check shows.
        AWAIT_TASK(notifier.downloadGame(second));
        QCOMPARE(notifier.state().value(first.id()).stage, InstallStage::downloading);
        QCOMPARE(notifier.state().value(second.id()).stage, InstallStage::queued);
        // Places count from 1, and the running game has none: queue() lists just the games that
        // wait.
        QCOMPARE(notifier.state().value(second.id()).queuePlace, 1);
        QCOMPARE(notifier.queue(), QStringList{second.id()});
        // This covers the first game alone. The queued one is started by the holder and has no
        // task here to await, so its end is polled for, first by its tag file on disk and then by
        // its stage.
        AWAIT_TASK(std::move(a));
        QVERIFY(AsyncTest::waitUntil(
            [&] { return QFile::exists(m_root->filePath(u"data/Games/salt/.etag"_s)); }));
        QVERIFY(AsyncTest::waitUntil(
            [&] { return notifier.state().value(second.id()).stage == InstallStage::idle; }));
        QCOMPARE(stagesOf(*entries), (QStringList{u"InstallStage.queued"_s, u"InstallStage.downloading"_s,
                                                  u"InstallStage.extracting"_s, u"InstallStage.idle"_s}));
        // Both games keep an idle entry after their end, while the queue itself is empty.
        QCOMPARE(notifier.state().size(), 2);
        QVERIFY(QFile::exists(m_root->filePath(u"data/Games/neon-run/.etag"_s)));
        QCOMPARE(notifier.queue(), QStringList());
    }

    // A launcher closing waits for the running download alone: the next game stays queued, and on
    // disk, for the next start.
    void closingStartsNothingFromTheQueue() {
        const Game first = neonRun();
        const Game second(
            Game::Data{.id = u"salt"_s, .title = u"Salt"_s, .downloadUrl = first.downloadUrl()});
        GameDownloadNotifier& notifier = m_container->notifier(gameDownloadProvider);
        QCoro::Task<> a = notifier.downloadGame(first);
        AWAIT_TASK(notifier.downloadGame(second));
        // Set while the first game is running and the second is queued, and before the first is
        // awaited. Set later, the end of the first download could already have started the second.
        m_container->set(isShuttingDownProvider, true);
        AWAIT_TASK(std::move(a));
        // The running download is not cut short by the closing: it ends as usual and its game goes
        // idle.
        QCOMPARE(notifier.state().value(first.id()).stage, InstallStage::idle);
        QCOMPARE(notifier.state().value(second.id()).stage, InstallStage::queued);
        QCOMPARE(notifier.queue(), QStringList{second.id()});
        QTRY_COMPARE(readAll(GameDownloadNotifier::queueFilePath()), QByteArray(R"(["salt"])"));
    }

    // The queue in the order the player left it, and a download paused by an earlier process, come
    // back after a restart (another holder reading the same disk): the paused game with the share it
    // kept, the queue's first game started at once, the others with their places.
    void queueAndPauseSurviveARestart() {
        // A switch shared with the server's handler: while it is true, the first game's body is
        // held back, and setting it to false lets the body go. It is a shared pointer because the
        // handler and its responses use it as well as this slot.
        const auto hold = std::make_shared<bool>(true);
        const QByteArray archive = m_archive;
        m_server->setHandler([archive, hold](const ScriptedHttpServer::Request& request) {
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", "\"v1\""}}};
            // The first game's body waits, so that it runs while the others are queued.
            return ScriptedHttpServer::Response{
                .status = 200,
                .headers = {{"ETag", "\"v1\""}},
                .body = archive,
                .holdBody = request.target.startsWith("/neon.zip") ? hold : std::shared_ptr<bool>()};
        });
        const Game running = neonRun();
        const Game salt = gameAt(u"salt"_s);
        const Game ember = gameAt(u"ember"_s);
        const Game kept = gameAt(u"kept"_s);
        // The file on disk keeps nothing but ids, so the restarted holder needs a catalogue in
        // which it can find the games that belong to them.
        const QList<Game> catalogue{running, salt, ember, kept};
        // Nothing is being recorded yet, so no watcher is left on the container that is replaced
        // here.
        m_container = containerWith(catalogue);
        GameDownloadNotifier& notifier = m_container->notifier(gameDownloadProvider);
        QCoro::Task<> first = notifier.downloadGame(running);
        AWAIT_TASK(notifier.downloadGame(salt));
        AWAIT_TASK(notifier.downloadGame(ember));
        QCOMPARE(notifier.queue(), (QStringList{u"salt"_s, u"ember"_s}));
        // The first move takes ember from second place to the front, giving ember, salt. The
        // second move finds it at the front already and must change nothing, neither wrapping
        // around nor failing.
        notifier.moveInQueue(u"ember"_s, -1);
        notifier.moveInQueue(u"ember"_s, -1);
        QCOMPARE(notifier.queue(), (QStringList{u"ember"_s, u"salt"_s}));
        QCOMPARE(notifier.state().value(u"ember"_s).queuePlace, 1);
        QCOMPARE(notifier.state().value(u"salt"_s).queuePlace, 2);
        QTRY_COMPARE(readAll(GameDownloadNotifier::queueFilePath()), QByteArray(R"(["ember","salt"])"));

        // What a download paused by an earlier process left: its partial file, tied to the tag,
        // and its record.
        const QString tmp = m_root->filePath(u"tmp"_s);
        // The tag is part of the file's name, written in hex with its quotes: "v1" becomes
        // 22763122, so the file is kept.zip.22763122.part. The name must match what the service
        // looks for, or the paused game would not be found with its share.
        QVERIFY(
            writeAll(tmp + u"/kept.zip."_s + QString::fromLatin1(QByteArray("\"v1\"").toHex()) + u".part"_s,
                     QByteArray(1000, 'k')));
        // The record gives the full size. With the 1000 bytes of the partial file, 1000 of 4000
        // makes the progress of 0.25 expected after the restart.
        QVERIFY(writeAll(tmp + u"/kept.zip.paused"_s, R"({"gameId":"kept","totalBytes":4000})"));

        // Shares the folders and the server with the first container, which is still alive and
        // still downloading. It reads the queue that the first holder wrote.
        const std::unique_ptr<state::Container> restarted = containerWith(catalogue);
        GameDownloadNotifier& again = restarted->notifier(gameDownloadProvider);
        AWAIT_TASK(again.restore());
        QCOMPARE(again.state().value(u"kept"_s).stage, InstallStage::paused);
        QCOMPARE(again.state().value(u"kept"_s).progress, 0.25);
        QCOMPARE(again.state().value(u"ember"_s).stage, InstallStage::downloading);
        // Ember has left the queue because it is running now, so salt moves up from place 2 to
        // place 1.
        QCOMPARE(again.queue(), QStringList{u"salt"_s});
        QCOMPARE(again.state().value(u"salt"_s).stage, InstallStage::queued);
        QCOMPARE(again.state().value(u"salt"_s).queuePlace, 1);
        // Taken out of the queue, the game is idle and the queue on disk follows.
        again.cancelDownload(u"salt"_s);
        QCOMPARE(again.state().value(u"salt"_s).stage, InstallStage::idle);
        QTRY_COMPARE(readAll(GameDownloadNotifier::queueFilePath()), QByteArray("[]"));
        // The first holder's queue goes too, so that only the restarted one downloads from here.
        notifier.cancelDownload(u"ember"_s);
        notifier.cancelDownload(u"salt"_s);
        *hold = false;
        // Ends only because the switch was set to false just before. While the body is held back,
        // this wait would not finish.
        AWAIT_TASK(std::move(first));
        QTRY_COMPARE(again.state().value(u"ember"_s).stage, InstallStage::idle);
        QVERIFY(QFile::exists(m_root->filePath(u"data/Games/ember/.etag"_s)));
    }

    // A pause keeps the entry with its share; the resume goes on from there to the end.
    void pauseAndResumeKeepTheEntry() {
        // Random bytes hardly compress, so the archive stays near 2 MB. In pieces of 64 KiB that
        // is about 31 pieces, 10 ms apart, which leaves time to pause in the middle of the body.
        const QByteArray archive =
            ZipTestArchive().file(u"game.exe"_s, ZipTestArchive::randomBytes(2'000'000, 7)).toBytes();
        m_server->setHandler([archive](const ScriptedHttpServer::Request& request) {
            const QList<ScriptedHttpServer::Header> tagged{{"ETag", "\"v1\""}};
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = tagged};
            // A resumed download asks for the rest of the file in this header. Without it the
            // whole archive is sent in slow pieces.
            const QByteArray range = request.header("Range");
            if (range.startsWith("bytes=")) {
                // Reads the number between "bytes=" and the dash. For "bytes=131072-" the dash is
                // at index 12, so six characters are taken from index 6, giving 131072.
                const qsizetype from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                // The end position in Content-Range is inclusive, hence size minus one. For an
                // archive of 1000 bytes and a start at 400 the header reads "bytes 400-999/1000"
                // and the body has 600 bytes. The same tag goes with the partial answer, so that
                // it counts as the same version.
                return ScriptedHttpServer::Response{
                    .status = 206,
                    .headers = {tagged.first(),
                                {"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                      QByteArray::number(archive.size() - 1) + '/' +
                                                      QByteArray::number(archive.size())}},
                    .body = archive.mid(from)};
            }
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = tagged,
                                                .body = archive,
                                                .chunkSize = 64 * 1024,
                                                .chunkDelay = std::chrono::milliseconds(10)};
        });
        const Game game = neonRun();
        m_container = containerWith({game});
        GameDownloadNotifier& notifier = m_container->notifier(gameDownloadProvider);
        QCoro::Task<> task = notifier.downloadGame(game);
        // Waits for a real share of the body, so that there is something to keep and to continue
        // from.
        QVERIFY(AsyncTest::waitUntil([&] { return notifier.state().value(game.id()).progress >= 0.2; }));
        notifier.pauseDownload(game.id());
        // A pause ends the task normally. An exception would come out here and fail the slot.
        AWAIT_TASK(std::move(task));
        const InstallationState paused = notifier.state().value(game.id());
        QCOMPARE(paused.stage, InstallStage::paused);
        QVERIFY(paused.progress >= 0.2 && paused.progress < 1.0);
        // Pausing is the player's choice and must not be reported as a failed download.
        QVERIFY(!eventNames().contains(u"Download Failure"_s));
        QVERIFY(!m_root->filePath(u"data/Games/neon-run/.etag"_s).isEmpty());
        // The tag file appears with a finished install. A paused game must not have one, or it
        // would look installed.
        QVERIFY(!QFile::exists(m_root->filePath(u"data/Games/neon-run/.etag"_s)));

        // Recording starts after the pause, so the first value in the list cannot be one from the
        // beginning of the download.
        const QList<Entry>* entries = record(game.id());
        AWAIT_TASK(notifier.resumeDownload(game.id()));
        QCOMPARE(notifier.state().value(game.id()).stage, InstallStage::idle);
        QVERIFY(QFile::exists(m_root->filePath(u"data/Games/neon-run/.etag"_s)));
        // Continued from the share kept, not from nothing.
        QVERIFY(entries->first().progress >= paused.progress);
        // The last request must be the one that asked for the remaining bytes. A restart from
        // nothing would have sent a request without a range.
        QCOMPARE(m_server->requests().last().header("Range").startsWith("bytes="), true);
    }

    void endOfTaskRefreshesEveryRecordOfTheGame() {
        // The screens may hold a record from a catalogue refresh that arrived during the download:
        // its status must follow the install as much as the record the download started with.
        const Game started = neonRun();
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(started))), GameStatus::notInstalled);
        GameDownloadNotifier& notifier = m_container->notifier(gameDownloadProvider);
        QCoro::Task<> task = notifier.downloadGame(started);

        // Made while the task is running: the same id as the started game but another record, and
        // so a status cell of its own.
        const Game refreshed = neonRun();
        const Game otherGame(Game::Data{.id = u"salt"_s, .title = u"Salt"_s});
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(refreshed))), GameStatus::notInstalled);
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(otherGame))), GameStatus::notInstalled);
        // Both cells have settled before the recording starts, so whatever is recorded comes from
        // the end of the task.
        const auto refreshedStatuses = recordStatus(refreshed);
        const auto otherStatuses = recordStatus(otherGame);

        AWAIT_TASK(std::move(task));
        QVERIFY(AsyncTest::waitUntil(
            [&] { return !refreshedStatuses->isEmpty() && refreshedStatuses->last() == u"installed"_s; }));
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(refreshed))), GameStatus::installed);
        // Another game's cell is left alone.
        QTest::qWait(20);
        QVERIFY(otherStatuses->isEmpty());
    }

    // A cell belongs to the record itself, not to the id. Two records built from the same data
    // make two cells, while a copy of the first record finds the first cell again, so the count
    // stays at 2.
    void statusCellsBelongToRecordInstances() {
        const Game one = neonRun();
        const Game sameIdOtherParse = neonRun();
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(one))), GameStatus::notInstalled);
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(sameIdOtherParse))),
                 GameStatus::notInstalled);
        QCOMPARE(gameStatusProvider.size(*m_container), std::size_t(2));
        QCOMPARE(AWAIT_TASK(m_container->future(gameStatusProvider(Game(one)))), GameStatus::notInstalled);
        QCOMPARE(gameStatusProvider.size(*m_container), std::size_t(2));
    }

    // Refreshing a status cell must leave the closing flag alone; a flag that fell back to false
    // would let the queue start games during the closing.
    void shuttingDownStaysSet() {
        QCOMPARE(m_container->read(isShuttingDownProvider), false);
        m_container->set(isShuttingDownProvider, true);
        QCOMPARE(m_container->read(isShuttingDownProvider), true);
        m_container->invalidate(gameStatusProvider(neonRun()));
        QCOMPARE(m_container->read(isShuttingDownProvider), true);
    }

private:
    // The id serves as the title too and gives the address: "salt" is fetched from /salt.zip. The
    // handler tells the games apart by that path.
    Game gameAt(const QString& id) const {
        return Game(Game::Data{
            .id = id, .title = id, .downloadUrl = m_server->url(u"/"_s + id + u".zip"_s).toString()});
    }

    // The same overrides as in init() plus a fixed catalogue. The list is copied into the
    // override, so it does not matter when the cell is first read or whether the caller's list
    // still exists.
    std::unique_ptr<state::Container> containerWith(const QList<Game>& catalogue) {
        return std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_analytics),
            playtimeTrackerProvider.overrideWithValue(nullptr),
            installationPathProvider.overrideWith([](state::Ref) { return noConfiguredFolder(); }),
            gamesProvider.overrideWith([catalogue](state::Ref) { return catalogueOf(catalogue); }),
        });
    }

    // A file that cannot be opened gives a marker instead of an empty text, so a missing queue
    // file is not taken for an empty one and a failed comparison shows which it was.
    static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Counts a short write as a failure. The file is closed when the function returns, so its
    // bytes can be read by others right after the call.
    static bool writeAll(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Each call builds a new record with the same data. Tests about status cells depend on that:
    // two calls give two records of one game.
    Game neonRun(bool hasUrl = true) const {
        return Game(Game::Data{.id = u"neon-run"_s,
                               .title = u"Neon Run"_s,
                               .downloadUrl = hasUrl ? std::optional(m_server->url(u"/neon.zip"_s).toString())
                                                     : std::nullopt});
    }

    // GET answers with the archive (slowly, in pieces, with its length) or the status; HEAD with
    // the tag the archive is installed under.
    void serveArchive(int status) {
        // The handler keeps its own copy of the bytes and of the status. A later call replaces the
        // whole handler instead of changing values under one that is in use.
        const QByteArray archive = m_archive;
        m_server->setHandler([archive, status](const ScriptedHttpServer::Request& request) {
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", "\"v1\""}}};
            if (status != 200)
                return ScriptedHttpServer::Response{.status = status, .body = "no"};
            // A quarter of the size plus one gives four pieces at most, whatever the remainder:
            // 1001 bytes make a piece size of 251, sent as 251, 251, 251 and 248.
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = {{"ETag", "\"v1\""}},
                                                .body = archive,
                                                .chunkSize = archive.size() / 4 + 1,
                                                .chunkDelay = std::chrono::milliseconds(20)};
        });
    }

    // Records every value of the game's entry as watchers see it.
    const QList<Entry>* record(const QString& id) {
        // The list is shared between the callback and m_keep, so the plain pointer returned here
        // stays valid until cleanup(). The callback receives the whole map, so a change of another
        // game can add this game's unchanged value again.
        auto entries = std::make_shared<QList<Entry>>();
        m_subscriptions.push_back(m_container->listen(
            gameDownloadProvider, [entries, id](const QHash<QString, InstallationState>& map) {
                if (map.contains(id))
                    entries->append({map.value(id).stage, map.value(id).progress});
            }));
        m_keep.push_back(entries);
        return entries.get();
    }

    std::shared_ptr<QStringList> recordStatus(const Game& game) {
        auto seen = std::make_shared<QStringList>();
        // A refreshing cell still has its old value, so that case is tested first; otherwise the
        // old status would be recorded as a new one. First loads and errors are left out. Dropping
        // 11 characters removes "GameStatus.", which leaves for instance "installed".
        m_subscriptions.push_back(
            m_container->listen(gameStatusProvider(game), [seen](const state::AsyncValue<GameStatus>& value) {
                if (value.isRefreshing())
                    seen->append(u"refreshing"_s);
                else if (value.hasValue() && !value.isLoading())
                    seen->append(gameStatusName(value.value()).mid(11));
            }));
        return seen;
    }

    // The names in order of arrival. Every request body must be a JSON object with an "event"
    // member. The parsed document is a temporary that lives until the end of the statement, long
    // enough for the name to be read from it.
    QStringList eventNames() const {
        QStringList names;
        for (const ScriptedHttpServer::Request& request : m_events->requests())
            names.append(Json::toString(*Json::member(Json::parse(request.body), "event")));
        return names;
    }

    // Read once, when the test object is built and before any init() changes the variables that
    // QDir::tempPath() looks at.
    const QString m_systemTemp = QDir::tempPath();
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<ScriptedHttpServer> m_events;
    std::shared_ptr<AnalyticsService> m_analytics;
    QByteArray m_archive;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<DebugConsole::Capture> m_console;
    std::vector<state::Subscription> m_subscriptions;
    // Owns the recordings that record() hands out as plain pointers.
    std::vector<std::shared_ptr<QList<Entry>>> m_keep;
};

// The servers and downloads need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(GameDownloadNotifierTest)
#include "test_gamedownloadnotifier.moc"
