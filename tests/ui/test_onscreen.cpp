// What the player reads and where it sits, in the launcher's own window under a virtual X server:
// every label as drawn (the style's capitals included) against the text table, in both languages
// at the window sizes players meet (the first-start size on a full HD screen, on a 1366×768
// laptop, and the smallest), and the geometry that keeps text whole and still: nothing cut,
// nothing covered, nothing moving when a download starts.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "filetracker.h"
#include "nginxserver.h"
#include "qmlerrors.h"
#include "xwindowdriver.h"
#include "ziptestarchive.h"

#include "app/qmlmodules.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/detail/externalurl.h"
#include "features/home/providers/detailproviders.h"
#include "features/settings/providers/moveprogress.h"
#include "features/settings/providers/moveproviders.h"
#include "features/settings/providers/settingsnotifier.h"
#include "features/settings/settingsscreenstate.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/texts.h"
#include "ui/themecolors.h"
#include "ui/transientmessages.h"
#include "ui/viewimportpath.h"

#include "base/exception.h"

#include <QAccessible>
#include <QCursor>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The catalogue, or the failure of a fetch without a stored copy when the test took it away.
QCoro::Task<QList<Game>> catalogueOf(QList<Game> games, std::shared_ptr<bool> unreachable) {
    if (*unreachable)
        throw Exception(
            u"Falha ao carregar os jogos e sem cache disponível: Exception: Connection refused"_s);
    co_return games;
}

QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// A downloads holder whose entries the tests set, as a running task would.
class ScriptedDownloads : public GameDownloadNotifier {
public:
    using GameDownloadNotifier::GameDownloadNotifier;
    void setEntry(const QString& id, InstallationState entry) {
        QHash<QString, InstallationState> next = state();
        next.insert(id, entry);
        replaceState(next);
    }
};

// The real settings holder, which the tests can also put into the state of a running move.
class ScriptedSettingsNotifier : public SettingsNotifier {
public:
    using SettingsNotifier::SettingsNotifier;
    void setMoving() { replaceState(SettingsState::loading()); }
    void setIdle() { replaceState(SettingsState::data(std::monostate())); }
};

bool shown(const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (!up->isVisible() || up->opacity() <= 0.0)
            return false;
    }
    return item && item->width() > 0 && item->height() > 0;
}

bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText");
}

// A text item's text as the player sees it drawn: the font's capitalisation applied.
QString drawnText(const QQuickItem* item) {
    const QString text = item->property("text").toString();
    const QFont font = item->property("font").value<QFont>();
    switch (font.capitalization()) {
    case QFont::AllUppercase:
    case QFont::SmallCaps:
        return text.toUpper();
    case QFont::AllLowercase:
        return text.toLower();
    case QFont::Capitalize:
    case QFont::MixedCase:
        break;
    }
    return text;
}

void collectTexts(QQuickItem* root, QList<QQuickItem*>& found) {
    if (!root || !root->isVisible())
        return;
    if (isText(root) && !root->property("text").toString().isEmpty() && shown(root))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        collectTexts(child, found);
}

// One element of the accessibility tree, as a screen reader meets it.
struct AccessibleNode {
    QAccessible::Role role;
    QString name;
};

// Every element below `node` that is not hidden, depth first.
void collectAccessible(QAccessibleInterface* node, QList<AccessibleNode>& found, int depth = 0) {
    if (!node || !node->isValid() || depth > 100)
        return;
    if (!node->state().invisible)
        found.append({node->role(), node->text(QAccessible::Name)});
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessible(node->child(i), found, depth + 1);
}

// A synopsis of every kind of block, one after the other: paragraphs, a list, a task list, a
// quote, code, a rule and a table.
const QString everyBlock = u"First paragraph.\n\nSecond paragraph.\n\n- one\n- two\n\nBetween the lists.\n\n"
                           "- [ ] open task\n- [x] done task\n\n> A quote.\n\n```\ncode block\n```\n\n---\n\n"
                           "| a | b |\n|---|---|\n| 1 | 2 |\n\nLast paragraph."_s;

// The rows of an image that hold anything other than `background`, as runs of consecutive rows
// [first, last].
QList<std::pair<int, int>> drawnRuns(const QImage& image, QRgb background) {
    QList<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        bool drawn = false;
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = image.pixel(x, y) != background;
        if (!drawn)
            continue;
        if (!runs.isEmpty() && runs.last().second == y - 1)
            runs.last().second = y;
        else
            runs.append({y, y});
    }
    return runs;
}

// The leftmost column within rows [first, last] that holds anything other than `background`.
int firstDrawnColumn(const QImage& image, std::pair<int, int> rows, QRgb background) {
    for (int x = 0; x < image.width(); ++x) {
        for (int y = rows.first; y <= rows.second; ++y) {
            if (image.pixel(x, y) != background)
                return x;
        }
    }
    return -1;
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

class OnScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        // The launcher's style, as its main() chooses it.
        QQuickStyle::setStyle(u"Material"_s);
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    }

    void init() {
        failOnQmlErrors();
        qunsetenv("PAVLORA_FAKE_GAME");
        m_root = std::make_unique<QTemporaryDir>();
        *m_unreachable = false;
        m_opened->clear();
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        m_recorder = std::make_unique<AnalyticsRecorder>();
        // Tidewatch can be downloaded and played in the browser, with every metadata row and a
        // picture that cannot be loaded; Alpha is installed.
        m_games = {
            Game(Game::Data{.id = u"tidewatch"_s,
                            .title = u"Tidewatch"_s,
                            .engine = u"Godot"_s,
                            .downloadUrl = u"http://127.0.0.1:9/tidewatch.zip"_s,
                            .synopsis = u"A **lighthouse** keeper and the [sea](https://example.org/sea)."_s,
                            .playtime = u"2-3 h"_s,
                            .developmentTime = u"8 meses"_s,
                            .media = {MediaItem(u"shot"_s, u"image"_s, u"http://127.0.0.1:9/shot.png"_s,
                                                QString(), u"http://127.0.0.1:9/shot.png"_s),
                                      MediaItem(u"shot2"_s, u"image"_s, u"http://127.0.0.1:9/shot2.png"_s,
                                                QString(), u"http://127.0.0.1:9/shot2.png"_s)},
                            .tags = {u"Puzzle"_s, u"Narrativo"_s},
                            .status = u"published"_s,
                            .type = u"game"_s,
                            .webUrl = u"http://127.0.0.1:9/play"_s}),
            // Without a download address: its status needs no question to a server, which could
            // outlive a test's state container.
            Game(Game::Data{
                .id = u"alpha"_s, .title = u"Alpha"_s, .playtime = u"1 h"_s, .developmentTime = u"1 ano"_s}),
        };
        // Two games of many pictures, for the thumbnail strip.
        for (const QString& id : {u"atlas"_s, u"boreal"_s}) {
            QList<MediaItem> media;
            for (int i = 0; i < 14; ++i)
                media.append(
                    MediaItem(u"%1-%2"_s.arg(id).arg(i), u"image"_s, QString(), QString(), QString()));
            m_games.append(Game(Game::Data{.id = id, .title = id, .media = media}));
        }
        // Enough games that the list scrolls at the smaller sizes.
        // More 1 can be played once a test puts a game into its folder; More 2's synopsis holds
        // every kind of block.
        for (int i = 1; i <= 5; ++i)
            m_games.append(Game(Game::Data{.id = u"more%1"_s.arg(i),
                                           .title = u"More %1"_s.arg(i),
                                           .executablePath = u"bin/game"_s,
                                           .synopsis = i == 2 ? everyBlock : u"-"_s}));
        QVERIFY(QDir().mkpath(m_root->filePath(u"Games/alpha"_s)));
        QFile marker(m_root->filePath(u"Games/alpha/.etag"_s));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("\"v1\"");
        marker.close();
        *m_catalogue = m_games;
        m_messages = std::make_unique<TransientMessages>();
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(makeFileTracker(m_root->filePath(u"data"_s))),
            gamesProvider.overrideWith([catalogue = m_catalogue, unreachable = m_unreachable](state::Ref) {
                return catalogueOf(*catalogue, unreachable);
            }),
            installationPathProvider.overrideWith(
                [path = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(path); }),
            languageCodeProvider.overrideWithValue(u"en"_s),
            gameDownloadProvider.overrideWith(
                [](state::Ref& ref) { return std::make_shared<ScriptedDownloads>(ref); }),
            settingsNotifierProvider.overrideWith(
                [](state::Ref& ref) { return std::make_shared<ScriptedSettingsNotifier>(ref); }),
            // Addresses are noted instead of reaching a browser.
            externalUrlOpenerProvider.overrideWithValue([opened = m_opened](const QUrl& url) {
                opened->append(url);
                return true;
            }),
        });
        m_scope = std::make_unique<AppScope>(*m_container, *m_messages, nullptr);
        m_scope->texts()->setLanguage(u"en"_s);
    }

    void cleanup() {
        m_engine.reset();
        m_scope.reset();
        // A row's state stays alive until the test ends: a status check it started (a HEAD with
        // its own deadline) may come back during a later row and must find what it reports to.
        m_finishedContainers.push_back(std::move(m_container));
        m_finishedMessages.push_back(std::move(m_messages));
        m_finishedRecorders.push_back(std::move(m_recorder));
        m_root.reset();
    }

    // Every label of the detail pane, its dialog and the settings page reads as the text table
    // writes it, whole: metadata labels wrap between words inside their column, the title takes
    // the room of absent buttons, and the settings button lies over nothing.
    void everyLabelReadsAsWrittenAndWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const QString& language : {u"en"_s, u"pt"_s}) {
            QTest::addRow("%s, first start on full HD", qPrintable(language)) << language << QSize(1344, 864);
            QTest::addRow("%s, first start on a laptop", qPrintable(language)) << language << QSize(956, 614);
            QTest::addRow("%s, smallest", qPrintable(language)) << language << QSize(896, 504);
        }
    }
    void everyLabelReadsAsWrittenAndWhole() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        const AppLocalizations& l10n = openWindow(language, size);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("webPlayButton")); }));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("actionButton")); }));
        QVERIFY(AsyncTest::waitUntil([&] {
            return showsAll({l10n.browser(), l10n.download(), l10n.playtimeEstimated(),
                             l10n.developmentTime(), l10n.releaseDate(), l10n.synopsis()}) &&
                   itemsNamed(u"metadataLabel"_s).size() >= 4;
        }));
        QVERIFY(settled([&] {
            return layoutOf({"gameTitle", "actionButton", "webPlayButton", "gameHeader"});
        }));
        screenshot(language, size, u"detail"_s);

        QStringList read = readLabels();
        for (const QString& expected : {l10n.browser(), l10n.download(), l10n.playtimeEstimated(),
                                        l10n.developmentTime(), l10n.releaseDate(), l10n.synopsis()})
            QVERIFY2(read.contains(expected), qPrintable(expected + u" not in: "_s + read.join(u" | "_s)));

        // Metadata labels stay inside their column, on whole words.
        QQuickItem* column = item("metadataSection");
        const QList<QQuickItem*> labels = itemsNamed(u"metadataLabel"_s);
        QVERIFY(labels.size() >= 4);
        for (QQuickItem* label : labels) {
            const QString text = label->property("text").toString();
            QVERIFY2(sceneRect(label).right() <= sceneRect(column).right() + 0.5, qPrintable(text));
            QVERIFY2(label->property("contentWidth").toReal() <= label->width() + 0.5, qPrintable(text));
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(text));
        }

        // The title is whole: one line for a short title, at every size.
        QCOMPARE(item("gameTitle")->property("lineCount").toInt(), 1);
        QVERIFY(!item("gameTitle")->property("truncated").toBool());

        // No room is kept for the folder buttons of a game that is not installed.
        QVERIFY(!shown(item("uninstallButton")));
        // Beside the title, or below it from its left end where the window is narrow.
        if (item("gameHeader")->property("stacked").toBool())
            QVERIFY(qAbs(sceneRect(item("gameTitle")).left() - sceneRect(item("actionButton")).left()) < 1.0);
        else
            QVERIFY(qAbs(sceneRect(item("gameTitle")).right() + 20 - sceneRect(item("actionButton")).left()) <
                    1.0);
        QVERIFY2(item("gameHeader")->property("stacked").toBool() ||
                     qAbs(sceneRect(item("webPlayButton")).right() - sceneRect(item("gameHeader")).right()) <
                         1.0,
                 qPrintable(u"%1 of %2"_s.arg(sceneRect(item("webPlayButton")).right())
                                .arg(sceneRect(item("gameHeader")).right())));

        // The settings button is below the detail pane, not over it.
        QVERIFY2(sceneRect(item("settingsButton")).top() >= sceneRect(item("detailScroller")).bottom(),
                 qPrintable(u"%1 over %2"_s.arg(sceneRect(item("settingsButton")).top())
                                .arg(sceneRect(item("detailScroller")).bottom())));

        // The uninstall question of an installed game, its answers as written.
        select(m_games.at(1));
        QVERIFY(
            AsyncTest::waitUntil([&] { return shown(item("uninstallButton")); }, std::chrono::seconds(10)));
        QMetaObject::invokeMethod(item("uninstallButton"), "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("uninstallCancel")); }));
        QVERIFY(AsyncTest::waitUntil([&] {
            return showsAll({l10n.cancel(), l10n.uninstall(), l10n.uninstallGame()});
        }));
        QVERIFY(framesSwapped());
        screenshot(language, size, u"uninstall-dialog"_s);
        read = readLabels();
        for (const QString& expected : {l10n.cancel(), l10n.uninstall(), l10n.uninstallGame()})
            QVERIFY2(read.contains(expected), qPrintable(expected + u" not in: "_s + read.join(u" | "_s)));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item("uninstallCancel")); }));

        // The settings page.
        QMetaObject::invokeMethod(item("settingsButton"), "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("changeFolderButton")); }));
        QVERIFY(AsyncTest::waitUntil([&] {
            return showsAll({l10n.changeFolder(), l10n.gameInstallationFolder(), l10n.settingsTitle()});
        }));
        QVERIFY(framesSwapped());
        screenshot(language, size, u"settings"_s);
        read = readLabels();
        for (const QString& expected :
             {l10n.changeFolder(), l10n.gameInstallationFolder(), l10n.settingsTitle()})
            QVERIFY2(read.contains(expected), qPrintable(expected + u" not in: "_s + read.join(u" | "_s)));
    }

    // When a download starts, nothing below the header or in the list moves; the card and the
    // header say the same percentage at every moment; Cancel leaves the pointer on no button that
    // removes anything.
    void aDownloadMovesNothingAndSaysOnePercentage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("pt") << u"pt"_s;
    }
    void aDownloadMovesNothingAndSaysOnePercentage() {
        QFETCH(QString, language);
        const QSize size(956, 614);
        const AppLocalizations& l10n = openWindow(language, size);
        select(m_games.at(1));
        QVERIFY2(
            AsyncTest::waitUntil([&] { return shown(item("uninstallButton")); }, std::chrono::seconds(10)),
            qPrintable(m_container->read(selectedGameProvider)->id() + u" "_s +
                       item("gameTitle")->property("text").toString() + u" "_s +
                       item("actionButton")->property("text").toString()));
        // Where the pane and the list rest before the download, once nothing of the opening moves.
        QVERIFY(settled([&] { return layoutOf({"mediaGallery", "gameCard_alpha"}); }));
        const qreal galleryTop = sceneRect(item("mediaGallery")).top();
        const qreal cardTop = sceneRect(item("gameCard_alpha")).top();

        ScriptedDownloads& tasks =
            static_cast<ScriptedDownloads&>(m_container->notifier(gameDownloadProvider));
        tasks.setEntry(u"alpha"_s, {InstallStage::downloading, 0.10, 10, 100});
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("progressText")); }));
        // A step right after another: both places show it in the same turn.
        tasks.setEntry(u"alpha"_s, {InstallStage::downloading, 0.176, 176, 1000});
        const QString expected = l10n.stageProgress(l10n.downloading(), 0.176);
        QCOMPARE(item("progressText")->property("text").toString(), expected);
        QCOMPARE(item("statusLineText")->property("text").toString(), expected);
        // A move would show within the frames that follow the change.
        QVERIFY(framesSwapped(3));
        screenshot(language, size, u"downloading"_s);
        QCOMPARE(sceneRect(item("mediaGallery")).top(), galleryTop);
        QCOMPARE(sceneRect(item("gameCard_alpha")).top(), cardTop);

        // Cancel with the pointer: where it rests, the folder actions come back.
        const QPointF cancelAt = sceneRect(item("cancelDownloadButton")).center();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, cancelAt.toPoint());
        tasks.setEntry(u"alpha"_s, InstallationState::idleState());
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("uninstallButton")); }));
        QVERIFY(settled([&] { return layoutOf({"mediaGallery", "uninstallButton", "openFolderButton"}); }));
        QCOMPARE(sceneRect(item("mediaGallery")).top(), galleryTop);
        QVERIFY2(!sceneRect(item("uninstallButton")).contains(cancelAt), "the pointer rests on Uninstall");
        QVERIFY(!sceneRect(item("openFolderButton")).contains(cancelAt));
    }

    // A paused and a queued download read the same in the header and on the card, with their own
    // controls in the header: Resume for the paused one, the queue's arrows for the queued one.
    void aPausedOrQueuedDownloadSaysSoInBothPlaces_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("queued");
        QTest::newRow("en, paused") << u"en"_s << false;
        QTest::newRow("pt, paused") << u"pt"_s << false;
        QTest::newRow("en, queued") << u"en"_s << true;
        QTest::newRow("pt, queued") << u"pt"_s << true;
    }
    void aPausedOrQueuedDownloadSaysSoInBothPlaces() {
        QFETCH(QString, language);
        QFETCH(bool, queued);
        const QSize size(956, 614);
        const AppLocalizations& l10n = openWindow(language, size);
        select(m_games.at(1));
        QVERIFY(
            AsyncTest::waitUntil([&] { return shown(item("uninstallButton")); }, std::chrono::seconds(10)));
        ScriptedDownloads& tasks =
            static_cast<ScriptedDownloads&>(m_container->notifier(gameDownloadProvider));
        InstallationState entry{queued ? InstallStage::queued : InstallStage::paused, queued ? 0.0 : 0.426,
                                queued ? 0 : 426, queued ? 0 : 1000};
        entry.queuePlace = queued ? 2 : 0;
        tasks.setEntry(u"alpha"_s, entry);
        const QString expected = queued ? l10n.queuedAt(2) : l10n.stageProgress(l10n.paused(), 0.426);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("progressText")); }));
        QTRY_COMPARE(item("progressText")->property("text").toString(), expected);
        // The card's line follows the same entry at its own next layout.
        QVERIFY(AsyncTest::waitUntil([&] {
            QQuickItem* line = item("statusLineText");
            return line && line->property("text").toString() == expected;
        }));
        QCOMPARE(shown(item("pauseDownloadButton")), !queued);
        QCOMPARE(shown(item("moveUpInQueueButton")), queued);
        if (!queued)
            QCOMPARE(item("pauseDownloadButton")->property("text").toString(), l10n.resumeDownload());
        QVERIFY(shown(item("cancelDownloadButton")));
        QVERIFY(framesSwapped(3));
        screenshot(language, size, queued ? u"queued"_s : u"paused"_s);
        tasks.setEntry(u"alpha"_s, InstallationState::idleState());
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("uninstallButton")); }));
    }

    // A picture that cannot be loaded shows the error icon in the red accent.
    void aMissingPictureShowsTheRedAccent() {
        openWindow(u"en"_s, QSize(1344, 864));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("mediaGallery")); }));
        QQuickItem* gallery = item("mediaGallery");
        qsizetype accent = 0;
        qsizetype other = 0;
        QVERIFY(AsyncTest::waitUntil([&] {
            const QImage image = m_window->grabWindow().copy(sceneRect(gallery).toRect());
            accent = 0;
            other = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
                    accent += pixel == 0xFF5252 ? 1 : 0;
                    other += pixel == 0xEF5350 ? 1 : 0;
                }
            }
            return accent > 20;
        }));
        QCOMPARE(other, 0);
    }

    // The move's overlay, its success and its refusal, on screen in both languages.
    void theFolderMoveSpeaksTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("pt") << u"pt"_s;
    }
    void theFolderMoveSpeaksTheInterfaceLanguage() {
        QFETCH(QString, language);
        const QSize size(956, 614);
        const AppLocalizations& l10n = openWindow(language, size);
        QMetaObject::invokeMethod(item("settingsButton"), "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("changeFolderButton")); }));
        auto& notifier =
            static_cast<ScriptedSettingsNotifier&>(m_container->notifier(settingsNotifierProvider));

        notifier.setMoving();
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("moveOverlay")); }));
        QCOMPARE(drawnText(item("moveGameLine")), l10n.calculating());
        m_container->set(moveProgressProvider, MoveProgress{u"Tidewatch"_s, 1, 2, QString(), 0.0});
        QCOMPARE(drawnText(item("moveGameLine")), l10n.movingGame(1, u"Tidewatch"_s, 2));
        QCOMPARE(drawnText(item("moveGameLine")),
                 language == u"pt"_s ? u"Movendo 1 (Tidewatch de 2)"_s : u"Moving 1 (Tidewatch of 2)"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("movePreparing")); }));
        QCOMPARE(drawnText(item("movePreparing")), l10n.preparingFiles());
        m_container->set(moveProgressProvider, MoveProgress{u"Tidewatch"_s, 1, 2, u"data.pak"_s, 0.425});
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("moveFileLine")); }));
        QCOMPARE(drawnText(item("moveFileLine")),
                 language == u"pt"_s ? u"Arquivo: data.pak"_s : u"File: data.pak"_s);
        QCOMPARE(drawnText(item("movePercent")), u"42.5%"_s);
        QVERIFY(framesSwapped());
        screenshot(language, size, u"moving"_s);
        notifier.setIdle();
        m_container->set(moveProgressProvider, MoveProgress{});
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item("moveOverlay")); }));

        // A folder that can be written: the heading's text comes on green.
        const QString target = m_root->filePath(u"Elsewhere"_s);
        QVERIFY(chooseFolder(QUrl::fromLocalFile(target)));
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }, std::chrono::seconds(10)));
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Success);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("transientMessageText")); }));
        QCOMPARE(drawnText(item("transientMessageText")), l10n.gameInstallationFolder());
        m_messages->dismiss();

        // One that cannot: the refusal, the same in both languages.
        QVERIFY(AsyncTest::waitUntil([&] { return !m_messages->showing(); }));
        QVERIFY(chooseFolder(QUrl::fromLocalFile(u"/proc/pavlora-cannot-write-here"_s)));
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }, std::chrono::seconds(10)));
        QCOMPARE(m_messages->kind(), TransientMessages::Kind::Error);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("transientMessageText")); }));
        QCOMPARE(drawnText(item("transientMessageText")),
                 u"O caminho selecionado é inválido ou você não tem permissão para escrever nele."_s);
    }

    // The catalogue's error view leads with a plain sentence in the player's language and keeps
    // the catalogue's own text as a smaller line below it, whole at every size.
    void theErrorViewSaysWhatToDo_data() { everyLabelReadsAsWrittenAndWhole_data(); }
    void theErrorViewSaysWhatToDo() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        *m_unreachable = true;
        const AppLocalizations& l10n = openWindow(language, size, false);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("errorView")); }));
        const QList<QString> lines{l10n.errorLoadingGames(), l10n.catalogueUnavailable(),
                                   u"Falha ao carregar os jogos e sem cache disponível: Connection refused"_s,
                                   l10n.tryAgain()};
        QVERIFY(AsyncTest::waitUntil([&] { return showsAll(lines); }));
        QVERIFY(settled([&] {
            QList<QRectF> at;
            for (const QString& line : lines)
                at.append(sceneRect(textItem(line)));
            return at;
        }));
        screenshot(language, size, u"error"_s);
        const QStringList read = readLabels();
        // In this order, top to bottom.
        qreal above = -1;
        for (const QString& line : lines) {
            QVERIFY2(read.contains(line), qPrintable(line + u" not in: "_s + read.join(u" | "_s)));
            QQuickItem* label = textItem(line);
            QVERIFY(sceneRect(label).top() > above);
            above = sceneRect(label).top();
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(line));
            QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(sceneRect(label)));
        }
        QVERIFY(item("errorText")->property("font").value<QFont>().pixelSize() <
                item("errorAdvice")->property("font").value<QFont>().pixelSize());
    }

    // A game whose executable is gone: the message says so plainly and what to do, with the
    // launch error below it.
    void aLaunchWithoutItsFilesSaysWhatToDo_data() { aDownloadMovesNothingAndSaysOnePercentage_data(); }
    void aLaunchWithoutItsFilesSaysWhatToDo() {
        QFETCH(QString, language);
        const QSize size(956, 614);
        const AppLocalizations& l10n = openWindow(language, size);
        select(m_games.at(1));
        QVERIFY(AsyncTest::waitUntil(
            [&] {
                return shown(item("actionButton")) && item("actionButton")->property("text") == l10n.play();
            },
            std::chrono::seconds(10)));
        QMetaObject::invokeMethod(item("actionButton"), "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return m_messages->showing(); }, std::chrono::seconds(10)));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("transientMessageDetail")); }));
        QVERIFY(AsyncTest::waitUntil([&] {
            return drawnText(item("transientMessageText")) == l10n.launchFilesMissing() &&
                   !drawnText(item("transientMessageDetail")).isEmpty();
        }));
        QVERIFY(framesSwapped());
        screenshot(language, size, u"launch-failed"_s);
        QCOMPARE(drawnText(item("transientMessageText")), l10n.launchFilesMissing());
        const QString detail = drawnText(item("transientMessageDetail"));
        QVERIFY2(detail.startsWith(l10n.errorLaunchingGame(u"Game executable not found at: "_s)),
                 qPrintable(detail));
    }

    // A screen reader finds the synopsis as text (not markup), each tag, the gallery's item and
    // every thumbnail by what it shows, and no scroll bar without a name.
    void screenReadersReadTheDetailPane_data() { aDownloadMovesNothingAndSaysOnePercentage_data(); }
    void screenReadersReadTheDetailPane() {
        QFETCH(QString, language);
        QAccessible::setActive(true);
        const AppLocalizations& l10n = openWindow(language, QSize(1344, 864));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("synopsisText")); }));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("thumbnail_1")); }));
        // The synopsis is rendered off the event loop, and the tags and thumbnails come as their
        // views fill: the tree is read again until all of them are in it.
        QList<AccessibleNode> tree;
        const auto has = [&](QAccessible::Role role, const QString& name) {
            return std::any_of(tree.cbegin(), tree.cend(), [&](const AccessibleNode& node) {
                return node.role == role && node.name == name;
            });
        };
        AsyncTest::waitUntil([&] {
            tree.clear();
            collectAccessible(QAccessible::queryAccessibleInterface(m_window), tree);
            return has(QAccessible::Heading, l10n.synopsis()) &&
                   has(QAccessible::StaticText, u"A lighthouse keeper and the sea."_s) &&
                   has(QAccessible::StaticText, u"Puzzle"_s) &&
                   has(QAccessible::StaticText, u"Narrativo"_s) &&
                   has(QAccessible::Grouping, l10n.screenshotPosition(1, 2)) &&
                   has(QAccessible::Button, l10n.screenshotPosition(2, 2));
        });
        QStringList described;
        for (const AccessibleNode& node : std::as_const(tree))
            described.append(u"%1 '%2'"_s.arg(QString::number(node.role, 16), node.name));
        const QString all = described.join(u"\n"_s);
        QVERIFY2(has(QAccessible::Heading, l10n.synopsis()), qPrintable(all));
        QVERIFY2(has(QAccessible::StaticText, u"A lighthouse keeper and the sea."_s), qPrintable(all));
        QVERIFY2(has(QAccessible::StaticText, u"Puzzle"_s), qPrintable(all));
        QVERIFY2(has(QAccessible::StaticText, u"Narrativo"_s), qPrintable(all));
        QVERIFY2(has(QAccessible::Grouping, l10n.screenshotPosition(1, 2)), qPrintable(all));
        QVERIFY2(has(QAccessible::Button, l10n.screenshotPosition(2, 2)), qPrintable(all));
        for (const AccessibleNode& node : std::as_const(tree))
            QVERIFY2(node.role != QAccessible::ScrollBar || !node.name.isEmpty(), qPrintable(all));
        QAccessible::setActive(false);
    }

    // Tab goes round the home screen; every control it reaches wears a ring in the accent just
    // outside its edges.
    void theKeyboardsPlaceIsRingedInTheAccent() {
        openWindow(u"en"_s, QSize(1344, 864));
        QVERIFY(AsyncTest::waitUntil(
            [&] { return shown(item("webPlayButton")) && shown(item("actionButton")); }));
        // The gallery takes the focus when it comes; the round starts after that.
        QVERIFY(AsyncTest::waitUntil([&] { return item("mediaGallery")->hasActiveFocus(); }));
        item("searchField")->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached;
        QStringList unringed;
        for (int step = 0; step < 14; ++step) {
            QQuickItem* before = m_window->activeFocusItem();
            QTest::keyClick(m_window, Qt::Key_Tab);
            // Each Tab hands the focus on to the next control.
            QVERIFY(AsyncTest::waitUntil([&] { return m_window->activeFocusItem() != before; }));
            QQuickItem* focused = m_window->activeFocusItem();
            // The named control that holds the focus (a scope's inner item stands for it); the
            // cards wear a frame of their own inside the selection's.
            while (focused && focused->objectName().isEmpty())
                focused = focused->parentItem();
            if (!focused || reached.contains(focused->objectName()) ||
                focused->objectName().startsWith(u"gameCard"_s))
                continue;
            reached.append(focused->objectName());
            // The ring comes with the focus in a later frame; a control without one is found out at
            // the deadline.
            if (!AsyncTest::waitUntil([&] { return ringed(sceneRect(focused)); }))
                unringed.append(focused->objectName());
        }
        screenshot(u"en"_s, QSize(1344, 864), u"focus"_s);
        for (const char* name :
             {"searchField", "mediaGallery", "actionButton", "webPlayButton", "settingsButton"})
            QVERIFY2(reached.contains(QString::fromLatin1(name)), qPrintable(reached.join(u", "_s)));
        QVERIFY2(unringed.isEmpty(), qPrintable(u"no ring around: "_s + unringed.join(u", "_s)));
    }

    // Typing on the home screen searches, wherever the keyboard was; Ctrl+F goes to the field,
    // Escape empties it, and so does its clear button.
    void typingAnywhereSearches() {
        openWindow(u"en"_s, QSize(956, 614));
        QVERIFY(AsyncTest::waitUntil([&] { return item("mediaGallery")->hasActiveFocus(); }));
        QVERIFY(!shown(item("clearSearchButton")));
        typeText("alp");
        QVERIFY(item("searchField")->hasActiveFocus());
        QCOMPARE(item("searchField")->property("text").toString(), u"alp"_s);
        QVERIFY(AsyncTest::waitUntil(
            [&] { return m_container->read(selectedGameProvider)->id() == u"alpha"_s; }));
        screenshot(u"en"_s, QSize(956, 614), u"search"_s);

        QTest::keyClick(m_window, Qt::Key_Escape);
        QCOMPARE(item("searchField")->property("text").toString(), QString());
        QVERIFY(AsyncTest::waitUntil(
            [&] { return m_container->read(selectedGameProvider)->id() == u"tidewatch"_s; }));

        item("actionButton")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(item("searchField")->hasActiveFocus());
        typeText("tide");
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("clearSearchButton")); }));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          sceneRect(item("clearSearchButton")).center().toPoint());
        QCOMPARE(item("searchField")->property("text").toString(), QString());
        QVERIFY(!shown(item("clearSearchButton")));
    }

    // The running timer's "Stop game" tooltip, shown while the pointer rests on the button, goes
    // when the pointer leaves the window, as the X server moves it, and stays away while the timer
    // counts on below where the pointer last was.
    void theStopTooltipGoesWithThePointer() {
        const QString folder = m_root->filePath(u"Games/more1"_s);
        QVERIFY(QDir().mkpath(folder + u"/bin"_s));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u"/pavlora-fake-game"_s,
                            folder + u"/bin/game"_s));
        QFile marker(folder + u"/.etag"_s);
        QVERIFY(marker.open(QIODevice::WriteOnly) && marker.write("\"v1\"") == 4);
        marker.close();
        qputenv("PAVLORA_FAKE_GAME", "sleep=60000");
        const AppLocalizations& l10n = openWindow(u"en"_s, QSize(956, 614));
        select(m_games.at(4));
        QVERIFY(AsyncTest::waitUntil(
            [&] {
                return shown(item("actionButton")) && item("actionButton")->property("text") == l10n.play();
            },
            std::chrono::seconds(10)));
        QMetaObject::invokeMethod(item("actionButton"), "clicked");
        QQuickItem* button = item("actionButton");
        QVERIFY(AsyncTest::waitUntil(
            [&] {
                return QQmlProperty::read(button, u"icon.source"_s).toUrl().path().endsWith(u"stop.svg"_s);
            },
            std::chrono::seconds(10)));
        QVERIFY(settled([&] { return sceneRect(button); }));

        XWindowDriver pointer;
        QVERIFY(pointer.isConnected());
        const QRect window = m_window->geometry();
        const QPoint outside(window.right() + 40, window.bottom() + 40);
        const auto tooltipShown = [&] { return textItem(l10n.stopGame()) != nullptr; };
        // Into the window beside the button, then onto it.
        pointer.movePointer(window.center());
        QVERIFY(AsyncTest::waitUntil([&] { return QCursor::pos() == window.center(); }));
        pointer.movePointer(m_window->mapToGlobal(sceneRect(button).center().toPoint()));
        QVERIFY(AsyncTest::waitUntil(tooltipShown));
        screenshot(u"en"_s, QSize(956, 614), u"stop-tooltip"_s);

        // Off the window, straight from the button.
        pointer.movePointer(outside);
        QVERIFY2(AsyncTest::waitUntil([&] { return !tooltipShown(); }),
                 "the tooltip stays after the pointer left the window");
        for (int tick = 0; tick < 2; ++tick) {
            const QString label = button->property("text").toString();
            QVERIFY(AsyncTest::waitUntil([&] { return button->property("text").toString() != label; },
                                         std::chrono::seconds(10)));
            QVERIFY(framesSwapped(2));
            QVERIFY2(!tooltipShown() && !button->property("hovered").toBool(),
                     qPrintable(button->property("text").toString()));
        }
        QMetaObject::invokeMethod(button, "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return item("actionButton")->property("text") == l10n.play(); },
                                     std::chrono::seconds(10)));
        qunsetenv("PAVLORA_FAKE_GAME");
    }

    // The settings page's back control tells what it does, next to it, over nothing the page
    // shows: neither the heading, the title nor any other control or text.
    void theBackTooltipCoversNothing_data() { everyLabelReadsAsWrittenAndWhole_data(); }
    void theBackTooltipCoversNothing() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        const AppLocalizations& l10n = openWindow(language, size);
        QMetaObject::invokeMethod(item("settingsButton"), "clicked");
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("changeFolderButton")); }));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("folderHeading")); }));
        QVERIFY(settled([&] { return layoutOf({"backButton", "settingsTitle", "folderHeading"}); }));
        QQuickItem* back = item("backButton");
        // The pointer comes from the page's middle, as a hand brings it.
        QTest::mouseMove(m_window, QPoint(size.width() / 2, size.height() / 2));
        QTest::mouseMove(m_window, sceneRect(back).center().toPoint());
        QVERIFY(AsyncTest::waitUntil([&] { return textItem(l10n.back()) != nullptr; }));
        QQuickItem* tip = textItem(l10n.back());
        // The tooltip's box, not only its text.
        while (tip->parentItem() && !tip->inherits("QQuickPopupItem"))
            tip = tip->parentItem();
        QVERIFY(tip->inherits("QQuickPopupItem"));
        QVERIFY(settled([&] { return sceneRect(tip); }));
        // Faded in whole, for the screenshot.
        QVERIFY(AsyncTest::waitUntil([&] { return tip->opacity() >= 1.0 && framesSwapped(); }));
        screenshot(language, size, u"back-tooltip"_s);
        const QRectF box = sceneRect(tip);
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(box));
        // Beside the control it names.
        QVERIFY2(qAbs(box.center().y() - sceneRect(back).center().y()) < sceneRect(back).height() ||
                     qAbs(box.center().x() - sceneRect(back).center().x()) < sceneRect(back).width(),
                 qPrintable(u"%1,%2"_s.arg(box.center().x()).arg(box.center().y())));
        QList<QQuickItem*> texts;
        collectTexts(m_window->contentItem(), texts);
        for (QQuickItem* text : std::as_const(texts)) {
            if (tip->isAncestorOf(text))
                continue;
            // What the text draws: its lines, from where its alignment puts them.
            const QRectF drawn = text->mapRectToScene(QRectF(0, 0, text->property("contentWidth").toReal(),
                                                             text->property("contentHeight").toReal()));
            QVERIFY2(!box.intersects(drawn),
                     qPrintable(u"covers \"%1\""_s.arg(text->property("text").toString())));
        }
        for (const char* control : {"backButton", "changeFolderButton", "folderPath"})
            QVERIFY2(!box.intersects(sceneRect(item(control))), control);
    }

    // The synopsis's blocks stand the theme's gap apart, drawn as the player sees them: a quote,
    // code, a rule and a table one below the other, and a list before them; the rule is a line
    // one pixel high in white at 10 %, and the items of a task list have their box and no bullet.
    void theSynopsisBlocksAreSpacedAlike() {
        openWindow(u"en"_s, QSize(1344, 864));
        select(m_games.at(5));
        QQuickItem* text = nullptr;
        QVERIFY(AsyncTest::waitUntil([&] {
            text = item("synopsisText");
            return text && text->property("text").toString().contains(u"<table"_s);
        }));
        QVERIFY(settled([&] { return sceneRect(item("synopsisText")); }));
        text = item("synopsisText");
        const QSharedPointer<QQuickItemGrabResult> grab = text->grabToImage();
        QVERIFY(grab);
        bool ready = false;
        connect(grab.data(), &QQuickItemGrabResult::ready, this, [&] { ready = true; });
        QVERIFY(AsyncTest::waitUntil([&] { return ready; }));
        // On the window's own surface, as it is seen there (a renderer may hand the item over
        // with or without a background of its own).
        QImage image(grab->image().size(), QImage::Format_RGB32);
        image.fill(m_window->color());
        {
            QPainter painter(&image);
            painter.drawImage(0, 0, grab->image());
        }
        image.save(QCoreApplication::applicationDirPath() + u"/onscreen-en-synopsis-blocks.png"_s);
        // Beside the first paragraph's short line nothing is drawn.
        const QRgb background = image.pixel(image.width() - 1, 0);

        // From the bottom: the last paragraph, the table, the rule, the code, the quote, the two
        // tasks, the paragraph between the lists, the list's two items.
        const QList<std::pair<int, int>> runs = drawnRuns(image, background);
        QStringList described;
        for (const auto& [first, last] : runs)
            described.append(u"%1-%2"_s.arg(first).arg(last));
        const QString all = described.join(u", "_s);
        QVERIFY2(runs.size() >= 10, qPrintable(all));
        const auto fromEnd = [&](qsizetype n) { return runs.at(runs.size() - n); };
        const auto table = fromEnd(2);
        const auto rule = fromEnd(3);
        const auto code = fromEnd(4);
        const auto quote = fromEnd(5);
        const auto doneTask = fromEnd(6);
        const auto openTask = fromEnd(7);
        const auto bulletItem = fromEnd(10);
        const auto gap = [](std::pair<int, int> above, std::pair<int, int> below) {
            return below.first - above.second - 1;
        };
        const int blockGap = ThemeColors::synopsisBlockGap;
        // A thin line, not a band as high as a line of text: white at 10 % over the surface, one
        // to three pixels of it in all (renderers round its one pixel outward, or spread it over
        // the rows it falls between).
        QVERIFY2(rule.second - rule.first <= 2, qPrintable(all));
        const int under = qGreen(background);
        const double full = (0xFF - under) * 0x1A / double(0xFF);
        double covered = 0;
        for (int y = rule.first; y <= rule.second; ++y) {
            const QRgb line = image.pixel(image.width() / 2, y);
            QVERIFY2(qRed(line) == qGreen(line) && qGreen(line) == qBlue(line),
                     qPrintable(QString::number(line, 16)));
            covered += (qGreen(line) - under) / full;
        }
        QVERIFY2(covered >= 0.8 && covered <= 3.2, qPrintable(QString::number(covered) + u" "_s + all));
        // The theme's gap, give or take the pixel a renderer rounds the rule's edges by.
        QVERIFY2(qAbs(gap(quote, code) - blockGap) <= 2, qPrintable(all));
        QVERIFY2(qAbs(gap(code, rule) - blockGap) <= 2, qPrintable(all));
        QVERIFY2(qAbs(gap(rule, table) - blockGap) <= 2, qPrintable(all));
        // Text lines end above the bottom of their line box, by the part of the font below its
        // letters: the gap to the quote is the theme's and at most that part more.
        QVERIFY2(gap(doneTask, quote) >= blockGap && gap(doneTask, quote) <= blockGap + 6, qPrintable(all));
        // A task's box stands where the list's text starts, right of where its bullet stands.
        QVERIFY2(firstDrawnColumn(image, openTask, background) >
                     firstDrawnColumn(image, bulletItem, background) + 3,
                 qPrintable(u"%1 against %2"_s.arg(firstDrawnColumn(image, openTask, background))
                                .arg(firstDrawnColumn(image, bulletItem, background))));
    }

    // Each link of the synopsis is a place the keyboard reaches: Tab comes to it with the ring
    // around its words, Return and Space open it the way a click does (reported, then handed to
    // the opener), and a screen reader finds it as a link by its words.
    void synopsisLinksAnswerTheKeyboard() {
        QAccessible::setActive(true);
        openWindow(u"en"_s, QSize(1344, 864));
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("synopsisLink_0")); }));
        QVERIFY(settled([&] { return layoutOf({"synopsisLink_0", "synopsisText"}); }));
        QQuickItem* link = item("synopsisLink_0");
        QQuickItem* text = item("synopsisText");
        // Over the link's own words, as the text lays them out.
        QVERIFY(sceneRect(text).contains(sceneRect(link)));
        const QPointF middle = text->mapFromScene(sceneRect(link).center());
        QString under;
        QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, under), Q_ARG(qreal, middle.x()),
                                  Q_ARG(qreal, middle.y()));
        QCOMPARE(under, u"https://example.org/sea"_s);

        QVERIFY(AsyncTest::waitUntil([&] { return item("mediaGallery")->hasActiveFocus(); }));
        for (int step = 0; step < 30 && !link->hasActiveFocus(); ++step) {
            QQuickItem* before = m_window->activeFocusItem();
            QTest::keyClick(m_window, Qt::Key_Tab);
            QVERIFY(AsyncTest::waitUntil([&] { return m_window->activeFocusItem() != before; }));
        }
        QVERIFY(link->hasActiveFocus());
        QVERIFY(AsyncTest::waitUntil([&] { return ringed(sceneRect(link)); }));
        screenshot(u"en"_s, QSize(1344, 864), u"synopsis-link"_s);

        QTest::keyClick(m_window, Qt::Key_Return);
        QCOMPARE(*m_opened, QList<QUrl>{QUrl(u"https://example.org/sea"_s)});
        QTest::keyClick(m_window, Qt::Key_Space);
        QCOMPARE(m_opened->size(), 2);
        // Both reported, as a click reports it.
        const auto reported = [&] {
            const QList<AnalyticsRecorder::Event> events = m_recorder->events();
            return std::count_if(events.cbegin(), events.cend(), [](const AnalyticsRecorder::Event& event) {
                return event.name == u"outbound_link_clicked"_s &&
                       event.property("source") == u"synopsis"_s &&
                       event.property("url") == u"https://example.org/sea"_s;
            });
        };
        QVERIFY(AsyncTest::waitUntil([&] { return reported() == 2; }));

        QList<AccessibleNode> tree;
        collectAccessible(QAccessible::queryAccessibleInterface(m_window), tree);
        QVERIFY(std::any_of(tree.cbegin(), tree.cend(), [](const AccessibleNode& node) {
            return node.role == QAccessible::Link && node.name == u"sea"_s;
        }));
        QAccessible::setActive(false);
    }

    // The full-screen viewer is black all over: nothing of the home screen shows through.
    void theViewerIsBlack() {
        openWindow(u"en"_s, QSize(956, 614));
        QVERIFY(AsyncTest::waitUntil([&] { return item("mediaGallery")->hasActiveFocus(); }));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item("viewerDots")); }));
        const auto samples = [](const QImage& image) {
            return QList<QPoint>{QPoint(8, image.height() - 8), QPoint(image.width() / 4, image.height() / 3),
                                 QPoint(150, 300)};
        };
        // The viewer fades in over the home screen: the frames are read until it has come whole.
        QImage image;
        AsyncTest::waitUntil([&] {
            image = m_window->grabWindow();
            const QList<QPoint> at = samples(image);
            return std::all_of(at.cbegin(), at.cend(),
                               [&](QPoint point) { return image.pixelColor(point).name() == u"#000000"_s; });
        });
        image.save(QCoreApplication::applicationDirPath() + u"/onscreen-en-956x614-viewer.png"_s);
        for (const QPoint at : samples(image))
            QCOMPARE(image.pixelColor(at).name(), u"#000000"_s);
        QTest::keyClick(m_window, Qt::Key_Escape);
    }

    // Selecting a game whose card lies outside the list's view, or only partly in it, scrolls the
    // card whole into view.
    void theSelectedCardIsScrolledIntoView() {
        openWindow(u"en"_s, QSize(896, 504));
        QQuickItem* cards = item("gameCards");
        // The list is scrolled for the height it has when the selection changes: the window comes
        // to its size first, as it has before a player picks a game.
        QVERIFY(AsyncTest::waitUntil([&] { return m_window->size() == QSize(896, 504); }));
        QVERIFY(settled([&] { return cards->height(); }));
        select(m_games.last());
        QVERIFY(AsyncTest::waitUntil([&] {
            QQuickItem* card = item("gameCard_more5");
            return card && sceneRect(cards).contains(sceneRect(card));
        }));
        select(m_games.first());
        QVERIFY(AsyncTest::waitUntil([&] {
            QQuickItem* card = item("gameCard_tidewatch");
            return card && sceneRect(cards).contains(sceneRect(card));
        }));
    }

    // The thumbnail strip stays where it was when another game is shown.
    void anotherGameKeepsTheStripWhereItWas() {
        openWindow(u"en"_s, QSize(1344, 864));
        const auto gameNamed = [&](const QString& id) {
            for (const Game& game : std::as_const(m_games)) {
                if (game.id() == id)
                    return game;
            }
            return Game();
        };
        select(gameNamed(u"atlas"_s));
        QVERIFY(
            AsyncTest::waitUntil([&] { return shown(item("thumbnail_13")) || shown(item("thumbnail_0")); }));
        QQuickItem* strip = item("thumbnailStrip");
        QObject* gallery = m_window->findChild<QObject*>(u"mediaGalleryState"_s);
        QVERIFY(gallery);
        // A click on the tenth thumbnail centres it.
        QMetaObject::invokeMethod(gallery, "choose", Q_ARG(int, 9));
        QVERIFY(AsyncTest::waitUntil([&] { return strip->property("contentX").toReal() > 100; }));
        QVERIFY(settled([&] { return strip->property("contentX").toReal(); }));
        const qreal offset = strip->property("contentX").toReal();
        select(gameNamed(u"boreal"_s));
        QVERIFY(AsyncTest::waitUntil([&] {
            return m_container->read(selectedMediaItemProvider) &&
                   m_container->read(selectedMediaItemProvider)->id().startsWith(u"boreal"_s);
        }));
        // Where the strip comes to rest for the other game.
        QVERIFY(settled([&] { return item("thumbnailStrip")->property("contentX").toReal(); }));
        const qreal kept = item("thumbnailStrip")->property("contentX").toReal();
        QVERIFY2(qAbs(kept - offset) < 1.0, qPrintable(u"%1, was %2"_s.arg(kept).arg(offset)));
    }

    // "Verify files" in the header's menu: the check and the repair show in the task's progress
    // place with its Cancel, which leaves the game as it was; a second verification repairs the
    // deleted file from the server and says so, in the interface's language.
    void verifyFilesFromTheHeaderMenu_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("pt") << u"pt"_s;
    }
    void verifyFilesFromTheHeaderMenu() {
        QFETCH(QString, language);
        QTemporaryDir www;
        const QByteArray big = ZipTestArchive::randomBytes(1'500'000, 5);
        {
            QDir().mkpath(www.filePath(u"games"_s));
            QFile archive(www.filePath(u"games/alpha.zip"_s));
            QVERIFY(archive.open(QIODevice::WriteOnly));
            archive.write(
                ZipTestArchive().file(u"alpha.exe"_s, "exe").file(u"data/big.bin"_s, big).toBytes());
        }
        NginxServer nginx(www.path(),
                          u"location /slow/ { alias %1/games/; limit_rate 150k; }"_s.arg(www.path()));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
        const auto alphaAt = [](const QUrl& url) {
            return Game(Game::Data{.id = u"alpha"_s, .title = u"Alpha"_s, .downloadUrl = url.toString()});
        };
        AWAIT_TASK(m_container->read(gameInstallationServiceProvider)
                       ->downloadAndInstallGame(alphaAt(nginx.url(u"/games/alpha.zip"_s))));
        const QString bigPath = m_root->filePath(u"Games/alpha/data/big.bin"_s);
        QVERIFY(QFile::remove(bigPath));
        // The catalogue's Alpha is this one, so that no refresh of the catalogue takes its address away.
        (*m_catalogue)[1] = alphaAt(nginx.url(u"/slow/alpha.zip"_s));
        m_container->invalidate(gamesProvider);

        const AppLocalizations& l10n = openWindow(language, QSize(1344, 864));
        select(alphaAt(nginx.url(u"/slow/alpha.zip"_s)));
        const auto openMenuAndVerify = [&]() -> bool {
            // The button is pressed once it rests where the header laid it out: after a cancel the
            // header's actions change places while it comes back.
            if (!AsyncTest::waitUntil([&] { return shown(item("moreActionsButton")); },
                                      std::chrono::seconds(20)) ||
                !settled([&] { return layoutOf({"moreActionsButton"}); }))
                return false;
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                              sceneRect(item("moreActionsButton")).center().toPoint());
            if (!AsyncTest::waitUntil([&] { return shown(item("verifyFilesItem")); }) ||
                !settled([&] { return layoutOf({"verifyFilesItem"}); }))
                return false;
            if (item("verifyFilesItem")->property("text").toString() != l10n.verifyFiles())
                return false;
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                              sceneRect(item("verifyFilesItem")).center().toPoint());
            return true;
        };

        QVERIFY(openMenuAndVerify());
        QVERIFY2(
            AsyncTest::waitUntil(
                [&] {
                    return shown(item("progressText")) &&
                           item("progressText")->property("text").toString().startsWith(l10n.repairing());
                },
                std::chrono::seconds(20)),
            qPrintable(m_messages->text() + u" | "_s +
                       m_container->read(selectedGameProvider)->downloadUrl().value_or(QString())));
        screenshot(language, QSize(1344, 864), u"repairing"_s);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          sceneRect(item("cancelDownloadButton")).center().toPoint());
        QVERIFY(
            AsyncTest::waitUntil([&] { return shown(item("moreActionsButton")); }, std::chrono::seconds(20)));
        QVERIFY(!QFileInfo::exists(bigPath));
        QVERIFY(!QFileInfo::exists(m_root->filePath(u"Games/alpha.pavlora-staging"_s)));

        QVERIFY(openMenuAndVerify());
        const QString repaired = l10n.verifyRepaired(u"Alpha"_s, 1);
        QVERIFY2(
            AsyncTest::waitUntil([&] { return m_messages->text() == repaired; }, std::chrono::seconds(60)),
            qPrintable(m_messages->text()));
        QVERIFY(AsyncTest::waitUntil([&] { return showsAll({repaired}); }));
        QFile restored(bigPath);
        QVERIFY(restored.open(QIODevice::ReadOnly));
        QVERIFY(restored.readAll() == big);
    }

private:
    // The launcher's window in `language` at `size`; with the catalogue's list shown, after the
    // window's first focus has asked for the catalogue again (keeping the selection of then), so
    // that a test choosing a game is not overruled by that refresh.
    const AppLocalizations& openWindow(const QString& language, QSize size, bool withList = true) {
        m_scope->texts()->setLanguage(language);
        m_container->set(languageCodeProvider, language);
        if (!AsyncTest::waitUntil([&] { return !m_container->read(gamesProvider).isLoading(); }))
            qFatal("the catalogue did not come");
        m_engine = std::make_unique<QQmlApplicationEngine>();
        addViewImportPath(*m_engine);
        AppScope::install(*m_engine, *m_scope);
        m_engine->load(QUrl(u"qrc:/Pavlora/Main.qml"_s));
        if (m_engine->rootObjects().isEmpty())
            qFatal("the window did not load");
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
        m_window->resize(size);
        m_window->show();
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window))
            qFatal("the window did not come");
        if (withList) {
            if (!AsyncTest::waitUntil([&] { return shown(item("gameCard_alpha")); }) ||
                !AsyncTest::waitUntil([&] { return !m_container->read(gamesProvider).isLoading(); }))
                qFatal("the home screen did not come");
            m_container->flush();
        }
        return m_scope->texts()->localizations();
    }

    // Whether the window has drawn `count` more frames, each asked for after the one before.
    bool framesSwapped(int count = 1) {
        for (int i = 0; i < count; ++i) {
            // The signal comes from the render thread where there is one.
            auto swapped = std::make_shared<std::atomic<bool>>(false);
            const QMetaObject::Connection connection = connect(
                m_window, &QQuickWindow::frameSwapped, this, [swapped] { *swapped = true; },
                Qt::DirectConnection);
            m_window->update();
            const bool drawn = AsyncTest::waitUntil([&] { return swapped->load(); });
            disconnect(connection);
            if (!drawn)
                return false;
        }
        return true;
    }

    // Whether one of the window's animations that come to an end is running.
    bool animating() const {
        const QList<QObject*> objects = m_window->findChildren<QObject*>();
        return std::any_of(objects.cbegin(), objects.cend(), [](const QObject* object) {
            return object->inherits("QQuickAbstractAnimation") && object->property("running").toBool() &&
                   object->property("loops").toInt() >= 0;
        });
    }

    // Whether what `read` measures comes to rest: no animation running and the same over three
    // frames drawn one after another (a frame can be drawn before an animation's next step).
    template <typename Read> bool settled(Read read) {
        QDeadlineTimer deadline(std::chrono::seconds(20));
        auto before = read();
        int same = 0;
        while (same < 3) {
            if (deadline.hasExpired() || !framesSwapped())
                return false;
            auto now = read();
            same = now == before && !animating() ? same + 1 : 0;
            before = now;
        }
        return true;
    }

    // Where the named items lie in the window.
    QList<QRectF> layoutOf(std::initializer_list<const char*> names) const {
        QList<QRectF> at;
        for (const char* name : names) {
            const QQuickItem* found = item(name);
            at.append(found ? sceneRect(found) : QRectF());
        }
        return at;
    }

    // Whether every one of `texts` is drawn in the window.
    bool showsAll(const QList<QString>& texts) const {
        QList<QQuickItem*> items;
        collectTexts(m_window->contentItem(), items);
        QStringList drawn;
        for (const QQuickItem* text : std::as_const(items))
            drawn.append(drawnText(text));
        return std::all_of(texts.cbegin(), texts.cend(),
                           [&](const QString& text) { return drawn.contains(text); });
    }

    // Whether a ring in the accent runs just outside `rect`: along the middle of each edge, one of
    // the two pixels outside it is the accent (#2196F3), nearly everywhere.
    bool ringed(const QRectF& rect) const {
        const QImage image = m_window->grabWindow();
        const QRect box = rect.toAlignedRect();
        const auto accentNear = [&](int x, int y) {
            for (int d = 0; d < 3; ++d) {
                for (const QPoint at : {QPoint(x - d * (x < box.center().x() ? 1 : -1), y),
                                        QPoint(x, y - d * (y < box.center().y() ? 1 : -1))}) {
                    if (!image.rect().contains(at))
                        continue;
                    const QColor c = image.pixelColor(at);
                    if (qAbs(c.red() - 0x21) < 24 && qAbs(c.green() - 0x96) < 24 &&
                        qAbs(c.blue() - 0xF3) < 24)
                        return true;
                }
            }
            return false;
        };
        int samples = 0;
        int hits = 0;
        for (int y = box.top() + box.height() / 4; y < box.bottom() - box.height() / 4; y += 2) {
            samples += 2;
            hits += (accentNear(box.left() - 1, y) ? 1 : 0) + (accentNear(box.right() + 1, y) ? 1 : 0);
        }
        for (int x = box.left() + box.width() / 4; x < box.right() - box.width() / 4; x += 2) {
            samples += 2;
            hits += (accentNear(x, box.top() - 1) ? 1 : 0) + (accentNear(x, box.bottom() + 1) ? 1 : 0);
        }
        return samples > 0 && hits * 10 >= samples * 9;
    }

    // Selects a game as a click on its card does; a refresh of the catalogue that the window's
    // focus asked for keeps it, as it keeps the game selected at the last focus.
    void select(const Game& game) {
        m_container->set(lastSelectedGameIdProvider, std::optional<QString>(game.id()));
        m_container->set(selectedGameProvider, std::optional<Game>(game));
    }

    // Key presses for each letter, as a keyboard sends them to the window.
    void typeText(const char* letters) {
        for (const char* c = letters; *c; ++c)
            QTest::keyClick(m_window, *c);
    }

    // Hands a folder to the settings page as its picker would.
    bool chooseFolder(const QUrl& folder) {
        auto* page = m_window->findChild<SettingsScreenState*>();
        if (!page)
            return false;
        page->folderChosen(folder);
        return true;
    }

    // The drawn texts of every text item shown in the window, pages and popups included; fails
    // the test when one is drawn otherwise than its text reads.
    QStringList readLabels() {
        QList<QQuickItem*> texts;
        collectTexts(m_window->contentItem(), texts);
        QStringList read;
        for (QQuickItem* text : std::as_const(texts)) {
            const QString drawn = drawnText(text);
            if (drawn != text->property("text").toString())
                QTest::qFail(
                    qPrintable(u"\"%1\" is drawn as \"%2\""_s.arg(text->property("text").toString(), drawn)),
                    __FILE__, __LINE__);
            read.append(drawn);
        }
        return read;
    }

    void screenshot(const QString& language, QSize size, const QString& what) {
        m_window->grabWindow().save(
            u"%1/onscreen-%2-%3x%4-%5.png"_s.arg(QCoreApplication::applicationDirPath(), language)
                .arg(size.width())
                .arg(size.height())
                .arg(what));
    }

    // The shown text item that reads `text`.
    QQuickItem* textItem(const QString& text) const {
        QList<QQuickItem*> texts;
        collectTexts(m_window->contentItem(), texts);
        for (QQuickItem* found : std::as_const(texts)) {
            if (found->property("text").toString() == text)
                return found;
        }
        return nullptr;
    }

    QList<QQuickItem*> itemsNamed(const QString& name) const {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == name && shown(at))
                found.append(at);
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(m_window->contentItem());
        return found;
    }

    QQuickItem* item(const char* name) const {
        const QList<QQuickItem*> found = itemsNamed(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found.first();
        // Not shown: any item of that name, so a test can ask whether it is shown.
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
            if (at->objectName() == QLatin1String(name))
                return at;
            for (QQuickItem* child : at->childItems()) {
                if (QQuickItem* hit = walk(child))
                    return hit;
            }
            return nullptr;
        };
        return walk(m_window->contentItem());
    }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    QList<Game> m_games;
    // What the catalogue holds: m_games unless a test changes it.
    std::shared_ptr<QList<Game>> m_catalogue = std::make_shared<QList<Game>>();
    std::shared_ptr<bool> m_unreachable = std::make_shared<bool>(false);
    std::shared_ptr<QList<QUrl>> m_opened = std::make_shared<QList<QUrl>>();
    std::unique_ptr<TransientMessages> m_messages;
    std::unique_ptr<state::Container> m_container;
    std::vector<std::unique_ptr<AnalyticsRecorder>> m_finishedRecorders;
    std::vector<std::unique_ptr<TransientMessages>> m_finishedMessages;
    std::vector<std::unique_ptr<state::Container>> m_finishedContainers;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

QTEST_MAIN(OnScreenTest)
#include "test_onscreen.moc"
