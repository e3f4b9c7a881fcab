// The game list and the detail pane as a person sees them: the real QML loaded offscreen with
// a container of a few games, items found by their object names, clicks and typing through QTest.
// A screenshot of the window is saved beside the test for a person to look at.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "filetracker.h"
#include "qmlerrors.h"
#include "quickitems.h"

#include "app/qmlmodules.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/providers/detailproviders.h"
#include "features/home/providers/searchproviders.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/texts.h"
#include "ui/transientmessages.h"
#include "ui/viewimportpath.h"

#include <QApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Takes the path by value because the coroutine's frame keeps its own copy; a reference could
// outlive the string it points to. With no co_await inside, it runs to its end without suspending.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// By value for the same reason as fixedPath: the list has to live as long as the coroutine does.
QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

using QuickItems::findItem;

// A downloads holder whose entries the tests set, as a running task would.
class ScriptedDownloads : public GameDownloadNotifier {
public:
    using GameDownloadNotifier::GameDownloadNotifier;
    // Copies the current map, puts the entry in and hands the whole map back, so that replaceState
    // gets a complete new state. An entry already held for the id is overwritten; those of other
    // games stay as they were.
    void setEntry(const QString& id, InstallationState entry) {
        QHash<QString, InstallationState> next = state();
        next.insert(id, entry);
        replaceState(next);
    }
};

// Shown on screen: visible itself and all its parents.
bool shown(QQuickItem* item) {
    // A null item counts as not shown, so the result of a lookup can be passed straight in. An
    // item collapsed to zero width or height is not shown either. Opacity and position are not
    // looked at: an item scrolled out of sight can still pass.
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

} // namespace

// Qt Test runs init before and cleanup after every test function and every data row, so each
// starts with a new container, engine, window and pair of views, and no selection, query or
// download entry carries over.
class GameListViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Builds from the bottom up: data folder, recorder, container, scope, engine, window, then the
    // two views, each step using the ones before it. A QVERIFY that fails here leaves the later
    // members null, which cleanup copes with.
    void init() {
        failOnQmlErrors();
        m_root = std::make_unique<QTemporaryDir>();
        // Set before the container and the views exist, and to the same folder the tracker is
        // given below, so the test's data lands in the temporary directory.
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        m_recorder = std::make_unique<AnalyticsRecorder>();
        QVERIFY(m_recorder->listening());
        // The tests pick games by position: at(0) is Alpha, at(1) is Beta. Only Alpha has a
        // download address, and it points at the local machine.
        m_games = {
            Game(Game::Data{.id = u"alpha"_s,
                            .title = u"Alpha Quest"_s,
                            .downloadUrl = u"http://127.0.0.1:9/alpha.zip"_s}),
            Game(Game::Data{.id = u"beta"_s, .title = u"Beta Racer"_s}),
            Game(Game::Data{.id = u"gamma"_s, .title = u"Gamma Tiles"_s}),
        };
        const std::shared_ptr<PlaytimeTracker> tracker = makeFileTracker(m_root->filePath(u"data"_s));
        // The overrides replace the sources the views read from. The installation path must stay
        // the "Games" folder that install() writes to, and the download override must keep making
        // a ScriptedDownloads, because downloads() casts to that type without a check.
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(tracker),
            gamesProvider.overrideWith([games = m_games](state::Ref) { return catalogueOf(games); }),
            installationPathProvider.overrideWith(
                [path = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(path); }),
            languageCodeProvider.overrideWithValue(u"en"_s),
            gameDownloadProvider.overrideWith(
                [](state::Ref& ref) { return std::make_shared<ScriptedDownloads>(ref); }),
        });
        m_messages = std::make_unique<TransientMessages>();
        // The scope is built on the container and the messages, so both have to exist before it
        // and are released after it.
        m_scope = std::make_unique<AppScope>(*m_container, *m_messages, nullptr);
        m_scope->texts()->setLanguage(u"en"_s);
        m_engine = std::make_unique<QQmlEngine>();
        addViewImportPath(*m_engine);
        // The import path and the scope have to be in the engine before create() loads any QML
        // with it.
        AppScope::install(*m_engine, *m_scope);

        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1000, 700);
        m_window->setColor(QColor(0x1E, 0x1E, 0x1E));
        m_window->show();
        // Clicks and grabs need a window that is really on its platform's screen, so nothing goes
        // on until it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The list takes x 0 to 300 and the detail pane 300 to 1000, which together fill the 1000
        // pixel wide window.
        m_list = create(u"GameListView"_s, 0, 300);
        m_detail = create(u"GameDetailView"_s, 300, 700);
        QVERIFY(m_list && m_detail);
    }

    // Takes things down from the top: the views go before the window that displays them and the
    // engine that made them, and the scope before the container and messages it was built on.
    // Resetting a null pointer does nothing, so this also works after an init that stopped
    // halfway.
    void cleanup() {
        m_list.reset();
        m_detail.reset();
        m_window.reset();
        m_engine.reset();
        m_scope.reset();
        m_container.reset();
        m_messages.reset();
        m_recorder.reset();
        m_root.reset();
    }

    void cardsShowTheCatalogueAndTheSelection() {
        // The catalogue comes from a coroutine and the cards are made after it, so each card is
        // waited for rather than expected at once.
        for (const Game& game : m_games)
            QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"gameCard_"_s + game.id())); }));
        QVERIFY(!shown(item(u"noGamesText"_s)));
        QCOMPARE(item(u"gameCard_beta"_s)->height(), 130.0);
        // Nothing is selected yet: the detail pane shows its hint.
        QVERIFY(shown(item(u"selectGameHint"_s)));
        QCOMPARE(item(u"selectGameHint"_s)->property("text").toString(), u"Select a game from the list"_s);

        // Selects Beta through the provider, without a click, to show that the card's border
        // follows the shared state and not only the mouse.
        m_container->set(selectedGameProvider, std::optional<Game>(m_games.at(1)));
        QVERIFY(AsyncTest::waitUntil([&] { return borderShown(u"beta"_s); }));
        QVERIFY(!borderShown(u"alpha"_s));
        QVERIFY(!borderShown(u"gamma"_s));

        // A click on another card selects it; the detail pane follows with its action.
        QQuickItem* alpha = item(u"gameCard_alpha"_s);
        // The click is sent to the window, so the card's centre is first turned from the card's
        // own coordinates into the scene's.
        const QPointF centre = alpha->mapToScene(QPointF(alpha->width() / 2, alpha->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(AsyncTest::waitUntil([&] { return borderShown(u"alpha"_s); }));
        QVERIFY(!borderShown(u"beta"_s));
        QCOMPARE(m_container->read(selectedGameProvider)->id(), u"alpha"_s);
        // One name is expected, for the click; the earlier selection of Beta was set straight on
        // the provider.
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"game_selected"_s});
        QVERIFY(!shown(item(u"selectGameHint"_s)));
        QCOMPARE(item(u"gameTitle"_s)->property("text").toString(), u"Alpha Quest"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"actionButton"_s)); }));
        // Alpha has a download address and no folder under "Games", so the pane offers the
        // download and hides the actions that belong to an installed or a web game.
        QCOMPARE(item(u"actionButton"_s)->property("text").toString(), u"DOWNLOAD"_s);
        QVERIFY(!shown(item(u"openFolderButton"_s)));
        QVERIFY(!shown(item(u"uninstallButton"_s)));
        QVERIFY(!shown(item(u"webPlayButton"_s)));
        // Gives the pane a moment to settle for the picture; no check depends on it.
        QTest::qWait(100);
        m_window->grabWindow().save(QCoreApplication::applicationDirPath() + u"/gamelistview-selected.png"_s);
    }

    void aSearchWithoutMatchesSaysSo() {
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"gameCard_alpha"_s)); }));
        QQuickItem* field = item(u"searchField"_s);
        QVERIFY(field);
        QCOMPARE(field->property("placeholderText").toString(), u"Search games..."_s);
        // Declared before the listener that writes to it by reference, so it is destroyed after
        // the listener.
        QStringList queries;
        const auto watching =
            m_container->listen(searchQueryProvider, [&](const QString& query) { queries << query; });
        const QPointF centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        // Keys are sent to the window, which passes them to the item with active focus. Without
        // this wait the first letter could miss the field.
        QVERIFY(AsyncTest::waitUntil([&] { return field->hasActiveFocus(); }));
        for (const char key : {'z', 'q', '9'})
            QTest::keyClick(m_window.get(), key);
        // There is no wait here on purpose of the check: each key has to change the query within
        // its own press, so three keys give exactly "z", "zq" and "zq9".
        QCOMPARE(queries, (QStringList{u"z"_s, u"zq"_s, u"zq9"_s}));
        // No title in the catalogue contains "zq9", so the list gives way to its message.
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"noGamesText"_s)); }));
        QCOMPARE(item(u"noGamesText"_s)->property("text").toString(), u"No games found."_s);
        QVERIFY(!shown(item(u"gameCards"_s)));
        m_window->grabWindow().save(QCoreApplication::applicationDirPath() + u"/gamelistview-empty.png"_s);

        // One backspace for each of the three typed characters brings the query back to blank, and
        // the whole catalogue with it.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QCOMPARE(queries.last(), QString());
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"gameCard_gamma"_s)); }));
        QVERIFY(!shown(item(u"noGamesText"_s)));
    }

    // Two languages times two window sizes make four rows, each run with its own init and cleanup.
    void theDetailPaneReflowsAtEverySize_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString& language : {u"en"_s, u"pt"_s}) {
            QTest::addRow("%s, smallest window", qPrintable(language)) << language << QSize(896, 504);
            QTest::addRow("%s, full HD", qPrintable(language)) << language << QSize(1920, 1080);
        }
    }
    void theDetailPaneReflowsAtEverySize() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // The language lives in two places, the provider and the scope's texts. Both are set, as
        // init does for English, so that they agree.
        m_container->set(languageCodeProvider, language);
        m_scope->texts()->setLanguage(language);
        // This game is not in the catalogue; it is only put into the selection. Its title, its
        // unbroken word and its address are long enough to strain the narrow layout, and its
        // synopsis mixes many kinds of Markdown block.
        const Game detailed(Game::Data{
            .id = u"long"_s,
            .title = u"A Remarkably Long Title For A Game That Keeps Going Well Past Any Sensible Length Of "
                     u"Words And Still Does Not Stop Here"_s,
            .engine = u"Godot"_s,
            .releaseDate = QDateTime(QDate(2024, 3, 15), QTime(0, 0)),
            .synopsis =
                u"# Heading\n\nA paragraph with **strong**, *emphasis*, `code` and a "
                u"https://example.com/an/address/that/is/very/long/and/has/no/blanks/anywhere/in/it/at/all "
                u"and Pneumonoultramicroscopicsilicovolcanoconiosisandthensomemoreletters.\n\n"
                u"> A quote.\n\n- [x] one\n- [ ] two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\n\n"
                u"```\ncode block\n```"_s,
            .playtime = u"About 3 hours"_s,
            .developmentTime = u"14 months"_s,
            .tags = {u"racing"_s, u"arcade"_s, u"singleplayer"_s, u"local multiplayer"_s, u"controller"_s},
            .steamId = u"480"_s,
            .trailerUrl = u"https://video.example/t"_s,
            .appStoreUrl = u"https://apps.example/a"_s,
            .googlePlayUrl = u"https://play.example/g"_s});
        // The views are not tied to the window's size, so they are resized by hand. The list keeps
        // its 300 pixels: at 896 wide the pane gets 596, at 1920 it gets 1620.
        m_window->resize(size);
        m_list->setHeight(size.height());
        m_detail->setWidth(size.width() - 300);
        m_detail->setHeight(size.height());
        m_container->set(selectedGameProvider, std::optional<Game>(detailed));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"synopsisText"_s)); }));
        // Lets the layout settle, since the widths are measured right after.
        QTest::qWait(100);

        // Nothing runs past its column: long words and addresses wrap, the title stops at three lines.
        QQuickItem* synopsis = item(u"synopsisText"_s);
        // The content width grows past the item's width when something cannot wrap. One pixel is
        // allowed for rounding, and a failure prints the width that was found.
        QVERIFY2(synopsis->property("contentWidth").toReal() <= synopsis->width() + 1,
                 qPrintable(QString::number(synopsis->property("contentWidth").toReal())));
        QVERIFY(item(u"gameTitle"_s)->property("lineCount").toInt() <= 3);
        QQuickItem* metadata = item(u"metadataSection"_s);
        for (QQuickItem* row : metadata->childItems())
            QVERIFY2(row->width() <= metadata->width() + 1, qPrintable(row->objectName()));
        QVERIFY(shown(item(u"linkButton_trailer"_s)));
        // Language and size are part of the name, as in detail-en-896x504.png, so the rows do not
        // overwrite each other's pictures.
        m_window->grabWindow().save(
            QCoreApplication::applicationDirPath() +
            u"/detail-%1-%2x%3.png"_s.arg(language).arg(size.width()).arg(size.height()));
    }

    void theGalleryOpensTheViewerWhichItFollows() {
        QList<MediaItem> media;
        // The addresses use the reserved "invalid" domain, which does not resolve, so the gallery
        // and viewer have to work without any picture arriving.
        for (const QString& id : {u"one"_s, u"two"_s, u"three"_s})
            media.append(MediaItem(id, u"image"_s, u"https://cdn.invalid/"_s + id, QString(),
                                   u"https://cdn.invalid/"_s + id));
        m_container->set(
            selectedGameProvider,
            std::optional<Game>(Game(Game::Data{.id = u"shots"_s, .title = u"Shots"_s, .media = media})));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"galleryFrame"_s)); }));
        // Nothing has been clicked in the gallery: an item becomes selected by itself once the
        // game is shown, and the counter below proves it is the first.
        QVERIFY(
            AsyncTest::waitUntil([&] { return m_container->read(selectedMediaItemProvider).has_value(); }));
        QVERIFY(shown(item(u"thumbnailStrip"_s)));
        m_window->grabWindow().save(QCoreApplication::applicationDirPath() + u"/gallery.png"_s);

        QQuickItem* frame = item(u"galleryFrame"_s);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2)).toPoint());
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"viewerCounter"_s)); }));
        QCOMPARE(textIn(u"viewerCounter"_s), u"1 / 3"_s);
        // The viewer moves the same selection the gallery uses, so the provider is read as well as
        // the counter: after one step right they say "2 / 3" and "two".
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QCOMPARE(textIn(u"viewerCounter"_s), u"2 / 3"_s);
        QCOMPARE(m_container->read(selectedMediaItemProvider)->id(), u"two"_s);
        QQuickItem* next = item(u"viewerNext"_s);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
        QCOMPARE(textIn(u"viewerCounter"_s), u"3 / 3"_s);
        QTest::qWait(300);
        m_window->grabWindow().save(QCoreApplication::applicationDirPath() + u"/viewer-image.png"_s);

        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item(u"viewerCounter"_s)); }));
        // Closing the viewer keeps the place reached in it; the selection does not fall back to
        // the first item.
        QCOMPARE(m_container->read(selectedMediaItemProvider)->id(), u"three"_s);
        // The two names stand for the two moves, one by key and one by click.
        QCOMPARE(m_recorder->eventNames(2),
                 (QStringList{u"media_item_selected"_s, u"media_item_selected"_s}));

        // A game without media: the box and its text, nothing else.
        m_container->set(selectedGameProvider, std::optional<Game>(m_games.at(1)));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"noMediaText"_s)); }));
        QCOMPARE(item(u"noMediaText"_s)->property("text").toString(), u"No media available"_s);
        QVERIFY(!shown(item(u"thumbnailStrip"_s)));
        m_window->grabWindow().save(QCoreApplication::applicationDirPath() + u"/gallery-empty.png"_s);
    }

    // Each card says what its game is doing; the header's main button keeps its place when the
    // folder actions come; the uninstall dialog dims the screen dark.
    void cardsTellTheirStateAndTheDialogDimsDark_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString& language : {u"en"_s, u"pt"_s}) {
            QTest::addRow("%s, smallest window", qPrintable(language)) << language << QSize(896, 504);
            QTest::addRow("%s, full HD", qPrintable(language)) << language << QSize(1920, 1080);
        }
    }
    void cardsTellTheirStateAndTheDialogDimsDark() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        m_container->set(languageCodeProvider, language);
        m_scope->texts()->setLanguage(language);
        // Expected texts are taken from the localizations instead of being written out, so the
        // same checks serve both languages.
        const AppLocalizations& l10n = m_scope->texts()->localizations();
        m_window->resize(size);
        m_list->setHeight(size.height());
        m_detail->setWidth(size.width() - 300);
        m_detail->setHeight(size.height());
        // Waits before each grab so that running changes can finish, then saves under a name for
        // row and step, such as walk-en-896x504-tooltip.png.
        const auto screenshot = [&](const QString& what) {
            QTest::qWait(150);
            m_window->grabWindow().save(
                QCoreApplication::applicationDirPath() +
                u"/walk-%1-%2x%3-%4.png"_s.arg(language).arg(size.width()).arg(size.height()).arg(what));
        };

        // Gamma is installed; Alpha downloads.
        install(u"gamma"_s);
        // install() only writes to the disk, so the status is invalidated to have it worked out
        // again.
        invalidateGameStatus(*m_container, u"gamma"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return statusLine(u"gamma"_s) == l10n.installed(); }));
        QCOMPARE(statusLine(u"beta"_s), QString());
        // The entry is 42 of 100, matching the 0.42 from which the expected text is made.
        downloads().setEntry(u"alpha"_s, {InstallStage::downloading, 0.42, 42, 100});
        QVERIFY(AsyncTest::waitUntil(
            [&] { return statusLine(u"alpha"_s) == l10n.stageProgress(l10n.downloading(), 0.42); }));
        // The list's header tells of the running task too.
        QVERIFY(shown(item(u"tasksIndicator"_s)));
        QCOMPARE(item(u"tasksText"_s)->property("text").toString(),
                 l10n.stageProgress(l10n.downloading(), 0.42));
        // Nothing covers the last card: the version strip and the scroll bar's gutter are below
        // and beside the cards.
        QQuickItem* cards = item(u"gameCards"_s);
        QQuickItem* scrollBar = item(u"gameCardsScrollBar"_s);
        // Both edges are compared in scene coordinates, because the two items may have different
        // parents.
        QVERIFY(cards->mapToScene(QPointF(cards->width(), 0)).x() <=
                scrollBar->mapToScene(QPointF(0, 0)).x());
        // The bottom 40 pixels are kept for the strip: in a window 504 high the cards must end at
        // 464 or above.
        QVERIFY(cards->mapToScene(QPointF(0, cards->height())).y() <= size.height() - 40);
        screenshot(u"downloading"_s);

        // Absent folder actions take no room: the main button ends at the header's right end, and
        // the title has all the width to its left; once installed, the two buttons sit beside it.
        downloads().setEntry(u"alpha"_s, InstallationState::idleState());
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item(u"tasksIndicator"_s)); }));
        m_container->set(selectedGameProvider, std::optional<Game>(m_games.at(0)));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"actionButton"_s)); }));
        QVERIFY(!shown(item(u"uninstallButton"_s)));
        QTest::qWait(50);
        const auto rightEdge = [&](const QString& name) {
            QQuickItem* button = item(name);
            return button->mapToScene(QPointF(button->width(), 0)).x();
        };
        // In a narrow window the actions stand below the title instead, from its left end.
        const bool stacked = item(u"gameHeader"_s)->property("stacked").toBool();
        // The right end is only checked when title and actions share a row. When stacked, the
        // checks on order and width below still apply.
        if (!stacked)
            QCOMPARE(rightEdge(u"actionButton"_s), rightEdge(u"gameHeader"_s));
        // Kept from before the installation, to show below that the button has the same width when
        // its text changes from download to play.
        const qreal width = item(u"actionButton"_s)->width();
        install(u"alpha"_s);
        invalidateGameStatus(*m_container, u"alpha"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"uninstallButton"_s)); },
                                     std::chrono::seconds(10)));
        QTest::qWait(50);
        QCOMPARE(item(u"actionButton"_s)->property("text").toString(), l10n.play());
        if (!stacked)
            QCOMPARE(rightEdge(u"moreActionsButton"_s), rightEdge(u"gameHeader"_s));
        // From left to right, uninstall comes before the further actions and the main button
        // before the folder button.
        QVERIFY(rightEdge(u"uninstallButton"_s) < rightEdge(u"moreActionsButton"_s));
        QVERIFY(rightEdge(u"actionButton"_s) < rightEdge(u"openFolderButton"_s));
        QCOMPARE(item(u"actionButton"_s)->width(), width);
        screenshot(u"installed"_s);

        // A control reached with the keyboard shows its tooltip, dark like the rest: it adds its
        // white text, not a light box.
        const auto palePixels = [](const QImage& image) {
            qsizetype pale = 0;
            for (int y = 0; y < image.height(); y += 2)
                for (int x = 0; x < image.width(); x += 2)
                    pale += image.pixelColor(x, y).lightness() > 0xE0 ? 1 : 0;
            return pale;
        };
        const qsizetype paleBefore = palePixels(m_window->grabWindow());
        // The Tab reason makes this count as focus from the keyboard, which is what the tooltip is
        // to react to.
        item(u"uninstallButton"_s)->forceActiveFocus(Qt::TabFocusReason);
        QTest::qWait(400);
        const qsizetype paleWithTooltip = palePixels(m_window->grabWindow());
        screenshot(u"tooltip"_s);
        // 150 samples stand for about 600 pixels. White letters stay below that, while a light box
        // of 100 by 30 pixels would add some 750 samples and fail.
        QVERIFY2(paleWithTooltip - paleBefore < 150,
                 qPrintable(u"%1 -> %2"_s.arg(paleBefore).arg(paleWithTooltip)));
        // Drops the focus so that the tooltip does not stay up for the comparison of colours that
        // follows.
        item(u"uninstallButton"_s)->setFocus(false);

        // The dialog's veil over the dark screen is darker still, not grey.
        const QPoint probe(size.width() - 4, size.height() - 4);
        const QColor undimmed = m_window->grabWindow().pixelColor(probe);
        // Emits the button's signal directly, so the step does not depend on where the button lies
        // in each layout.
        QMetaObject::invokeMethod(item(u"uninstallButton"_s), "clicked");
        // Searched for in the object tree, not with item(), which only walks the visual items
        // under the window's content.
        QObject* dialog = m_detail->findChild<QObject*>(u"uninstallDialog"_s);
        QVERIFY(dialog);
        // "opened" turns true only when the opening transition has ended, so the veil is not
        // measured halfway through.
        QVERIFY(AsyncTest::waitUntil([&] { return dialog->property("opened").toBool(); }));
        QTest::qWait(300);
        const QColor dimmed = m_window->grabWindow().pixelColor(probe);
        // Two conditions: darker than before, and a lightness of at most 24. The window's own
        // colour has 30, so that colour without a veil would not pass.
        QVERIFY2(dimmed.lightness() < undimmed.lightness() && dimmed.lightness() <= 0x18,
                 qPrintable(dimmed.name() + u" over "_s + undimmed.name()));
        screenshot(u"uninstall-dialog"_s);
        QMetaObject::invokeMethod(dialog, "reject");
        QVERIFY(AsyncTest::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    }

private:
    // The cast is unchecked and holds because init overrides gameDownloadProvider with a
    // ScriptedDownloads.
    ScriptedDownloads& downloads() {
        return static_cast<ScriptedDownloads&>(m_container->notifier(gameDownloadProvider));
    }

    // A game on disk as the launcher leaves it after an installation.
    void install(const QString& id) {
        // Must stay under the folder given to installationPathProvider. A QVERIFY that fails in
        // here marks the test as failed but returns only from this helper; the calling test runs
        // on.
        const QString folder = m_root->filePath(u"Games/"_s + id);
        QVERIFY(QDir().mkpath(folder));
        QFile marker(folder + u"/.etag"_s);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("\"v1\"");
    }

    // The status line of a card, or nothing when it shows none.
    QString statusLine(const QString& id) const {
        QQuickItem* text = findItem(item(u"gameCard_"_s + id), u"statusLineText"_s);
        // A hidden line and a missing one both give an empty string, so a waiting comparison can
        // simply be repeated until the text comes.
        return shown(text) ? text->property("text").toString() : QString();
    }

    // Loads a view, places it in the window and hands its ownership to the caller. The height is
    // the window's at this moment; later resizes have to be passed on by the test. On an error it
    // logs the reason and returns null, which init turns into a failure.
    std::unique_ptr<QQuickItem> create(const QString& file, int x, int width) {
        QQmlComponent component(m_engine.get(), QUrl(u"qrc:/Pavlora/Home/"_s + file + u".qml"_s));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // Position and size are given as initial properties, so the view has them from the start
        // instead of first being laid out at zero size.
        QObject* created = component.createWithInitialProperties(
            {{u"x"_s, x}, {u"width"_s, width}, {u"height"_s, m_window->height()}});
        if (!created)
            qWarning().noquote() << component.errorString();
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(created));
        // The parent item only decides where the view is drawn; the unique pointer still owns it.
        if (view)
            view->setParentItem(m_window->contentItem());
        return view;
    }

    // The text of the first text item inside an item.
    QString textIn(const QString& objectName) const {
        // Looks at direct children only and takes the first with a text property. The item itself
        // must exist, so callers wait for it to be shown first.
        for (QQuickItem* child : item(objectName)->childItems())
            if (child->property("text").isValid())
                return child->property("text").toString();
        return QString();
    }

    // Searches the whole window anew on each call, covering both views, so a test need not hold on
    // to a card that the list may have replaced.
    QQuickItem* item(const QString& objectName) const {
        return findItem(m_window->contentItem(), objectName);
    }

    bool borderShown(const QString& id) const {
        QQuickItem* card = item(u"gameCard_"_s + id);
        return card && findItem(card, u"selectionBorder"_s) &&
               findItem(card, u"selectionBorder"_s)->isVisible();
    }

    // Declared in the order init fills them, so the views are also destroyed before the window,
    // engine and container if cleanup has not run.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    QList<Game> m_games;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<TransientMessages> m_messages;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_list;
    std::unique_ptr<QQuickItem> m_detail;
};

int main(int argc, char** argv) {
    // Has to come before the first window is made. The software renderer needs no graphics
    // hardware, and the grabbed images are what the pixel checks read.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The window's look, as the launcher's window sets it.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "#2196F3");
    // A full application object: the test helpers for the mouse expect one where Qt Widgets is linked.
    QApplication app(argc, argv);
    // Made after the application object, so it is also destroyed before it.
    GameListViewTest test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_gamelistview.moc"
