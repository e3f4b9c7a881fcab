// Where the games live and what state each is in, asked of the folders part itself: the games folder and its
// default, and a game's status from its marker against a scripted server's entity tag, with the failures
// reported to a recording analytics server. Every test has its own application-data and temporary folders.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "loopback.h"
#include "scriptedhttpserver.h"
#include "testfiles.h"

#include "base/exception.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/gamefolders.h"
#include "core/installation/gamestatus.h"
#include "core/installation/storepackages.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// Tests where GameFolders puts games and how it decides between not installed, installed and
// needing an update. Before each test, init() builds a temporary root, a recording analytics
// server and a Parts object wired to both; cleanup() takes them down again. Tests steer the part
// from outside through the shared configured path, files written below the data folder, a scripted
// HTTP server or replaced operations. They then check the returned value together with the
// requests sent and the events reported.
Q_DECLARE_METATYPE(GameStatus)

// How QTest shows a status in a failed comparison.
char* toString(GameStatus status) {
    // QTest releases the returned text with delete[], so it has to be a qstrdup copy and not a
    // pointer into the temporary.
    return qstrdup(qPrintable(gameStatusName(status)));
}

namespace {

// The pointer is taken by value so that the coroutine frame shares ownership of the string for as
// long as the task is pending.
QCoro::Task<QString> configuredPath(std::shared_ptr<QString> path) {
    // A copy: QCoro moves from any non-const lvalue given to co_return.
    const QString current = *path;
    // Were *path itself returned, the move would empty the shared string and the next call would
    // see no configured folder.
    co_return current;
}

// The folders part with the parts it asks, built in the order the installation service builds them.
struct Parts {
    // The argument is moved into operations first; the initialisers after it read the member,
    // since chosen has been moved from by then.
    Parts(InstallationOperations chosen, std::shared_ptr<QString> configured,
          std::shared_ptr<AnalyticsService> analytics)
        : operations(std::move(chosen))
        , downloader(operations.downloadStallTimeout, operations.headTimeout)
        , storePackages(operations)
        , folders(
              operations, [configured] { return configuredPath(configured); },
              [analytics] { return analytics; }, downloader, storePackages) {}

    // Members are initialised in the order declared here, whatever the initialiser list says.
    // folders takes the three before it, so it must stay last, which also makes it the first to be
    // destroyed.
    InstallationOperations operations;
    ArchiveDownloader downloader;
    StorePackages storePackages;
    GameFolders folders;
};

const QString gameId = u"neon-run"_s;
const QString gameTitle = u"Neon Run"_s;

} // namespace

class GameFoldersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test and each data row. The environment variables and the
    // recorder must be in place before makeParts(), which asks the recorder for its service.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // Only the path is set; the folder is not created, because one test checks that the
        // default games folder does not exist beforehand.
        m_data = m_root->filePath(u"data"_s);
        const QString tmp = m_root->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(tmp));
        qputenv("PAVLORA_DATA_DIR", m_data.toLocal8Bit());
        qputenv("TMPDIR", tmp.toLocal8Bit());
        m_recorder = std::make_unique<AnalyticsRecorder>();
        QVERIFY(m_recorder->listening());
        // Shared with the callback inside Parts: a test that assigns *m_configured changes what
        // the next call is told, without new parts. Empty stands for the default folder.
        m_configured = std::make_shared<QString>();
        makeParts(InstallationOperations::platform());
    }

    // The parts go first, while the analytics service, the server and the folders they work with
    // still exist; the temporary root goes last.
    void cleanup() {
        m_parts.reset();
        m_scripted.reset();
        m_recorder.reset();
        m_root.reset();
    }

    // --- Folders ----------------------------------------------------------------------------------

    void createsDefaultFolderOnEveryResolution() {
        const QString elsewhere = m_root->filePath(u"elsewhere/Jogos"_s);
        *m_configured = elsewhere;
        const QString defaultFolder = QDir(m_data).filePath(u"Games"_s);
        QVERIFY(!QFileInfo::exists(defaultFolder));
        const QString path = AWAIT_TASK(folders().getGameInstallPath(game(u"a:b?"_s)));
        // Characters unfit for a folder name each become an underscore: "a:b?" turns into "a_b_".
        QCOMPARE(path, QDir(elsewhere).filePath(u"a_b_"_s));
        QVERIFY(QFileInfo(defaultFolder).isDir());
        // The configured folder itself is left to the installation.
        QVERIFY(!QFileInfo::exists(elsewhere));

        // The default configured explicitly, and removed meanwhile: created again.
        QVERIFY(QDir(defaultFolder).removeRecursively());
        *m_configured = defaultFolder;
        QCOMPARE(AWAIT_TASK(folders().gamesDirectory()), defaultFolder);
        QVERIFY(QFileInfo(defaultFolder).isDir());
        *m_configured = QString();
        // An empty setting resolves to the same path as naming the default folder explicitly.
        QCOMPARE(AWAIT_TASK(folders().gamesDirectory()), defaultFolder);
    }

    // --- Status ----------------------------------------------------------------------------------

    void statusRules_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("marker"); // null: no marker file
        QTest::addColumn<bool>("hasUrl");
        QTest::addColumn<QByteArray>("serverTag"); // null: no ETag header
        QTest::addColumn<GameStatus>("status");
        QTest::addColumn<int>("requests");

        QTest::newRow("no folder") << false << QString() << true << QByteArray("\"abc\"")
                                   << GameStatus::notInstalled << 0;
        // The folder alone does not count as an installation; without the marker the server is not
        // asked either.
        QTest::newRow("folder without marker")
            << true << QString() << true << QByteArray("\"abc\"") << GameStatus::notInstalled << 0;
        // With no address there is nothing to compare against, so the marker alone decides.
        QTest::newRow("marker, no address")
            << true << u"abc"_s << false << QByteArray() << GameStatus::installed << 0;
        QTest::newRow("same tag") << true << u"abc"_s << true << QByteArray("\"abc\"")
                                  << GameStatus::installed << 1;
        // Both sides are cleaned before comparing: " abc\n" loses its blanks, W/"abc" its weak
        // prefix and quotes, and both end as abc.
        QTest::newRow("weak quoted tag equal after cleaning")
            << true << u" abc\n"_s << true << QByteArray("W/\"abc\"") << GameStatus::installed << 1;
        // Entity tags are opaque, so the comparison keeps case.
        QTest::newRow("different case differs")
            << true << u"abc"_s << true << QByteArray("\"ABC\"") << GameStatus::needsUpdate << 1;
        QTest::newRow("different tag")
            << true << u"abc"_s << true << QByteArray("\"abd\"") << GameStatus::needsUpdate << 1;
        // An empty string is not null, so a marker file of zero bytes is written. The server is
        // still asked, but an empty tag does not lead to an update.
        QTest::newRow("empty marker")
            << true << u""_s << true << QByteArray("\"abc\"") << GameStatus::installed << 1;
        // Without a tag from the server no change can be shown, so the game stays installed.
        QTest::newRow("no tag from the server")
            << true << u"abc"_s << true << QByteArray() << GameStatus::installed << 1;
    }

    void statusRules() {
        QFETCH(bool, folder);
        QFETCH(QString, marker);
        QFETCH(bool, hasUrl);
        QFETCH(QByteArray, serverTag);
        QFETCH(GameStatus, status);
        QFETCH(int, requests);

        // The tag is captured by value because the handler stays in m_scripted until cleanup(),
        // after this function's locals are gone.
        startScripted([serverTag](const ScriptedHttpServer::Request&) {
            ScriptedHttpServer::Response response{.status = 200};
            if (!serverTag.isNull())
                response.headers.append({"ETag", serverTag});
            return response;
        });
        const QString path = gameFolder(gameId);
        if (folder)
            QVERIFY(TestFiles::write(path + u"/game.exe"_s, "x"));
        if (!marker.isNull())
            QVERIFY(TestFiles::write(path + u"/.etag"_s, marker.toUtf8()));

        const Game neon = game(gameId, hasUrl ? scriptedUrl() : std::optional<QString>());
        QCOMPARE(AWAIT_TASK(folders().getInstallationStatus(neon)), status);
        QCOMPARE(m_scripted->requests().size(), requests);
        for (const ScriptedHttpServer::Request& request : m_scripted->requests()) {
            QCOMPARE(request.method, QByteArray("HEAD"));
            // The request carries a t query that the game's address does not have, so only the
            // start of the target is compared.
            QVERIFY(request.target.startsWith("/games/neon.zip?t="));
        }
        // Gives a wrongly sent report time to arrive; without the wait a count of 0 would prove
        // little.
        QTest::qWait(50);
        QCOMPARE(m_recorder->events().size(), 0);
    }

    // Failures after the marker was found count as installed and are reported once.
    void statusFailuresCountAsInstalled_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("error");
        QTest::newRow("unreachable") << u"closed"_s << u"Exception: Connection refused"_s;
        // Only the start of the message is compared: the address that follows it contains a port
        // that changes from run to run.
        QTest::newRow("status 500") << u"500"_s << u"Exception: O servidor respondeu 500 para "_s;
        QTest::newRow("unreadable marker") << u"marker not UTF-8"_s << u"Exception: "_s;
    }

    void statusFailuresCountAsInstalled() {
        QFETCH(QString, server);
        QFETCH(QString, error);
        // The tag matches the marker on purpose: a check that ignored the status 500 would find
        // the game up to date and report nothing, failing the test.
        startScripted([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{.status = 500, .headers = {{"ETag", "\"abc\""}}};
        });
        const QString path = gameFolder(gameId);
        QVERIFY(TestFiles::write(path + u"/game.exe"_s, "x"));
        QVERIFY(TestFiles::write(path + u"/.etag"_s, "abc"));
        QString url = scriptedUrl();
        if (server == u"closed")
            url = u"http://127.0.0.1:%1/games/neon.zip"_s.arg(Loopback::closedPort());
        if (server == u"marker not UTF-8") {
            // A marker that exists as a file but cannot be read as UTF-8 text.
            QVERIFY(TestFiles::write(path + u"/.etag"_s, QByteArray("\xff\xfe\xfa")));
        }
        const Game neon = game(gameId, url);
        QCOMPARE(AWAIT_TASK(folders().getInstallationStatus(neon)), GameStatus::installed);
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"exception"_s});
        QTest::qWait(50);
        // Checked again after a pause, so that a second report of the same failure would be
        // noticed.
        QCOMPARE(m_recorder->events().size(), 1);
        const AnalyticsRecorder::Event report = m_recorder->events().first();
        QCOMPARE(report.property("context"), u"check_installation_status_failed"_s);
        QCOMPARE(report.property("game_id"), gameId);
        QVERIFY2(report.property("error").startsWith(error), qPrintable(report.property("error")));
        QVERIFY(!report.property("stack_trace").isEmpty());
    }

    void statusFailuresBeforeTheMarkerReachTheCaller() {
        InstallationOperations operations = InstallationOperations::platform();
        // With no co_await or co_return in its body this is an ordinary function, so the exception
        // leaves at the call itself and not when a task is awaited.
        operations.directoryExists = [](QString) -> QCoro::Task<bool> {
            throw Exception(u"disco indisponível"_s);
        };
        // Replaces the parts init() built on the platform operations; changing the local
        // operations object alone would not reach them.
        makeParts(operations);
        try {
            AWAIT_TASK(folders().getInstallationStatus(game(gameId, u"http://127.0.0.1:1/x.zip"_s)));
            QFAIL("the status check should fail");
        } catch (const Exception& failure) {
            QCOMPARE(failure.message(), u"disco indisponível"_s);
        }
        // A failure handed to the caller is not reported as well, unlike the failures after the
        // marker.
        QCOMPARE(m_recorder->events().size(), 0);
    }

private:
    // Resetting first destroys the old parts before new ones are built, so two sets never exist
    // together. m_configured and m_recorder must already be set.
    void makeParts(InstallationOperations operations) {
        m_parts.reset();
        m_parts = std::make_unique<Parts>(std::move(operations), m_configured, m_recorder->service());
    }

    // The reference is valid until the next makeParts() or cleanup().
    GameFolders& folders() { return m_parts->folders; }

    // Leaving out the url gives a game without a download address.
    static Game game(const QString& id, std::optional<QString> url = std::nullopt) {
        return Game(Game::Data{.id = id, .title = gameTitle, .downloadUrl = std::move(url)});
    }

    // Builds the expected path by hand for the default games folder, so it holds only while
    // *m_configured is empty and the id has no characters that get replaced, as with gameId.
    QString gameFolder(const QString& id) const { return QDir(m_data).filePath(u"Games/"_s + id); }

    // Must run before scriptedUrl(), which reads the address from the server started here. A
    // repeated call replaces the previous server.
    void startScripted(ScriptedHttpServer::Handler handler) {
        m_scripted = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_scripted->listen());
        m_scripted->setHandler(std::move(handler));
    }

    QString scriptedUrl() const { return m_scripted->url(u"/games/neon.zip"_s).toString(); }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_data;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    // Created anew by init() for every test, so a folder configured in one does not carry over to
    // the next.
    std::shared_ptr<QString> m_configured;
    std::unique_ptr<Parts> m_parts;
    // Stays null in tests that never call startScripted().
    std::unique_ptr<ScriptedHttpServer> m_scripted;
};

QTEST_GUILESS_MAIN(GameFoldersTest)
#include "test_gamefolders.moc"
