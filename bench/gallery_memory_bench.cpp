// Resident memory while browsing a game's media: the real media gallery (MediaGallery.qml with its
// state, the thumbnail strip and the full-screen viewer) in a window, for a generated game of 30
// items, images and videos mixed, served by nginx on loopback so images go through the disk cache
// as in the launcher. One pass opens the viewer and steps through every item, waiting on each until
// it shows (an image loaded, a video playing), then closes the viewer; five passes in all.
//
// The window needs OpenGL for the videos: without a display the benchmark starts its own Xvfb and
// draws with Mesa's software OpenGL.
//
// Prints the resident memory after each pass and, last, "BENCH gallery_rss_after_first_pass_mib",
// "BENCH gallery_rss_after_fifth_pass_mib" and "BENCH gallery_rss_growth_ratio" (fifth over first).

#include "benchsupport.h"
#include "fakesecurestore.h"
#include "nginxserver.h"
#include "xserver.h"

#include "app/qmlmodules.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/game.h"
#include "core/catalogue/mediaitem.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/network/cachingnetworkaccessmanagerfactory.h"
#include "core/providers/serviceproviders.h"
#include "core/services/securestorageservice.h"
#include "features/home/media/fullscreenviewerstate.h"
#include "features/home/media/mediagallerystate.h"
#include "features/home/media/mediapreviewcontroller.h"
#include "features/home/providers/detailproviders.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/texts.h"
#include "ui/transientmessages.h"
#include "ui/viewimportpath.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kItemCount = 30;
// Every third item is a video.
constexpr int kVideoEvery = 3;
constexpr int kPasses = 5;
const QSize kScreenshotSize(1920, 1080);
const QSize kThumbnailSize(284, 160);
const QSize kPosterSize(1280, 720);

bool isVideoItem(int index) {
    return index % kVideoEvery == kVideoEvery - 1;
}

// A picture that does not compress to nothing: colour bands that differ from item to item.
void writeImage(const QString& path, QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x + seed * 37) % 256, (y * 3 + seed * 11) % 256, ((x ^ y) + seed * 53) % 256);
    }
    if (!image.save(path, "JPG", 85))
        fail(u"could not write "_s + path);
}

void writeVideo(const QString& path, int seed) {
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc2=size=640x360:rate=25"_s, u"-t"_s, u"3"_s, u"-vf"_s,
                               u"hue=h=%1"_s.arg(seed * 36), u"-pix_fmt"_s, u"yuv420p"_s, u"-y"_s, path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        fail(u"ffmpeg could not make "_s + path + u" (run scripts/setup)"_s);
}

// Writes the media below `root`/media and returns the game that shows them from `server`.
Game generateGame(const QString& root, const NginxServer& server) {
    const QString folder = root + u"/media"_s;
    if (!QDir().mkpath(folder))
        fail(u"could not make "_s + folder);
    QList<MediaItem> media;
    for (int i = 0; i < kItemCount; ++i) {
        const QString name = u"item%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        const auto url = [&](const QString& file) { return server.url(u"/media/"_s + file).toString(); };
        if (isVideoItem(i)) {
            writeVideo(folder + u'/' + name + u".mp4"_s, i);
            writeImage(folder + u'/' + name + u"-poster.jpg"_s, kPosterSize, i);
            media.append(MediaItem(name, u"video"_s, url(name + u".mp4"_s), QString(), QString(),
                                   url(name + u"-poster.jpg"_s)));
        } else {
            writeImage(folder + u'/' + name + u".jpg"_s, kScreenshotSize, i);
            writeImage(folder + u'/' + name + u"-thumb.jpg"_s, kThumbnailSize, i);
            media.append(MediaItem(name, u"image"_s, url(name + u".jpg"_s), url(name + u"-thumb.jpg"_s),
                                   url(name + u".jpg"_s)));
        }
    }
    return Game(Game::Data{.id = u"gallery"_s, .title = u"Gallery"_s, .media = media});
}

// Resident memory of this process in MiB (VmRSS).
double residentMib() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        fail(u"cannot read /proc/self/status"_s);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    fail(u"no VmRSS in /proc/self/status"_s);
}

// Runs the event loop until `done` holds; ends the benchmark with `what` after the limit.
void spinUntil(const std::function<bool()>& done, const QString& what, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            fail(u"timed out waiting: "_s + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
}

// The viewer's parts a pass waits on.
struct Viewer {
    QObject* popup = nullptr;
    FullscreenViewerState* state = nullptr;
    MediaPreviewController* video = nullptr;
    QQuickItem* image = nullptr;

    // The current item is on screen: the image loaded, or the video playing.
    bool shows() const {
        if (state->currentIsVideo())
            return video->showsVideo() && video->player()->playing() && video->player()->position() > 0;
        constexpr int ready = 1; // Image.Ready
        return image->property("status").toInt() == ready;
    }
};

// Opens the viewer from the gallery, steps through every item with the right arrow key and
// closes it with Escape.
void browseOnce(QQuickWindow& window, MediaGalleryState& gallery, const Viewer& viewer, int pass) {
    gallery.openFullscreen();
    spinUntil([&] { return viewer.popup->property("opened").toBool(); }, u"the viewer to open"_s);
    int index = viewer.state->currentIndex();
    for (int step = 0; step < kItemCount; ++step) {
        if (step > 0) {
            // The viewer may have stepped on its own meanwhile; it never leaves a video.
            if (viewer.state->currentIndex() == index)
                QTest::keyClick(&window, Qt::Key_Right);
            index = (index + 1) % kItemCount;
        }
        spinUntil([&] { return viewer.state->currentIndex() == index && viewer.shows(); },
                  u"item %1 in pass %2"_s.arg(index).arg(pass));
    }
    QTest::keyClick(&window, Qt::Key_Escape);
    spinUntil([&] { return !viewer.popup->property("visible").toBool(); }, u"the viewer to close"_s);
    // Whatever the viewer and the gallery let go of is released from the event loop.
    QTest::qWait(1000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv) {
    // Video needs OpenGL in a real window: without a display, a private X server with software
    // OpenGL, and no session bus to start.
    XServer xserver;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        const QByteArray display = xserver.start({1600, 1000});
        if (display.isEmpty()) {
            std::fputs("gallery_memory_bench: could not start Xvfb (run scripts/setup)\n", stderr);
            return 1;
        }
        qputenv("DISPLAY", display);
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pavlora-no-session-bus");
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // The launcher's look.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    QApplication app(argc, argv);
    // libmpv refuses any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"no temporary folder"_s);
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(dir.filePath(u"data"_s)));
    const QString root = dir.filePath(u"www"_s);
    if (!QDir().mkpath(root))
        fail(u"could not make "_s + root);
    // The gallery reports each step the user takes; the reports go to the same server.
    NginxServer server(root, u"location = /capture { return 204; }"_s);
    if (!server.start())
        fail(server.errorString());
    qputenv("PAVLORA_ANALYTICS_URL", server.url(u"/capture"_s).toString().toUtf8());
    const Game game = generateGame(root, server);

    const auto analytics = std::make_shared<AnalyticsService>(
        QString(), std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
    awaitVoid(analytics->init());
    state::Container container(std::vector<state::Override>{
        analyticsServiceProvider.overrideWithValue(analytics),
        playtimeTrackerProvider.overrideWithValue(std::shared_ptr<PlaytimeTracker>()),
        languageCodeProvider.overrideWithValue(u"en"_s),
    });
    // The gallery and its viewer show the selected game.
    container.set(selectedGameProvider, std::optional<Game>(game));
    TransientMessages messages;
    AppScope scope(container, messages, nullptr);
    scope.texts()->setLanguage(u"en"_s);
    QQmlEngine engine;
    addViewImportPath(engine);
    CachingNetworkAccessManagerFactory::install(engine);
    AppScope::install(engine, scope);

    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(QColor(0x1E, 0x1E, 0x1E));
    window.show();
    // The keys go to the active window.
    window.requestActivate();
    if (!QTest::qWaitForWindowActive(&window))
        fail(u"the window never became active"_s);
    QQmlComponent component(&engine, QUrl(u"qrc:/Pavlora/Home/MediaGallery.qml"_s));
    std::unique_ptr<QQuickItem> galleryItem(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{u"x"_s, 380}, {u"width"_s, 880}})));
    if (!galleryItem)
        fail(component.errorString());
    galleryItem->setParentItem(window.contentItem());
    auto* gallery = galleryItem->findChild<MediaGalleryState*>();
    Viewer viewer{galleryItem->findChild<QObject*>(u"fullscreenViewer"_s),
                  galleryItem->findChild<FullscreenViewerState*>(), nullptr, nullptr};
    if (QObject* video = galleryItem->findChild<QObject*>(u"viewerVideo"_s))
        viewer.video = video->findChild<MediaPreviewController*>();
    viewer.image = galleryItem->findChild<QQuickItem*>(u"viewerImage"_s);
    if (!gallery || !viewer.popup || !viewer.state || !viewer.video || !viewer.image)
        fail(u"the gallery or its viewer is missing a part"_s);
    spinUntil([&] { return container.read(selectedMediaItemProvider).has_value(); },
              u"the first selection"_s);

#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "NOT optimised";
#endif
    std::printf("gallery_memory_bench: %d items (%d videos), %d passes through the viewer, %s build\n",
                kItemCount, kItemCount / kVideoEvery, kPasses, build);
    print(u"resident before browsing: %1 MiB"_s.arg(residentMib(), 0, 'f', 1));
    double first = 0;
    double last = 0;
    for (int pass = 1; pass <= kPasses; ++pass) {
        QElapsedTimer timer;
        timer.start();
        browseOnce(window, *gallery, viewer, pass);
        last = residentMib();
        if (pass == 1)
            first = last;
        print(u"resident after pass %1: %2 MiB (%3 s)"_s.arg(pass)
                  .arg(last, 0, 'f', 1)
                  .arg(timer.elapsed() / 1000.0, 0, 'f', 1));
    }
    print(u"BENCH gallery_rss_after_first_pass_mib %1"_s.arg(first, 0, 'f', 1));
    print(u"BENCH gallery_rss_after_fifth_pass_mib %1"_s.arg(last, 0, 'f', 1));
    print(u"BENCH gallery_rss_growth_ratio %1"_s.arg(last / first, 0, 'f', 3));
    return 0;
}
