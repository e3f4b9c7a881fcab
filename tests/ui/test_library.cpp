// The filter bar and the games played last, as a player meets them: the real game list in a window
// under a virtual X server, over a generated catalogue of a few hundred games of which some are
// installed and some of those outdated (their marker differs from the tag a private nginx gives).
// Controls are reached and changed with the keyboard; the choices are read back after the state
// and its preference file are opened again.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "filetracker.h"
#include "nginxserver.h"
#include "qmlerrors.h"
#include "quickitems.h"
#include "viewwindow.h"

#include "app/qmlmodules.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/launch/playtimerecord.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/list/gamelistmodel.h"
#include "features/home/list/gameliststate.h"
#include "features/home/providers/libraryviewnotifier.h"
#include "features/home/providers/recentsnotifier.h"
#include "features/home/providers/searchproviders.h"
#include "platform/filesharedpreferences.h"
#include "state/state.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int kGames = 300;

QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

QCoro::Task<std::shared_ptr<FileSharedPreferences>> freshStore(QString path) {
    std::shared_ptr<FileSharedPreferences> store = co_await FileSharedPreferences::open(path);
    co_return store;
}

QCoro::Task<std::shared_ptr<SharedPreferences>> storeOf(std::shared_ptr<SharedPreferences> store) {
    co_return store;
}

using QuickItems::shown;

QString idOf(int i) {
    return u"g%1"_s.arg(i, 3, 10, QLatin1Char('0'));
}

// Every fifth game is installed; every fifteenth is installed from an archive the server has
// since replaced.
bool installed(int i) {
    return i % 5 == 0;
}
bool outdated(int i) {
    return i % 15 == 0;
}

QStringList idsOf(const QList<Game>& games) {
    QStringList ids;
    for (const Game& game : games)
        ids.append(game.id());
    return ids;
}

} // namespace

class LibraryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        // The window's look, as the launcher's window sets it, so the screenshot shows it.
        ViewWindow::useLauncherStyle();
        QVERIFY(m_www.isValid());
        QFile archive(m_www.filePath(u"game.zip"_s));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write("PK\x05\x06", 4);
        archive.close();
        m_server = std::make_unique<NginxServer>(m_www.path());
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        const QStringList words{u"Crimson"_s, u"Silent"_s, u"Amber"_s,  u"Hollow"_s, u"Velvet"_s,
                                u"Iron"_s,    u"Lunar"_s,  u"Bright"_s, u"Dusty"_s,  u"Echo"_s};
        const QStringList things{u"Harbor"_s, u"Forge"_s, u"Meadow"_s, u"Tower"_s, u"Circuit"_s, u"Garden"_s};
        for (int i = 0; i < kGames; ++i) {
            Game::Data data{
                .id = idOf(i),
                .title =
                    u"%1 %2 %3"_s.arg(words.at((i * 7) % words.size()), things.at((i / 10) % things.size()))
                        .arg(i)};
            if (outdated(i) || !installed(i))
                data.downloadUrl = m_server->url(u"/game.zip"_s).toString();
            m_games.append(Game(std::move(data)));
        }
    }

    void init() {
        failOnQmlErrors();
        m_root = std::make_unique<QTemporaryDir>();
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"data"_s)));
        for (int i = 0; i < kGames; i += 5) {
            QVERIFY(QDir().mkpath(m_root->filePath(u"Games/"_s + idOf(i))));
            QFile marker(m_root->filePath(u"Games/%1/.etag"_s.arg(idOf(i))));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("\"v1\"");
        }
        m_recorder = std::make_unique<AnalyticsRecorder>();
        m_tracker = makeFileTracker(m_root->filePath(u"data"_s));
        QVERIFY(start(u"en"_s));
    }

    void cleanup() {
        stop();
        m_tracker.reset();
        m_recorder.reset();
        m_root.reset();
    }

    // Each choice of the filter bar, reached with Tab and picked with the arrows, shows the games
    // it names and says how many there are, in both languages.
    void theFilterShowsItsGamesWithTheirCount_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("expected");
        QTest::addRow("en, installed") << u"en"_s << 1 << u"Installed (60)"_s << 60;
        QTest::addRow("en, not installed") << u"en"_s << 2 << u"Not installed (240)"_s << 240;
        QTest::addRow("en, update available") << u"en"_s << 3 << u"Update available (20)"_s << 20;
        QTest::addRow("pt, all") << u"pt"_s << 0 << u"Todos (300)"_s << 300;
        QTest::addRow("pt, installed") << u"pt"_s << 1 << u"Instalados (60)"_s << 60;
        QTest::addRow("pt, update available") << u"pt"_s << 3 << u"Atualização disponível (20)"_s << 20;
    }
    void theFilterShowsItsGamesWithTheirCount() {
        QFETCH(QString, language);
        QFETCH(int, downs);
        QFETCH(QString, label);
        QFETCH(int, expected);
        restart(language);
        QVERIFY(waitForStatuses());
        QQuickItem* box = item(u"filterBox"_s);
        item(u"searchField"_s)->forceActiveFocus();
        QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
        QVERIFY(AsyncTest::waitUntil([&] { return box->hasActiveFocus(); }));
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QCOMPARE(box->property("currentIndex").toInt(), downs);
        QCOMPARE(box->property("displayText").toString(), label);
        QCOMPARE(state()->show(), downs);

        const QStringList ids = idsOf(state()->model()->games());
        QCOMPARE(ids.size(), expected);
        for (int i = 0; i < kGames; ++i) {
            const bool wanted = downs == 0 || (downs == 1 && installed(i)) || (downs == 2 && !installed(i)) ||
                                (downs == 3 && outdated(i));
            QVERIFY2(ids.contains(idOf(i)) == wanted, qPrintable(idOf(i)));
        }
        // The cards are the filtered games, the first on top.
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"gameCard_"_s + ids.first())); }));
        QCOMPARE(item(u"gameCards"_s)->property("count").toInt(), expected);
    }

    // A search ranks only the games the filter lets through, best match first whatever the sort,
    // and clearing it brings them all back.
    void theSearchWorksInsideTheFilter() {
        QVERIFY(waitForStatuses());
        state()->setSort(static_cast<int>(LibraryFilter::Sort::name));
        state()->setShow(static_cast<int>(LibraryFilter::Show::updateAvailable));
        QTRY_COMPARE(state()->model()->games().size(), 20);
        QQuickItem* field = item(u"searchField"_s);
        field->forceActiveFocus();
        for (const char key : {'f', 'o', 'r', 'g', 'e'})
            QTest::keyClick(&m_ui->window(), key);
        QTRY_COMPARE(m_ui->container().read(searchQueryProvider), u"forge"_s);
        const QList<Game> ranked = m_ui->container().read(filteredGamesProvider).value();
        QStringList expected;
        for (const Game& game : ranked) {
            if (outdated(game.id().mid(1).toInt()))
                expected.append(game.id());
        }
        QVERIFY(!expected.isEmpty());
        QVERIFY(expected.size() < ranked.size());
        QCOMPARE(idsOf(state()->model()->games()), expected);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&m_ui->window(), Qt::Key_Backspace);
        QTRY_COMPARE(state()->model()->games().size(), 20);
    }

    // Each sort, chosen with the keyboard, orders the list; playtime and the last plays come from
    // the tracker and the recents.
    void theSortOrdersTheList() {
        QVERIFY(waitForStatuses());
        AsyncTest::run(m_tracker->saveRecord(idOf(7), PlaytimeRecord(50, 1, std::nullopt)));
        AsyncTest::run(m_tracker->saveRecord(idOf(200), PlaytimeRecord(900, 2, std::nullopt)));
        AsyncTest::run(m_tracker->saveRecord(idOf(31), PlaytimeRecord(300, 1, std::nullopt)));
        RecentsNotifier& recents = m_ui->container().notifier(recentsProvider);
        for (const int i : {12, 250, 3})
            AsyncTest::run(recents.recordPlay(idOf(i)));

        QQuickItem* box = item(u"sortBox"_s);
        box->forceActiveFocus();
        QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QTRY_COMPARE(state()->sort(), static_cast<int>(LibraryFilter::Sort::name));
        QList<Game> games = state()->model()->games();
        QCOMPARE(games.size(), kGames);
        for (qsizetype i = 1; i < games.size(); ++i)
            QVERIFY2(QString::localeAwareCompare(games.at(i - 1).title(), games.at(i).title()) <= 0,
                     qPrintable(games.at(i).title()));
        QVERIFY(idsOf(games) != idsOf(m_games));

        QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QTRY_COMPARE(state()->sort(), static_cast<int>(LibraryFilter::Sort::recentlyPlayed));
        QCOMPARE(idsOf(state()->model()->games()).mid(0, 4),
                 (QStringList{idOf(3), idOf(250), idOf(12), idOf(0)}));

        QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QTRY_COMPARE(state()->sort(), static_cast<int>(LibraryFilter::Sort::playtime));
        QCOMPARE(idsOf(state()->model()->games()).mid(0, 4),
                 (QStringList{idOf(200), idOf(31), idOf(7), idOf(0)}));

        QTest::keyClick(&m_ui->window(), Qt::Key_Up);
        QTest::keyClick(&m_ui->window(), Qt::Key_Up);
        QTest::keyClick(&m_ui->window(), Qt::Key_Up);
        QTRY_COMPARE(state()->sort(), static_cast<int>(LibraryFilter::Sort::catalogue));
        QCOMPARE(idsOf(state()->model()->games()), idsOf(m_games));
    }

    // The choices are stored, and shown again by a new state reading its preference file afresh.
    void theChoicesAreKeptAcrossARestart() {
        QVERIFY(waitForStatuses());
        item(u"filterBox"_s)->forceActiveFocus();
        QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
        QVERIFY(AsyncTest::waitUntil([&] { return item(u"sortBox"_s)->hasActiveFocus(); }));
        QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QTRY_COMPARE(state()->sort(), static_cast<int>(LibraryFilter::Sort::name));
        const QStringList before = idsOf(state()->model()->games());
        QCOMPARE(before.size(), 60);
        QVERIFY(AsyncTest::waitUntil([&] {
            QFile file(preferencesPath());
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"name\"");
        }));

        restart(u"pt"_s);
        QTRY_COMPARE(state()->show(), static_cast<int>(LibraryFilter::Show::installed));
        QCOMPARE(state()->sort(), static_cast<int>(LibraryFilter::Sort::name));
        QCOMPARE(item(u"filterBox"_s)->property("currentIndex").toInt(), 1);
        QCOMPARE(item(u"sortBox"_s)->property("displayText").toString(), u"Nome"_s);
        QVERIFY(waitForStatuses());
        QTRY_COMPARE(idsOf(state()->model()->games()), before);
    }

    // Stored names the program does not know read as all games in catalogue order.
    void unknownStoredChoicesReadAsTheDefaults() {
        stop();
        {
            QFile file(preferencesPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"library_filter": "favourites", "library_sort": 7})");
        }
        QVERIFY(start(u"en"_s));
        QVERIFY(waitForStatuses());
        QCOMPARE(state()->show(), 0);
        QCOMPARE(state()->sort(), 0);
        QCOMPARE(state()->model()->games().size(), kGames);
    }

    // "Continue playing" shows the last games played, most recent first; it is hidden without any
    // and while a search ranks the list; a tile is selected by a click or by the keyboard.
    void continuePlayingShowsTheLastGames_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addRow("en") << u"en"_s << u"Continue playing"_s;
        QTest::addRow("pt") << u"pt"_s << u"Continuar jogando"_s;
    }
    void continuePlayingShowsTheLastGames() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        restart(language);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"gameCard_g000"_s)); }));
        QVERIFY(!shown(item(u"recentGamesRow"_s)));

        RecentsNotifier& recents = m_ui->container().notifier(recentsProvider);
        for (const int i : {40, 5, 123, 77, 9})
            AsyncTest::run(recents.recordPlay(idOf(i)));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"recentGamesRow"_s)); }));
        QCOMPARE(item(u"continuePlayingTitle"_s)->property("text").toString(), title);
        QCOMPARE(idsOf(state()->recentModel()->games()),
                 (QStringList{idOf(9), idOf(77), idOf(123), idOf(5)}));
        // The row lays its tiles out at its next polish, after the model has changed.
        QVERIFY(AsyncTest::waitUntil([&] {
            return shown(item(u"recentGame_g009"_s)) && shown(item(u"recentGame_g077"_s)) &&
                   shown(item(u"recentGame_g123"_s)) && shown(item(u"recentGame_g005"_s)) &&
                   !item(u"recentGame_g040"_s);
        }));

        // A click on a tile selects its game.
        QQuickItem* tile = item(u"recentGame_g123"_s);
        const QPointF centre = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2));
        QTest::mouseClick(&m_ui->window(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(m_ui->container().read(selectedGameProvider)->id(), idOf(123));
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"game_selected"_s});

        // Tab goes from the sort to the tiles, at the one clicked; the arrows move along and Enter
        // selects.
        item(u"sortBox"_s)->forceActiveFocus();
        QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
        QVERIFY(AsyncTest::waitUntil([&] { return item(u"recentGames"_s)->hasActiveFocus(); }));
        QTest::keyClick(&m_ui->window(), Qt::Key_Right);
        QTest::keyClick(&m_ui->window(), Qt::Key_Return);
        QTRY_COMPARE(m_ui->container().read(selectedGameProvider)->id(), idOf(5));
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Space})
            QTest::keyClick(&m_ui->window(), key);
        QTRY_COMPARE(m_ui->container().read(selectedGameProvider)->id(), idOf(77));
        if (language == u"en"_s) {
            QTest::qWait(200);
            m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() + u"/library-en.png"_s);
        }
        QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
        QVERIFY(AsyncTest::waitUntil([&] { return item(u"gameCards"_s)->hasActiveFocus(); }));

        // Typing a search hides the row; clearing it shows it again.
        item(u"searchField"_s)->forceActiveFocus();
        QTest::keyClick(&m_ui->window(), Qt::Key_I);
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item(u"recentGamesRow"_s)); }));
        QTest::keyClick(&m_ui->window(), Qt::Key_Backspace);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"recentGamesRow"_s)); }));
    }

private:
    QString preferencesPath() const { return m_root->filePath(u"data/library.json"_s); }

    bool start(const QString& language) {
        // The store is read from its file at each start, as a new process reads it.
        m_store = AsyncTest::run(freshStore(preferencesPath()));
        const std::shared_ptr<SharedPreferences> store = m_store;
        m_ui = std::make_unique<ViewWindow>(ViewWindow::Setup{
            .overrides =
                {
                    playtimeTrackerProvider.overrideWithValue(m_tracker),
                    gamesProvider.overrideWith([games = m_games](state::Ref) { return catalogueOf(games); }),
                    installationPathProvider.overrideWith(
                        [folder = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(folder); }),
                    languageCodeProvider.overrideWithValue(language),
                    libraryViewProvider.overrideWith([store](state::Ref&) {
                        return std::make_shared<LibraryViewNotifier>([store] { return storeOf(store); });
                    }),
                    analyticsServiceProvider.overrideWithValue(m_recorder->service()),
                },
            .language = language,
            .size = {720, 760}});
        return m_ui->show() &&
               m_ui->load(QUrl(u"qrc:/Pavlora/Home/GameListView.qml"_s),
                          {{u"width"_s, 300}, {u"height"_s, m_ui->window().height()}}) &&
               m_ui->activate() && state() != nullptr;
    }

    void stop() {
        m_ui.reset();
        // A choice still being stored holds the store until its write is done.
        QVERIFY(AsyncTest::waitUntil([&] { return m_store.use_count() <= 1; }));
        m_store.reset();
    }

    void restart(const QString& language) {
        stop();
        QVERIFY(start(language));
    }

    // Every game's status is known: the counts add up to the catalogue.
    bool waitForStatuses() {
        return AsyncTest::waitUntil(
            [&] {
                GameListState* list = state();
                return list && list->countInstalled() + list->countNotInstalled() == kGames;
            },
            std::chrono::seconds(30));
    }

    GameListState* state() const {
        return m_ui && m_ui->view() ? m_ui->view()->findChild<GameListState*>() : nullptr;
    }
    QQuickItem* item(const QString& objectName) const { return m_ui->item(objectName); }

    QTemporaryDir m_www;
    std::unique_ptr<NginxServer> m_server;
    QList<Game> m_games;
    std::unique_ptr<QTemporaryDir> m_root;
    std::shared_ptr<PlaytimeTracker> m_tracker;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::shared_ptr<SharedPreferences> m_store;
    std::unique_ptr<ViewWindow> m_ui;
};

QTEST_MAIN(LibraryTest)
#include "test_library.moc"
