// The full-screen viewer in the launcher's own window, with real playback through libmpv and
// software OpenGL under an X server of the test's own, from nginx on loopback: "Watch Trailer"
// plays the trailer there with its sound (what libmpv itself reports), driven by the keyboard and
// the mouse in both languages, its volume kept across a restart, while the gallery's video stays
// silent; a gallery video opened there has its sound too; the advance stands still while another
// window is active; and its close button covers no picture or video at the sizes players meet.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "filetracker.h"
#include "nginxserver.h"
#include "opengldriver.h"
#include "qmlerrors.h"
#include "viewwindow.h"
#include "xserver.h"

#include "app/qmlmodules.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/media/fullscreenviewerstate.h"
#include "features/home/media/mediagallerystate.h"
#include "features/home/media/mediapreviewcontroller.h"
#include "features/home/media/videoplayer.h"
#include "features/home/providers/detailproviders.h"
#include "features/home/providers/videosoundnotifier.h"
#include "platform/filesharedpreferences.h"
#include "state/state.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <clocale>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The list comes in by value, so the coroutine's frame owns its copy whatever becomes of the
// caller's.
QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// Reads the preferences file into a new store on each call; start() runs this to completion before
// it builds the window.
QCoro::Task<std::shared_ptr<FileSharedPreferences>> freshStore(QString path) {
    std::shared_ptr<FileSharedPreferences> store = co_await FileSharedPreferences::open(path);
    co_return store;
}

// Wraps a store that is already open in the task a notifier expects. Each copy of the pointer
// counts as an owner, which is what stop() watches.
QCoro::Task<std::shared_ptr<SharedPreferences>> storeOf(std::shared_ptr<SharedPreferences> store) {
    co_return store;
}

// An item counts as shown when it and every ancestor are visible and not fully transparent. Its
// place is not looked at: an item scrolled out of view still counts, so pressTrailerButton()
// compares rectangles as well.
bool shown(const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (!up->isVisible() || up->opacity() <= 0.0)
            return false;
    }
    // A null item skips the loop and ends here as not shown, and so does an item without width or
    // height.
    return item && item->width() > 0 && item->height() > 0;
}

// Scene coordinates are the window's own, so these rectangles can be compared with each other and
// clicked at.
QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Where an image item draws its picture, fitted whole and centred inside it.
QRectF paintedRect(const QQuickItem* image) {
    // A 640×360 picture in a 1000×400 item is painted about 711×400, so its rectangle starts about
    // 144 from the item's left edge. The painted size is in the item's own units while the box is
    // mapped to the scene, so the two agree only when nothing above scales the item.
    const QRectF box = sceneRect(image);
    const QSizeF painted(image->property("paintedWidth").toReal(), image->property("paintedHeight").toReal());
    return QRectF(box.center() - QPointF(painted.width() / 2, painted.height() / 2), painted);
}

} // namespace

// Drives the real window through its items, keys and pointer. The media and their server are made
// once for the whole run, the data folder and recorder anew for each test. Each test calls start()
// itself because language and size differ, and a stop() followed by start() within a test stands
// for a restart of the launcher, with the data folder kept.
class ViewerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void theTrailerPlaysInTheWindowWithItsSound_data();
    void theTrailerPlaysInTheWindowWithItsSound();
    void aGalleryVideoHasItsSoundOnlyInTheViewer();
    void theViewerStandsStillWhileAnotherWindowIsActive();
    void theCloseButtonCoversNoPicture_data();
    void theCloseButtonCoversNoPicture();

private:
    void start(const QString& language, QSize size);
    void stop();
    void select(const Game& game);
    // Presses "Watch Trailer" with the pointer once the button rests whole in view.
    void pressTrailerButton();
    QQuickItem* item(const char* name) const;
    // The player of the open viewer's video, or null.
    VideoPlayer* viewerPlayer() const;
    MediaPreviewController* previewController(const char* previewName) const;

    // Declared before the server, so it is destroyed after it and the served folder outlives the
    // server.
    QTemporaryDir m_www;
    std::unique_ptr<NginxServer> m_server;
    QList<Game> m_games;
    // Outlives stop() and start(), which is how a restarted window finds the preferences the
    // earlier one wrote.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    // Kept as a shared pointer so that stop() can tell from the owner count whether anyone still
    // uses the store.
    std::shared_ptr<SharedPreferences> m_store;
    std::unique_ptr<ViewWindow> m_ui;
};

void ViewerTest::initTestCase() {
    // The style has to be chosen before the first QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(u"Material"_s);
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    QVERIFY(m_www.isValid());
    const QString root = m_www.path();
    QVERIFY(QDir().mkpath(root + u"/media"_s));
    // A plain 16:9 picture, the same shape as the videos below.
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor(0, 128, 255));
    QVERIFY(picture.save(root + u"/media/shot.png"_s));
    QProcess ffmpeg;
    // The gallery's silent clip, and a trailer with a sound track long enough to seek in.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc2=size=160x90:rate=10:duration=4"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                               u"-y"_s, root + u"/media/clip.mp4"_s});
    // This is also false when ffmpeg could not be started at all, hence the hint about the setup
    // script.
    QVERIFY2(ffmpeg.waitForFinished(60000), "ffmpeg did not finish; run scripts/setup");
    QCOMPARE(ffmpeg.exitCode(), 0);
    // Two generated inputs, moving pictures and a tone, each 20 s long. The trailer test relies on
    // that length: it waits for a duration above 15 and expects the total to read 0:20.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc2=size=160x90:rate=10:duration=20"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"sine=frequency=440:duration=20"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s,
                               u"aac"_s, u"-shortest"_s, u"-y"_s, root + u"/media/trailer.mp4"_s});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QVERIFY2(!NginxServer::executable().isEmpty(), "nginx is not installed; run scripts/setup");
    m_server = std::make_unique<NginxServer>(root);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));

    const QString shot = m_server->url(u"/media/shot.png"_s).toString();
    const QString clip = m_server->url(u"/media/clip.mp4"_s).toString();
    // The order of the media matters: the tests choose index 0 for a picture and 1 for the clip,
    // and stepping on from the clip must arrive at a picture, which is why a third item follows
    // it.
    m_games = {Game(Game::Data{.id = u"harbor"_s,
                               .title = u"Harbor"_s,
                               .media = {MediaItem(u"shot"_s, u"image"_s, shot, shot, shot),
                                         MediaItem(u"clip"_s, u"video"_s, clip, QString(), QString(), shot),
                                         MediaItem(u"shot2"_s, u"image"_s, shot, shot, shot)},
                               .status = u"published"_s,
                               .type = u"game"_s,
                               .trailerUrl = m_server->url(u"/media/trailer.mp4"_s).toString()})};
}

void ViewerTest::init() {
    failOnQmlErrors();
    m_root = std::make_unique<QTemporaryDir>();
    // The folder start() takes its preferences from. Being new for each test, it holds no stored
    // volume, so playback is expected to begin at 100.
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
    m_recorder = std::make_unique<AnalyticsRecorder>();
    QVERIFY(m_recorder->listening());
    // The service is initialised here and start() only hands it on, so a restart within a test
    // keeps the same service and recorder.
    AWAIT_TASK(m_recorder->service()->init());
}

// Runs after a failed test too. The order counts: stop() waits for a pending write before the
// folder it goes to is removed.
void ViewerTest::cleanup() {
    stop();
    m_recorder.reset();
    m_root.reset();
}

void ViewerTest::start(const QString& language, QSize size) {
    // The preferences are read from their file at each start, as a new process reads them.
    m_store = AsyncTest::run(freshStore(m_root->filePath(u"data/preferences.json"_s)));
    // The overrides below capture this copy rather than the member, so the window's container
    // holds owners of its own until stop() destroys it.
    const std::shared_ptr<SharedPreferences> store = m_store;
    m_ui = std::make_unique<ViewWindow>(ViewWindow::Setup{
        .overrides =
            {
                analyticsServiceProvider.overrideWithValue(m_recorder->service()),
                playtimeTrackerProvider.overrideWithValue(makeFileTracker(m_root->filePath(u"data"_s))),
                gamesProvider.overrideWith([games = m_games](state::Ref) { return catalogueOf(games); }),
                installationPathProvider.overrideWith(
                    [path = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(path); }),
                languageCodeProvider.overrideWithValue(language),
                videoSoundProvider.overrideWith([store](state::Ref&) {
                    // The notifier is given a function that yields the store, and so shares the
                    // one just read instead of opening the file a second time.
                    return std::make_shared<VideoSoundNotifier>([store] { return storeOf(store); });
                }),
            },
        .language = language,
        .size = size});
    // The catalogue is loaded before the main view, so the game's card can be waited for below
    // without a loading state in between.
    QVERIFY(AsyncTest::waitUntil([&] { return !m_ui->container().read(gamesProvider).isLoading(); }));
    QVERIFY(m_ui->loadMain());
    QVERIFY(m_ui->show());
    QVERIFY(m_ui->activate());
    QVERIFY(AsyncTest::waitUntil([&] { return shown(item("gameCard_harbor")); }));
    m_ui->container().flush();
    select(m_games.first());
    // The button depends on the selected game, so it is awaited only after select(). It may still
    // be moving or out of view at this point; pressTrailerButton() deals with that.
    QVERIFY(AsyncTest::waitUntil([&] { return shown(item("linkButton_trailer")); }));
}

void ViewerTest::stop() {
    // The window goes first because its overrides hold copies of the store; while they live, the
    // count below could not fall to one.
    m_ui.reset();
    // A choice still being stored holds the store until its write is done.
    QVERIFY(AsyncTest::waitUntil([&] { return m_store.use_count() <= 1; }));
    // By now this is the last owner. Waiting for that before letting go means the next start()
    // reads a file whose write is finished. Without a store, as after an earlier stop(), the count
    // is 0 and the wait ends at once.
    m_store.reset();
}

// Sets the remembered id together with the game itself, so the two cells agree.
void ViewerTest::select(const Game& game) {
    m_ui->container().set(lastSelectedGameIdProvider, std::optional<QString>(game.id()));
    m_ui->container().set(selectedGameProvider, std::optional<Game>(game));
}

// A click goes to a point, not to an item, so a button still moving would be missed. The position
// is therefore sampled frame by frame until it repeats, and the click goes to the centre of the
// last sample.
void ViewerTest::pressTrailerButton() {
    // Taken once before the sampling: only the button's place within this rectangle is followed.
    const QRectF view = sceneRect(item("detailScroller"));
    QRectF last;
    int same = 0;
    // Where the button rests over several frames, whole in view.
    QVERIFY2(AsyncTest::waitUntil([&] {
                 QQuickItem* button = item("linkButton_trailer");
                 if (!button || !shown(button))
                     return false;
                 const QRectF now = sceneRect(button);
                 // Counts repeats, not samples, so rest takes four equal positions in a row. With
                 // tops at 500, 480, 480, 480, 480 the count runs 0, 0, 1, 2, 3 and the button
                 // passes; one different position starts it again.
                 same = now == last ? same + 1 : 0;
                 last = now;
                 // The next sample after another frame (the signal comes from the render thread).
                 auto swapped = std::make_shared<std::atomic<bool>>(false);
                 // The direct connection sets the flag on the render thread, hence the atomic. The
                 // shared pointer keeps the flag alive for a call still running when the
                 // connection is cut.
                 const QMetaObject::Connection connection = connect(
                     &m_ui->window(), &QQuickWindow::frameSwapped, this, [swapped] { *swapped = true; },
                     Qt::DirectConnection);
                 // A scene at rest draws nothing by itself, so without this request the signal
                 // might not come.
                 m_ui->window().update();
                 // The result is not used: if no frame comes within 2 s, the sample simply counts
                 // as it is.
                 AsyncTest::waitUntil([&] { return swapped->load(); }, 2s);
                 disconnect(connection);
                 return same >= 3 && view.contains(now);
             }),
             qPrintable(u"the button at (%1, %2) is not in view"_s.arg(last.x()).arg(last.y())));
    QTest::mouseClick(&m_ui->window(), Qt::LeftButton, {}, last.center().toPoint());
}

QQuickItem* ViewerTest::item(const char* name) const {
    // The shown item of that name first (the two viewers have the same parts), else any.
    QQuickItem* any = nullptr;
    // A std::function, because the walk calls itself by name. It goes depth first through the
    // visual children, and a hidden match does not end it: the search goes on below and beside
    // that item.
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
        if (at->objectName() == QLatin1StringView(name)) {
            if (shown(at))
                return at;
            if (!any)
                any = at;
        }
        for (QQuickItem* child : at->childItems()) {
            if (QQuickItem* hit = walk(child))
                return hit;
        }
        return nullptr;
    };
    QQuickItem* found = walk(m_ui->window().contentItem());
    // Falling back to a hidden item lets callers wait for something to disappear with
    // !shown(item(...)), which holds for a hidden item and for none at all.
    return found ? found : any;
}

// Null unless the preview is shown at this moment, even if its controller still exists. The tests
// use that to see a viewer's video go away.
MediaPreviewController* ViewerTest::previewController(const char* previewName) const {
    QQuickItem* preview = item(previewName);
    return preview && shown(preview) ? preview->findChild<MediaPreviewController*>() : nullptr;
}

// Null while no viewer video is shown, and also while its controller has no player yet, so a wait
// for non-null covers both steps of opening.
VideoPlayer* ViewerTest::viewerPlayer() const {
    MediaPreviewController* controller = previewController("viewerVideo");
    return controller ? controller->player() : nullptr;
}

void ViewerTest::theTrailerPlaysInTheWindowWithItsSound_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << u"en"_s;
    QTest::newRow("pt") << u"pt"_s;
}

void ViewerTest::theTrailerPlaysInTheWindowWithItsSound() {
    QFETCH(QString, language);
    start(language, QSize(1344, 864));
    // Obtained through the first window, so it is used only up to the stop() further down.
    const AppLocalizations& l10n = m_ui->scope().texts()->localizations();

    // The gallery plays its clip, silent.
    auto* gallery = m_ui->window().findChild<MediaGalleryState*>(u"mediaGalleryState"_s);
    QVERIFY(gallery);
    gallery->choose(1);
    // The controller is looked up anew on each try, because it is null until the preview is shown.
    QVERIFY(AsyncTest::waitUntil(
        [&] {
            return previewController("galleryPreview") && previewController("galleryPreview")->showsVideo();
        },
        30s));
    VideoPlayer* galleryPlayer = previewController("galleryPreview")->player();
    QVERIFY(AsyncTest::waitUntil([&] { return galleryPlayer->playing() && galleryPlayer->muted(); }));

    // "Watch Trailer", pressed with the pointer, plays the trailer in the window.
    QCOMPARE(item("linkButton_trailer")->property("text").toString(), l10n.watchTrailer());
    pressTrailerButton();
    QVERIFY(AsyncTest::waitUntil([&] { return viewerPlayer() != nullptr; }, 30s));
    VideoPlayer* player = viewerPlayer();
    // The duration tells the 20 s trailer from the gallery's 4 s clip.
    QVERIFY(AsyncTest::waitUntil([&] { return player->playing() && player->duration() > 15; }));
    QVERIFY2(AsyncTest::waitUntil([&] { return !player->muted() && player->volume() == 100; }),
             qPrintable(u"muted %1, volume %2"_s.arg(player->muted()).arg(player->volume())));
    // The trailer button's report, as before.
    QVERIFY(
        AsyncTest::waitUntil([&] { return m_recorder->eventNames(1).contains(u"outbound_link_clicked"_s); }));
    // A copy of the list, kept in a variable so that the iterator found below stays valid. The
    // wait above has made sure the event is there.
    const QList<AnalyticsRecorder::Event> events = m_recorder->events();
    const auto report =
        std::find_if(events.cbegin(), events.cend(), [](const AnalyticsRecorder::Event& event) {
            return event.name == u"outbound_link_clicked"_s;
        });
    QCOMPARE(report->property("source"), u"trailer_button"_s);
    // The gallery's video beneath stays silent.
    QCOMPARE(galleryPlayer->muted(), true);
    QCOMPARE(galleryPlayer->volume(), 0);

    // Its controls, named in the interface language; its time as the player has it.
    QCOMPARE(item("mediaPreviewMute")->property("text").toString(), l10n.muteSound());
    QCOMPARE(item("mediaPreviewPlayPause")->property("text").toString(), l10n.pauseVideo());
    QVERIFY(shown(item("mediaPreviewVolume")));
    QQuickItem* time = item("mediaPreviewTime");
    QVERIFY(shown(time));
    // The video is playing, so text and position are compared together on each try; two separate
    // readings could fall on either side of a second.
    QVERIFY(AsyncTest::waitUntil([&] {
        return time->property("text").toString() == VideoPlayer::formatTime(player->position()) + u" / "_s +
                                                        VideoPlayer::formatTime(player->duration());
    }));
    // The part after the separator: "0:03 / 0:20" gives "0:20".
    QCOMPARE(time->property("text").toString().section(u" / "_s, 1), u"0:20"_s);

    // The keyboard: volume down, mute and back, pause, seek forward, play.
    QTest::keyClick(&m_ui->window(), Qt::Key_Down);
    // Each press takes 5 off, so two bring 100 to 90. The restart at the end expects the same 90,
    // so muting and unmuting in between must not lose it.
    QTest::keyClick(&m_ui->window(), Qt::Key_Down);
    QVERIFY(AsyncTest::waitUntil([&] { return player->volume() == 90; }));
    QTest::keyClick(&m_ui->window(), Qt::Key_M);
    QVERIFY(AsyncTest::waitUntil([&] { return player->muted(); }));
    QCOMPARE(item("mediaPreviewMute")->property("text").toString(), l10n.unmuteSound());
    QTest::keyClick(&m_ui->window(), Qt::Key_M);
    QVERIFY(AsyncTest::waitUntil([&] { return !player->muted(); }));
    // Pausing also makes the position stand still, which the comparisons around the seek need.
    QTest::keyClick(&m_ui->window(), Qt::Key_Space);
    QVERIFY(AsyncTest::waitUntil([&] { return !player->playing(); }));
    QCOMPARE(item("mediaPreviewPlayPause")->property("text").toString(), l10n.playVideo());
    // A screen reader reads the time in the interface language.
    QAccessibleInterface* readTime = QAccessible::queryAccessibleInterface(time);
    QVERIFY(readTime);
    QVERIFY(AsyncTest::waitUntil([&] {
        return readTime->text(QAccessible::Name) ==
               l10n.videoTime(VideoPlayer::formatTime(player->position()), u"0:20"_s);
    }));
    const double before = player->position();
    QTest::keyClick(&m_ui->window(), Qt::Key_Right);
    // Right seeks 5 s ahead, give or take 0.6: from 3.2 anything between 7.6 and 8.8 passes. The
    // trailer is long enough that the seek does not run into its end.
    QVERIFY2(AsyncTest::waitUntil([&] { return qAbs(player->position() - (before + 5)) < 0.6; }),
             qPrintable(u"at %1, was %2"_s.arg(player->position()).arg(before)));
    // The second 0 ends the section at the first field; without it the total would be part of the
    // result.
    QVERIFY(AsyncTest::waitUntil([&] {
        return time->property("text").toString().section(u" / "_s, 0, 0) ==
               VideoPlayer::formatTime(player->position());
    }));
    QTest::keyClick(&m_ui->window(), Qt::Key_Space);
    QVERIFY(AsyncTest::waitUntil([&] { return player->playing(); }));
    m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() +
                                     u"/viewer-trailer-%1.png"_s.arg(language));

    // Escape closes it and lets its player go.
    QTest::keyClick(&m_ui->window(), Qt::Key_Escape);
    QVERIFY(AsyncTest::waitUntil([&] { return !shown(item("viewerClose")); }));
    // The old player is not to be used after this; the variable gets a new one once the trailer is
    // opened again.
    QVERIFY(AsyncTest::waitUntil([&] { return viewerPlayer() == nullptr; }));

    // After a restart the trailer plays at the volume chosen before.
    stop();
    // Reads the preferences from the file again, so the volume expected below can only have come
    // from there.
    start(language, QSize(1344, 864));
    pressTrailerButton();
    QVERIFY(AsyncTest::waitUntil([&] { return viewerPlayer() != nullptr; }, 30s));
    player = viewerPlayer();
    QVERIFY2(
        AsyncTest::waitUntil([&] { return player->playing() && !player->muted() && player->volume() == 90; }),
        qPrintable(u"muted %1, volume %2"_s.arg(player->muted()).arg(player->volume())));
    QTest::keyClick(&m_ui->window(), Qt::Key_Escape);
}

void ViewerTest::aGalleryVideoHasItsSoundOnlyInTheViewer() {
    start(u"en"_s, QSize(956, 614));
    auto* gallery = m_ui->window().findChild<MediaGalleryState*>(u"mediaGalleryState"_s);
    QVERIFY(gallery);
    gallery->choose(1);
    QVERIFY(AsyncTest::waitUntil(
        [&] {
            return previewController("galleryPreview") && previewController("galleryPreview")->showsVideo();
        },
        30s));
    VideoPlayer* galleryPlayer = previewController("galleryPreview")->player();
    QVERIFY(AsyncTest::waitUntil([&] { return galleryPlayer->playing() && galleryPlayer->muted(); }));

    // Opened in the viewer with Return, the same video plays there with its sound.
    QQuickItem* galleryItem = item("mediaGallery");
    // Return goes to the item with the focus, so the gallery must have it before the key is sent.
    galleryItem->forceActiveFocus();
    QVERIFY(AsyncTest::waitUntil([&] { return galleryItem->hasActiveFocus(); }));
    QTest::keyClick(&m_ui->window(), Qt::Key_Return);
    QVERIFY(AsyncTest::waitUntil([&] { return viewerPlayer() != nullptr; }, 30s));
    VideoPlayer* player = viewerPlayer();
    QVERIFY2(AsyncTest::waitUntil(
                 [&] { return player->playing() && !player->muted() && player->volume() == 100; }),
             qPrintable(u"muted %1, volume %2"_s.arg(player->muted()).arg(player->volume())));
    QVERIFY(shown(item("mediaPreviewVolume")));
    QCOMPARE(galleryPlayer->muted(), true);
    // Among several items the arrows step instead of seeking; Up is louder there too.
    QTest::keyClick(&m_ui->window(), Qt::Key_Up); // full already
    // Up at 100 has to stay at 100, so a single Down gives 95. Had Up counted past the top, this
    // would end at 100 instead.
    QTest::keyClick(&m_ui->window(), Qt::Key_Down);
    QVERIFY(AsyncTest::waitUntil([&] { return player->volume() == 95; }));
    QTest::keyClick(&m_ui->window(), Qt::Key_Right);
    // From the clip at index 1, Right leads to the picture at index 2, so the viewer shows an
    // image and no longer has a player.
    QVERIFY(AsyncTest::waitUntil([&] { return shown(item("viewerImage")) && viewerPlayer() == nullptr; }));
    QTest::keyClick(&m_ui->window(), Qt::Key_Escape);
}

void ViewerTest::theViewerStandsStillWhileAnotherWindowIsActive() {
    start(u"en"_s, QSize(1344, 864));
    auto* gallery = m_ui->window().findChild<MediaGalleryState*>(u"mediaGalleryState"_s);
    QVERIFY(gallery);
    // Starts on the first picture, so standing still means index 0 and the first step means index
    // 1.
    gallery->choose(0);
    QQuickItem* galleryItem = item("mediaGallery");
    galleryItem->forceActiveFocus();
    QVERIFY(AsyncTest::waitUntil([&] { return galleryItem->hasActiveFocus(); }));
    QTest::keyClick(&m_ui->window(), Qt::Key_Return);
    // Found as an object by name; item() walks only the visual items below the window's content.
    QObject* viewer = m_ui->window().findChild<QObject*>(u"fullscreenViewer"_s);
    QVERIFY(viewer);
    QVERIFY(AsyncTest::waitUntil([&] { return viewer->property("opened").toBool(); }));
    auto* viewerState = viewer->findChild<FullscreenViewerState*>();
    QVERIFY(viewerState);
    QVERIFY(!viewerState->held());

    // Another window has the user's attention: no step for longer than the advance's period.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(AsyncTest::waitUntil([&] { return viewerState->held(); }));
    // Created after the hold has set in, so a step made before that is not counted.
    QSignalSpy steps(viewerState, &FullscreenViewerState::indexChanged);
    // Passes only when the wait runs out, so this line always costs the full 7 s in a good run.
    QVERIFY(!steps.wait(7000));
    QCOMPARE(viewerState->currentIndex(), 0);

    // Back in the launcher's window, it goes on.
    m_ui->window().requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&m_ui->window()));
    QVERIFY(!viewerState->held());
    // Long enough for a whole period, should the advance begin its waiting afresh after the hold.
    QVERIFY(steps.wait(10000));
    QCOMPARE(viewerState->currentIndex(), 1);
    QTest::keyClick(&m_ui->window(), Qt::Key_Escape);
}

// Three window sizes times three kinds of content make nine rows, named for example "picture,
// smallest".
void ViewerTest::theCloseButtonCoversNoPicture_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("shown");
    const QList<std::pair<const char*, QSize>> sizes = {{"first start on full HD", QSize(1344, 864)},
                                                        {"first start on a laptop", QSize(956, 614)},
                                                        {"smallest", QSize(896, 504)}};
    for (const auto& [name, size] : sizes) {
        for (const QString& what : {u"picture"_s, u"video"_s, u"trailer"_s})
            QTest::addRow("%s, %s", qPrintable(what), name) << size << what;
    }
}

void ViewerTest::theCloseButtonCoversNoPicture() {
    QFETCH(QSize, size);
    // This local hides the function of the same name, which is why the wait below writes ::shown.
    QFETCH(QString, shown);
    start(u"en"_s, size);
    auto* gallery = m_ui->window().findChild<MediaGalleryState*>(u"mediaGalleryState"_s);
    QVERIFY(gallery);
    if (shown == u"trailer"_s) {
        pressTrailerButton();
    } else {
        gallery->choose(shown == u"video"_s ? 1 : 0);
        QQuickItem* galleryItem = item("mediaGallery");
        galleryItem->forceActiveFocus();
        QVERIFY(AsyncTest::waitUntil([&] { return galleryItem->hasActiveFocus(); }));
        QTest::keyClick(&m_ui->window(), Qt::Key_Return);
    }
    QVERIFY(AsyncTest::waitUntil([&] { return ::shown(item("viewerClose")); }));
    QQuickItem* close = item("viewerClose");
    // The viewer comes in over a moment: its place once it is whole.
    QVERIFY(AsyncTest::waitUntil([&] {
        // The gallery and the trailer each have a viewer of their own, so both are looked up; one
        // of them open is enough, and a missing one is passed over.
        const QList<QObject*> viewers = {m_ui->window().findChild<QObject*>(u"fullscreenViewer"_s),
                                         m_ui->window().findChild<QObject*>(u"trailerViewer"_s)};
        return std::any_of(viewers.cbegin(), viewers.cend(), [](const QObject* viewer) {
            return viewer && viewer->property("opened").toBool();
        });
    }));
    QRectF content;
    if (shown == u"picture"_s) {
        QQuickItem* picture = item("viewerImage");
        // Status 1 is Image.Ready. Until then the painted size is not that of the picture, and the
        // overlap would be checked against the wrong rectangle.
        QVERIFY(AsyncTest::waitUntil([&] { return picture->property("status").toInt() == 1; }));
        content = paintedRect(picture);
    } else {
        QVERIFY(AsyncTest::waitUntil([&] { return viewerPlayer() != nullptr; }, 30s));
        // The video is drawn fitted inside its item, which its controls lie over.
        content = sceneRect(item("viewerVideo"));
    }
    const QRectF button = sceneRect(close);
    // Saved before the checks, so a failing row leaves its picture behind too. Folder and content
    // are filled in together, so a percent sign in the folder's name is not taken for a place to
    // fill.
    m_ui->window().grabWindow().save(
        u"%1/viewer-close-%2-%3x%4.png"_s.arg(QCoreApplication::applicationDirPath(), shown)
            .arg(size.width())
            .arg(size.height()));
    // Rectangles that only touch at an edge do not intersect, so a button flush against the
    // content passes.
    QVERIFY2(!button.intersects(content),
             qPrintable(u"the close button (%1, %2, %3×%4) lies on the %5 (%6, %7, %8×%9)"_s.arg(button.x())
                            .arg(button.y())
                            .arg(button.width())
                            .arg(button.height())
                            .arg(shown)
                            .arg(content.x())
                            .arg(content.y())
                            .arg(content.width())
                            .arg(content.height())));
    // Inside the window, whole.
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(button));
    QTest::keyClick(&m_ui->window(), Qt::Key_Escape);
}

int main(int argc, char** argv) {
    // A windowed test: its own X server, software OpenGL for the video, and no session bus.
    XServer xserver;
    // The server object is declared before the application and so is destroyed after it, which
    // keeps the display there for as long as windows need it.
    const QByteArray display = xserver.start(QSize(1920, 1080));
    if (display.isEmpty()) {
        fprintf(stderr, "could not start Xvfb (run scripts/setup)\n");
        return 1;
    }
    // These variables are set before QApplication is constructed, because the platform plugin is
    // chosen and connects to the display there.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pavlora-no-session-bus");
    // Must come before the first Quick window is made; the graphics API cannot be changed
    // afterwards.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication app(argc, argv);
    // libmpv refuses any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    ViewerTest test;
    const int result = QTest::qExec(&test, argc, argv);
    // Called while the application and the display still exist; the result is kept aside so that
    // it remains the exit code.
    keepOpenGlDriverLoaded();
    return result;
}

#include "test_viewer.moc"
