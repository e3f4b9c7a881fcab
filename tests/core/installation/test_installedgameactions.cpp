// What the player does with a game on the machine besides starting it, asked of the installed-game
// actions themselves on real folders: removing a game (whole, as a link, with what an earlier
// removal left, never a Store title or the games folder itself) and opening its folder, where the
// desktop's file manager is replaced by a recorder since none runs here.

#include "asynctest.h"
#include "testfiles.h"

#include "base/exception.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/gamefolders.h"
#include "core/installation/installedgameactions.h"
#include "core/installation/storepackages.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<QString> defaultGamesFolder() {
    co_return QString();
}

// Wraps a plain value in a task, because the replaced operations must return one. The parameter is
// taken by value, so it lives in the coroutine's own frame and does not depend on the lambda that
// made the call.
QCoro::Task<bool> answer(bool value) {
    co_return value;
}

// The actions with the parts they ask, built in the order the installation service builds them.
// Nothing here sends an event.
struct Parts {
    // The chosen operations are moved into the member first. The later initialisers must read the
    // member, since the parameter has been moved from by then.
    explicit Parts(InstallationOperations chosen)
        : operations(std::move(chosen))
        , downloader(operations.downloadStallTimeout, operations.headTimeout)
        , storePackages(operations)
        , folders(
              operations, [] { return defaultGamesFolder(); },
              [] { return std::shared_ptr<AnalyticsService>(); }, downloader, storePackages)
        , actions(operations, folders) {}

    // Members are constructed in the order declared here, whatever order the constructor lists
    // them in. Each later part is given earlier ones, so moving a line up would hand it something
    // not yet built.
    InstallationOperations operations;
    ArchiveDownloader downloader;
    StorePackages storePackages;
    GameFolders folders;
    InstalledGameActions actions;
};

// Turns the outcome of a task into a string the data tables can compare: the message of a thrown
// Exception, or an empty string when the task finished. Other exception types pass through and are
// not reported as a message.
QString failureOf(QCoro::Task<> task) {
    try {
        AsyncTest::run(std::move(task));
    } catch (const Exception& error) {
        return error.message();
    }
    return QString();
}

Game gameWithId(const QString& id) {
    return Game(Game::Data{.id = id, .title = u"Neon Run"_s});
}

} // namespace

class InstalledGameActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before every data row, so a removal in one row cannot change what the next
    // one finds.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_data = m_root->filePath(u"data"_s);
        m_games = QDir(m_data).filePath(u"Games"_s);
        // Both variables must be set before a test builds its Parts, so that the folders in use
        // lie under the temporary root. They hold for the whole process and are replaced on the
        // next run of this function.
        qputenv("PAVLORA_DATA_DIR", m_data.toLocal8Bit());
        qputenv("TMPDIR", m_root->filePath(u"tmp"_s).toLocal8Bit());
        QVERIFY(QDir().mkpath(m_root->filePath(u"tmp"_s)));
        // Another game beside it, which no removal may touch.
        QVERIFY(TestFiles::write(m_games + u"/other-game/game.exe"_s, "other"));
        QVERIFY(TestFiles::write(m_games + u"/other-game/.etag"_s, "o1"));
    }

    void cleanup() { m_root.reset(); }

    void uninstalls_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("failure");   // "" for none
        // In name order, as QDir lists entries by default: neon-run comes before other-game.
        QTest::addColumn<QStringList>("games"); // what the games folder holds afterwards

        const QStringList onlyOther{u"other-game"_s};
        QTest::newRow("an installed game") << u"installed"_s << u"neon-run"_s << QString() << onlyOther;
        // Removing a game that has no folder counts as success, not as an error.
        QTest::newRow("a game already gone") << u"none"_s << u"neon-run"_s << QString() << onlyOther;
        QTest::newRow("a folder that is a link") << u"link"_s << u"neon-run"_s << QString() << onlyOther;
        QTest::newRow("with what an earlier removal left")
            << u"left aside"_s << u"neon-run"_s << QString() << onlyOther;
        // The id "store" is a marker for uninstalls(), which swaps in a title with the id neon-run
        // and a package name. A folder of that id exists on disk, so the row also shows that it is
        // kept.
        QTest::newRow("a Store title")
            << u"installed"_s << u"store"_s << u"App da Microsoft Store: desinstale pelo Windows"_s
            << QStringList{u"neon-run"_s, u"other-game"_s};
        // ".." names the games folder's parent: nothing is removed.
        QTest::newRow("an id that names no folder of its own")
            << u"installed"_s << u".."_s << QString() << QStringList{u"neon-run"_s, u"other-game"_s};
    }

    void uninstalls() {
        QFETCH(QString, layout);
        QFETCH(QString, id);
        QFETCH(QString, failure);
        QFETCH(QStringList, games);
        // Does not follow the id column. In the ".." row this folder therefore belongs to a game
        // that must survive.
        const QString folder = m_games + u"/neon-run"_s;
        const QString elsewhere = m_root->filePath(u"elsewhere"_s);
        if (layout == u"installed" || layout == u"left aside") {
            QVERIFY(TestFiles::write(folder + u"/game.exe"_s, "v1"));
            QVERIFY(TestFiles::write(folder + u"/data/level.dat"_s, "level"));
            QVERIFY(TestFiles::write(folder + u"/.etag"_s, "v1-tag"));
        }
        // The game is installed as well, so the removal meets a path that an older removal already
        // occupies.
        if (layout == u"left aside")
            QVERIFY(TestFiles::write(GameFolders::removalPath(folder) + u"/old.dat"_s, "old"));
        if (layout == u"link") {
            QVERIFY(TestFiles::write(elsewhere + u"/keep.txt"_s, "the player's"));
            // The first argument is the target and the second the link, so the games folder holds
            // just the link.
            QVERIFY(QFile::link(elsewhere, folder));
        }

        Parts parts(InstallationOperations::platform());
        Game game = gameWithId(id);
        if (id == u"store")
            game = Game(Game::Data{.id = u"neon-run"_s, .windowsStorePackage = u"Pavlora.Neon"_s});
        const QString result = failureOf(parts.actions.uninstallGame(game));
        // An expected failure is matched by its beginning, which leaves room for details after it.
        // Success needs an empty message.
        QVERIFY2(failure.isEmpty() ? result.isEmpty() : result.startsWith(failure), qPrintable(result));
        // Hidden and System make the listing show dot entries and links whose target is gone, so
        // such leftovers fail the comparison.
        QCOMPARE(
            QDir(m_games).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            games);
        QCOMPARE(TestFiles::read(m_games + u"/other-game/game.exe"_s), QByteArray("other"));
        if (layout == u"link")
            QCOMPARE(TestFiles::read(elsewhere + u"/keep.txt"_s), QByteArray("the player's"));
        // For the id ".." this is the very folder the path would lead to.
        QVERIFY(QFileInfo::exists(m_data));
    }

    void opensTheFolder_data() {
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("openable");
        // What the replaced canOpenUri answers; the next column is the answer of openUri.
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("failure"); // "" for none; %1 the game's folder
        QTest::addColumn<int>("opens");       // calls to open it

        QTest::newRow("opens") << false << true << true << QString() << 1;
        // Shares its message with the next row, and the call count tells them apart: here openUri
        // is not reached, there it is called once and answers false.
        QTest::newRow("nothing can open it") << false << false << true << u"Could not open folder: %1"_s << 0;
        QTest::newRow("nothing opened it") << false << true << false << u"Could not open folder: %1"_s << 1;
        QTest::newRow("a Store title has none")
            << true << true << true << u"App da Microsoft Store não tem pasta local"_s << 0;
    }

    // No neon-run folder is created beforehand, so the successful row does not depend on the game
    // being on disk.
    void opensTheFolder() {
        QFETCH(bool, store);
        QFETCH(bool, openable);
        QFETCH(bool, opened);
        QFETCH(QString, failure);
        QFETCH(int, opens);
        // Shared pointers, because the lambdas are copied along with the operations and every copy
        // must write to the list the test reads.
        auto asked = std::make_shared<QList<QUrl>>();
        auto openedUrls = std::make_shared<QList<QUrl>>();
        InstallationOperations operations = InstallationOperations::platform();
        operations.canOpenUri = [asked, openable](QUrl address) {
            asked->append(address);
            return answer(openable);
        };
        operations.openUri = [openedUrls, opened](QUrl address) {
            openedUrls->append(address);
            return answer(opened);
        };
        // Parts takes its own copy of the operations, so both replacements have to be in place
        // before this line.
        Parts parts(operations);
        const Game game =
            store ? Game(Game::Data{.id = u"neon-run"_s, .windowsStorePackage = u"Pavlora.Neon"_s})
                  : gameWithId(u"neon-run"_s);
        const QString folder = QDir::toNativeSeparators(m_games + u"/neon-run"_s);
        const QString result = failureOf(parts.actions.openGameFolder(game));
        // Only the messages with a %1 are filled in, as arg() warns when there is no marker to
        // replace.
        const QString expected = failure.contains(u"%1"_s) ? failure.arg(folder) : failure;
        QVERIFY2(expected.isEmpty() ? result.isEmpty() : result.startsWith(expected), qPrintable(result));
        QCOMPARE(openedUrls->size(), opens);
        // The folder is handed over as a folder address, with its closing slash.
        const QUrl address = QUrl::fromLocalFile(QDir::cleanPath(folder) + u'/');
        // With no calls this loop checks nothing; the size comparison above covers those rows.
        for (const QUrl& url : *openedUrls)
            QCOMPARE(url, address);
        // A Store title is refused before the desktop is asked at all, and any other game asks
        // exactly once.
        QCOMPARE(asked->size(), store ? 0 : 1);
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_data;
    QString m_games;
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc include
// after it is required because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(InstalledGameActionsTest)
#include "test_installedgameactions.moc"
