// The home and settings screens as a person meets them: the real QML in a window (offscreen), with
// a state container of the tests' own, checked through the items' object names. The behaviour
// classes behind the screens are driven the same way the QML drives them.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "filetracker.h"
#include "qmlerrors.h"
#include "quickitems.h"
#include "scriptedhttpserver.h"

#include "app/qmlmodules.h"
#include "base/debugconsole.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/connectivityprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/providers/searchproviders.h"
#include "features/settings/providers/clockprovider.h"
#include "features/settings/providers/moveprogress.h"
#include "features/settings/providers/moveproviders.h"
#include "features/settings/providers/settingsnotifier.h"
#include "features/settings/settingsscreenstate.h"
#include "platform/toolkittranslations.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/texts.h"
#include "ui/transientmessages.h"
#include "ui/viewimportpath.h"

#include <QAccessible>
#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// How long the stand-in catalogue takes to answer; a test that watches a request under way sets it.
std::chrono::milliseconds catalogueDelay{0};

// The catalogue is read through the shared pointer after any wait, so a test that changes
// `*m_games` decides what the next answer holds. An empty optional becomes an exception, which the
// provider turns into its error state; an empty list would be a successful answer without games.
// The pointer is taken by value, so the coroutine keeps the catalogue alive while it is suspended.
QCoro::Task<QList<Game>> catalogueOf(std::shared_ptr<std::optional<QList<Game>>> games) {
    // With no delay the coroutine does not suspend: QCoro tasks start at once, so the answer is
    // ready when the call returns. A test that wants to see the request under way must set a delay
    // first.
    if (catalogueDelay.count() > 0) {
        QCoro::Task<> waiting = QCoro::sleepFor(catalogueDelay);
        co_await waiting;
    }
    if (!*games)
        throw Exception(u"Sem conexão com o servidor de conteúdo"_s);
    // A copy: QCoro moves from any non-const lvalue given to co_return.
    const QList<Game> current = **games;
    co_return current;
}

// The games folder as the settings read it, or a refusal to read it when `unreadable` is set.
QCoro::Task<QString> folderOrRefusal(QString path, std::shared_ptr<bool> unreadable) {
    if (*unreadable)
        throw Exception(u"sem acesso a %1"_s.arg(path));
    co_return path;
}

// A settings holder that the tests put into the state of a running or failed move.
class ScriptedSettingsNotifier : public SettingsNotifier {
public:
    using SettingsNotifier::SettingsNotifier;
    void setMoving() { replaceState(SettingsState::loading()); }
    void setFailed(const QString& text) {
        replaceState(SettingsState::error(state::AsyncError{nullptr, text, u"#0 somewhere"_s}));
    }
    void setIdle() { replaceState(SettingsState::data(std::monostate())); }
};

// One element of the accessibility tree, as a screen reader meets it.
struct AccessibleNode {
    QAccessible::Role role;
    QString name;
    // Extra information beside the name. The card of an installed game carries its status here,
    // which is how the tests tell it from one that is not installed.
    QString description;
};

// Every element below `node` that is not hidden, depth first.
void collectAccessible(QAccessibleInterface* node, QList<AccessibleNode>& found, int depth = 0) {
    // Children may come back null or already invalid, so the check stands here instead of at each
    // call. The depth limit ends the walk if the tree should lead back into itself.
    if (!node || !node->isValid() || depth > 100)
        return;
    // A hidden element is left out of the list, but the walk still goes on to its children, each
    // judged by its own state.
    if (!node->state().invisible)
        found.append({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description)});
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessible(node->child(i), found, depth + 1);
}

// Three states: empty means that connectivity is not known yet, false is offline and true is
// online. Tests set it on the container, and the overridden connectivity provider passes it on.
const state::StateProvider<std::optional<bool>> connectedState{
    u"connectedState"_s, [](state::Ref&) { return std::optional<bool>(); }};

} // namespace

class ScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any test loads QML. Qt Quick Controls picks its style when it is first
    // imported, so setting these variables in a later step would come too late.
    void initTestCase() {
        // The window's look, as the launcher's window sets it, so the screenshots show it.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
        qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "#2196F3");
    }

    void init() {
        failOnQmlErrors();
        m_root = std::make_unique<QTemporaryDir>();
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        m_recorder = std::make_unique<AnalyticsRecorder>();
        // Neon can be downloaded from a server that does not answer; Alpha is installed.
        m_games = std::make_shared<std::optional<QList<Game>>>(QList<Game>{
            Game(Game::Data{
                .id = u"neon"_s, .title = u"Neon Run"_s, .downloadUrl = u"http://127.0.0.1:9/neon.zip"_s}),
            Game(Game::Data{.id = u"alpha"_s, .title = u"Alpha"_s})});
        QVERIFY(QDir().mkpath(m_root->filePath(u"Games/alpha"_s)));
        QFile marker(m_root->filePath(u"Games/alpha/.etag"_s));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("\"v1\"");
        marker.close();
        m_messages = std::make_unique<TransientMessages>();
        m_now = std::make_shared<QDateTime>(QDateTime::currentDateTime());
        *m_folderUnreadable = false;
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            // The settings page's clock stands still unless a test moves it.
            clockProvider.overrideWithValue([now = m_now] { return *now; }),
            playtimeTrackerProvider.overrideWithValue(makeFileTracker(m_root->filePath(u"data"_s))),
            gamesProvider.overrideWith([games = m_games](state::Ref) { return catalogueOf(games); }),
            installationPathProvider.overrideWith(
                [path = m_root->filePath(u"Games"_s), unreadable = m_folderUnreadable](state::Ref) {
                    return folderOrRefusal(path, unreadable);
                }),
            languageCodeProvider.overrideWithValue(u"en"_s),
            connectivityProvider.overrideWith([](state::Ref ref, state::StreamSink<bool> sink) {
                if (const std::optional<bool> connected = ref.watch(connectedState))
                    sink.add(*connected);
            }),
            settingsNotifierProvider.overrideWith(
                [](state::Ref& ref) { return std::make_shared<ScriptedSettingsNotifier>(ref); }),
        });
        m_scope = std::make_unique<AppScope>(*m_container, *m_messages, nullptr);
        m_scope->texts()->setLanguage(u"en"_s);
        m_console = std::make_unique<DebugConsole::Capture>();
    }

    // The order follows who uses whom: the engine's items use the scope, and the scope was built
    // on the container and the messages, so each goes before what it relies on. The directory goes
    // last, once nothing is left that could write to it. `m_window` belonged to the engine and
    // must not be used again until a new window is loaded.
    void cleanup() {
        m_engine.reset();
        m_console.reset();
        m_scope.reset();
        m_container.reset();
        m_messages.reset();
        m_recorder.reset();
        m_root.reset();
    }

    // --- Home -----------------------------------------------------------------------------------

    void homeShowsTheCatalogueTheOfflineNoticeAndTheShutdownOverlay() {
        load(u"HomeScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gamesRow"); }));
        QVERIFY(!isVisible("loadingView"));
        QVERIFY(!isVisible("offlineNotice"));
        // The first game of the list is selected.
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"neon"_s);

        m_container->set(connectedState, std::optional<bool>(false));
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("offlineNotice"); }));
        QCOMPARE(textOf("offlineNotice", 0), u"You are offline. Using cached data."_s);
        m_scope->texts()->setLanguage(u"pt"_s);
        QCOMPARE(textOf("offlineNotice", 0), u"Você está offline. Usando dados em cache."_s);

        // The search field has the keyboard until the overlay comes up; then no key reaches it.
        item("searchField")->forceActiveFocus();
        m_container->set(isShuttingDownProvider, true);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("shutdownOverlay"); }));
        QVERIFY(AsyncTest::waitUntil([&] { return item("keepOpenButton")->hasActiveFocus(); }));
        QTest::keyClick(m_window, Qt::Key_Tab);
        for (const Qt::Key key : {Qt::Key_N, Qt::Key_E, Qt::Key_O, Qt::Key_N})
            QTest::keyClick(m_window, key);
        QVERIFY(item("keepOpenButton")->hasActiveFocus());
        QCOMPARE(item("searchField")->property("text").toString(), QString());
        QVERIFY(!item("settingsButton")->isEnabled());

        // The overlay's way back, in the interface's language, takes the shutdown back: the screen
        // shows again and takes input.
        QCOMPARE(item("keepOpenButton")->property("text").toString(), u"Manter o launcher aberto"_s);
        m_scope->texts()->setLanguage(u"en"_s);
        QCOMPARE(item("keepOpenButton")->property("text").toString(), u"Keep the launcher open"_s);
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(AsyncTest::waitUntil([&] { return !isVisible("shutdownOverlay"); }));
        QVERIFY(!m_container->read(isShuttingDownProvider));
        QVERIFY(item("settingsButton")->isEnabled());
    }

    // Markup in a catalogue text (a title, an engine, a tag, a playtime) is drawn as the text it
    // is, on the card, in the header and in the metadata column: nothing reads it, and an image it
    // names is never fetched. Only the synopsis is rich text.
    void catalogueTextsAreDrawnAsPlainText() {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        QImage square(8, 8, QImage::Format_RGB32);
        square.fill(Qt::red);
        QBuffer png;
        QVERIFY(png.open(QIODevice::WriteOnly) && square.save(&png, "PNG"));
        server.setResponse({.headers = {{"Content-Type", "image/png"}}, .body = png.data()});
        const QString markup =
            u"<b>Neon</b><img src=\"%1\" width=\"300\">"_s.arg(server.url(u"/drawn.png"_s).toString());
        *m_games = QList<Game>{Game(Game::Data{.id = u"neon"_s,
                                               .title = markup,
                                               .engine = markup,
                                               .synopsis = u"**Bold** "_s + markup,
                                               .playtime = markup,
                                               .developmentTime = markup,
                                               .tags = {markup}})};
        load(u"HomeScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gamesRow") && isVisible("gameTitle"); }));
        QCOMPARE(item("gameTitle")->property("text").toString(), markup);
        QVERIFY(AsyncTest::waitUntil([&] { return textsShowing(markup).size() >= 6; }));
        m_window->grabWindow();

        QStringList readAsMarkup;
        for (QQuickItem* text : textsShowing(markup)) {
            if (text->property("textFormat").toInt() != 0) // Text.PlainText
                readAsMarkup.append(text->objectName() + u" ("_s +
                                    QString::fromLatin1(text->metaObject()->className()) + u')');
        }
        QCOMPARE(readAsMarkup, QStringList());
        // The synopsis arrives as rich text of its Markdown, its markup shown as text.
        QVERIFY(AsyncTest::waitUntil(
            [&] { return item("synopsisText")->property("text").toString().contains(u"<b>Bold</b>"_s); }));
        QVERIFY(item("synopsisText")->property("text").toString().contains(u"&lt;img src="_s));
        m_window->grabWindow();
        QCOMPARE(server.requests().size(), 0);
    }

    // The home screen at both window sizes and in both languages, online and offline, with the
    // catalogue's error view: screenshots for a person, and nothing drawn over the cards.
    void homeAtEverySize_data() {
        // Two languages times two sizes give four rows. The language is part of the row name, so a
        // failure such as "pt, full HD" tells which combination broke.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString& language : {u"en"_s, u"pt"_s}) {
            QTest::addRow("%s, smallest window", qPrintable(language)) << language << QSize(896, 504);
            QTest::addRow("%s, full HD", qPrintable(language)) << language << QSize(1920, 1080);
        }
    }
    void homeAtEverySize() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        m_scope->texts()->setLanguage(language);
        m_container->set(languageCodeProvider, language);
        // Every row writes files of its own beside the test program: English at the smallest size
        // gives home-en-896x504-offline.png and home-en-896x504-error.png.
        const QString name = u"%1/home-%2-%3x%4"_s.arg(QCoreApplication::applicationDirPath(), language)
                                 .arg(size.width())
                                 .arg(size.height());
        load(u"HomeScreen { anchors.fill: parent }"_s);
        // The window made by `load()` opens at 1200 by 700, so the size has to be set after each
        // load, again for the error view below.
        m_window->resize(size);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gameCard_alpha"); }));
        m_container->set(connectedState, std::optional<bool>(false));
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("offlineNotice"); }));
        QTest::qWait(200);
        QQuickItem* cards = item("gameCards");
        QQuickItem* version = item("versionText");
        // Both edges are converted to scene coordinates, because the two items have different
        // parents. Y grows downwards, so the bottom of the cards must not lie below the top of the
        // version text; touching is allowed.
        QVERIFY(cards->mapToScene(QPointF(0, cards->height())).y() <= version->mapToScene(QPointF(0, 0)).y());
        m_window->grabWindow().save(name + u"-offline.png"_s);

        *m_games = std::nullopt;
        // The container keeps the answer it already has, so emptying the catalogue alone would go
        // unnoticed. Invalidating makes it ask again, and this time the request fails.
        m_container->invalidate(gamesProvider);
        load(u"HomeScreen { anchors.fill: parent }"_s);
        m_window->resize(size);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("errorView"); }));
        QTest::qWait(200);
        m_window->grabWindow().save(name + u"-error.png"_s);
    }

    void homeShowsTheCatalogueErrorAndTriesAgain() {
        *m_games = std::nullopt;
        // The catalogue was emptied before the screen exists, so there is no earlier list that
        // could be shown instead of the error.
        load(u"HomeScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("errorView"); }));
        QVERIFY(item("errorText")
                    ->property("text")
                    .toString()
                    .contains(u"Sem conexão com o servidor de conteúdo"_s));
        // The message alone under the heading, not the text form of the exception.
        QCOMPARE(item("errorText")->property("text").toString(), u"Sem conexão com o servidor de conteúdo"_s);
        QCOMPARE(item("retryButton")->property("text").toString(), u"Try again"_s);
        // The icon is a drawing of its own, not characters that a font may lack.
        QCOMPARE(item("errorIcon")->property("status").toInt(), 1 /* Image.Ready */);

        // While the catalogue is asked for again the error stays and the button shows it works.
        catalogueDelay = std::chrono::milliseconds(400);
        *m_games = QList<Game>{Game(Game::Data{.id = u"beta"_s, .title = u"Beta"_s})};
        // Emitting the button's own signal runs its QML handler without a mouse. The delay and the
        // new list are set before this, since an immediate answer would leave no moment in which
        // the busy button could be seen.
        QMetaObject::invokeMethod(item("retryButton"), "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("retryBusy"); }));
        QVERIFY(isVisible("errorView"));
        QVERIFY(!item("retryButton")->property("enabled").toBool());
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gamesRow"); }));
        // The delay is a global that outlives this test, so it has to go back to zero or every
        // later catalogue request would be slow.
        catalogueDelay = std::chrono::milliseconds(0);
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"beta"_s);
    }

    void theSelectionFollowsTheSearchAndSurvivesARefresh() {
        load(u"HomeScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gamesRow"); }));
        // With an empty search the filtered list holds both games, so its last entry is Alpha.
        // Alpha is used because a plain reset to the first game would give Neon and show the
        // difference.
        const QList<Game> shown = m_container->read(filteredGamesProvider).value();
        QCOMPARE(shown.size(), 2);
        m_container->set(selectedGameProvider, std::optional<Game>(shown.last()));
        m_container->set(lastSelectedGameIdProvider, std::optional<QString>(u"alpha"_s));
        // Asks for the catalogue again while a game other than the first is selected. The new list
        // holds new answers, so the selection has to be found again through the last selected id.
        m_container->invalidate(gamesProvider);
        QVERIFY(AsyncTest::waitUntil([&] { return !m_container->read(filteredGamesProvider).isLoading(); }));
        m_container->flush();
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"alpha"_s);

        // Typing selects the best match, whatever was selected last.
        m_container->set(searchQueryProvider, u"neon"_s);
        QVERIFY(
            AsyncTest::waitUntil([&] { return m_container->read(selectedGameProvider)->id() == u"neon"_s; }));
        // A search matching nothing leaves the selection.
        m_container->set(searchQueryProvider, u"zzzzzz"_s);
        // A change that must not happen gives no condition to wait for, so the test allows a fixed
        // time and then looks at the selection.
        QTest::qWait(100);
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"neon"_s);
    }

    // --- Keyboard and screen readers ------------------------------------------------------------

    // Tab goes from the search field to the filter bar, the cards, the detail pane's actions and the settings
    // button; the arrows select, Enter asks for the selected game's action, and a download that
    // cannot reach its server says so.
    void theKeyboardReachesEveryPartOfHome() {
        load(u"HomeScreen { anchors.fill: parent }"_s);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gameCard_alpha"); }));
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("actionButton"); }));
        item("searchField")->forceActiveFocus();

        // One round of Tab from the search field back to it, and one of Shift+Tab.
        const QList<QQuickItem*> forward = focusRound(Qt::Key_Tab);
        const QList<QQuickItem*> backward = focusRound(Qt::Key_Backtab);
        QVERIFY2(!forward.isEmpty() && !backward.isEmpty(), qPrintable(focusName()));
        // Both start at the search field; Shift+Tab goes through the others backwards.
        QCOMPARE(QList<QQuickItem*>(backward.crbegin(), backward.crend() - 1), forward.mid(1));

        // The parts of the screen in reading order; whatever else a part holds comes in between.
        const QList<const char*> order{"searchField", "filterBox",    "sortBox",
                                       "gameCards",   "actionButton", "settingsButton"};
        qsizetype next = 0;
        for (QQuickItem* focused : forward)
            if (next < order.size() && isInside(focused, item(order.at(next))))
                ++next;
        QVERIFY2(next == order.size(), qPrintable(u"Tab should reach %1 after the parts before it: %2"_s.arg(
                                           QString::fromLatin1(order.value(next)), describeRound(forward))));

        // Nothing that takes the keyboard on Tab is left out of the round, and nothing comes twice.
        for (QQuickItem* focusable : tabStops(m_window->contentItem()))
            QVERIFY2(std::any_of(forward.cbegin(), forward.cend(),
                                 [&](QQuickItem* focused) { return isInside(focused, focusable); }),
                     qPrintable(
                         u"Tab never reaches %1: %2"_s.arg(focusable->objectName(), describeRound(forward))));
        QCOMPARE(QSet<QQuickItem*>(forward.cbegin(), forward.cend()).size(), forward.size());
        item("filterBox")->forceActiveFocus();

        // On the cards, past the filter bar: Down and Up select, each time reported.
        QTest::keyClick(m_window, Qt::Key_Tab);
        QTest::keyClick(m_window, Qt::Key_Tab);
        QVERIFY2(item("gameCards")->hasActiveFocus(), qPrintable(focusName()));
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"neon"_s);
        const auto eventsNamed = [&](const QString& name) {
            qsizetype count = 0;
            for (const AnalyticsRecorder::Event& event : m_recorder->events())
                count += event.name == name ? 1 : 0;
            return count;
        };
        QTest::keyClick(m_window, Qt::Key_Down);
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"alpha"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("openFolderButton"); }));
        QVERIFY(isVisible("uninstallButton"));
        QTest::keyClick(m_window, Qt::Key_Down);
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"alpha"_s);
        QTest::keyClick(m_window, Qt::Key_Up);
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"neon"_s);
        // Down at the last card selects nothing anew.
        QVERIFY(AsyncTest::waitUntil([&] { return eventsNamed(u"game_selected"_s) == 2; }));
        QTest::qWait(200);
        QCOMPARE(eventsNamed(u"game_selected"_s), 2);
        // The keyboard's card wears a frame.
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("focusFrame"); }));

        // Enter: the download of the selected game, whose server is down; the player is told.
        QVERIFY(AsyncTest::waitUntil(
            [&] { return item("actionButton")->property("text").toString() == u"DOWNLOAD"_s; }));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }, std::chrono::seconds(10)));
        QCOMPARE(m_messages->text(), m_scope->texts()->localizations().downloadFailedAdvice());
        QVERIFY2(m_messages->detail().startsWith(u"Download failed: "_s), qPrintable(m_messages->detail()));
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
        QVERIFY(AsyncTest::waitUntil([&] { return eventsNamed(u"download_button_clicked"_s) == 1; }));

        // Enter on the settings button opens the settings.
        QSignalSpy opening(item("homeScreen"), SIGNAL(openSettings()));
        item("settingsButton")->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Return);
        QCOMPARE(opening.size(), 1);
    }

    // The launcher's own window: its first frame does not wait for the home screen, which then
    // holds the keyboard, and gets it back when the settings page closes.
    void theWindowBuildsHomeAfterItsFirstFrameAndKeepsItsKeyboard() {
        // Loads the application's main window itself instead of using `load()`, whose window holds
        // the screen directly and would hide the delayed building that is tested here.
        m_engine.reset();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        addViewImportPath(*m_engine);
        AppScope::install(*m_engine, *m_scope);
        m_engine->load(QUrl(u"qrc:/Pavlora/Main.qml"_s));
        QVERIFY(!m_engine->rootObjects().isEmpty());
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
        QVERIFY(m_window);
        // Checked straight after loading, with no wait in between: the home page is loaded
        // asynchronously, and running the event loop could let it finish.
        QCOMPARE(item("homePage")->property("status").toInt(), 2 /* Loader.Loading */);
        // Searches directly because absence is the expected result here; `item()` would print a
        // warning for it.
        QVERIFY(!m_window->findChild<QQuickItem*>(u"homeScreen"_s));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gameCard_alpha"); }));
        QVERIFY2(AsyncTest::waitUntil([&] { return item("homeScreen")->hasActiveFocus(); }),
                 qPrintable(focusName()));

        // The search field is chosen on purpose before leaving, so the end of the test can show
        // that the focus comes back to the very same control and not just to the screen.
        item("searchField")->forceActiveFocus();
        QMetaObject::invokeMethod(item("settingsButton"), "clicked");
        QVERIFY2(AsyncTest::waitUntil([&] {
                     // The settings page may not be built yet when the polling starts, so a
                     // missing button counts as not ready instead of being used.
                     QQuickItem* button = item("changeFolderButton");
                     return button && button->hasActiveFocus();
                 }),
                 qPrintable(focusName()));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY2(AsyncTest::waitUntil([&] { return item("searchField")->hasActiveFocus(); }),
                 qPrintable(focusName()));
    }

    void escapeOrAltLeftLeavesSettings_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void escapeOrAltLeftLeavesSettings() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // As the window's pages have it: the page on top has the keyboard.
        load(u"SettingsScreen { anchors.fill: parent; focus: true }"_s);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("changeFolderButton"); }));
        QSignalSpy leaving(item("settingsScreen"), SIGNAL(back()));
        // The page's first action has the keyboard; Shift+Tab goes back to the back control.
        QVERIFY(AsyncTest::waitUntil([&] { return item("changeFolderButton")->hasActiveFocus(); }));
        QTest::keyClick(m_window, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(item("backButton")->hasActiveFocus(), qPrintable(focusName()));
        QTest::keyClick(m_window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(leaving.size(), 1);
    }

    void screenReadersFindEveryControlByName_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Portuguese") << u"pt"_s;
    }
    void screenReadersFindEveryControlByName() {
        QFETCH(QString, language);
        m_scope->texts()->setLanguage(language);
        m_container->set(languageCodeProvider, language);
        // The expected names come from the same texts the screens use, so the test checks that
        // each control exposes its text, not how the text is worded. Taken after the language was
        // set.
        const AppLocalizations& l10n = m_scope->texts()->localizations();
        // Switched on before the screen is loaded, so accessibility is already active while its
        // items are made. The setting is global to the process and is switched off again at the
        // end.
        QAccessible::setActive(true);

        load(u"HomeScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("gameCard_alpha"); }));
        // The last game is Alpha, the installed one. Its detail pane has play, open folder and
        // uninstall, so all the buttons listed below are present at once.
        m_container->set(selectedGameProvider, std::optional<Game>(m_games->value().last()));
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("uninstallButton"); }));
        QVERIFY(AsyncTest::waitUntil(
            [&] { return item("actionButton")->property("text").toString() == l10n.play(); }));
        QVERIFY(AsyncTest::waitUntil(
            [&] { return item("gameCard_alpha")->property("statusText").toString() == l10n.installed(); }));
        const QList<AccessibleNode> home = accessibleTree();
        // An empty description in a row means that the description is not compared, just role and
        // name.
        const QList<std::tuple<QAccessible::Role, QString, QString>> homeExpected{
            {QAccessible::EditableText, l10n.searchGamesHint(), {}},
            {QAccessible::List, l10n.gamesList(), {}},
            {QAccessible::ListItem, u"Neon Run"_s, {}},
            {QAccessible::ListItem, u"Alpha"_s, l10n.installed()},
            {QAccessible::Button, l10n.play(), {}},
            {QAccessible::Button, l10n.openGameFolder(), {}},
            {QAccessible::Button, l10n.uninstallGame(), {}},
            {QAccessible::Button, l10n.settingsTooltip(), {}},
        };
        for (const auto& [role, name, description] : homeExpected)
            QVERIFY2(containsNode(home, role, name, description), qPrintable(describe(home, name)));
        // No button is left without a name.
        for (const AccessibleNode& node : home)
            QVERIFY2(node.role != QAccessible::Button || !node.name.isEmpty(),
                     qPrintable(describe(home, {})));

        // Replaces the window, so the next tree is read from the settings screen and has nothing
        // of the home screen in it.
        load(u"SettingsScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("changeFolderButton"); }));
        const QList<AccessibleNode> settings = accessibleTree();
        const QList<std::tuple<QAccessible::Role, QString, QString>> settingsExpected{
            {QAccessible::Button, l10n.back(), {}},
            {QAccessible::StaticText, l10n.settingsTitle(), {}},
            {QAccessible::Button, l10n.changeFolder(), {}},
        };
        for (const auto& [role, name, description] : settingsExpected)
            QVERIFY2(containsNode(settings, role, name, description), qPrintable(describe(settings, name)));
        QAccessible::setActive(false);
    }

    // --- Settings -------------------------------------------------------------------------------

    void theMoveOverlayShowsTheProgressAndTheButtonWaits() {
        load(u"SettingsScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("folderPath"); }));
        QCOMPARE(item("folderPath")->property("text").toString(), m_root->filePath(u"Games"_s));
        QVERIFY(!isVisible("moveOverlay"));
        QVERIFY(item("changeFolderButton")->property("enabled").toBool());

        notifier().setMoving();
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("moveOverlay"); }));
        QVERIFY(!item("changeFolderButton")->property("enabled").toBool());
        QCOMPARE(item("moveGameLine")->property("text").toString(), u"Calculating..."_s);

        m_container->set(moveProgressProvider, MoveProgress{u"Alpha"_s, 2, 5, QString(), 0.0});
        QCOMPARE(item("moveGameLine")->property("text").toString(), u"Moving 2 (Alpha of 5)"_s);
        QVERIFY(isVisible("movePreparing"));
        m_container->set(moveProgressProvider, MoveProgress{u"Alpha"_s, 2, 5, u"level1.pak"_s, 0.425});
        QCOMPARE(item("moveFileLine")->property("text").toString(), u"File: level1.pak"_s);
        QCOMPARE(item("movePercent")->property("text").toString(), u"42.5%"_s);
        QVERIFY(!isVisible("movePreparing"));

        // A failed move: the overlay goes, the red message comes, with the debug line.
        notifier().setFailed(u"Exception: disco cheio"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return !isVisible("moveOverlay"); }));
        QCOMPARE(m_messages->text(), u"Failed to move games: disco cheio"_s);
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
        QVERIFY(
            m_console->lines().contains(u"Erro no SettingsNotifier: Exception: disco cheio\n#0 somewhere"_s));
    }

    // The page's failures read in the player's language, without the mark of the program's own
    // errors that the debug line keeps.
    void settingsFailuresReadInThePlayersLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("folderUnreadable");
        QTest::addColumn<QString>("text");
        QTest::newRow("folder unreadable, en") << u"en"_s << true << u"Error loading path: sem acesso a %1"_s;
        QTest::newRow("folder unreadable, pt")
            << u"pt"_s << true << u"Erro ao carregar caminho: sem acesso a %1"_s;
        QTest::newRow("move failed, en") << u"en"_s << false << u"Failed to move games: disco cheio"_s;
        QTest::newRow("move failed, pt") << u"pt"_s << false << u"Falha ao mover jogos: disco cheio"_s;
    }
    void settingsFailuresReadInThePlayersLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, folderUnreadable);
        QFETCH(QString, text);
        *m_folderUnreadable = folderUnreadable;
        m_container->set(languageCodeProvider, language);
        load(u"SettingsScreen { anchors.fill: parent }"_s);
        if (folderUnreadable) {
            QVERIFY(AsyncTest::waitUntil([&] { return isVisible("pathError"); }));
            QCOMPARE(item("pathError")->property("text").toString(), text.arg(m_root->filePath(u"Games"_s)));
            return;
        }
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("folderPath"); }));
        notifier().setFailed(u"Exception: disco cheio"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }));
        QCOMPARE(m_messages->text(), text);
        QVERIFY(
            m_console->lines().contains(u"Erro no SettingsNotifier: Exception: disco cheio\n#0 somewhere"_s));
    }

    // The settings page stands on the home screen's dark surface, title bar included; screenshots
    // at both window sizes and in both languages, with the folder dialog open.
    void settingsSharesTheDarkSurface_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString& language : {u"en"_s, u"pt"_s}) {
            QTest::addRow("%s, smallest window", qPrintable(language)) << language << QSize(896, 504);
            QTest::addRow("%s, full HD", qPrintable(language)) << language << QSize(1920, 1080);
        }
    }
    void settingsSharesTheDarkSurface() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        m_scope->texts()->setLanguage(language);
        m_container->set(languageCodeProvider, language);
        // The folder dialog's own texts, such as Cancel, come from Qt and not from the
        // application's texts, so they need a translation of their own. It is set before `load()`
        // and lives until the test ends.
        ToolkitTranslations toolkit;
        QVERIFY(toolkit.setLanguage(language));
        load(u"SettingsScreen { anchors.fill: parent }"_s);
        m_window->resize(size);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("changeFolderButton"); }));
        QTest::qWait(200);
        const QImage page = m_window->grabWindow();
        const QString name = u"%1/settings-%2-%3x%4"_s.arg(QCoreApplication::applicationDirPath(), language)
                                 .arg(size.width())
                                 .arg(size.height());
        page.save(name + u".png"_s);
        // Samples the middle of the window, 8 pixels above its lower edge, where the bare surface
        // shows; at 896 by 504 that is the point (448, 496). The title bar is sampled 8 pixels
        // from the top right corner, away from its text and back control.
        QCOMPARE(page.pixelColor(size.width() / 2, size.height() - 8).name(), u"#1e1e1e"_s);
        const QColor titleBar = page.pixelColor(size.width() - 8, 8);
        // The bar may differ slightly from the page's colour, so just its darkness is checked:
        // below 64 on a scale that ends at 255.
        QVERIFY2(titleBar.lightness() < 0x40, qPrintable(titleBar.name()));

        // The folder picker opens in the games folder.
        QObject* dialog = m_window->findChild<QObject*>(u"folderDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("currentFolder").toUrl(),
                 QUrl::fromLocalFile(m_root->filePath(u"Games"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"Games"_s)));
        QMetaObject::invokeMethod(item("changeFolderButton"), "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return dialog->property("visible").toBool(); }));
        QTest::qWait(300);
        m_window->grabWindow().save(name + u"-folder-dialog.png"_s);
        // The picker speaks the window's language.
        const QStringList shownTexts = visibleTexts(m_window->contentItem());
        const QString cancel = language == u"pt"_s ? u"Cancelar"_s : u"Cancel"_s;
        QVERIFY2(shownTexts.contains(cancel), qPrintable(shownTexts.join(u" | "_s)));
        QMetaObject::invokeMethod(dialog, "reject");
    }

    void changeFolderOpensTheFolderDialog() {
        load(u"SettingsScreen { anchors.fill: parent }"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return isVisible("changeFolderButton"); }));
        QObject* dialog = m_window->findChild<QObject*>(u"folderDialog"_s);
        QVERIFY(dialog);
        QVERIFY(!dialog->property("visible").toBool());
        QMetaObject::invokeMethod(item("changeFolderButton"), "clicked");
        // Checked without waiting: the dialog opens within the click handler itself.
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(!m_messages->showing());
        QMetaObject::invokeMethod(dialog, "reject");
        QVERIFY(!dialog->property("visible").toBool());
    }

    void aViewThatCannotLoadSaysSo() {
        m_scope->viewFailed(u"FolderDialog"_s, u"module \"Qt.labs.folderlistmodel\" is not installed\n"_s);
        QCOMPARE(
            m_console->lines().last(),
            u"Could not load the screen FolderDialog: module \"Qt.labs.folderlistmodel\" is not installed"_s);
        QVERIFY(m_messages->showing());
        QCOMPARE(m_messages->text(), u"This screen could not be opened."_s);
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
    }

    void tenQuickTapsOnTheTitleSwitchSecretMode_data() {
        QTest::addColumn<QList<int>>("gapsMs");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("switched");
        // The taps of the streak still going at the end, which count towards the next switch.
        QTest::addColumn<int>("streak");
        const QStringList countdown{u"4 clicks remaining..."_s, u"3 clicks remaining..."_s,
                                    u"2 clicks remaining..."_s, u"1 clicks remaining..."_s};
        QTest::newRow("ten taps 2.9 s apart")
            << QList<int>(10, 2900) << (countdown + QStringList{u"Secret Mode Enabled!"_s}) << true << 0;
        QList<int> pause(10, 100);
        pause[5] = 3000;
        QTest::newRow("five, a pause of 3 s, five") << pause << QStringList{} << false << 5;
        QList<int> eleven(11, 100);
        QTest::newRow("the eleventh tap starts again")
            << eleven << (countdown + QStringList{u"Secret Mode Enabled!"_s}) << true << 1;
    }
    void tenQuickTapsOnTheTitleSwitchSecretMode() {
        QFETCH(QList<int>, gapsMs);
        QFETCH(QStringList, messages);
        QFETCH(bool, switched);
        QFETCH(int, streak);
        const std::shared_ptr<QDateTime> now = m_now;
        *now = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
        SettingsScreenState screen;
        screen.setScope(m_scope.get());
        screen.componentComplete();
        // The flag as stored (until the store has opened, a stand-in in memory holds it).
        AWAIT_TASK(m_container->future(sharedPreferencesProvider));
        const bool before = m_container->read(secretModeProvider);
        QStringList shown;
        connect(m_messages.get(), &TransientMessages::currentChanged, this, [&] {
            if (m_messages->showing())
                shown.append(m_messages->text());
        });
        for (const int gap : gapsMs) {
            *now = now->addMSecs(gap);
            screen.handleTitleClick();
        }
        QVERIFY(AsyncTest::waitUntil([&] { return !m_messages->showing() || m_messages->pending() == 0; }));
        QTest::qWait(600 * static_cast<int>(messages.size()));
        if (switched && before)
            messages.last() = u"Secret Mode Disabled."_s;
        QCOMPARE(shown, messages);
        const bool after = m_container->read(secretModeProvider);
        QCOMPARE(after, switched ? !before : before);
        // Quick taps go on from the streak: the switch comes back at its tenth tap.
        int taps = 0;
        while (m_container->read(secretModeProvider) == after && taps < 10) {
            *now = now->addMSecs(100);
            screen.handleTitleClick();
            ++taps;
        }
        QCOMPARE(taps, 10 - streak);
        QCOMPARE(m_container->read(secretModeProvider), !after);
    }

private:
    // The cast is unchecked. It holds because `init()` overrides this provider with a
    // `ScriptedSettingsNotifier`; without that override the call would be undefined behaviour.
    ScriptedSettingsNotifier& notifier() {
        return static_cast<ScriptedSettingsNotifier&>(m_container->notifier(settingsNotifierProvider));
    }

    // The texts of the items shown below `root`.
    static QStringList visibleTexts(QQuickItem* root) {
        QStringList found;
        // An invisible item ends the walk for everything below it, as its children are not shown
        // either.
        if (!root || !root->isVisible())
            return found;
        if (const QVariant text = root->property("text"); text.isValid() && !text.toString().isEmpty())
            found.append(text.toString());
        for (QQuickItem* child : root->childItems())
            found += visibleTexts(child);
        return found;
    }

    // The text items (any kind) whose text contains `text`, anywhere in the window.
    QList<QQuickItem*> textsShowing(const QString& text) const {
        QList<QQuickItem*> found;
        QList<QQuickItem*> pending{m_window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeLast();
            if (next->inherits("QQuickText") && next->property("text").toString().contains(text))
                found.append(next);
            pending += next->childItems();
        }
        return found;
    }

    // Follows the visual tree, depth first, and returns the first match. This reaches items that a
    // search by `QObject` parent misses, such as the cards a list view creates.
    static QQuickItem* findInTree(QQuickItem* root, const QString& name) {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = findInTree(child, name))
                return found;
        }
        return nullptr;
    }

    QList<AccessibleNode> accessibleTree() const {
        QList<AccessibleNode> found;
        collectAccessible(QAccessible::queryAccessibleInterface(m_window), found);
        return found;
    }
    static bool containsNode(const QList<AccessibleNode>& nodes, QAccessible::Role role, const QString& name,
                             const QString& description) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const AccessibleNode& node) {
            return node.role == role && node.name == name &&
                   (description.isEmpty() || node.description == description);
        });
    }
    // What the tree holds, for a failure's message.
    static QString describe(const QList<AccessibleNode>& nodes, const QString& missing) {
        QStringList lines{u"missing: "_s + missing};
        for (const AccessibleNode& node : nodes)
            lines.append(u"%1 '%2' '%3'"_s.arg(QString::number(node.role, 16), node.name, node.description));
        return lines.join(u'\n');
    }
    // The items that hold the keyboard, in turn, as `key` is pressed from the search field until it
    // comes back there (which it must, within one press per item of the window).
    QList<QQuickItem*> focusRound(Qt::Key key) {
        QQuickItem* start = item("searchField");
        start->forceActiveFocus();
        QList<QQuickItem*> round{m_window->activeFocusItem()};
        const qsizetype limit = allItems(m_window->contentItem()).size();
        while (round.size() <= limit) {
            QQuickItem* before = m_window->activeFocusItem();
            QTest::keyClick(m_window, key);
            if (!AsyncTest::waitUntil([&] { return m_window->activeFocusItem() != before; })) {
                qWarning("the keyboard stays on %s", qPrintable(focusName()));
                return {};
            }
            if (isInside(m_window->activeFocusItem(), start))
                return round;
            round.append(m_window->activeFocusItem());
        }
        qWarning("the keyboard never comes back to the search field");
        return {};
    }
    static QList<QQuickItem*> allItems(QQuickItem* root) {
        QList<QQuickItem*> items{root};
        for (QQuickItem* child : root->childItems())
            items += allItems(child);
        return items;
    }
    // The items on screen that take the keyboard on Tab.
    static QList<QQuickItem*> tabStops(QQuickItem* root) {
        QList<QQuickItem*> stops;
        for (QQuickItem* candidate : allItems(root))
            if (candidate->activeFocusOnTab() && candidate->isEnabled() && QuickItems::shown(candidate))
                stops.append(candidate);
        return stops;
    }
    static bool isInside(QQuickItem* inner, QQuickItem* outer) {
        for (QQuickItem* at = inner; at; at = at->parentItem())
            if (at == outer)
                return true;
        return false;
    }
    static QString describeRound(const QList<QQuickItem*>& round) {
        QStringList names;
        for (QQuickItem* focused : round)
            names.append(focused->objectName() + u" ("_s +
                         QString::fromLatin1(focused->metaObject()->className()) + u')');
        return names.join(u" > "_s);
    }

    QString focusName() const {
        QQuickItem* focused = m_window->activeFocusItem();
        return focused ? focused->objectName() + u" ("_s +
                             QString::fromLatin1(focused->metaObject()->className()) + u')'
                       : u"nothing"_s;
    }

    // Puts the given QML into a window of its own and makes that the current one. The old engine
    // goes first and takes its window along, so item pointers from before the call are no longer
    // valid. The container and the scope stay, so state set earlier carries over into the new
    // window.
    void load(const QString& body) {
        m_engine.reset();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        addViewImportPath(*m_engine);
        // Must come before the QML is loaded, because the screens' bindings are evaluated while
        // they are created and need the scope by then.
        AppScope::install(*m_engine, *m_scope);
        const QString source = u"import QtQuick\nimport QtQuick.Controls\nimport Pavlora.Ui\nimport "
                               u"Pavlora.Home\nimport Pavlora.Settings\n"
                               "ApplicationWindow { width: 1200; height: 700; visible: true\n"_s +
                               body + u"\n}\n"_s;
        // The address gives the source a place in the resources, against which relative names in
        // it are resolved.
        m_engine->loadData(source.toUtf8(), QUrl(u"qrc:/Pavlora/TestWindow.qml"_s));
        QVERIFY(!m_engine->rootObjects().isEmpty());
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
        QVERIFY(m_window);
    }

    // Looks among the object children first and then through the visual tree. Returns null with a
    // warning if there is no such item, so callers that use the result directly must first have
    // waited for the item to exist.
    QQuickItem* item(const char* name) const {
        auto* found = m_window->findChild<QQuickItem*>(QString::fromLatin1(name));
        // The cards of a list are items of its view, not its children.
        if (!found)
            found = findInTree(m_window->contentItem(), QString::fromLatin1(name));
        if (!found)
            qWarning("no item named %s", name);
        return found;
    }
    // An item counts as visible just when its parents are visible too. A missing item counts as
    // not visible, so a negative check cannot tell hidden from not created.
    bool isVisible(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // The text of the n-th text-bearing child of an item.
    QString textOf(const char* name, int index) const {
        int seen = 0;
        for (QQuickItem* child : item(name)->childItems()) {
            // The counter moves on just for children that have a text property, so icons and other
            // items between them do not shift the index. Index 0 is the first such child, and
            // deeper descendants are not searched.
            if (child->property("text").isValid() && seen++ == index)
                return child->property("text").toString();
        }
        return {};
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::shared_ptr<std::optional<QList<Game>>> m_games;
    std::shared_ptr<bool> m_folderUnreadable = std::make_shared<bool>(false);
    std::unique_ptr<TransientMessages> m_messages;
    std::shared_ptr<QDateTime> m_now;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<DebugConsole::Capture> m_console;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

// Creates the application object and runs the private slots as tests. The moc file is included
// after the class because a `Q_OBJECT` class defined in a source file needs its generated code in
// the same file.
QTEST_MAIN(ScreensTest)
#include "test_screens.moc"
