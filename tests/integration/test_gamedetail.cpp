// The game list, the detail pane, its header and the action button driven without a window:
// the real installation service over temporary folders (its disk-space, Store and folder-opening
// operations replaced where a test steers them), a scripted server for the archives, a real
// playtime tracker running a stand-in game, and a local analytics endpoint.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "filetracker.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/detail/downloadprogressstate.h"
#include "features/home/detail/externalurl.h"
#include "features/home/detail/gameactionbuttonstate.h"
#include "features/home/detail/gamedetailstate.h"
#include "features/home/detail/gamehandle.h"
#include "features/home/detail/gameheaderstate.h"
#include "features/home/detail/metadatasectionstate.h"
#include "features/home/detail/synopsissectionstate.h"
#include "features/home/list/gameliststate.h"
#include "features/home/providers/detailproviders.h"
#include "features/home/providers/recentsnotifier.h"
#include "features/home/providers/searchproviders.h"
#include "platform/filesharedpreferences.h"
#include "platform/unixprocessterminator.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/transientmessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Mode = GameActionButtonState::Mode;
using Action = GameActionButtonState::Action;

namespace {

// The path is taken by value, so the coroutine frame holds its own copy and the returned task
// stays valid after the caller's string is gone.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// Handing the games over as a task makes gamesProvider deliver them the way a real lookup would.
// The tests that build a GameListState therefore wait until the row count equals
// m_catalogue.size() before they look up a row.
QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

// The parent folder is made first, because opening a file for writing does not create it. The
// result of mkpath is not looked at: a folder that could not be made shows up as a failed open. A
// write that takes fewer bytes than given counts as a failure too.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the text "<missing>" rather than empty bytes, so a comparison
// tells a vanished file from an empty one and the failure output names the case.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no test sees
// another's folders, server or container. A test steers the surroundings through m_remote and the
// m_... switches, which the replaced operations read at the moment they are called. It then builds
// view states with make() and watches them through waitUntil(), which is needed because most
// results arrive through tasks.
class GameDetailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order of the steps matters: the server listens before the catalogue is built, since the
    // catalogue holds the server's addresses, and the recorder, the tracker and the catalogue
    // exist before makeContainer(), which hands them to the container.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_games = m_root->filePath(u"Games"_s);
        QVERIFY(QDir().mkpath(m_games));
        // The same data folder is given to makeFileTracker() below and to the appDataDirectory
        // operation in makeContainer(). Change the three together, or the parts of the program
        // would look in different places.
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"tmp"_s)));
        // Temporary files go into a folder of this test's own. The cancellation test lists it to
        // show that no partial download is left, which would be impossible in a shared temporary
        // folder. The folder is created first, as setting the variable does not create it.
        qputenv("TMPDIR", QFile::encodeName(m_root->filePath(u"tmp"_s)));
        qunsetenv("PAVLORA_FAKE_GAME");

        m_recorder = std::make_unique<AnalyticsRecorder>();
        QVERIFY(m_recorder->listening());
        AWAIT_TASK(m_recorder->service()->init());
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        // The handler looks into m_remote at each request, so a test can change what is served at
        // any time, for example give patch.zip a new ETag after the list has been shown.
        m_server->setHandler([this](const ScriptedHttpServer::Request& request) { return answer(request); });

        // One tracker is shared by the installation service and playtimeTrackerProvider, so a game
        // started by the service is the one the button, the card and cleanup() see running.
        m_tracker = makeFileTracker(m_root->filePath(u"data"_s));

        // makeContainer() copies the catalogue into the gamesProvider override, so it has to be
        // filled by then. A later change to m_catalogue would not reach a container already made.
        makeCatalogue();
        m_freeMiB = 1000.0;
        m_folderUnopenable = false;
        m_brokenFails = false;
        m_heldFolder.clear();
        m_openedFolders.clear();
        m_openedUrls.clear();
        m_noBrowser = false;
        makeContainer();
        // The capture comes last in the set-up, after the container and the services. One test
        // expects exactly one console line, so set-up output has no place in it.
        m_console = std::make_unique<DebugConsole::Capture>();
    }

    // The teardown runs from the users to what they use: the scope refers to the container and the
    // messages, the container holds the recorder's service and the tracker. The temporary folder
    // goes last, because the objects before it work with files in it.
    void cleanup() {
        for (const QString& id : {u"neon"_s, u"patch"_s})
            if (m_tracker && m_tracker->isGameRunning(id))
                AWAIT_TASK(m_tracker->killGame(id));
        m_console.reset();
        m_scope.reset();
        m_container.reset();
        m_messages.reset();
        m_tracker.reset();
        m_server.reset();
        m_recorder.reset();
        // Cleared after the server is gone, since answer() reads this table for every request.
        m_remote.clear();
        m_root.reset();
    }

    // --- Game list ------------------------------------------------------------------------------

    void theSearchFieldWritesEveryChangeAndClicksSelect() {
        auto list = make<GameListState>();
        // The rows come from a task, so the model may still be empty right after make().
        QVERIFY(AsyncTest::waitUntil([&] { return list->model()->rowCount() == m_catalogue.size(); }));
        QVERIFY(!list->empty());
        QStringList queries;
        const auto watching =
            m_container->listen(searchQueryProvider, [&](const QString& query) { queries << query; });
        list->setSearchText(u"n"_s);
        list->setSearchText(u"ne"_s);
        list->setSearchText(u"neo"_s);
        // The exact list shows that each change is written at once and on its own: a delay that
        // merged fast typing would leave just "neo", and a listener told of the initial value
        // would add an entry in front.
        QCOMPARE(queries, (QStringList{u"n"_s, u"ne"_s, u"neo"_s}));
        QCOMPARE(list->searchText(), u"neo"_s);

        // No title in the catalogue contains these digits, so the filtered list has to become
        // empty. Clearing the text afterwards must bring back the full number of rows, not merely
        // some.
        list->setSearchText(u"0987654321"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return list->empty(); }));
        QCOMPARE(list->model()->rowCount(), 0);
        list->setSearchText(QString());
        QVERIFY(AsyncTest::waitUntil([&] { return list->model()->rowCount() == m_catalogue.size(); }));
        QVERIFY(!list->empty());

        // Every click reports, also on the game already selected.
        const int row = rowOf(*list, u"patch"_s);
        list->select(row);
        list->select(row);
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"patch"_s);
        // Goes through the whole list rather than the chosen row alone, so a card left marked
        // beside it is noticed too.
        for (int other = 0; other < list->model()->rowCount(); ++other)
            QCOMPARE(roleOf(*list, other, GameListModel::SelectedRole).toBool(), other == row);
        QCOMPARE(m_recorder->eventNames(2), (QStringList{u"game_selected"_s, u"game_selected"_s}));
        for (const AnalyticsRecorder::Event& event : m_recorder->events()) {
            QCOMPARE(event.property("game_id"), u"patch"_s);
            QCOMPARE(event.property("game_title"), u"Patch Day"_s);
        }
    }

    // The set-up gives three different outcomes. For neon the marker on disk and the served ETag
    // are both "v1", so there is no update; patch has "v1" on disk while installGame() serves
    // "v2", so there is one; the status of broken ends in an error because its folder check
    // throws.
    void cardsShowCoversAndFollowTheirStatus() {
        installGame(u"neon"_s, "\"v1\"");
        installGame(u"patch"_s, "\"v1\"");
        // Set before the list is made, so that the first look at the status of broken already
        // meets the failing folder check.
        m_brokenFails = true;
        auto list = make<GameListState>();
        QVERIFY(AsyncTest::waitUntil([&] { return list->model()->rowCount() == m_catalogue.size(); }));

        // A video cover shows its poster until the card plays it; an image cover has no video.
        const int neon = rowOf(*list, u"neon"_s);
        // The cover of neon is an mp4 with a separate poster: the image role gives neon.jpg and
        // the video role neon.mp4. For patch the cover is itself a picture, so the image role
        // gives patch.png and the video role stays empty.
        QCOMPARE(roleOf(*list, neon, GameListModel::IsVideoCoverRole).toBool(), true);
        QCOMPARE(roleOf(*list, neon, GameListModel::ImageUrlRole).toString(),
                 u"https://cdn.example/neon.jpg"_s);
        QCOMPARE(roleOf(*list, neon, GameListModel::VideoUrlRole).toString(),
                 u"https://cdn.example/neon.mp4"_s);
        const int patch = rowOf(*list, u"patch"_s);
        QCOMPARE(roleOf(*list, patch, GameListModel::ImageUrlRole).toString(),
                 u"https://cdn.example/patch.png"_s);
        QCOMPARE(roleOf(*list, patch, GameListModel::VideoUrlRole).toString(), QString());

        // Asking for the badge starts watching the status; the card learns it when it is known.
        for (int row = 0; row < list->model()->rowCount(); ++row)
            roleOf(*list, row, GameListModel::HasUpdateRole);
        // Waits for three known outcomes together. The checks for false that follow would mean
        // little earlier, because a card whose status has not arrived yet also reports no update.
        QVERIFY(AsyncTest::waitUntil([&] {
            return roleOf(*list, neon, GameListModel::CanOpenFolderRole).toBool() &&
                   roleOf(*list, patch, GameListModel::HasUpdateRole).toBool() &&
                   m_container->read(gameStatusProvider(game(u"broken"_s))).hasError();
        }));
        QCOMPARE(roleOf(*list, neon, GameListModel::HasUpdateRole).toBool(), false);
        QCOMPARE(roleOf(*list, patch, GameListModel::CanOpenFolderRole).toBool(), true);
        for (const QString& id : {u"fresh"_s, u"broken"_s, u"soon"_s}) {
            QCOMPARE(roleOf(*list, rowOf(*list, id), GameListModel::HasUpdateRole).toBool(), false);
            QVERIFY(!list->canOpenFolder(rowOf(*list, id)));
        }
        QVERIFY(m_container->read(gameStatusProvider(game(u"broken"_s))).hasError());

        // A card learns a new status by itself: the update was installed elsewhere.
        QSignalSpy changes(list->model(), &GameListModel::dataChanged);
        // The server changes first, then the status is invalidated. In the other order the new
        // check could still read "v2" and the card would keep its badge. With "v1" served and "v1"
        // in the marker on disk, the update is gone.
        m_remote[u"/games/patch.zip"_s].etag = "\"v1\"";
        m_container->invalidate(gameStatusProvider(game(u"patch"_s)));
        // The card shows the new status once it is known (other cards may still be learning theirs).
        QVERIFY(
            AsyncTest::waitUntil([&] { return !roleOf(*list, patch, GameListModel::HasUpdateRole).toBool(); },
                                 std::chrono::seconds(30)));
        // Looks at the first argument of dataChanged, the top left index, for the row of patch.
        // Reading the role again would find the new value even if the view had never been told to
        // repaint.
        QVERIFY(std::any_of(changes.cbegin(), changes.cend(), [&](const QList<QVariant>& change) {
            return change.at(0).value<QModelIndex>().row() == patch;
        }));
        QCOMPARE(roleOf(*list, patch, GameListModel::HasUpdateRole).toBool(), false);

        // No menu, so nothing happens, for a game that is not installed.
        list->openFolder(rowOf(*list, u"fresh"_s));
        // Nothing happening cannot be waited for, so the test gives an unwanted opening a fixed
        // 100 ms to appear.
        QTest::qWait(100);
        QVERIFY(m_openedFolders.isEmpty());

        list->openFolder(neon);
        QVERIFY(AsyncTest::waitUntil([&] { return !m_openedFolders.isEmpty(); }));
        // The address handed to the system ends in a slash, whereas the message for a folder that
        // cannot be opened, checked further down, names the path without it.
        QCOMPARE(m_openedFolders, (QList<QUrl>{QUrl::fromLocalFile(m_games + u"/neon/"_s)}));
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"game_folder_opened"_s});
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"neon"_s);
        QVERIFY(!m_messages->showing());

        // From here on canOpenUri answers false, so the attempt ends in a message instead of an
        // opened folder.
        m_folderUnopenable = true;
        list->openFolder(neon);
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }));
        QCOMPARE(m_messages->text(), u"Erro ao abrir pasta: Could not open folder: %1/neon"_s.arg(m_games));
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Neutral);
    }

    // --- Detail pane ----------------------------------------------------------------------------

    void anotherGameResetsTheGalleryItemAfterTheChange() {
        // The sentinel belongs to no game of the catalogue. If it is still there after a step,
        // nothing wrote to the gallery item, and no game's own first picture could be mistaken for
        // it.
        const MediaItem sentinel = MediaItem::fromUrl(u"https://cdn.example/sentinel.png"_s);
        m_container->set(selectedGameProvider, std::optional<Game>(game(u"patch"_s)));
        m_container->set(selectedMediaItemProvider, std::optional<MediaItem>(sentinel));
        auto detail = make<GameDetailState>();
        QVERIFY(detail->hasGame());
        // The game found at the first showing is left to the gallery.
        QTest::qWait(20);
        QCOMPARE(m_container->read(selectedMediaItemProvider), std::optional<MediaItem>(sentinel));

        // Counting the writes, not just reading the value, reveals a second write of the same
        // item. The count starts at 0 after the sentinel was set, so one change of game must bring
        // it to exactly 1.
        int writes = 0;
        const auto watching = m_container->listen(selectedMediaItemProvider, [&](const auto&) { ++writes; });
        m_container->set(selectedGameProvider, std::optional<Game>(game(u"neon"_s)));
        QCOMPARE(GameHandle::unwrap(detail->game())->id(), u"neon"_s);
        // Not inside the change notification.
        QCOMPARE(writes, 0);
        // The write is put off until the event loop runs again, which waitUntil() lets happen. It
        // is the first of the two pictures of neon that has to arrive.
        QVERIFY(AsyncTest::waitUntil([&] { return writes == 1; }));
        QCOMPARE(m_container->read(selectedMediaItemProvider),
                 std::optional<MediaItem>(game(u"neon"_s).media().first()));

        // The same record again is no change.
        m_container->set(selectedGameProvider, std::optional<Game>(game(u"neon"_s)));
        QTest::qWait(20);
        QCOMPARE(writes, 1);

        // A game without media empties it; no game leaves it alone.
        m_container->set(selectedGameProvider, std::optional<Game>(game(u"patch"_s)));
        // The catalogue gives patch no media, so the second write stores an empty optional instead
        // of a first item.
        QVERIFY(AsyncTest::waitUntil([&] { return writes == 2; }));
        QVERIFY(!m_container->read(selectedMediaItemProvider).has_value());
        // Setting the sentinel by hand is itself a write and moves the counter, so the last step
        // compares the value and no longer the count.
        m_container->set(selectedMediaItemProvider, std::optional<MediaItem>(sentinel));
        m_container->set(selectedGameProvider, std::optional<Game>());
        QTest::qWait(20);
        QVERIFY(!detail->hasGame());
        QCOMPARE(m_container->read(selectedMediaItemProvider), std::optional<MediaItem>(sentinel));
    }

    void theHeaderOffersWhatFitsTheGame_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("folderActions");
        QTest::addColumn<bool>("webPlayable");
        QTest::addColumn<QString>("button");
        // installGame() writes the marker "v1" and serves the same tag, so nothing newer is
        // offered and the game can be played.
        QTest::newRow("installed") << u"neon"_s << true << false << u"JOGAR"_s;
        // The marker on disk says "v1" while the server announces "v2"; that difference turns the
        // button from play to update.
        QTest::newRow("needs update") << u"patch"_s << true << false << u"ATUALIZAR"_s;
        QTest::newRow("not installed") << u"fresh"_s << false << false << u"BAIXAR"_s;
        // Found through the package query answered in makeContainer(). The folder actions stay off
        // although the app is installed, because nothing of it lies in the games folder.
        QTest::newRow("store title installed") << u"store-in"_s << false << false << u"ABRIR"_s;
        // The same query gets an empty answer for Pavlora.Missing, which counts as not installed.
        QTest::newRow("store title not installed")
            << u"store-out"_s << false << false << u"BAIXAR NA STORE"_s;
        // With a web address, no folder on disk and no download, there is nothing for the button
        // to do. The empty label in this row stands for a hidden button.
        QTest::newRow("web version only") << u"web"_s << false << true << QString();
        // This entry has no download address, yet the folder on disk is enough for the play button
        // and the folder actions, next to the browser button.
        QTest::newRow("web version, installed") << u"web-installed"_s << true << true << u"JOGAR"_s;
        QTest::newRow("nothing to get yet") << u"soon"_s << false << false << u"EM BREVE"_s;
    }
    void theHeaderOffersWhatFitsTheGame() {
        QFETCH(QString, id);
        QFETCH(bool, folderActions);
        QFETCH(bool, webPlayable);
        QFETCH(QString, button);
        // The same three games are put on disk for every row; the row merely picks the one shown.
        // This happens before the states are made, so their first status check already finds the
        // folders.
        installGame(u"neon"_s, "\"v1\"");
        installGame(u"patch"_s, "\"v1\"");
        installGame(u"web-installed"_s, "\"v1\"");
        auto header = make<GameHeaderState>(game(id));
        auto action = make<GameActionButtonState>(game(id));
        QVERIFY(AsyncTest::waitUntil([&] { return action->mode() != Mode::Checking; }));
        // The wait above follows the button alone. The short pause lets the header take over the
        // same status before its flags are compared.
        QTest::qWait(20);
        QCOMPARE(header->showFolderActions(), folderActions);
        QCOMPARE(header->webPlayable(), webPlayable);
        QCOMPARE(header->taskRunning(), false);
        QCOMPARE(action->label(), button);
        // Checks both directions: the button is hidden exactly when the row expects no label.
        QCOMPARE(action->mode() == Mode::Hidden, button.isEmpty());
    }

    // --- Download, progress and update -------------------------------------------------------------

    void aDownloadShowsItsProgressAndEndsWithPlay() {
        // The archive holds 256 KiB of random content and is sent in pieces of 32 KiB with 15 ms
        // between them. That makes at least eight pieces and more than 100 ms, enough for
        // intermediate percentages to be seen.
        m_remote[u"/games/fresh.zip"_s] = {"\"f1\"", archiveBytes(), -1, 32 * 1024, 15};
        const Game fresh = game(u"fresh"_s);
        auto header = make<GameHeaderState>(fresh);
        auto action = make<GameActionButtonState>(fresh);
        // Built by hand instead of with make(), so that the spy is connected before start() and
        // also counts a change announced during the set-up.
        auto progress = std::make_unique<DownloadProgressState>();
        QSignalSpy displayed(progress.get(), &DownloadProgressState::changed);
        start(*progress);
        progress->setGameId(u"fresh"_s);
        // The list starts with the text shown now and grows with each later signal, while the spy
        // has counted since construction. Their sizes can agree at the end only if exactly one
        // signal was sent before this point.
        QStringList lines{progress->text()};
        connect(progress.get(), &DownloadProgressState::changed, this, [&] { lines << progress->text(); });
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"BAIXAR"_s; }));

        action->press();
        // The flag is already set when press() returns, so the button can show the check before
        // any answer about the disk has come.
        QVERIFY(action->checkingSpace());
        QVERIFY(AsyncTest::waitUntil([&] { return header->taskRunning(); }));
        QVERIFY(!action->checkingSpace());
        QVERIFY(AsyncTest::waitUntil([&] { return !header->taskRunning(); }, std::chrono::seconds(20)));
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"JOGAR"_s; }));
        QVERIFY(QFile::exists(m_games + u"/fresh/bin/game"_s));

        QCOMPARE(lines.first(), u"Aguardando... 0%"_s);
        QCOMPARE(lines.at(1), u"Baixando... 0%"_s);
        // The last report is never dropped, though it may trail by a frame.
        QVERIFY(AsyncTest::waitUntil([&] { return lines.last() == u"Aguardando... 0%"_s; }));
        // Within a stage the figure only grows.
        int last = -1;
        // Remembers the stage of the previous line, so that percentages are compared within one
        // stage and a new stage may begin lower again.
        QString stage;
        // Leaves out the first and the last line, which are both the waiting text with 0%. Of 12
        // lines this takes the ten from index 1 to 10.
        for (const QString& line : lines.mid(1, lines.size() - 2)) {
            const QString lineStage = line.section(u' ', 0, 0);
            // Takes what follows the first space and drops the percent sign: "Baixando... 42%"
            // gives "42%" and then 42.
            const int percent = line.section(u' ', 1).chopped(1).toInt();
            if (lineStage == stage)
                QVERIFY2(percent >= last, qPrintable(lines.join(u" | "_s)));
            stage = lineStage;
            last = percent;
        }
        // The first line was shown when the display was made, and every later one was announced.
        QCOMPARE(displayed.size(), lines.size());

        const QStringList events = m_recorder->eventNames(2);
        // Compares the first two events alone: the click has to be reported before the start of
        // the download. Later events of the installation are left open.
        QCOMPARE(events.mid(0, 2), (QStringList{u"download_button_clicked"_s, u"Download Started"_s}));
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"fresh"_s);
        QVERIFY(!m_messages->showing());
    }

    void theSpaceCheckComesBeforeDownloadsAndUpdates_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("event");
        // The server announces 600 MiB while init() sets 1000 MiB free, and the download is still
        // expected to be refused. The check must therefore ask for more room than the archive
        // itself takes. An empty event name in a row means that a refusal is expected.
        QTest::newRow("download with too little space")
            << u"fresh"_s << qint64(600) * 1024 * 1024 << QString();
        QTest::newRow("update with too little space") << u"patch"_s << qint64(600) * 1024 * 1024 << QString();
        // A negative size makes answer() announce the true length of the archive, a few hundred
        // KiB, which fits easily into the 1000 MiB.
        QTest::newRow("update with enough space") << u"patch"_s << qint64(-1) << u"update_button_clicked"_s;
    }
    void theSpaceCheckComesBeforeDownloadsAndUpdates() {
        QFETCH(QString, id);
        QFETCH(qint64, announced);
        QFETCH(QString, event);
        installGame(u"patch"_s, "\"v1\"");
        // Replaces what installGame() may have stored, and is the sole entry for fresh. The
        // announced size affects HEAD answers only, so no large file is ever sent.
        m_remote[u"/games/"_s + id + u".zip"_s] = {"\"v2\"", archiveBytes(), announced, 0, 0};
        auto header = make<GameHeaderState>(game(id));
        auto action = make<GameActionButtonState>(game(id));
        QVERIFY(AsyncTest::waitUntil([&] { return action->mode() == Mode::Button; }));
        // Makes sure the press below starts a download or an update. A button offering to play
        // would launch the game without passing the space check.
        QVERIFY(action->action() == Action::Download || action->action() == Action::Update);

        QSignalSpy indicator(action.get(), &GameActionButtonState::checkingSpaceChanged);
        action->press();
        QVERIFY(action->checkingSpace());
        QVERIFY(AsyncTest::waitUntil([&] { return !action->checkingSpace(); }));
        // Exactly two signals: one when the check begins, one when it ends. A third would mean
        // that the indicator flickered.
        QCOMPARE(indicator.count(), 2);
        if (event.isEmpty()) {
            QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }));
            QCOMPARE(m_messages->text(), u"Espaço insuficiente em disco para baixar/atualizar este jogo."_s);
            QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
            // Only the check's own report went out.
            QCOMPARE(m_recorder->eventNames(1), QStringList{u"disk_space_check_failed"_s});
            // Without an entry for the game, no download was even registered after the refusal.
            QVERIFY(!m_container->read(gameDownloadProvider).contains(id));
            return;
        }
        QVERIFY(AsyncTest::waitUntil([&] { return header->taskRunning(); }));
        QVERIFY(AsyncTest::waitUntil([&] { return !header->taskRunning(); }, std::chrono::seconds(20)));
        QCOMPARE(m_recorder->eventNames(2).mid(0, 2), (QStringList{event, u"Download Started"_s}));
        QCOMPARE(m_recorder->events().at(0).property("game_id"), id);
        QVERIFY(!m_messages->showing());
    }

    // --- Play, open and stop --------------------------------------------------------------------

    void playLaunchesOnceThenStops() {
        installGame(u"neon"_s, "\"v1\"");
        qputenv("PAVLORA_FAKE_GAME", "sleep=30000");
        const Game neon = game(u"neon"_s);
        auto action = make<GameActionButtonState>(neon);
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"JOGAR"_s; }));
        // The game's card tells that it runs, and no longer once it was stopped.
        auto list = make<GameListState>();
        QVERIFY(AsyncTest::waitUntil([&] { return list->model()->rowCount() == m_catalogue.size(); }));
        const int row = rowOf(*list, u"neon"_s);
        // Reads the model anew at each call, so the same lambda can wait for the running state and
        // later for the return to installed.
        const auto cardStatus = [&] { return roleOf(*list, row, GameListModel::StatusRole).toInt(); };
        QVERIFY(AsyncTest::waitUntil([&] { return cardStatus() == GameListModel::Installed; }));

        action->press();
        QVERIFY(m_container->read(isLaunchingProvider(u"neon"_s)));
        // The running game shows its timer as soon as it has started, even before its launch ends.
        QVERIFY(action->label() == u"ABRINDO..."_s || action->action() == Action::Stop);
        // A second start while the first runs does nothing.
        AWAIT_TASK(action->play(neon));

        QVERIFY(AsyncTest::waitUntil([&] { return action->action() == Action::Stop; }));
        QCOMPARE(action->icon(), u"stop"_s);
        QCOMPARE(cardStatus(), int(GameListModel::Running));
        QVERIFY(AsyncTest::waitUntil([&] { return !m_container->read(isLaunchingProvider(u"neon"_s)); }));
        // The running label starts at "0m" and changes to a figure in seconds. Waiting for that
        // change keeps the test of the final "s" from meeting the starting text.
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() != u"0m"_s; }, std::chrono::seconds(5)));
        QVERIFY2(action->label().endsWith(u's'), qPrintable(action->label()));

        // The exact list of three also shows that the second play() above sent nothing: a repeated
        // start would have added events of its own.
        QCOMPARE(m_recorder->eventNames(3),
                 (QStringList{u"play_button_clicked"_s, u"Game Launched"_s, u"game_launch_attempt"_s}));
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"neon"_s);
        QCOMPARE(m_container->read(recentsProvider), QStringList{u"neon"_s});

        action->press();
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"JOGAR"_s; }));
        QVERIFY(!m_tracker->isGameRunning(u"neon"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return cardStatus() == GameListModel::Installed; }));
        QVERIFY(!m_messages->showing());
        // The launch finished well inside the default limit of 15 seconds, so the safety timer
        // must not have spoken up.
        QVERIFY(!m_console->lines().contains(u"Timeout de segurança reativando botão para neon"_s));
    }

    void aFailedLaunchShowsItsErrorAndEnablesTheButton() {
        installGame(u"neon"_s, "\"v1\"");
        // The folder and its marker remain, so the status still says installed and the button
        // still offers to play. The loss is noticed at the launch itself.
        QVERIFY(QFile::remove(m_games + u"/neon/bin/game"_s));
        auto action = make<GameActionButtonState>(game(u"neon"_s));
        // Shortened before the press, because the timer starts with it. The 500 ms wait near the
        // end is longer than these 300 ms, so a timer that was still alive would fire within the
        // test.
        m_container->set(launchSafetyTimeoutProvider, std::chrono::milliseconds(300));
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"JOGAR"_s; }));

        action->press();
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }));
        const QString error = u"Exception: Game executable not found at: %1/neon/bin/game"_s.arg(m_games);
        // A plain sentence of what to do, the launch error below it.
        QCOMPARE(m_messages->text(),
                 u"Os arquivos do jogo estão faltando. Desinstale o jogo e baixe-o novamente."_s);
        // Cuts the 11 characters of "Exception: " from the front. The player sees the bare reason,
        // whereas the console line checked next keeps the text in full.
        QCOMPARE(m_messages->detail(), u"Erro ao iniciar o jogo: "_s + error.mid(u"Exception: "_s.size()));
        QVERIFY(m_console->lines().contains(u"Erro ao lançar neon: "_s + error));
        QVERIFY(!m_container->read(isLaunchingProvider(u"neon"_s)));
        QCOMPARE(action->label(), u"JOGAR"_s);
        // The safety timer ended with the launch: a launch of the game begun elsewhere right after
        // (a link, the card's menu) is not cut short by it.
        m_container->set(isLaunchingProvider(u"neon"_s), true);
        QTest::qWait(500);
        QVERIFY(!m_console->lines().contains(u"Timeout de segurança reativando botão para neon"_s));
        QVERIFY(m_container->read(isLaunchingProvider(u"neon"_s)));
        m_container->set(isLaunchingProvider(u"neon"_s), false);
    }

    void theSafetyTimerEnablesTheButtonOfALaunchThatTakesLong() {
        // Pins the value used outside the tests, since the rest of this test runs with a much
        // shorter one.
        QCOMPARE(GameActionButtonState::defaultSafetyTimeout, std::chrono::milliseconds(15000));
        installGame(u"neon"_s, "\"v1\"");
        qputenv("PAVLORA_FAKE_GAME", "sleep=30000");
        auto action = make<GameActionButtonState>(game(u"neon"_s));
        // The launch takes about two seconds (the tracker waits after the start).
        m_container->set(launchSafetyTimeoutProvider, std::chrono::milliseconds(300));
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"JOGAR"_s; }));
        action->press();
        // The timer started with the press: it gives the button back while the launch still runs.
        QVERIFY(AsyncTest::waitUntil([&] {
            return m_console->lines().contains(u"Timeout de segurança reativando botão para neon"_s);
        }));
        // The flag is cleared by the timer, not by the end of the launch, which at this point is
        // still going on. The game itself is unaffected: it appears as running next and the button
        // turns to stop.
        QVERIFY(!m_container->read(isLaunchingProvider(u"neon"_s)));
        QVERIFY(AsyncTest::waitUntil([&] { return action->action() == Action::Stop; }));
        QCOMPARE(m_console->lines().count(u"Timeout de segurança reativando botão para neon"_s), 1);
        // The launch itself ends two seconds after the start; nothing of it may outlive the test.
        QTest::qWait(PlaytimeTracker::startSettleMs + 200);
    }

    void storeTitlesOpenTheirPageOrApp() {
        // Getting it: the page opens, with no space check.
        auto action = make<GameActionButtonState>(game(u"store-out"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return action->action() == Action::GetOnStore; }));
        action->press();
        QVERIFY(!action->checkingSpace());
        QCOMPARE(m_openedUrls, (QList<QUrl>{QUrl(u"https://apps.example/store-out"_s)}));
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"download_button_clicked"_s});
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"store-out"_s);
        // A space check would have asked the server for the size, so an empty request list shows
        // that none was made.
        QVERIFY(m_server->requests().isEmpty());

        // A page address that is not a web address is refused.
        auto other = make<GameActionButtonState>(game(u"store-odd"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return other->action() == Action::GetOnStore; }));
        other->press();
        // Still the one address from the first title: the file address was refused before it
        // reached the opener.
        QCOMPARE(m_openedUrls.size(), 1);
        QVERIFY(m_messages->showing());
        QCOMPARE(m_messages->text(),
                 u"Não foi possível abrir o link: Address not allowed: file:///usr/bin/xterm"_s);
        // Clears the refusal, so that the later wait for a message can be ended by the launch
        // error alone.
        m_messages->dismiss();

        // Opening the installed app fails here: no app id can be found.
        auto installed = make<GameActionButtonState>(game(u"store-in"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return installed->action() == Action::Open; }));
        // Collects each change of the flag. The list {true, false} shows that the button was
        // blocked during the attempt and given back after it, which a single look at the end would
        // miss.
        QList<bool> launching;
        const auto watching =
            m_container->listen(isLaunchingProvider(u"store-in"_s), [&](bool value) { launching << value; });
        installed->press();
        QVERIFY(AsyncTest::waitUntil([&] { return launching.size() == 2; }));
        QCOMPARE(launching, (QList<bool>{true, false}));
        // The replaced command line answers the query for the family name and gives empty output
        // to the rest. The family is therefore known in the message while the app id stays
        // unknown.
        const QString error =
            u"Exception: Nao foi possivel descobrir o AUMID de Pavlora.Installed (familia "
            u"Pavlora.Installed_8wekyb3d8bbwe): Get-StartApps e o AppxManifest.xml nao responderam."_s;
        QVERIFY(m_console->lines().contains(u"Erro ao abrir store-in da Store: "_s + error));
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }));
        QCOMPARE(m_messages->text(), m_scope->texts()->localizations().launchFailedAdvice());
        QCOMPARE(m_messages->detail(), u"Erro ao iniciar o jogo: "_s + error.mid(u"Exception: "_s.size()));
        QCOMPARE(installed->label(), u"ABRIR"_s);
        const QStringList events = m_recorder->eventNames(4);
        // Skips the first two events, which come from the presses on the two titles above. The
        // press on the installed app adds the last two: the click, then the error report.
        QCOMPARE(events.mid(2), (QStringList{u"open_button_clicked"_s, u"exception"_s}));
        const AnalyticsRecorder::Event report = m_recorder->events().at(3);
        QCOMPARE(report.property("context"), u"store_app_open_failed"_s);
        QCOMPARE(report.property("game_id"), u"store-in"_s);
    }

    void aFailedStatusOffersToTryAgain() {
        m_brokenFails = true;
        auto action = make<GameActionButtonState>(game(u"broken"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return action->mode() == Mode::CheckFailed; }));
        QCOMPARE(action->label(), u"Erro ao verificar"_s);
        // The folder check works again from here on. This has to come before retry(), or the new
        // check would meet the same failure.
        m_brokenFails = false;
        action->retry();
        // The failure stays until the new status arrives.
        QCOMPARE(action->mode(), Mode::CheckFailed);
        QVERIFY(AsyncTest::waitUntil([&] { return action->mode() == Mode::Button; }));
        QCOMPARE(action->label(), u"BAIXAR"_s);
    }

    void theLanguageChangesTheLabel() {
        auto action = make<GameActionButtonState>(game(u"fresh"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"BAIXAR"_s; }));
        m_container->set(languageCodeProvider, u"en"_s);
        // Compared without waiting: the label has to follow the language at once, with no new
        // status check in between.
        QCOMPARE(action->label(), u"DOWNLOAD"_s);
    }

    // --- Header actions -------------------------------------------------------------------------

    // Cancel ends the task at once: the old version stays, the partial download goes, the status is
    // determined again and the cancellation is reported with what had arrived.
    void aCancelledUpdateKeepsTheOldVersion() {
        installGame(u"patch"_s, "\"v1\"");
        // At least sixteen pieces of 16 KiB, 40 ms apart, keep the transfer going for over half a
        // second, so the cancellation arrives in the middle of it.
        m_remote[u"/games/patch.zip"_s] = {"\"v2\"", archiveBytes(), -1, 16 * 1024, 40};
        const Game patch = game(u"patch"_s);
        auto header = make<GameHeaderState>(patch);
        auto action = make<GameActionButtonState>(patch);
        auto progress = make<DownloadProgressState>();
        progress->setGameId(u"patch"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"ATUALIZAR"_s; }));
        const QByteArray oldGame = readFile(m_games + u"/patch/bin/game"_s);

        action->press();
        // Cancelling before any byte had come would leave no partial file to clean up, and the
        // report would have no received amount above zero to show.
        QVERIFY(AsyncTest::waitUntil(
            [&] { return m_container->read(gameDownloadProvider).value(u"patch"_s).receivedBytes > 0; }));
        progress->cancel();
        QVERIFY(AsyncTest::waitUntil([&] { return !header->taskRunning(); }, std::chrono::seconds(2)));
        QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"ATUALIZAR"_s; }));
        QCOMPARE(readFile(m_games + u"/patch/bin/game"_s), oldGame);
        // The marker has to stay at "v1" along with the old files. Were it already "v2", the next
        // check would take the old version for the new one and offer no update.
        QCOMPARE(readFile(m_games + u"/patch/.etag"_s), QByteArray("\"v1\""));
        QCOMPARE(QDir(m_root->filePath(u"tmp"_s)).entryList(QDir::Files), QStringList());
        // Just the game's folder may remain. A folder left over from unpacking or from setting the
        // old version aside would appear here as a second entry.
        QCOMPARE(QDir(m_games).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"patch"_s});

        const QStringList events = m_recorder->eventNames(3);
        QVERIFY2(events.contains(u"Download Cancelled"_s), qPrintable(events.join(u", "_s)));
        QVERIFY(!events.contains(u"Download Failure"_s));
        for (const auto& event : m_recorder->events())
            if (event.name == u"Download Cancelled"_s) {
                QCOMPARE(event.property("gameId"), u"patch"_s);
                QVERIFY(event.property("receivedBytes").toLongLong() > 0);
            }
        QVERIFY(!m_messages->showing());
    }

    void uninstallingRemovesTheGameAndSaysSo() {
        installGame(u"neon"_s, "\"v1\"");
        auto header = make<GameHeaderState>(game(u"neon"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return header->showFolderActions(); }));
        header->uninstall();
        // Busy until the folder is gone.
        QVERIFY(header->uninstalling());
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }));
        // The flag is already down when the message appears, so no further wait is needed here.
        QVERIFY(!header->uninstalling());
        QCOMPARE(m_messages->text(), u"Jogo desinstalado com sucesso."_s);
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Success);
        QVERIFY(!QFileInfo::exists(m_games + u"/neon"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return !header->showFolderActions(); }));
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"game_uninstalled"_s});
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"neon"_s);
    }

    // Windows refusing to move a game's folder while a file in it is held open (the game running)
    // reaches the player as that plain sentence, above the technical text, and the game stays.
    void filesInUseAreNamedToThePlayer_data() {
        QTest::addColumn<bool>("update"); // otherwise an uninstallation
        QTest::newRow("update") << true;
        QTest::newRow("uninstallation") << false;
    }

    void filesInUseAreNamedToThePlayer() {
        QFETCH(bool, update);
        installGame(u"patch"_s, "\"v1\"");
        // Makes the replaced renamePath throw as soon as the folder named patch itself is to be
        // moved, which both the update and the uninstallation have to do.
        m_heldFolder = u"patch"_s;
        const Game patch = game(u"patch"_s);
        auto header = make<GameHeaderState>(patch);
        auto action = make<GameActionButtonState>(patch);
        if (update) {
            m_remote[u"/games/patch.zip"_s] = {"\"v2\"", archiveBytes(), -1, 0, 0};
            QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"ATUALIZAR"_s; }));
            action->press();
        } else {
            QVERIFY(AsyncTest::waitUntil([&] { return header->showFolderActions(); }));
            header->uninstall();
        }
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }, std::chrono::seconds(20)));
        QCOMPARE(m_messages->text(), u"O jogo está em execução ou um arquivo está em uso"_s);
        QVERIFY2(m_messages->detail().contains(u"está em uso: "_s), qPrintable(m_messages->detail()));
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
        // The game is still there to be updated or uninstalled once it lets go.
        QVERIFY(AsyncTest::waitUntil([&] { return !header->taskRunning() && !header->uninstalling(); }));
        if (update)
            QVERIFY(AsyncTest::waitUntil([&] { return action->label() == u"ATUALIZAR"_s; }));
        else
            QVERIFY(AsyncTest::waitUntil([&] { return header->showFolderActions(); }));
        // The marker still names the old version, so the failed attempt left the game as it was
        // and the same action can be tried again.
        QCOMPARE(readFile(m_games + u"/patch/.etag"_s), QByteArray("\"v1\""));
        QCOMPARE(QDir(m_games).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"patch"_s});
        // The status checked again after the failure has its answer before the test's server goes.
        QVERIFY(AsyncTest::waitUntil([&] {
            // Both conditions are needed: a status being determined again can still carry its
            // earlier value, so having a value does not mean that the check is over.
            const auto status = m_container->read(gameStatusProvider(patch));
            return status.hasValue() && !status.isLoading();
        }));
    }

    void aFailedUninstallIsReportedAndKeepsTheStatus() {
        const Game store = game(u"store-in"_s);
        auto header = make<GameHeaderState>(store);
        QVERIFY(
            AsyncTest::waitUntil([&] { return m_container->read(gameStatusProvider(store)).hasValue(); }));
        // Awaited directly instead of going through uninstall(), so the message is there when the
        // call returns and no waiting is needed.
        AWAIT_TASK(header->uninstallGame(store));
        QVERIFY(m_messages->showing());
        QCOMPARE(m_messages->text(), u"Erro ao desinstalar: App da Microsoft Store: desinstale pelo Windows "
                                     u"(Configurações > Aplicativos > Tolvane) ou pela própria Store."_s);
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
        // Nothing was removed, so the failure must not start a new status check.
        QVERIFY(!m_container->read(gameStatusProvider(store)).isLoading());
        // The event went out before the removal failed.
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"game_uninstalled"_s});
    }

    void theFolderButtonOpensTheFolder() {
        installGame(u"neon"_s, "\"v1\"");
        auto header = make<GameHeaderState>(game(u"neon"_s));
        AWAIT_TASK(header->openGameFolder(game(u"neon"_s)));
        QCOMPARE(m_openedFolders, (QList<QUrl>{QUrl::fromLocalFile(m_games + u"/neon/"_s)}));
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"game_folder_opened"_s});
        QVERIFY(!m_messages->showing());
        m_folderUnopenable = true;
        AWAIT_TASK(header->openGameFolder(game(u"neon"_s)));
        QCOMPARE(m_messages->text(), u"Erro ao abrir pasta: Could not open folder: %1/neon"_s.arg(m_games));
    }

    // A failure reads as a sentence in the player's language; the failure's own words follow
    // without the "Exception: " that marks the program's errors in its logs.
    void failuresReadWithoutTheTechnicalMark_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        // The %1 stays open because Qt Test runs the data function before init(), when this row's
        // folder and server do not exist yet. The test fills in the games folder or the download
        // address itself.
        const QString folder = u"Could not open folder: %1/neon"_s;
        const QString refused = u"O servidor respondeu 404 para %1"_s;
        QTest::newRow("open folder, en")
            << u"en"_s << false << u"Error opening folder: "_s + folder << QString();
        QTest::newRow("open folder, pt")
            << u"pt"_s << false << u"Erro ao abrir pasta: "_s + folder << QString();
        QTest::newRow("download, en")
            << u"en"_s << true
            << u"The game could not be downloaded. Check your internet connection and the free space on "
               "your disk, then try again."_s
            << u"Download failed: "_s + refused;
        QTest::newRow("download, pt")
            << u"pt"_s << true
            << u"Não foi possível baixar o jogo. Verifique sua conexão com a internet e o espaço livre no "
               "disco e tente novamente."_s
            << u"Falha no download: "_s + refused;
    }
    void failuresReadWithoutTheTechnicalMark() {
        QFETCH(QString, language);
        QFETCH(bool, download);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        // The language is chosen before the state is made and before the failure happens, since
        // the message is worded when it is shown.
        m_container->set(languageCodeProvider, language);
        if (download) {
            // Nothing is served for the game: the check lets it go ahead, the download is refused.
            auto action = make<GameActionButtonState>(game(u"broken"_s));
            QVERIFY(AsyncTest::waitUntil([&] { return action->action() == Action::Download; }));
            action->press();
        } else {
            installGame(u"neon"_s, "\"v1\"");
            m_folderUnopenable = true;
            auto header = make<GameHeaderState>(game(u"neon"_s));
            AWAIT_TASK(header->openGameFolder(game(u"neon"_s)));
        }
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }, std::chrono::seconds(20)));
        const QString address = m_server->url(u"/games/broken.zip"_s).toString();
        // Only the folder rows have a %1 in their main text. Calling arg() on a text without a
        // placeholder would make Qt print a warning.
        QCOMPARE(m_messages->text(), download ? text : text.arg(m_games));
        QCOMPARE(m_messages->detail(), download ? detail.arg(address) : detail);
        QVERIFY(!m_messages->text().contains(u"Exception"_s));
        QVERIFY(!m_messages->detail().contains(u"Exception"_s));
        // The status determined anew after the failure is awaited, so that nothing of this row
        // outlives its container.
        const Game shown = game(download ? u"broken"_s : u"neon"_s);
        QVERIFY(AsyncTest::waitUntil([&] {
            return !m_container->read(gameDownloadProvider).value(shown.id()).isRunning() &&
                   !m_container->read(gameStatusProvider(shown)).isLoading();
        }));
        // The debug console keeps the technical text as it was.
        if (download)
            QVERIFY(m_console->lines().contains(
                u"[Analytics] Erro catastrófico na instalação de broken: Exception: "_s +
                detail.section(u": "_s, 1).arg(address)));
    }

    void theBrowserButtonOpensOnlyWebAddresses_data() {
        QTest::addColumn<QString>("webUrl");
        QTest::addColumn<QString>("message");
        QTest::newRow("web address") << u"https://play.example/web?level=1"_s << QString();
        QTest::newRow("local program")
            << u"file:///bin/sh"_s << u"Não foi possível abrir o link: Address not allowed: file:///bin/sh"_s;
        QTest::newRow("other scheme")
            << u"steam://run/480"_s
            << u"Não foi possível abrir o link: Address not allowed: steam://run/480"_s;
    }
    void theBrowserButtonOpensOnlyWebAddresses() {
        QFETCH(QString, webUrl);
        QFETCH(QString, message);
        // Made here rather than taken from the catalogue because the web address changes with each
        // row. The other fields match the catalogue's web entry.
        const Game web(Game::Data{.id = u"web"_s,
                                  .title = u"Web Run"_s,
                                  .status = u"published"_s,
                                  .type = u"game"_s,
                                  .webUrl = webUrl});
        auto header = make<GameHeaderState>(web);
        // Holds for all three rows, also for the file and steam addresses: the button is offered
        // whatever the scheme, and the refusal comes when the address is opened.
        QVERIFY(header->webPlayable());
        AWAIT_TASK(header->openWebVersion(web));
        if (!message.isEmpty()) {
            QCOMPARE(m_messages->text(), message);
            QVERIFY(m_openedUrls.isEmpty());
            // Analytics events arrive through the local endpoint, so an unwanted one needs a
            // moment to show up. A refused address must be neither reported nor counted among the
            // recent games.
            QTest::qWait(200);
            QVERIFY(m_recorder->events().isEmpty());
            QCOMPARE(m_container->read(recentsProvider), QStringList());
            return;
        }
        QVERIFY(!m_messages->showing());
        QCOMPARE(m_openedUrls, (QList<QUrl>{QUrl(webUrl)}));
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"web_play_button_clicked"_s});
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"web"_s);
        QCOMPARE(m_recorder->events().at(0).property("url"), webUrl);
        QCOMPARE(m_container->read(recentsProvider), QStringList{u"web"_s});
    }

    // Without a browser the play still counts, and the player hears why nothing opened.
    void aBrowserThatDoesNotStartIsReported() {
        // The opener then answers false but still notes the address. Unlike a refused address,
        // this attempt is reported as a play and enters the recent games.
        m_noBrowser = true;
        const Game web(Game::Data{.id = u"web"_s,
                                  .title = u"Web Run"_s,
                                  .status = u"published"_s,
                                  .type = u"game"_s,
                                  .webUrl = u"https://play.example/web"_s});
        auto header = make<GameHeaderState>(web);
        AWAIT_TASK(header->openWebVersion(web));
        QCOMPARE(m_messages->text(),
                 u"Não foi possível abrir o link: No application could open https://play.example/web"_s);
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"web_play_button_clicked"_s});
        QCOMPARE(m_container->read(recentsProvider), QStringList{u"web"_s});
    }

    // --- Synopsis and metadata ---------------------------------------------------------------

    void theTotalPlaytimeGrowsWhileTheGamePlays() {
        installGame(u"neon"_s, "\"v1\"");
        const Game neon = game(u"neon"_s);
        auto metadata = make<MetadataSectionState>(neon);
        // The link buttons are not built anew while the figures change under them.
        QSignalSpy buttonsRebuilt(&*metadata, &MetadataSectionState::linkButtonsChanged);
        // The figures' rows: the total (seconds, below a minute here) and the session count.
        const auto figure = [&metadata](int row) {
            // A row that does not exist yet gives an empty string, which totalSeconds() turns into
            // 0. The waits below can therefore begin before the first figures are there.
            const QVariantList figures = metadata->figures();
            return figures.size() > row ? figures.at(row).toMap().value(u"value"_s).toString() : QString();
        };
        // Drops the unit and reads the number, so "7s" gives 7. This works while the total is
        // below a minute, which the short sessions here keep to.
        const auto totalSeconds = [&figure]() { return figure(0).chopped(1).toInt(); };

        // A first short session gives the player figures of their own.
        qputenv("PAVLORA_FAKE_GAME", "sleep=1200");
        AWAIT_TASK(m_container->read(gameInstallationServiceProvider)->launchGame(neon));
        // The session count turns to 1 once the first game has ended and its session was recorded;
        // the total read after that is the stored one.
        QVERIFY(AsyncTest::waitUntil([&] { return figure(1) == u"1"_s; }, std::chrono::seconds(10)));
        QCOMPARE(metadata->figures().first().toMap().value(u"label"_s).toString(), u"Tempo Total de Jogo"_s);
        const int stored = totalSeconds();

        // The second session counts into the total while it runs, second by second.
        qputenv("PAVLORA_FAKE_GAME", "sleep=30000");
        AWAIT_TASK(m_container->read(gameInstallationServiceProvider)->launchGame(neon));
        QVERIFY2(AsyncTest::waitUntil([&] { return totalSeconds() > stored; }, std::chrono::seconds(10)),
                 qPrintable(figure(0)));
        const int growing = totalSeconds();
        // A second increase is asked for, because a single one could come from one refresh at the
        // start of the session rather than from a running clock.
        QVERIFY2(AsyncTest::waitUntil([&] { return totalSeconds() > growing; }, std::chrono::seconds(5)),
                 qPrintable(figure(0)));
        // The running session adds to the total but is not counted yet, so the number of sessions
        // stays at 1. The game is still running at the end of the test, and cleanup() stops it.
        QCOMPARE(figure(1), u"1"_s);
        QCOMPARE(buttonsRebuilt.size(), 0);
    }

    void metadataButtonsReportAndOpenTheirPage() {
        // Has a trailer with a web address and an App Store link that points to a local file, so
        // one game covers both the accepted and the refused case.
        const Game trailer(Game::Data{.id = u"clip"_s,
                                      .steamId = u"480"_s,
                                      .trailerUrl = u"https://video.example/clip"_s,
                                      .appStoreUrl = u"file:///etc/passwd"_s});
        auto metadata = make<MetadataSectionState>(trailer);
        QSignalSpy played(&*metadata, &MetadataSectionState::trailerRequested);
        metadata->openLink(u"trailer"_s);
        // The trailer plays in the launcher: no browser is asked.
        QCOMPARE(m_openedUrls, QList<QUrl>());
        QCOMPARE(played.size(), 1);
        QCOMPARE(played.at(0).at(0).toString(), u"https://video.example/clip"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return !m_recorder->eventNames(1).isEmpty(); }));
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"outbound_link_clicked"_s});
        QCOMPARE(m_recorder->events().at(0).property("source"), u"trailer_button"_s);
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"clip"_s);
        QCOMPARE(m_recorder->events().at(0).property("url"), u"https://video.example/clip"_s);

        // A catalogue address that is no web page is refused, logged and shown.
        metadata->openLink(u"app_store"_s);
        QCOMPARE(m_openedUrls.size(), 0);
        // The console line keeps the "Exception: " mark, while the message shown to the player
        // goes without it.
        QVERIFY(m_console->lines().contains(
            u"Erro ao abrir URL da App Store: Exception: Address not allowed: file:///etc/passwd"_s));
        QCOMPARE(m_messages->text(),
                 u"Não foi possível abrir o link: Address not allowed: file:///etc/passwd"_s);
    }

    void aTrailerThatIsNoWebAddressIsNotPlayed_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("a local file") << u"file:///home/player/clip.mp4"_s;
        QTest::newRow("a filter graph") << u"av://lavfi:movie=/etc/passwd"_s;
        QTest::newRow("a path") << u"/home/player/clip.mp4"_s;
    }
    void aTrailerThatIsNoWebAddressIsNotPlayed() {
        QFETCH(QString, address);
        auto metadata = make<MetadataSectionState>(Game(Game::Data{.id = u"clip"_s, .trailerUrl = address}));
        QSignalSpy played(&*metadata, &MetadataSectionState::trailerRequested);
        metadata->openLink(u"trailer"_s);
        QCOMPARE(played.size(), 0);
        QCOMPARE(m_openedUrls, QList<QUrl>());
        const QString refused = u"Exception: Address not allowed: "_s;
        // Demands exactly one line, so an address that was refused and then tried in another way
        // would be noticed. Only the beginning is compared, as the form in which the address
        // follows is left open.
        QVERIFY2(m_console->lines().size() == 1 &&
                     m_console->lines().first().startsWith(u"Erro ao abrir URL do trailer: "_s + refused),
                 qPrintable(m_console->lines().join(u'\n')));
        QVERIFY2(m_messages->text().startsWith(u"Não foi possível abrir o trailer: Address not allowed: "_s),
                 qPrintable(m_messages->text()));
    }

    void synopsisLinksReportAndOpenOnlyWebAndMail() {
        auto synopsis = make<SynopsisSectionState>(game(u"neon"_s));
        synopsis->openLink(u"mailto:team@pavlora.example"_s);
        synopsis->openLink(u"file:///usr/bin/xterm"_s);
        // The mail address went through and the file address did not, although both clicks are
        // reported: the event goes out whether or not the link may be opened.
        QCOMPARE(m_openedUrls, (QList<QUrl>{QUrl(u"mailto:team@pavlora.example"_s)}));
        QVERIFY(AsyncTest::waitUntil([&] { return m_recorder->eventNames(2).size() == 2; }));
        QCOMPARE(m_recorder->events().at(1).property("url"), u"file:///usr/bin/xterm"_s);
        QCOMPARE(m_recorder->events().at(1).property("source"), u"synopsis"_s);
        QCOMPARE(m_messages->text(),
                 u"Não foi possível abrir o link: Address not allowed: file:///usr/bin/xterm"_s);
    }

private:
    // What the server holds for one archive. The tests fill it with brace lists such as {"\"v2\"",
    // bytes, -1, 16 * 1024, 40}, so the order of the fields is part of its use, and a new one
    // belongs at the end.
    struct Remote {
        // Includes the quotation marks, as the header carries them, and is written the same way
        // into the game's .etag marker. A difference between the two is what makes an update.
        QByteArray etag;
        QByteArray archive;
        qint64 announcedSize = -1; // < 0: the archive's size
        qsizetype chunkSize = 0;
        int chunkDelayMs = 0;
    };

    // Answers HEAD with the tag and the size, and other methods with the archive in the chosen
    // pieces. A path without an entry in m_remote gets 404, which is how the test of a refused
    // download gets its failure without preparing anything.
    ScriptedHttpServer::Response answer(const ScriptedHttpServer::Request& request) {
        ScriptedHttpServer::Response response;
        // Anything after a question mark is ignored, so "/games/patch.zip?x=1" finds the entry for
        // "/games/patch.zip". With no question mark indexOf() gives -1 and the whole target is
        // used.
        const qsizetype query = request.target.indexOf('?');
        const QString path = QString::fromUtf8(query < 0 ? request.target : request.target.left(query));
        const auto remote = m_remote.constFind(path);
        if (remote == m_remote.constEnd()) {
            response.status = 404;
            return response;
        }
        response.headers = {{"ETag", remote->etag}};
        if (request.method == "HEAD") {
            const qint64 size = remote->announcedSize >= 0 ? remote->announcedSize : remote->archive.size();
            response.headers.append({"Content-Length", QByteArray::number(size)});
            // A HEAD answer has no body, so a length worked out from it would be 0. The size to
            // announce is in the header added just above.
            response.contentLength = false;
            return response;
        }
        response.body = remote->archive;
        response.chunkSize = remote->chunkSize;
        response.chunkDelay = std::chrono::milliseconds(remote->chunkDelayMs);
        return response;
    }

    // The layout fits the catalogue, whose downloadable games name bin/game as their executable
    // where they name one, and the mode 0755 makes that file runnable. The random content stands
    // in for a real program: the tests unpack this file but launch just the copy that
    // installGame() makes.
    static QByteArray archiveBytes() {
        return ZipTestArchive()
            .folder(u"bin"_s)
            .file(u"bin/game"_s, ZipTestArchive::randomBytes(256 * 1024, 7), 0755)
            .file(u"data/level.txt"_s, "level one")
            .toBytes();
    }

    void makeCatalogue() {
        // Builds the same path that serves as key in m_remote: the id neon becomes
        // "/games/neon.zip" on this test's server. The server is new for each test, so these
        // addresses cannot be kept from one test to the next.
        const auto download = [this](const QString& id) {
            return std::optional<QString>(m_server->url(u"/games/"_s + id + u".zip"_s).toString());
        };
        const QList<MediaItem> media{MediaItem::fromUrl(u"https://cdn.example/neon-1.png"_s),
                                     MediaItem::fromUrl(u"https://cdn.example/neon-2.png"_s)};
        m_catalogue = {
            Game(Game::Data{.id = u"neon"_s,
                            .title = u"Neon Run"_s,
                            .executablePath = u"bin/game"_s,
                            .downloadUrl = download(u"neon"_s),
                            .cover = u"https://cdn.example/neon.mp4"_s,
                            .media = media,
                            .coverPoster = u"https://cdn.example/neon.jpg"_s}),
            Game(Game::Data{.id = u"patch"_s,
                            .title = u"Patch Day"_s,
                            .executablePath = u"bin/game"_s,
                            .downloadUrl = download(u"patch"_s),
                            .cover = u"https://cdn.example/patch.png"_s}),
            Game(Game::Data{.id = u"fresh"_s,
                            .title = u"Fresh Start"_s,
                            .executablePath = u"bin/game"_s,
                            .downloadUrl = download(u"fresh"_s)}),
            Game(Game::Data{
                .id = u"broken"_s, .title = u"Broken Disk"_s, .downloadUrl = download(u"broken"_s)}),
            Game(Game::Data{.id = u"soon"_s, .title = u"Soon"_s}),
            Game(Game::Data{.id = u"web"_s,
                            .title = u"Web Run"_s,
                            .status = u"published"_s,
                            .type = u"game"_s,
                            .webUrl = u"https://play.example/web"_s}),
            Game(Game::Data{.id = u"web-installed"_s,
                            .title = u"Web Installed"_s,
                            .executablePath = u"bin/game"_s,
                            .status = u"published"_s,
                            .type = u"game"_s,
                            .webUrl = u"https://play.example/wi"_s}),
            Game(Game::Data{.id = u"store-in"_s,
                            .title = u"Store In"_s,
                            .windowsStoreUrl = u"https://apps.example/store-in"_s,
                            .windowsStorePackage = u"Pavlora.Installed"_s}),
            Game(Game::Data{.id = u"store-out"_s,
                            .title = u"Store Out"_s,
                            .windowsStoreUrl = u"https://apps.example/store-out"_s,
                            .windowsStorePackage = u"Pavlora.Missing"_s}),
            Game(Game::Data{.id = u"store-odd"_s,
                            .title = u"Store Odd"_s,
                            .windowsStoreUrl = u"file:///usr/bin/xterm"_s,
                            .windowsStorePackage = u"Pavlora.Odd"_s}),
        };
    }

    Game game(const QString& id) const {
        for (const Game& candidate : m_catalogue)
            if (candidate.id() == id)
                return candidate;
        // An unknown id is a mistake in the test, so the program ends with a message. qFatal()
        // does not return, which is why no value follows it.
        qFatal("no such game in the test catalogue");
    }

    // Starts from the platform's real operations and replaces the ones a test has to steer, so
    // unpacking, moving and deleting still work on the real temporary folders. The replacements
    // read the switches through this when they are called, which lets a test change them after the
    // container was made.
    void makeContainer() {
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        const QString data = m_root->filePath(u"data"_s);
        operations.appDataDirectory = [data]() -> QCoro::Task<QString> { co_return data; };
        operations.freeSpaceMiB = [this](QString) -> QCoro::Task<std::optional<double>> {
            co_return m_freeMiB;
        };
        operations.canOpenUri = [this](QUrl) -> QCoro::Task<bool> { co_return !m_folderUnopenable; };
        operations.openUri = [this](QUrl address) -> QCoro::Task<bool> {
            m_openedFolders.append(address);
            co_return true;
        };
        // Kept aside before it is replaced, so the new operation can fall back on the real one for
        // the other paths.
        const auto directoryExists = operations.directoryExists;
        operations.directoryExists = [this, directoryExists](QString path) -> QCoro::Task<bool> {
            if (m_brokenFails && path.endsWith(u"/broken"_s))
                throw Exception(u"disk unreadable"_s);
            QCoro::Task<bool> checking = directoryExists(path);
            // Nothing after this co_await touches a capture. Captures live in the lambda object
            // and not in the coroutine frame, so a resumed coroutine may rely on its parameters
            // and locals alone.
            const bool exists = co_await checking;
            co_return exists;
        };
        // Windows refuses to move the game folder that a program holds a file of open.
        const auto renamePath = operations.renamePath;
        operations.renamePath = [this, renamePath](QString from, QString to) -> QCoro::Task<> {
            // Compares the last part of the source path: ".../Games/patch" gives "patch". A move
            // whose source has another name still goes to the real operation.
            if (!m_heldFolder.isEmpty() && QFileInfo(from).fileName() == m_heldFolder)
                throw Exception(u"O jogo está em execução ou um arquivo está em uso: %1"_s.arg(from),
                                ErrorKind::fileInUse);
            QCoro::Task<> renaming = renamePath(from, to);
            co_await renaming;
        };
        // Windows knows one Store package; no other command answers anything.
        operations.storeAvailable = [] { return true; };
        operations.runCommandLine = [](QString commandLine,
                                       std::optional<QString>) -> QCoro::Task<QList<CommandResult>> {
            // One result is given back for any command line, with empty output unless the query
            // matches. The package name is matched together with its quotes, so a longer name
            // beginning the same way gets no answer.
            CommandResult result;
            if (commandLine.contains(u"PackageFamilyName"_s) &&
                commandLine.contains(u"'Pavlora.Installed'"_s))
                result.stdoutText = u"Pavlora.Installed_8wekyb3d8bbwe\r\n"_s;
            co_return QList<CommandResult>{result};
        };

        // The scope refers to the container and to the messages, so it goes before either of them
        // is replaced.
        m_scope.reset();
        m_container.reset();
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(m_tracker),
            installationPathProvider.overrideWith([games = m_games](state::Ref) { return fixedPath(games); }),
            gameInstallationServiceProvider.overrideWith([operations, tracker = m_tracker](state::Ref& ref) {
                // Each service built here gets the operations above and the same shared tracker,
                // so a rebuilt service still knows the games already running.
                return std::make_shared<GameInstallationService>(
                    analyticsFrom(ref), configuredInstallationPath(ref), tracker, operations);
            }),
            gamesProvider.overrideWith([games = m_catalogue](state::Ref) { return catalogueOf(games); }),
            languageCodeProvider.overrideWithValue(u"pt"_s),
            externalUrlOpenerProvider.overrideWithValue([this](const QUrl& url) {
                // The address is noted before the answer is given, so a test without a browser can
                // still find what was asked for.
                m_openedUrls.append(url);
                return !m_noBrowser;
            }),
        });
        m_messages = std::make_unique<TransientMessages>();
        // Made last, because it takes references to the container and to the messages, which have
        // to outlive it.
        m_scope = std::make_unique<AppScope>(*m_container, *m_messages, nullptr);
    }

    // A view state as its QML item makes it: given the scope, then complete.
    template <typename State> void start(State& state) {
        // The three calls follow the order in which QML completes an item. The scope has to be in
        // place before componentComplete(), where a state can begin to use the container.
        state.classBegin();
        state.setScope(m_scope.get());
        state.componentComplete();
    }

    // The state belongs to the calling test and is destroyed when that function returns, which is
    // before cleanup() takes the scope and the container away.
    template <typename State> std::unique_ptr<State> make() {
        auto created = std::make_unique<State>();
        start(*created);
        return created;
    }

    // A view state of the detail pane, made while `shown` is the selected game.
    template <typename State> std::unique_ptr<State> make(const Game& shown) {
        // The game is selected first, so the state finds it when it completes. Selecting is
        // shared: a second call with another game also changes the selection for states made
        // earlier in the same test.
        m_container->set(selectedGameProvider, std::optional<Game>(shown));
        return make<State>();
    }

    // A game on disk: the stand-in game as its executable, and its marker.
    void installGame(const QString& id, const QByteArray& etag) {
        const QString folder = m_games + u'/' + id;
        // A failing QVERIFY in here leaves this helper but not the test that called it; the test
        // goes on, already marked as failed.
        QVERIFY(QDir().mkpath(folder + u"/bin"_s));
        // QFile::copy() keeps the permissions, so the copy can be run. It does not overwrite,
        // which means that a game can be installed once per test.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u"/pavlora-fake-game"_s,
                            folder + u"/bin/game"_s));
        QVERIFY(writeFile(folder + u"/.etag"_s, etag));
        // An entry that the test has set itself is left alone. Otherwise the server gets the tag
        // just written to disk, or "v2" for patch, which therefore needs an update whenever it was
        // installed with "v1".
        if (!m_remote.contains(u"/games/"_s + id + u".zip"_s))
            m_remote[u"/games/"_s + id + u".zip"_s] = {id == u"patch"_s ? QByteArray("\"v2\"") : etag,
                                                       archiveBytes(), -1, 0, 0};
    }

    // The position of a game is looked up by its id, so the tests do not depend on how the list is
    // sorted. The result is valid for the current rows only and is -1 when the game is not listed.
    static int rowOf(GameListState& list, const QString& id) {
        for (int row = 0; row < list.model()->rowCount(); ++row)
            if (roleOf(list, row, GameListModel::IdRole).toString() == id)
                return row;
        return -1;
    }

    static QVariant roleOf(GameListState& list, int row, int role) {
        return list.model()->data(list.model()->index(row), role);
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_games;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::unique_ptr<ScriptedHttpServer> m_server;
    // Keyed by the path of the request, such as "/games/patch.zip"; a missing key means 404.
    QHash<QString, Remote> m_remote;
    // Shared with the container and the installation service. It is null until init() has made it.
    std::shared_ptr<PlaytimeTracker> m_tracker;
    QList<Game> m_catalogue;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<TransientMessages> m_messages;
    // Declared after the container and the messages it refers to, so it is also destroyed before
    // them when the fixture goes without cleanup().
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<DebugConsole::Capture> m_console;
    // Answered to the space check, in MiB. An empty value would stand for free space that could
    // not be determined.
    std::optional<double> m_freeMiB;
    // Makes canOpenUri answer no, so opening a game's folder fails with a message.
    bool m_folderUnopenable = false;
    // Makes the folder check throw for paths ending in "/broken", which turns the status of that
    // game into an error.
    bool m_brokenFails = false;
    // The game folder whose move Windows refuses, none when empty.
    QString m_heldFolder;
    // Filled by the openUri operation of the installation service. Addresses opened for web pages
    // and mail go through another opener and land in m_openedUrls, so a test can tell the two ways
    // apart.
    QList<QUrl> m_openedFolders;
    QList<QUrl> m_openedUrls;
    // No application takes the addresses handed to the system.
    bool m_noBrowser = false;
};

QTEST_GUILESS_MAIN(GameDetailTest)
#include "test_gamedetail.moc"
