// A game whose files another program holds open (the game itself, running): Windows refuses to
// move or remove them, so an update and an uninstallation are refused whole with "the game is
// running or a file is in use", the old version stays complete and nothing is left beside it; once
// the program lets go, both work.

#include "asynctest.h"
#include "fakesecurestore.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "base/exception.h"
#include "core/analytics/analyticsservice.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gamestatus.h"
#include "core/services/securestorageservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString gameId = u"held-game"_s;

QCoro::Task<QString> defaultGamesFolder() {
    co_return QString();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every path below `folder`, relative and sorted, folders marked with a trailing "/".
QStringList treeOf(const QString& folder) {
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        paths.append(base.relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? u"/"_s : QString()));
    }
    paths.sort();
    return paths;
}

std::exception_ptr failureOf(QCoro::Task<> task) {
    try {
        AsyncTest::run(std::move(task), std::chrono::seconds(60));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

class FilesInUseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        qputenv("PAVLORA_DATA_DIR", QDir::toNativeSeparators(m_root->filePath(u"data"_s)).toLocal8Bit());
        m_analytics = std::make_shared<AnalyticsService>(
            QString(), std::make_unique<QNetworkAccessManager>(),
            std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
        const std::shared_ptr<AnalyticsService> analytics = m_analytics;
        m_service = std::make_unique<GameInstallationService>([analytics] { return analytics; },
                                                              &defaultGamesFolder, nullptr);
        // The game is the holding program itself, so that it can run from the game's folder.
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        serve(ZipTestArchive()
                  .file(u"game.exe"_s, readFile(QCoreApplication::applicationDirPath() + u"/holdfile.exe"_s))
                  .file(u"data/level.dat"_s, "level one")
                  .file(u"version.txt"_s, "v1"),
              "v1-tag");
    }

    void cleanup() {
        m_holder.reset();
        m_service.reset();
        m_server.reset();
        m_root.reset();
    }

    void refusedWholeWhileHeld_data() {
        QTest::addColumn<bool>("update");      // otherwise an uninstallation
        QTest::addColumn<QString>("heldFile"); // the file the game holds open, or none (it only runs)
        QTest::newRow("update, a data file held open") << true << u"data/level.dat"_s;
        QTest::newRow("update, the game running") << true << QString();
        QTest::newRow("uninstallation, a data file held open") << false << u"data/level.dat"_s;
        QTest::newRow("uninstallation, the game running") << false << QString();
    }

    void refusedWholeWhileHeld() {
        QFETCH(bool, update);
        QFETCH(QString, heldFile);
        QVERIFY(!failureOf(m_service->downloadAndInstallGame(game())));
        // The default games folder in the application data, where the installation put the game.
        const QString folder = QDir::toNativeSeparators(m_root->filePath(u"data/Games/"_s + gameId));
        const QStringList tree = treeOf(folder);
        QVERIFY2(tree.contains(u"game.exe"_s) && tree.contains(u"data/level.dat"_s),
                 qPrintable(tree.join(u", "_s)));

        startGame(folder, heldFile);
        if (update)
            serve(ZipTestArchive().file(u"game.exe"_s, "v2").file(u"version.txt"_s, "v2"), "v2-tag");
        const std::exception_ptr failure =
            failureOf(update ? m_service->downloadAndInstallGame(game()) : m_service->uninstallGame(game()));
        QVERIFY2(failure, "the game's folder was changed while its files were in use");
        QCOMPARE(errorKind(failure), ErrorKind::fileInUse);
        QVERIFY2(errorText(failure).contains(u"O jogo está em execução ou um arquivo está em uso"_s),
                 qPrintable(errorText(failure)));
        QCOMPARE(treeOf(folder), tree);
        QCOMPARE(readFile(folder + u"/version.txt"_s), QByteArray("v1"));
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});

        // Once the game lets go, the same work goes through.
        stopGame();
        QVERIFY(!failureOf(update ? m_service->downloadAndInstallGame(game())
                                  : m_service->uninstallGame(game())));
        if (update)
            QCOMPARE(readFile(folder + u"/version.txt"_s), QByteArray("v2"));
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            update ? QStringList{gameId} : QStringList());
        QCOMPARE(AsyncTest::run(m_service->getInstallationStatus(game())),
                 update ? GameStatus::installed : GameStatus::notInstalled);
    }

private:
    Game game() const {
        return Game(Game::Data{
            .id = gameId, .title = gameId, .downloadUrl = m_server->url(u"/games/held.zip"_s).toString()});
    }

    void serve(const ZipTestArchive& archive, const QByteArray& tag) {
        const QByteArray body = archive.toBytes();
        const QByteArray etag = '"' + tag + '"';
        m_server->setHandler([body, etag](const ScriptedHttpServer::Request& request) {
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = {{"ETag", etag}},
                                                .body = request.method == "HEAD" ? QByteArray() : body};
        });
    }

    // The game, started from its folder, holding `heldFile` (relative to the folder) when given.
    void startGame(const QString& folder, const QString& heldFile) {
        m_holder = std::make_unique<QProcess>();
        m_holder->setProgram(QDir(folder).filePath(u"game.exe"_s));
        if (!heldFile.isEmpty())
            m_holder->setArguments({QDir::toNativeSeparators(QDir(folder).filePath(heldFile))});
        m_holder->start();
        QVERIFY(m_holder->waitForStarted(30'000));
        QVERIFY(AsyncTest::waitUntil(
            [&] {
                return m_holder->readAllStandardOutput().contains("HOLDING") ||
                       m_holder->state() == QProcess::NotRunning;
            },
            std::chrono::seconds(30)));
        QCOMPARE(m_holder->state(), QProcess::Running);
    }

    void stopGame() {
        m_holder->closeWriteChannel();
        QVERIFY(m_holder->waitForFinished(30'000));
        m_holder.reset();
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::unique_ptr<GameInstallationService> m_service;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<QProcess> m_holder;
};

QTEST_GUILESS_MAIN(FilesInUseTest)
#include "test_filesinuse.moc"
