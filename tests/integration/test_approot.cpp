// The application root without a window: closing with and without running work, the deferred
// close, focus refreshes, language changes, and links of the program's URL scheme from its own
// arguments and from later starts, against a local server for the game's archive and a local
// analytics endpoint.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "fakewindowmanager.h"
#include "scriptedhttpserver.h"

#include "app/appproviders.h"
#include "app/approot.h"
#include "base/debugconsole.h"
#include "core/catalogue/apiservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "core/providers/launcheroptionsnotifier.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/detail/gamedetailstate.h"
#include "features/home/detail/gamehandle.h"
#include "features/home/detail/gameheaderstate.h"
#include "features/home/homescreenstate.h"
#include "features/home/list/gameliststate.h"
#include "features/home/providers/searchproviders.h"
#include "platform/inmemorysharedpreferences.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/transientmessages.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Set by the tests in place of the real work cells.
const state::StateProvider<bool> workRunning{u"workRunning"_s, [](state::Ref&) { return false; }};

// The games are taken by value, so the coroutine's frame owns them. A QCoro::Task starts at the
// call and nothing here suspends, so the catalogue is ready as soon as the provider asks.
QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

// Wraps the test's store in a finished task, the form LauncherOptionsNotifier's opener is given
// in. The shared pointer is passed by value, so the store is the same one at each call.
QCoro::Task<std::shared_ptr<SharedPreferences>> storeOf(std::shared_ptr<SharedPreferences> store) {
    co_return store;
}

// Gives the games folder of the temporary directory without suspending, so the installation path
// is not a second thing the tests have to wait for.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// The catalogue as a server gives it: after a while, and each time as new records.
QCoro::Task<QList<Game>> freshCatalogueOf(QList<Game> games) {
    // Suspending here keeps the provider loading for 150 ms. That is the window in which a link, a
    // focus and the home screen's own selection can overlap in the tests that use this catalogue.
    QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(150));
    co_await waiting;
    // Each record is built again from its id, title and address instead of being copied, so a
    // refresh brings different instances of the same games. The refresh test tells old from new by
    // instanceKey(). Fields other than these three are not carried over.
    QList<Game> fresh;
    for (const Game& game : games)
        fresh.append(
            Game(Game::Data{.id = game.id(), .title = game.title(), .downloadUrl = game.downloadUrl()}));
    co_return fresh;
}

} // namespace

// Every test row gets its own fixture: init() builds it with a default container and cleanup()
// takes it apart. A test that needs other overrides assigns a new m_container before makeRoot(),
// because the root is built on a reference to the container. Such a replacement starts from
// nothing, so an override of the default container that is still wanted has to be listed again.
class AppRootTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per function. The order follows the needs:
    // directory, recorder and server first, then the games whose addresses name the server, then
    // the container that is given all of them.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_root->filePath(u"Games"_s)));
        // Set before the container and the root exist, so that what they read of the data
        // directory lies inside this row's temporary directory. Each row sets the variable anew.
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        m_recorder = std::make_unique<AnalyticsRecorder>();
        m_archives = std::make_unique<ScriptedHttpServer>();
        // game() takes the download addresses from this server's url(), so it has to be listening
        // before m_games is filled.
        QVERIFY(m_archives->listen());
        // The archive's size answers at once; its body takes long, so a download stays under way.
        m_archives->setHandler([](const ScriptedHttpServer::Request& request) {
            ScriptedHttpServer::Response response;
            // Only the start of the path is compared: "/games/huge.zip" is huge, while
            // "/games/neon.zip", "/games/salt.zip" and the games of the three-game catalogue get
            // the ordinary answer.
            const bool huge = request.target.startsWith("/games/huge");
            // Checked before the method, so the size request and the body request are both refused
            // with 500.
            if (request.target.startsWith("/games/refused")) {
                response.status = 500;
                return response;
            }
            if (request.method == "HEAD") {
                // For the huge game 1000000000000000 bytes are announced, about a thousand
                // terabytes, so the space check fails on any ordinary disk. The other games
                // announce 1000 bytes and pass.
                response.headers = {{"Content-Length", huge ? "1000000000000000" : "1000"}};
                // The response has no body, so a length taken from it would not be the size
                // announced in the header above.
                response.contentLength = false;
            } else {
                // 20 seconds outlast the steps a test makes after starting a download, so checks
                // for a running or queued game do not race with its end.
                response.delay = std::chrono::seconds(20);
            }
            return response;
        });
        // The order matters to the focus test, which takes first() as the selected game. Ids and
        // titles differ ("neon-run" and "Neon Run"), so a message that shows one in place of the
        // other is noticed.
        m_games = {game(u"neon-run"_s, u"Neon Run"_s, u"/games/neon.zip"_s),
                   game(u"huge"_s, u"Huge"_s, u"/games/huge.zip"_s),
                   game(u"salt"_s, u"Salt"_s, u"/games/salt.zip"_s),
                   game(u"refused"_s, u"Refused"_s, u"/games/refused.zip"_s)};
        m_window = std::make_unique<FakeWindowManager>();
        m_messages = std::make_unique<TransientMessages>();
        // The games and the path are copied into the closures, so the providers do not depend on
        // members that change later. The language is fixed to "pt", so the expected texts do not
        // depend on the locale of the machine. The playtime tracker is a null pointer: no tracker
        // runs in these tests.
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(std::shared_ptr<PlaytimeTracker>()),
            gamesProvider.overrideWith([games = m_games](state::Ref) { return catalogueOf(games); }),
            installationPathProvider.overrideWith(
                [path = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(path); }),
            languageCodeProvider.overrideWithValue(u"pt"_s),
        });
        // Started last, so the captured lines begin with what the test itself does. Tests that
        // compare the whole list of lines rely on this.
        m_console = std::make_unique<DebugConsole::Capture>();
    }

    void cleanup() {
        // Only the test of the first focus sets this variable. It is removed here and not at the
        // end of that test, because a failing QVERIFY or QCOMPARE returns at once and would leave
        // it set for the rows that follow. Removing a variable that is not set does nothing.
        qunsetenv("PAVLORA_CONTENT_URL");
        // Taken apart in the reverse order of building. The views reach the container through
        // their scope, and the root was given the container, the window and the messages by
        // reference, so both go before these. The server and the directory go last, after
        // everything that may still use them.
        m_home.reset();
        m_appRoot.reset();
        m_console.reset();
        m_container.reset();
        m_messages.reset();
        m_window.reset();
        m_archives.reset();
        m_recorder.reset();
        m_root.reset();
    }

    // --- Closing --------------------------------------------------------------------------------

    void closingWithNothingRunningEndsAtOnce() {
        // The default container does not replace isTaskRunningProvider, so this test also covers
        // the real provider reporting false when nothing has been started.
        makeRoot();
        m_window->requestClose();
        QVERIFY(AsyncTest::waitUntil([&] { return m_window->destroyed(); }));
        // The whole list is compared, so a further call, a repeated one or the reverse order fails
        // the test: the window disappears first and is destroyed after that.
        QCOMPARE(m_window->calls(), (QStringList{u"hide"_s, u"destroy"_s}));
        QCOMPARE(m_console->lines(), (QStringList{u"Tentativa de fechar janela. Tarefa em execução: false"_s,
                                                  u"Nenhuma tarefa em execução. Destruindo janela."_s}));
        // The flag stands for a close that waits for work. With nothing to wait for, the close
        // goes straight to the end without raising it.
        QVERIFY(!m_container->read(isShuttingDownProvider));
    }

    // The close waits for the work and then ends the program, also when the window was shown
    // again meanwhile (the overlay is up then); only the overlay's way back keeps it open.
    void closingDuringWorkWaitsForItsEnd_data() {
        // The first two columns say what happens between the close and the end of the work, the
        // third what the end of the work then does. Rows one and two differ only in the window's
        // visibility and expect the same result; row three differs from row two only in the
        // cancelled close.
        QTest::addColumn<bool>("shownAgain");
        QTest::addColumn<bool>("keptOpen");
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("stays hidden") << false << false << true;
        QTest::newRow("shown again from the tray") << true << false << true;
        QTest::newRow("shown again and kept open") << true << true << false;
    }
    void closingDuringWorkWaitsForItsEnd() {
        QFETCH(bool, shownAgain);
        QFETCH(bool, keptOpen);
        QFETCH(bool, destroyed);
        // isTaskRunningProvider watches the workRunning cell, so setting the cell starts and ends
        // the work without a real download. The assignment also destroys the container of init(),
        // which is possible only because no root uses it yet.
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            isTaskRunningProvider.overrideWith([](state::Ref& ref) { return ref.watch(workRunning); }),
        });
        makeRoot();
        // Set before the close is requested, so that the close finds work under way and takes the
        // waiting path.
        m_container->set(workRunning, true);
        m_window->requestClose();
        QVERIFY(AsyncTest::waitUntil([&] { return m_container->read(isShuttingDownProvider); }));
        // Hidden but still existing: the player sees the launcher go while the work continues.
        QVERIFY(!m_window->visible());
        QVERIFY(m_console->lines().contains(u"Tentativa de fechar janela. Tarefa em execução: true"_s));
        QVERIFY(m_console->lines().contains(
            u"[Analytics] Tarefa em execução. Janela escondida, fechamento pendente."_s));

        if (shownAgain)
            m_window->setVisible(true);
        if (keptOpen) {
            // What the overlay's "Keep the launcher open" does.
            m_container->set(isShuttingDownProvider, false);
            // Delivers the change now, so the root has reacted to the cancelled close before the
            // line is looked for and before the work ends in the next step.
            m_container->flush();
            QVERIFY(m_console->lines().contains(u"Fechamento pendente cancelado. Janela mantida aberta."_s));
        }
        m_container->set(workRunning, false);
        m_container->flush();
        // An end is waited for until it comes. The absence of one can only be watched for a time,
        // so the last row looks for 200 ms and expects waitUntil to give up.
        if (destroyed)
            QVERIFY(AsyncTest::waitUntil([&] { return m_window->destroyed(); }));
        else
            QVERIFY(
                !AsyncTest::waitUntil([&] { return m_window->destroyed(); }, std::chrono::milliseconds(200)));
        // Checked in both directions: the line must be there when the window was destroyed and
        // must be missing when it was kept.
        QCOMPARE(
            m_console->lines().contains(u"Tarefa concluída e fechamento solicitado. Destruindo janela."_s),
            destroyed);
        // The flag stays raised through a close that ends the program. In the row that keeps the
        // window it was lowered by hand, and the end of the work must not raise it again.
        QCOMPARE(m_container->read(isShuttingDownProvider), !keptOpen);

        // Kept open, a later close asks again and waits for the next work.
        if (keptOpen) {
            // A second round on the same root: work starts, a close is requested, the work ends.
            // It shows that the cancelled close left nothing behind that would make the next one
            // end too early or not at all.
            m_container->set(workRunning, true);
            m_container->flush();
            m_window->requestClose();
            QVERIFY(AsyncTest::waitUntil([&] { return m_container->read(isShuttingDownProvider); }));
            m_container->set(workRunning, false);
            m_container->flush();
            QVERIFY(AsyncTest::waitUntil([&] { return m_window->destroyed(); }));
        }
    }

    // The player's choice decides what a close does where there is a tray to come back from:
    // hidden to the tray, the launcher keeps running (work included) with no pending close;
    // without a tray, or with Quit chosen, the close behaves as it always did.
    void closingFollowsTheChoiceAndTheTray_data() {
        // Six of the eight combinations are listed. Hiding to the tray needs both the choice and a
        // tray. Where either is missing, running work alone decides: idle gives "destroyed",
        // working gives "pending".
        QTest::addColumn<bool>("hideToTray");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("tray chosen, idle") << true << true << false << u"hidden"_s;
        QTest::newRow("tray chosen, working") << true << true << true << u"hidden"_s;
        QTest::newRow("tray chosen but none, idle") << true << false << false << u"destroyed"_s;
        QTest::newRow("tray chosen but none, working") << true << false << true << u"pending"_s;
        QTest::newRow("quit chosen, idle") << false << true << false << u"destroyed"_s;
        QTest::newRow("quit chosen, working") << false << true << true << u"pending"_s;
    }
    void closingFollowsTheChoiceAndTheTray() {
        QFETCH(bool, hideToTray);
        QFETCH(bool, trayAvailable);
        QFETCH(bool, running);
        QFETCH(QString, outcome);
        const auto store = std::make_shared<InMemorySharedPreferences>();
        // The options notifier works on a store in memory, so the choice goes through the real
        // saving code without touching the player's settings. The tray's presence is a fixed
        // value, whatever the machine running the test offers.
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            isTaskRunningProvider.overrideWith([](state::Ref& ref) { return ref.watch(workRunning); }),
            launcherOptionsProvider.overrideWith([store](state::Ref&) {
                // The pointer is captured again in the inner closure, because the notifier keeps
                // the opener and may call it after the outer closure has returned.
                return std::make_shared<LauncherOptionsNotifier>([store] { return storeOf(store); });
            }),
            trayAvailableProvider.overrideWithValue(trayAvailable),
        });
        // Made through the notifier and awaited before the root exists, so the root finds the
        // choice in place at its start.
        AWAIT_TASK(
            m_container->notifier(launcherOptionsProvider)
                .chooseClose(hideToTray ? LauncherOptions::Close::hideToTray : LauncherOptions::Close::quit));
        makeRoot();
        m_container->set(workRunning, running);
        // Brings the work's state to its watchers before the close. Without it the close could
        // still see the earlier value.
        m_container->flush();
        m_window->requestClose();
        // The three outcomes leave by separate ways. "destroyed" and "pending" return early; what
        // follows the two blocks is for "hidden" only.
        if (outcome == u"destroyed"_s) {
            QVERIFY(AsyncTest::waitUntil([&] { return m_window->destroyed(); }));
            QCOMPARE(m_window->calls(), (QStringList{u"hide"_s, u"destroy"_s}));
            return;
        }
        if (outcome == u"pending"_s) {
            QVERIFY(AsyncTest::waitUntil([&] { return m_container->read(isShuttingDownProvider); }));
            QVERIFY(m_console->lines().contains(
                u"[Analytics] Tarefa em execução. Janela escondida, fechamento pendente."_s));
            return;
        }
        // The log line is what is waited for, since hiding to the tray changes neither the
        // shutdown flag nor the destroyed state.
        QVERIFY(AsyncTest::waitUntil(
            [&] { return m_console->lines().contains(u"Janela escondida na bandeja."_s); }));
        // One call and no more: the window was hidden and not destroyed.
        QCOMPARE(m_window->calls(), QStringList{u"hide"_s});
        QVERIFY(!m_window->visible());
        QVERIFY(!m_console->lines().contains(
            u"[Analytics] Tarefa em execução. Janela escondida, fechamento pendente."_s));
        QVERIFY(!m_container->read(isShuttingDownProvider));
        // The end of the work does not end the program either.
        m_container->set(workRunning, false);
        // In the working row this is a real change from true to false, in the idle row it changes
        // nothing. The window has to survive both.
        m_container->flush();
        QVERIFY(!AsyncTest::waitUntil([&] { return m_window->destroyed(); }, std::chrono::milliseconds(200)));
    }

    // --- Focus and language ---------------------------------------------------------------------

    void focusRequestsTheCatalogueAndTheSelectedStatusAgain() {
        int catalogueRequests = 0;
        // Built again only to count: the provider's body runs once per request for the catalogue,
        // so the counter gives the number of loads.
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            gamesProvider.overrideWith([&catalogueRequests, games = m_games](state::Ref) {
                ++catalogueRequests;
                return catalogueOf(games);
            }),
            playtimeTrackerProvider.overrideWithValue(std::shared_ptr<PlaytimeTracker>()),
            installationPathProvider.overrideWith(
                [path = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(path); }),
        });
        makeRoot();
        // Lets the first load finish before the focus comes, so the counter stands at 1 and the
        // focus has a finished catalogue to refresh.
        QCOMPARE(AWAIT_TASK(m_container->future(gamesProvider)).size(), m_games.size());
        // The root refreshes the status of the selected game, so without a selection there would
        // be nothing for the second half of the test to see.
        m_container->set(selectedGameProvider, std::optional<Game>(m_games.first()));
        int statusUpdates = 0;
        // The returned subscription has to be held for the whole test; dropping it would end the
        // counting.
        const auto subscription =
            m_container->listen(gameStatusProvider(m_games.first()), [&](const auto&) { ++statusUpdates; });
        QVERIFY(AsyncTest::waitUntil(
            [&] { return m_container->read(gameStatusProvider(m_games.first())).hasValue(); }));
        // Taken after the first status has arrived, so that a later increase comes from the focus
        // and not from the initial load.
        const int before = statusUpdates;

        m_window->gainFocus();
        // The future belongs to the load that the focus started. Awaiting it makes the count below
        // final for this focus: one at the start and one more.
        AWAIT_TASK(m_container->future(gamesProvider));
        QCOMPARE(catalogueRequests, 2);
        QVERIFY(AsyncTest::waitUntil([&] { return statusUpdates > before; }));
    }

    // The language begins as "pt" from the default container. Only "en_US" leads away from it and
    // notifies the listener once; the other rows resolve to the value already held, so the count
    // stays 0. In the first row the system's first locale wins over the Portuguese one behind it.
    // Both separators occur, as in "en_US" and "de-DE".
    void aLanguageChangeFollowsTheSystem_data() {
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("changes");
        QTest::newRow("English") << QStringList{u"en_US"_s, u"pt_BR"_s} << u"en"_s << 1;
        QTest::newRow("German resolves to Portuguese") << QStringList{u"de-DE"_s} << u"pt"_s << 0;
        QTest::newRow("none reported") << QStringList{} << u"pt"_s << 0;
        QTest::newRow("Brazilian Portuguese") << QStringList{u"pt-BR"_s} << u"pt"_s << 0;
    }
    void aLanguageChangeFollowsTheSystem() {
        QFETCH(QStringList, locales);
        QFETCH(QString, language);
        QFETCH(int, changes);
        AppRoot& root = makeRoot();
        int seen = 0;
        // Registered after the root has started, so only changes caused by the call below are
        // counted.
        const auto subscription = m_container->listen(languageCodeProvider, [&](const QString&) { ++seen; });
        root.onLocalesChanged(locales);
        m_container->flush();
        QCOMPARE(m_container->read(languageCodeProvider), language);
        QCOMPARE(seen, changes);
    }

    // A language the player chose on the settings page stays when the system's changes; System
    // follows it.
    void aChosenLanguageStaysWhateverTheSystemSays_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("language");
        // The first two rows give the system the opposite of the choice, so following the system
        // would show. The third gives the same English locale as the first, and only the choice of
        // System makes the result differ.
        QTest::newRow("Portuguese chosen, system English")
            << static_cast<int>(LauncherOptions::Language::portuguese) << QStringList{u"en_GB"_s} << u"pt"_s;
        QTest::newRow("English chosen, system Portuguese")
            << static_cast<int>(LauncherOptions::Language::english) << QStringList{u"pt_BR"_s} << u"en"_s;
        QTest::newRow("System, system English")
            << static_cast<int>(LauncherOptions::Language::system) << QStringList{u"en_GB"_s} << u"en"_s;
    }
    void aChosenLanguageStaysWhateverTheSystemSays() {
        QFETCH(int, choice);
        QFETCH(QStringList, locales);
        QFETCH(QString, language);
        const auto store = std::make_shared<InMemorySharedPreferences>();
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            languageCodeProvider.overrideWithValue(
                choice == static_cast<int>(LauncherOptions::Language::english) ? u"en"_s : u"pt"_s),
            launcherOptionsProvider.overrideWith([store](state::Ref&) {
                return std::make_shared<LauncherOptionsNotifier>([store] { return storeOf(store); });
            }),
        });
        // Awaited before the root is made, so the stored choice is in place when the locales
        // arrive.
        AWAIT_TASK(m_container->notifier(launcherOptionsProvider)
                       .chooseLanguage(static_cast<LauncherOptions::Language>(choice)));
        AppRoot& root = makeRoot();
        root.onLocalesChanged(locales);
        m_container->flush();
        QCOMPARE(m_container->read(languageCodeProvider), language);
    }

    // --- Links ----------------------------------------------------------------------------------

    void ownArgumentsAreReadOnceAfterTheFirstFrame_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("downloads");
        QTest::newRow("none") << QStringList{} << QStringList{u"Processando argumentos iniciais: []"_s}
                              << false;
        QTest::newRow("a file path")
            << QStringList{u"/tmp/x.txt"_s, u"pavlora://install/neon-run"_s}
            << QStringList{u"Processando argumentos iniciais: [/tmp/x.txt, pavlora://install/neon-run]"_s,
                           u"Argumento inicial não é uma URL de protocolo válida: /tmp/x.txt"_s}
            << false;
        QTest::newRow("an install link in other letter case")
            << QStringList{u"PAVLORA://Install/NEON-RUN?x=1#y"_s}
            << QStringList{u"Processando argumentos iniciais: [PAVLORA://Install/NEON-RUN?x=1#y]"_s,
                           u"Protocolo 'pavlora' detectado nos argumentos iniciais: PAVLORA://Install/NEON-RUN?x=1#y"_s,
                           u"Nova URL de protocolo detectada pelo listener MANUAL: pavlora://install/NEON-RUN?x=1#y"_s,
                           u"Jogo encontrado: Neon Run. Verificando status e iniciando download..."_s,
                           u"Comando de download para neon-run enviado."_s}
            << true;
    }
    void ownArgumentsAreReadOnceAfterTheFirstFrame() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        QFETCH(bool, downloads);
        // Set before the root is made, as the program's own arguments are known before it starts.
        m_container->set(initialArgsProvider, args);
        AppRoot& root = makeRoot();
        // Called by hand, since without a real window there is no first frame to trigger it.
        root.processInitialArguments();
        if (downloads) {
            QVERIFY(AsyncTest::waitUntil([&] { return isDownloading(u"neon-run"_s); }));
            QCOMPARE(m_container->read(selectedGameProvider)->id(), u"neon-run"_s);
            // The event's host and path come from the parsed link, so the host is in lower case
            // while the path keeps its capitals.
            const AnalyticsRecorder::Event received = event(u"protocol_link_received"_s);
            QCOMPARE(received.property("initial_launch"), u"true"_s);
            QCOMPARE(received.property("host"), u"install"_s);
            QCOMPARE(received.property("path"), u"/NEON-RUN"_s);
            // The link as it was given, not a form the parser made of it.
            QCOMPARE(received.property("url"), args.first());
            // The cell is emptied again for the next link.
            QVERIFY(AsyncTest::waitUntil([&] { return !m_container->read(lastProtocolUrlProvider); }));
            QVERIFY(m_window->calls().contains(u"focus"_s));
        }
        // Rows without a download wait for nothing, so their lines have to be written by the time
        // processInitialArguments() returns. In the download row the waits above have let the last
        // line arrive.
        QStringList seen = m_console->lines();
        // Only the root's own lines: not the services' it calls.
        seen.removeIf([](const QString& line) {
            return line.startsWith(u"[Analytics]"_s) || line.startsWith(u"Space check"_s);
        });
        // Number and order of the lines count too, so a link that is processed twice fails here.
        QCOMPARE(seen, lines);
    }

    void anotherStartHandsOverItsArguments_data() {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("link");
        QTest::newRow("a link") << QVariantMap{{u"args"_s, QStringList{u"pavlora://install/neon-run"_s}}}
                                << u"Protocolo 'pavlora' detectado via onFocus: pavlora://install/neon-run"_s
                                << true;
        QTest::newRow("a path")
            << QVariantMap{{u"args"_s, QStringList{u"C:\\Games"_s}}}
            << u"Argumento recebido via onFocus não é uma URL de protocolo válida: C:\\Games"_s << false;
        // An empty list is valid and logs nothing, which the null QString stands for. A missing
        // "args" or one of another type is reported, even when its text would be a good link, as
        // in the next row.
        QTest::newRow("no arguments") << QVariantMap{{u"args"_s, QStringList{}}} << QString() << false;
        QTest::newRow("args not a list") << QVariantMap{{u"args"_s, u"pavlora://install/neon-run"_s}}
                                         << u"[onFocus] Metadata não contém 'args' válidos."_s << false;
        QTest::newRow("no args") << QVariantMap{} << u"[onFocus] Metadata não contém 'args' válidos."_s
                                 << false;
    }
    void anotherStartHandsOverItsArguments() {
        QFETCH(QVariantMap, metadata);
        QFETCH(QString, line);
        QFETCH(bool, link);
        AppRoot& root = makeRoot();
        // Hidden first, so that coming to the front has to include showing the window. This goes
        // into the fake's state and not into calls(), which is why "show" can be expected as the
        // first entry below.
        m_window->setVisible(false);
        root.onFocusRequest(metadata);
        // The running launcher comes to the front in every case.
        QVERIFY(AsyncTest::waitUntil([&] { return m_window->calls().contains(u"focus"_s); }));
        QCOMPARE(m_window->calls().first(), u"show"_s);
        // A null line means that none is expected, and the check is left out.
        if (!line.isNull())
            QVERIFY(m_console->lines().contains(line));
        QVERIFY(std::any_of(m_console->lines().cbegin(), m_console->lines().cend(), [](const QString& l) {
            return l.startsWith(u"[Analytics] Recebido foco de outra instância com metadata: {"_s);
        }));
        if (link) {
            QVERIFY(AsyncTest::waitUntil([&] { return isDownloading(u"neon-run"_s); }));
            // The recorder gives "<absent>" for a property that was not sent. A link from a later
            // start leaves initial_launch out, where one from the program's own arguments sends
            // "true".
            QCOMPARE(event(u"protocol_link_received"_s).property("initial_launch"), u"<absent>"_s);
        }
    }

    // Three groups: an unknown game is told and reported as an exception, a full disk is told but
    // not reported, and a link without a usable action or id only leaves a log line. Null in
    // reportedId means that no report is expected. The failure's own text stays Portuguese in both
    // languages; only the words before it are translated.
    void installLinksThatCannotGoAheadSayWhy_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        QTest::addColumn<TransientMessages::Kind>("kind");
        QTest::addColumn<QString>("reportedId");
        QTest::newRow("unknown game, pt")
            << u"pt"_s << u"pavlora://install/nope"_s
            << u"Erro ao iniciar instalação: Jogo com ID 'nope' não encontrado."_s
            << TransientMessages::Kind::Error << u"nope"_s;
        QTest::newRow("unknown game, en")
            << u"en"_s << u"pavlora://install/nope"_s
            << u"Error starting installation: Jogo com ID 'nope' não encontrado."_s
            << TransientMessages::Kind::Error << u"nope"_s;
        QTest::newRow("not enough space, pt") << u"pt"_s << u"pavlora://install/huge"_s
                                              << u"Espaço insuficiente em disco para baixar este jogo."_s
                                              << TransientMessages::Kind::Error << QString();
        QTest::newRow("not enough space, en")
            << u"en"_s << u"pavlora://install/huge"_s << u"Insufficient disk space to download this game."_s
            << TransientMessages::Kind::Error << QString();
        QTest::newRow("other action") << u"pt"_s << u"pavlora://play/neon-run"_s << QString()
                                      << TransientMessages::Kind::Neutral << QString();
        QTest::newRow("no id") << u"pt"_s << u"pavlora://install/"_s << QString()
                               << TransientMessages::Kind::Neutral << QString();
    }
    void installLinksThatCannotGoAheadSayWhy() {
        QFETCH(QString, language);
        QFETCH(QString, link);
        QFETCH(QString, message);
        QFETCH(TransientMessages::Kind, kind);
        QFETCH(QString, reportedId);
        // Overwrites the default "pt" before the root exists, so the messages are made in the
        // row's language from the start.
        m_container->set(languageCodeProvider, language);
        AppRoot& root = makeRoot();
        // Calls the processing directly, without arguments or a focus request. Once the task is
        // done the message and the log lines are final, so the checks below need no waiting.
        AWAIT_TASK(root.processProtocolUrl(QUrl(link)));
        QCOMPARE(m_messages->text(), message);
        if (!message.isEmpty())
            QCOMPARE(m_messages->kind(), kind);
        else
            QVERIFY(m_console->lines().contains(
                u"Ação de protocolo desconhecida ou formato inválido: %1"_s.arg(link)));
        // The huge game is the only one here that gets as far as the space check, and it must not
        // be left with a running or queued entry.
        QVERIFY(!isDownloading(u"huge"_s));
        if (!reportedId.isNull()) {
            const AnalyticsRecorder::Event report = event(u"exception"_s);
            QCOMPARE(report.property("context"), u"protocol_process_failed"_s);
            QCOMPARE(report.property("game_id"), reportedId);
            // The log keeps the failure's technical text.
            QVERIFY(m_console->lines().contains(
                u"[Analytics] Erro ao processar protocolo para nope: Exception: Jogo com ID 'nope' não encontrado."_s));
        }
        // Asked for in each row: the launcher also comes forward for links it cannot carry out.
        QVERIFY(m_window->calls().contains(u"focus"_s));
    }

    void aSecondLinkForARunningDownloadOnlySaysSo_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("pt") << u"pt"_s << u"Download de 'Neon Run' já em andamento."_s;
        QTest::newRow("en") << u"en"_s << u"Download of 'Neon Run' already in progress."_s;
    }
    void aSecondLinkForARunningDownloadOnlySaysSo() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        m_container->set(languageCodeProvider, language);
        AppRoot& root = makeRoot();
        AWAIT_TASK(root.processProtocolUrl(QUrl(u"pavlora://install/neon-run"_s)));
        // The second link must meet a download that is visibly under way, otherwise it would be
        // treated as a first one.
        QVERIFY(AsyncTest::waitUntil([&] { return isDownloading(u"neon-run"_s); }));
        // Written with other capitals than the first link, so this also shows that a repeated link
        // is recognised by the game it finds and not by its text. The message then names the
        // title, the log line the id.
        AWAIT_TASK(root.processProtocolUrl(QUrl(u"pavlora://install/Neon-Run"_s)));
        QCOMPARE(m_messages->text(), message);
        QVERIFY(m_console->lines().contains(u"Download/Instalação para neon-run já está em progresso."_s));
    }

    // A link to a game that is installed checks its files instead of downloading it again, and
    // tells the outcome (here, a server that refuses every request).
    void aLinkToAnInstalledGameChecksItsFiles() {
        // A folder with an .etag file in it is enough to make the game count as installed. It is
        // written and closed before the root is made, so the status finds it at the first look.
        QVERIFY(QDir().mkpath(m_root->filePath(u"Games/refused"_s)));
        QFile marker(m_root->filePath(u"Games/refused/.etag"_s));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("\"v1\"");
        marker.close();
        AppRoot& root = makeRoot();
        AWAIT_TASK(root.processProtocolUrl(QUrl(u"pavlora://install/refused"_s)));
        // Only the beginning is compared, as the rest is the failure's own text. On a mismatch the
        // whole message is printed.
        QVERIFY2(m_messages->text().startsWith(u"A verificação de Refused falhou: "_s),
                 qPrintable(m_messages->text()));
        // Together with the idle stage below this shows that the link took the checking path. The
        // same link without the folder starts a download, as the next test shows.
        QVERIFY(!m_console->lines().contains(u"Comando de download para refused enviado."_s));
        QCOMPARE(m_container->read(gameDownloadProvider).value(u"refused"_s).stage, InstallStage::idle);
        // A failed check must leave the marker in place, or the game would no longer count as
        // installed after it.
        QVERIFY(QFileInfo::exists(m_root->filePath(u"Games/refused/.etag"_s)));
    }

    // A download that a link started and the server refused is told as the button tells it, in
    // the player's language and without the mark of the program's own errors.
    void aLinksFailedDownloadSaysSo_data() {
        // The text is wholly translated, while the server's answer inside the detail stays
        // Portuguese. %1 stands for the archive's address, which is known only when the server of
        // the row is listening.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::newRow("pt")
            << u"pt"_s
            << u"Não foi possível baixar o jogo. Verifique sua conexão com a internet e o espaço "
               "livre no disco e tente novamente."_s
            << u"Falha no download: O servidor respondeu 500 para %1"_s;
        QTest::newRow("en")
            << u"en"_s
            << u"The game could not be downloaded. Check your internet connection and the free "
               "space on your disk, then try again."_s
            << u"Download failed: O servidor respondeu 500 para %1"_s;
    }
    void aLinksFailedDownloadSaysSo() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        m_container->set(languageCodeProvider, language);
        AppRoot& root = makeRoot();
        AWAIT_TASK(root.processProtocolUrl(QUrl(u"pavlora://install/refused"_s)));
        // The command is logged when the download is handed over, before the server has refused
        // it. The failure therefore arrives after the awaited task, and the message has to be
        // waited for.
        QVERIFY(m_console->lines().contains(u"Comando de download para refused enviado."_s));
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }));
        QCOMPARE(m_messages->text(), text);
        QCOMPARE(m_messages->detail(), detail.arg(m_archives->url(u"/games/refused.zip"_s).toString()));
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
        // Waits until the download has ended and the game's status has been read again, so that
        // nothing of the failed download is still running when the fixture is taken apart.
        QVERIFY(AsyncTest::waitUntil([&] {
            return !m_container->read(gameDownloadProvider).value(u"refused"_s).isRunning() &&
                   !m_container
                        ->read(gameStatusProvider(game(u"refused"_s, u"Refused"_s, u"/games/refused.zip"_s)))
                        .isLoading();
        }));
    }

    // A link for another game while one downloads joins the queue, as a press would.
    void aLinkWhileAnotherDownloadsJoinsTheQueue() {
        AppRoot& root = makeRoot();
        AWAIT_TASK(root.processProtocolUrl(QUrl(u"pavlora://install/neon-run"_s)));
        QVERIFY(AsyncTest::waitUntil([&] { return isDownloading(u"neon-run"_s); }));
        AWAIT_TASK(root.processProtocolUrl(QUrl(u"pavlora://install/salt"_s)));
        // The first game is still held by the slow server, so the second cannot start. Places
        // count from 1 and the running game is not part of the queue, so queue() holds "salt"
        // alone.
        const InstallationState salt = m_container->read(gameDownloadProvider).value(u"salt"_s);
        QCOMPARE(salt.stage, InstallStage::queued);
        QCOMPARE(salt.queuePlace, 1);
        QCOMPARE(m_container->notifier(gameDownloadProvider).queue(), QStringList{u"salt"_s});
    }

    // A link selects its game as the player's own choice: the home screen's upkeep finds it again
    // in the list of a catalogue that arrives afterwards, instead of selecting the first card.
    void aLinksGameStaysSelectedThroughARefresh_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("link at start") << true;
        QTest::newRow("link handed over by a second start") << false;
    }
    void aLinksGameStaysSelectedThroughARefresh() {
        QFETCH(bool, atStart);
        int catalogueRequests = 0;
        // Has to come before the initial arguments are set below, since it replaces the container
        // and would drop them with the old one.
        useThreeGameCatalogue(catalogueRequests);
        const QString link = u"pavlora://install/third"_s;
        if (atStart)
            m_container->set(initialArgsProvider, QStringList{link});
        AppRoot& root = makeRoot();
        HomeScreen& home = makeHomeScreen();
        if (atStart) {
            root.processInitialArguments();
            QVERIFY(AsyncTest::waitUntil([&] { return isDownloading(u"third"_s); }));
        } else {
            // Waits until the home screen has chosen the first card by itself, so the link has to
            // replace a selection that already exists. In the other row the link is processed
            // while the first catalogue is still on its way.
            QVERIFY(AsyncTest::waitUntil([&] { return selectedId() == u"first"_s; }));
            m_window->setVisible(false);
            root.onFocusRequest({{u"args"_s, QStringList{link}}});
        }
        // The window gains the focus: the catalogue is requested again.
        const int requestsBeforeFocus = catalogueRequests;
        m_window->gainFocus();
        QVERIFY(AsyncTest::waitUntil([&] { return isDownloading(u"third"_s); }));
        // Both halves are needed. The counter alone rises when the request starts, about 150 ms
        // before the new records are there, and the loading state alone could still be that of the
        // finished earlier load.
        QVERIFY(AsyncTest::waitUntil([&] {
            return catalogueRequests > requestsBeforeFocus && !m_container->read(gamesProvider).isLoading();
        }));
        m_container->flush();
        // Gives the home screen time to react to the new list. A wrong selection would come from
        // that reaction, so checking at once could pass too early.
        QTest::qWait(50);

        QCOMPARE(selectedId(), u"third"_s);
        // The selection is the refreshed record, and the detail pane shows the game's progress.
        const QList<Game> shown = m_container->read(filteredGamesProvider).value();
        // Comparing ids would also accept the old record. The instance keys are equal only if the
        // selection was moved to the record the list now shows at index 2.
        QCOMPARE(m_container->read(selectedGameProvider)->instanceKey(), shown.at(2).instanceKey());
        // The checks below ask the views and not the container: detail pane, header and the
        // selected mark in the list must all agree on the third game.
        QCOMPARE(GameHandle::unwrap(home.detail->game())->id(), u"third"_s);
        QVERIFY(home.header->taskRunning());
        QVERIFY(home.list->model()->data(home.list->model()->index(2), GameListModel::SelectedRole).toBool());
    }

    // A click on a card selects the game only; the id is remembered at the next focus, which
    // keeps the game selected through the refresh that follows.
    void aClickedGameIsRememberedAtTheNextFocus() {
        int catalogueRequests = 0;
        useThreeGameCatalogue(catalogueRequests);
        makeRoot();
        HomeScreen& home = makeHomeScreen();
        // The automatic selection of the first card must be over before the click, or it could
        // come later and replace the clicked game.
        QVERIFY(AsyncTest::waitUntil([&] { return selectedId() == u"first"_s; }));
        home.list->select(1);
        QCOMPARE(selectedId(), u"second"_s);
        QVERIFY(!m_container->read(lastSelectedGameIdProvider));
        const int before = catalogueRequests;
        m_window->gainFocus();
        // Read straight after the focus without waiting: the id has to be stored before the
        // refreshed catalogue arrives, since the selection is found again by it.
        QCOMPARE(m_container->read(lastSelectedGameIdProvider), std::optional<QString>(u"second"_s));
        QVERIFY(AsyncTest::waitUntil(
            [&] { return catalogueRequests > before && !m_container->read(gamesProvider).isLoading(); }));
        m_container->flush();
        QCOMPARE(selectedId(), u"second"_s);
        // Unlike a link, a click followed by a refresh must not start a download.
        QVERIFY(!isDownloading(u"second"_s));
    }

    // At start the window gains the focus while the first catalogue load runs or just after it:
    // one request. A later focus requests the catalogue again.
    void theFirstFocusDoesNotFetchTheCatalogueTwice_data() {
        QTest::addColumn<bool>("duringLoad");
        QTest::newRow("focus during the first load") << true;
        QTest::newRow("focus right after the first load") << false;
    }
    void theFirstFocusDoesNotFetchTheCatalogueTwice() {
        QFETCH(bool, duringLoad);
        // The catalogue is loaded through the real ApiService and the real provider here, so that
        // requests are counted where they arrive, at the server.
        ScriptedHttpServer content;
        QVERIFY(content.listen());
        int requests = 0;
        content.setHandler([&requests](const ScriptedHttpServer::Request&) {
            ++requests;
            // An empty project list is a valid catalogue, so the provider gets a value. The 200 ms
            // leave time for the focus of the first row to fall into the running load.
            return ScriptedHttpServer::Response{.headers = {{"Content-Type", "application/json"}},
                                                .body = R"({"projects": []})",
                                                .delay = std::chrono::milliseconds(200)};
        });
        // Set before the ApiService is built below, so the service finds the test's server whether
        // it reads the address at its construction or at its first request.
        qputenv("PAVLORA_CONTENT_URL", content.url(u"/"_s).toString().toUtf8());
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            apiServiceProvider.overrideWithValue(std::make_shared<ApiService>()),
            playtimeTrackerProvider.overrideWithValue(std::shared_ptr<PlaytimeTracker>()),
            languageCodeProvider.overrideWithValue(u"pt"_s),
        });
        makeRoot();
        makeHomeScreen();
        // In the first row the focus follows at once, while the answer is still held back. In the
        // second it comes directly after the value has arrived.
        if (!duringLoad)
            QVERIFY(AsyncTest::waitUntil([&] { return m_container->read(gamesProvider).hasValue(); }));
        m_window->gainFocus();
        QVERIFY(AsyncTest::waitUntil([&] { return m_container->read(gamesProvider).hasValue(); }));
        // Longer than the server's delay of 200 ms, so a second request caused by the focus would
        // have arrived and been counted by now.
        QTest::qWait(300);
        QVERIFY(!m_container->read(gamesProvider).isLoading());
        QCOMPARE(requests, 1);

        // The first focus is used up, so this one must refresh. It shows that only the start is
        // exempt and not every focus that follows a recent load.
        m_window->gainFocus();
        QVERIFY(AsyncTest::waitUntil([&] { return requests == 2; }));
        QVERIFY(AsyncTest::waitUntil([&] { return !m_container->read(gamesProvider).isLoading(); }));
        // Waits once more past the delay, so that a third request would be noticed too.
        QTest::qWait(300);
        QCOMPARE(requests, 2);
    }

private:
    // The views of the home screen that take part in the selection, as QML builds them.
    struct HomeScreen {
        // Declared first and therefore destroyed last: the views hold a pointer to it until they
        // are gone.
        std::unique_ptr<AppScope> scope;
        std::unique_ptr<HomeScreenState> state;
        std::unique_ptr<GameListState> list;
        std::unique_ptr<GameDetailState> detail;
        std::unique_ptr<GameHeaderState> header;
    };

    // Does by hand what QML does for an element: the scope is set as a property first, and
    // componentComplete() follows, when the view can rely on it.
    template <typename View> std::unique_ptr<View> makeView(AppScope& scope) {
        auto view = std::make_unique<View>();
        view->setScope(&scope);
        view->componentComplete();
        return view;
    }

    // Expects the container that the test finally uses, as the scope is bound to it. The result
    // stays in m_home, so the reference is valid until cleanup() or the next call.
    HomeScreen& makeHomeScreen() {
        m_home = std::make_unique<HomeScreen>();
        m_home->scope = std::make_unique<AppScope>(*m_container, *m_messages, m_window.get());
        m_home->state = makeView<HomeScreenState>(*m_home->scope);
        m_home->list = makeView<GameListState>(*m_home->scope);
        m_home->detail = makeView<GameDetailState>(*m_home->scope);
        m_home->header = makeView<GameHeaderState>(*m_home->scope);
        return *m_home;
    }

    // Three downloadable games, served anew (as new records, after a while) at every request.
    void useThreeGameCatalogue(int& requests) {
        const QList<Game> games = {game(u"first"_s, u"First"_s, u"/games/first.zip"_s),
                                   game(u"second"_s, u"Second"_s, u"/games/second.zip"_s),
                                   game(u"third"_s, u"Third"_s, u"/games/third.zip"_s)};
        // Replaces the default container, so it has to be called before makeRoot() and
        // makeHomeScreen() and before a cell is set.
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(std::shared_ptr<PlaytimeTracker>()),
            gamesProvider.overrideWith([&requests, games](state::Ref) {
                ++requests;
                return freshCatalogueOf(games);
            }),
            installationPathProvider.overrideWith(
                [path = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(path); }),
            languageCodeProvider.overrideWithValue(u"pt"_s),
        });
    }

    // No selection gives an empty string, which equals none of the ids, so it can be used in a
    // wait before anything is selected.
    QString selectedId() {
        const std::optional<Game> selected = m_container->read(selectedGameProvider);
        return selected ? selected->id() : QString();
    }

    // Call it after the last change of m_container, because the root keeps working on the one it
    // is given here. start() belongs to it: the tests request closes and focus directly
    // afterwards.
    AppRoot& makeRoot() {
        m_appRoot = std::make_unique<AppRoot>(*m_container, *m_window, *m_messages);
        m_appRoot->start();
        return *m_appRoot;
    }

    // The address contains the server's own, which differs from run to run, so a game cannot be a
    // constant of the file.
    Game game(const QString& id, const QString& title, const QString& path) const {
        return Game(Game::Data{.id = id, .title = title, .downloadUrl = m_archives->url(path).toString()});
    }

    // The first event of that name, waited for.
    AnalyticsRecorder::Event event(const QString& name) const {
        // Stays empty if no such event comes in time. The result of the wait is not checked here;
        // the caller's comparison of a property then fails and names the difference.
        AnalyticsRecorder::Event found;
        AsyncTest::waitUntil([&] {
            for (const AnalyticsRecorder::Event& sent : m_recorder->events()) {
                if (sent.name == name) {
                    found = sent;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // A queued game counts as well, since every stage but idle does. contains() is asked first
    // because value() gives a default state for a game without an entry.
    bool isDownloading(const QString& id) {
        const auto downloads = m_container->read(gameDownloadProvider);
        return downloads.contains(id) && downloads.value(id).stage != InstallStage::idle;
    }

    // Declared in the order in which init() builds them, so that destruction without cleanup()
    // would follow the same reverse order.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::unique_ptr<ScriptedHttpServer> m_archives;
    // Kept as a member besides the copy in the provider, because the focus test compares the
    // loaded catalogue's size with it and selects its first game.
    QList<Game> m_games;
    std::unique_ptr<FakeWindowManager> m_window;
    std::unique_ptr<TransientMessages> m_messages;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<DebugConsole::Capture> m_console;
    std::unique_ptr<AppRoot> m_appRoot;
    std::unique_ptr<HomeScreen> m_home;
};

// Creates the application object before the tests run; timers, sockets and the waiting in
// AsyncTest need its event loop. As the class with Q_OBJECT is defined in a source file, its
// generated code is included below it.
QTEST_MAIN(AppRootTest)
#include "test_approot.moc"
