// The cover preview as QML loads it, in a real window: the image or the fallback (no address, a
// missing file, a 404, a served image), the disk cache shared by the engines, and real playback of
// a short video made with ffmpeg through libmpv and software OpenGL, with its controls and its
// failure line; the full-screen viewer on a video. The test starts its own X server (Xvfb, which
// picks a free display), so it needs no wrapper and runs in parallel with others.

#include "asynctest.h"
#include "nginxserver.h"
#include "opengldriver.h"
#include "qmlerrors.h"
#include "xserver.h"

#include "app/qmlmodules.h"
#include "base/debugconsole.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/game.h"
#include "core/network/cachingnetworkaccessmanagerfactory.h"
#include "features/home/media/fullscreenviewerstate.h"
#include "features/home/media/mediapreviewcontroller.h"
#include "features/home/media/videoplayer.h"
#include "state/container.h"
#include "ui/appscope.h"
#include "ui/transientmessages.h"
#include "ui/viewimportpath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <clocale>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Status values of QML's Image.
enum ImageStatus { Null = 0, Ready = 1, Loading = 2, Error = 3 };

// Distinct colours in a region of an image.
int colourCount(const QImage& image, const QRect& region) {
    QSet<QRgb> colours;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

bool isBlack(const QImage& image, const QRect& region) {
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 16 || colour.green() > 16 || colour.blue() > 16)
                return false;
        }
    }
    return true;
}

// Mean of red, green and blue over a region, 0 to 765.
double brightness(const QImage& image, const QRect& region) {
    double sum = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sum += qRed(pixel) + qGreen(pixel) + qBlue(pixel);
        }
    }
    return sum / (region.width() * region.height());
}

int requestCount(const NginxServer& server) {
    return int(server.accessLog().count(u"\"GET "_s));
}

} // namespace

class MediaPreviewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { failOnQmlErrors(); }
    void cleanup();
    void imageOrFallback_data();
    void imageOrFallback();
    void imageDiskCache();
    void imageDiskCacheServesOffline();
    void playback_data();
    void playback();
    void controls();
    void videoThatCannotOpenKeepsImage();
    void removedDuringSetup();
    void theViewerPlaysAVideoWithItsControls();
    void aHiddenWindowPlaysNothing();
    void onlyWebAddressesArePlayed_data();
    void onlyWebAddressesArePlayed();
    void anInactiveWindowPausesItsVideo();
    void soundOnlyWhereAskedFor_data();
    void soundOnlyWhereAskedFor();
    void theViewerPlaysATrailerWithItsSoundAndKeys();

private:
    // Loads MediaPreview with `properties` into a fresh window of `size`.
    QQuickItem* show(QQmlEngine& engine, const QVariantMap& properties, QSize size = {480, 180});
    QQuickItem* child(const char* objectName) const;
    MediaPreviewController* controller() const;
    int imageStatus() const;
    bool fallbackShown() const;
    QImage grab() const;

    QTemporaryDir m_dir;
    std::unique_ptr<NginxServer> m_server;
    // What the views reach through AppScope (the viewer's texts); it outlives the engine.
    state::Container m_container;
    TransientMessages m_messages;
    AppScope m_scope{m_container, m_messages, nullptr};
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQmlComponent> m_fallback;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_preview;
    QString video() const { return m_server->url(u"/video/clip.mp4"_s).toString(); }      // served
    QString trailer() const { return m_server->url(u"/video/trailer.mp4"_s).toString(); } // with sound
    QString m_localVideo; // the same video as a local file
    QString m_victim;     // a file of the user's that no address may touch
    QUrl m_localImage;
};

void MediaPreviewTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The image cache goes below the test's own data folder.
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_dir.filePath(u"data"_s)));

    const QString root = m_dir.filePath(u"www"_s);
    QVERIFY(QDir().mkpath(root + u"/img"_s));
    QImage cover(64, 32, QImage::Format_RGB32);
    cover.fill(QColor(0, 128, 255));
    for (const QString& name : {u"cover.png"_s, u"cached.png"_s}) {
        const QString path = root + u"/img/"_s + name;
        QVERIFY(cover.save(path));
        // Old enough that the cached copy counts as fresh for a while.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30),
                                 QFileDevice::FileModificationTime));
    }
    QVERIFY(cover.save(m_dir.filePath(u"local.png"_s)));
    m_localImage = QUrl::fromLocalFile(m_dir.filePath(u"local.png"_s));

    m_localVideo = m_dir.filePath(u"clip.mp4"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s,
                 {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25"_s,
                  u"-t"_s, u"2"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-y"_s, m_localVideo});
    QVERIFY2(ffmpeg.waitForFinished(60000), "ffmpeg did not finish; run scripts/setup");
    QCOMPARE(ffmpeg.exitCode(), 0);
    // The same video as the one part of a streaming playlist, beside the player's folder and served.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, m_localVideo, u"-c"_s, u"copy"_s, u"-f"_s,
                               u"mpegts"_s, u"-y"_s, m_dir.filePath(u"clip.ts"_s)});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QVERIFY(QDir().mkpath(root + u"/video"_s));
    // A trailer: long enough to seek in, with a sound track.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"testsrc2=size=160x90:rate=10:duration=20"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"sine=frequency=440:duration=20"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s,
                               u"aac"_s, u"-shortest"_s, u"-y"_s, root + u"/video/trailer.mp4"_s});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QVERIFY(QFile::copy(m_localVideo, root + u"/video/clip.mp4"_s));
    QVERIFY(QFile::copy(m_dir.filePath(u"clip.ts"_s), root + u"/video/clip.ts"_s));
    const auto playlist = [](const QString& part) {
        return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
               "#EXTINF:2.0,\n" +
               part.toUtf8() + "\n#EXT-X-ENDLIST\n";
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(root + u"/video/local.m3u8"_s,
                  playlist(QUrl::fromLocalFile(m_dir.filePath(u"clip.ts"_s)).toString())));
    QVERIFY(write(root + u"/video/web.m3u8"_s, playlist(u"clip.ts"_s)));
    m_victim = m_dir.filePath(u"victim.txt"_s);

    QVERIFY2(!NginxServer::executable().isEmpty(), "nginx is not installed; run scripts/setup");
    // A redirect from a web address to a local file.
    m_server =
        std::make_unique<NginxServer>(root, u"location = /video/moved.mp4 { return 302 \"%1\"; }"_s.arg(
                                                QUrl::fromLocalFile(m_localVideo).toString()));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));

    m_engine = std::make_unique<QQmlEngine>();
    addViewImportPath(*m_engine);
    m_scope.texts()->setLanguage(u"en"_s);
    AppScope::install(*m_engine, m_scope);
    CachingNetworkAccessManagerFactory::install(*m_engine);
    m_fallback = std::make_unique<QQmlComponent>(m_engine.get());
    m_fallback->setData("import QtQuick\nRectangle { objectName: \"fallbackBox\"; color: \"#ff0000\" }",
                        QUrl());
    QVERIFY2(m_fallback->isReady(), qPrintable(m_fallback->errorString()));
}

void MediaPreviewTest::cleanup() {
    m_container.set(selectedGameProvider, std::optional<Game>());
    m_preview.reset();
    m_window.reset();
    // Players go through deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickItem* MediaPreviewTest::show(QQmlEngine& engine, const QVariantMap& properties, QSize size) {
    m_preview.reset();
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(size);
    m_window->show();
    // Videos play only in the active window.
    m_window->requestActivate();
    if (!QTest::qWaitForWindowActive(m_window.get()))
        qWarning("the window was not activated");
    QQmlComponent component(&engine, QUrl(u"qrc:/Pavlora/Home/MediaPreview.qml"_s));
    if (!component.isReady()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    QVariantMap all = properties;
    all.insert(u"width"_s, size.width());
    all.insert(u"height"_s, size.height());
    all.insert(u"fallback"_s, QVariant::fromValue<QObject*>(m_fallback.get()));
    QObject* created = component.createWithInitialProperties(all);
    if (!created)
        qWarning().noquote() << component.errorString();
    m_preview.reset(qobject_cast<QQuickItem*>(created));
    if (m_preview)
        m_preview->setParentItem(m_window->contentItem());
    return m_preview.get();
}

QQuickItem* MediaPreviewTest::child(const char* objectName) const {
    return m_preview->findChild<QQuickItem*>(QLatin1StringView(objectName));
}

MediaPreviewController* MediaPreviewTest::controller() const {
    return m_preview->findChild<MediaPreviewController*>();
}

int MediaPreviewTest::imageStatus() const {
    return child("mediaPreviewImage")->property("status").toInt();
}

bool MediaPreviewTest::fallbackShown() const {
    QQuickItem* loader = child("mediaPreviewFallback");
    return loader->property("item").value<QObject*>() != nullptr && loader->isVisible();
}

QImage MediaPreviewTest::grab() const {
    return m_window->grabWindow().convertToFormat(QImage::Format_RGB32);
}

void MediaPreviewTest::imageOrFallback_data() {
    QTest::addColumn<QString>("image"); // "" none, "served", "missing" (local file), "notFound" (404)
    QTest::addColumn<bool>("contain");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<int>("fillMode");
    QTest::addColumn<int>("requests");

    constexpr int fit = 1;  // Image.PreserveAspectFit
    constexpr int crop = 2; // Image.PreserveAspectCrop
    QTest::newRow("no address: fallback at once, no request")
        << QString() << false << int(Null) << true << crop << 0;
    QTest::newRow("served image, cover") << u"served"_s << false << int(Ready) << false << crop << 1;
    QTest::newRow("served image, contain") << u"served"_s << true << int(Ready) << false << fit << 0;
    QTest::newRow("missing file: fallback") << u"missing"_s << false << int(Error) << true << crop << 0;
    QTest::newRow("404: fallback") << u"notFound"_s << true << int(Error) << true << fit << 1;
}

void MediaPreviewTest::imageOrFallback() {
    QFETCH(QString, image);
    QFETCH(bool, contain);
    QFETCH(int, status);
    QFETCH(bool, fallback);
    QFETCH(int, fillMode);
    QFETCH(int, requests);

    QString url;
    if (image == u"served")
        url = m_server->url(u"/img/cover.png"_s).toString();
    else if (image == u"missing")
        url = QUrl::fromLocalFile(m_dir.filePath(u"absent.png"_s)).toString();
    else if (image == u"notFound")
        url = m_server->url(u"/img/absent.png"_s).toString();

    const int before = requestCount(*m_server);
    QVERIFY(show(*m_engine, {{u"imageUrl"_s, url}, {u"fit"_s, contain ? 1 : 0}}));
    QVERIFY(AsyncTest::waitUntil([&]() { return imageStatus() != Loading && fallbackShown() == fallback; }));
    QCOMPARE(imageStatus(), status);
    QCOMPARE(fallbackShown(), fallback);
    QCOMPARE(child("mediaPreviewImage")->property("fillMode").toInt(), fillMode);
    QCOMPARE(child("mediaPreviewImage")->isVisible(), true);
    // nginx writes its log line after the answer has left, so the count may lag the image.
    AsyncTest::waitUntil([&]() { return requestCount(*m_server) - before >= requests; });
    QCOMPARE(requestCount(*m_server) - before, requests);
    QCOMPARE(controller()->outputPlayer(), nullptr);
}

void MediaPreviewTest::imageDiskCache() {
    // Two engines (as two runs of the launcher would have) load the same image: the second is
    // served from the disk cache below PAVLORA_DATA_DIR without asking the server again.
    const QString url = m_server->url(u"/img/cached.png"_s).toString();
    const int before = requestCount(*m_server);
    for (int run = 0; run < 2; ++run) {
        QQmlEngine engine;
        addViewImportPath(engine);
        CachingNetworkAccessManagerFactory::install(engine);
        QVERIFY(show(engine, {{u"imageUrl"_s, url}}));
        QVERIFY(AsyncTest::waitUntil([&]() { return imageStatus() == Ready; }));
        cleanup();
    }
    AsyncTest::waitUntil([&]() { return requestCount(*m_server) - before >= 1; });
    QCOMPARE(requestCount(*m_server) - before, 1);
    const QString cacheDir = m_dir.filePath(u"data/cache/images"_s);
    QCOMPARE(CachingNetworkAccessManagerFactory::cacheDirectory(), cacheDir);
    QVERIFY(!QDir(cacheDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void MediaPreviewTest::imageDiskCacheServesOffline() {
    // An image changed just now is stale at once: a later run asks the server again. With the
    // server down, the copy on disk is shown instead of the fallback; an image never seen still
    // gets the fallback.
    const QString path = m_dir.filePath(u"www/img/recent.png"_s);
    QImage recent(64, 32, QImage::Format_RGB32);
    recent.fill(QColor(0, 200, 0));
    QVERIFY(recent.save(path));
    const QString url = m_server->url(u"/img/recent.png"_s).toString();
    const QString never = m_server->url(u"/img/never.png"_s).toString();
    {
        QQmlEngine engine;
        addViewImportPath(engine);
        CachingNetworkAccessManagerFactory::install(engine);
        QVERIFY(show(engine, {{u"imageUrl"_s, url}}));
        QVERIFY(AsyncTest::waitUntil([&]() { return imageStatus() == Ready; }));
        cleanup();
    }
    m_server->stop();
    for (const auto& [address, status] : {std::pair{url, int(Ready)}, std::pair{never, int(Error)}}) {
        QQmlEngine engine;
        addViewImportPath(engine);
        CachingNetworkAccessManagerFactory::install(engine);
        QVERIFY(show(engine, {{u"imageUrl"_s, address}}));
        QVERIFY(AsyncTest::waitUntil([&]() { return imageStatus() != Loading; }));
        QCOMPARE(imageStatus(), status);
        if (status == int(Ready)) {
            const QImage shot = grab();
            QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0, 200, 0));
        }
        cleanup();
    }
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void MediaPreviewTest::playback_data() {
    QTest::addColumn<bool>("contain");
    QTest::addColumn<bool>("blackSides");
    QTest::addColumn<bool>("darkTopLeft");
    // The 4:3 video (colour bars from red at the left to cyan at the right, a dark time code box
    // in the top left corner) in a 480x180 box: fitted inside it leaves black bars at the sides
    // and shows the box above the red bar (upright, not mirrored); covering the box crops it.
    QTest::newRow("cover") << false << false << false;
    QTest::newRow("contain") << true << true << true;
}

void MediaPreviewTest::playback() {
    QFETCH(bool, contain);
    QFETCH(bool, blackSides);
    QFETCH(bool, darkTopLeft);

    QVERIFY(show(*m_engine, {{u"videoUrl"_s, video()}, {u"autoPlay"_s, true}, {u"fit"_s, contain ? 1 : 0}}));
    // The fallback (no image) stays while the player is set up.
    QVERIFY(fallbackShown());
    QVERIFY(!controller()->showsVideo());
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->showsVideo(); }, 30s));
    QVERIFY(!fallbackShown());
    QVERIFY(child("mediaPreviewVideo")->isVisible());
    QVERIFY(controller()->player()->playing());

    // The video's colour bars (in both fits the middle of the box shows the video).
    const QRect middle(120, 0, 240, 180);
    QImage first;
    QVERIFY2(AsyncTest::waitUntil(
                 [&]() {
                     first = grab();
                     return colourCount(first, middle) > 5;
                 },
                 20s),
             "no video frame was drawn");
    QCOMPARE(isBlack(first, QRect(0, 0, 40, 180)), blackSides);
    QCOMPARE(isBlack(first, QRect(440, 0, 40, 180)), blackSides);
    QCOMPARE(brightness(first, QRect(122, 14, 30, 12)) < brightness(first, QRect(122, 150, 30, 25)) / 2,
             darkTopLeft);
    // The video moves on.
    QVERIFY2(AsyncTest::waitUntil([&]() { return grab() != first; }, 10s), "the video does not advance");
}

void MediaPreviewTest::controls() {
    QVERIFY(show(*m_engine, {{u"videoUrl"_s, video()}, {u"autoPlay"_s, true}, {u"showControls"_s, true}},
                 {320, 240}));
    QQuickItem* controls = child("mediaPreviewControls");
    QVERIFY(!controls->isVisible());
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->showsVideo(); }, 30s));
    QVERIFY(controls->isVisible());
    VideoPlayer* player = controller()->player();
    QVERIFY(AsyncTest::waitUntil([&]() { return player->duration() > 1.5 && player->playing(); }));

    QQuickItem* playPause = child("mediaPreviewPlayPause");
    const auto click = [&](QQuickItem* item, QPointF at) {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    };
    click(playPause, {playPause->width() / 2, playPause->height() / 2});
    QVERIFY(AsyncTest::waitUntil([&]() { return !player->playing(); }));

    // A press at three quarters of the seek bar moves the paused video there.
    QQuickItem* seekBar = child("mediaPreviewSeekBar");
    const qreal handle = 8; // the bar's ends are inset by about half a handle
    click(seekBar, {handle + (seekBar->width() - 2 * handle) * 0.75, seekBar->height() / 2});
    QVERIFY2(
        AsyncTest::waitUntil([&]() { return qAbs(player->position() - 0.75 * player->duration()) < 0.3; }),
        qPrintable(u"position %1 of %2"_s.arg(player->position()).arg(player->duration())));
    QVERIFY(!player->playing());

    click(playPause, {playPause->width() / 2, playPause->height() / 2});
    QVERIFY(AsyncTest::waitUntil([&]() { return player->playing(); }));
}

void MediaPreviewTest::videoThatCannotOpenKeepsImage() {
    DebugConsole::Capture console;
    QVERIFY(show(*m_engine, {{u"imageUrl"_s, m_localImage.toString()},
                             {u"videoUrl"_s, m_server->url(u"/video/absent.mp4"_s).toString()},
                             {u"autoPlay"_s, true}}));
    QVERIFY(AsyncTest::waitUntil([&]() { return !console.lines().isEmpty(); }, 30s));
    QCOMPARE(
        console.lines(),
        QStringList{u"MediaPreview: failed to initialise player: Exception: libmpv could not open the video: "
                    u"loading failed"_s});
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->outputPlayer() == nullptr; }));
    QVERIFY(!controller()->showsVideo());
    QCOMPARE(imageStatus(), int(Ready));
    QVERIFY(child("mediaPreviewImage")->isVisible());
    QVERIFY(!fallbackShown());
}

void MediaPreviewTest::removedDuringSetup() {
    // The preview goes away while libmpv is still starting: the setup ends quietly and its player
    // is released.
    DebugConsole::Capture console;
    QVERIFY(show(*m_engine, {{u"videoUrl"_s, video()}, {u"autoPlay"_s, true}}));
    const QPointer<VideoPlayer> player = controller()->outputPlayer();
    QVERIFY(player);
    cleanup();
    QVERIFY(AsyncTest::waitUntil([&]() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return player.isNull();
    }));
    QCOMPARE(console.lines(), QStringList());
}

void MediaPreviewTest::theViewerPlaysAVideoWithItsControls() {
    // The full-screen viewer (a popup, so it needs an item in a window to belong to) opened at a
    // video that is followed by an image.
    const QString image = m_server->url(u"/img/cover.png"_s).toString();
    const Game game(
        Game::Data{.id = u"viewer"_s,
                   .title = u"Viewer"_s,
                   .media = {MediaItem(u"clip"_s, u"video"_s, video(), QString(), QString(), image),
                             MediaItem(u"shot"_s, u"image"_s, image, image, image)}});
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(640, 360);
    m_window->show();
    // The keys go to the active window.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QQmlComponent component(m_engine.get());
    // Based in the module's own folder, so its types are found as they are by its files.
    component.setData("import QtQuick\nimport Pavlora.Home\n"
                      "Item { property alias viewer: viewer; FullscreenViewer { id: viewer } }",
                      QUrl(u"qrc:/Pavlora/Home/ViewerHost.qml"_s));
    m_preview.reset(qobject_cast<QQuickItem*>(component.create()));
    QVERIFY2(m_preview, qPrintable(component.errorString()));
    m_preview->setParentItem(m_window->contentItem());
    QObject* viewer = m_preview->property("viewer").value<QObject*>();
    FullscreenViewerState* viewerState =
        viewer->findChild<FullscreenViewerState*>(u"fullscreenViewerState"_s);
    QVERIFY(viewerState);
    // The viewer opens on the game selected then.
    m_container.set(selectedGameProvider, std::optional<Game>(game));
    QVERIFY(QMetaObject::invokeMethod(viewer, "openAt", Q_ARG(QVariant, 0)));

    // The video plays in the middle of the window under its controls.
    const QRect middle(200, 80, 240, 160);
    const auto videoDrawn = [&](QImage& frame) {
        return AsyncTest::waitUntil(
            [&]() {
                frame = grab();
                return controller()->showsVideo() && colourCount(frame, middle) > 5;
            },
            30s);
    };
    QImage frame;
    QVERIFY2(videoDrawn(frame), "no video frame was drawn");
    QVERIFY(child("mediaPreviewControls")->isVisible());
    QVERIFY(child("mediaPreviewPlayPause")->isVisible());
    QVERIFY(controller()->player()->playing());
    // The dots stand clear of the controls bar, so a press on the seek bar reaches it.
    QQuickItem* dots = child("viewerDots");
    QQuickItem* controls = child("mediaPreviewControls");
    QVERIFY(dots->isVisible());
    QVERIFY2(dots->mapToScene(QPointF(0, dots->height())).y() <= controls->mapToScene(QPointF(0, 0)).y(),
             "the dots cover the video's controls");
    frame.save(QCoreApplication::applicationDirPath() + u"/viewer-video.png"_s);

    // A step to the image lets the player go; the step back plays the video again.
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QVERIFY(AsyncTest::waitUntil([&]() {
        return child("viewerImage")->property("status").toInt() == Ready &&
               controller()->outputPlayer() == nullptr;
    }));
    QVERIFY(!child("viewerVideo")->isVisible());
    QVERIFY(
        AsyncTest::waitUntil([&]() { return grab().pixelColor(middle.center()) == QColor(0, 128, 255); }));
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QVERIFY2(videoDrawn(frame), "no video frame was drawn after the step back");
    QVERIFY(child("mediaPreviewControls")->isVisible());
}

void MediaPreviewTest::aHiddenWindowPlaysNothing() {
    QVERIFY(show(*m_engine, {{u"videoUrl"_s, video()}, {u"autoPlay"_s, true}}));
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->showsVideo(); }, 30s));

    // Hidden in the tray: the player goes, and with it every frame and decoder.
    m_window->hide();
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->player() == nullptr; }));
    QVERIFY(child("mediaPreviewImage")->isVisible());

    // Shown again and given the keyboard, as the tray does, the video plays again.
    m_window->show();
    m_window->requestActivate();
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->showsVideo(); }, 30s));
}

void MediaPreviewTest::onlyWebAddressesArePlayed_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<QString>("failure");
    const QString refused =
        u"MediaPreview: failed to initialise player: Exception: refused the video address"_s;
    const QString notLoaded =
        u"MediaPreview: failed to initialise player: Exception: libmpv could not open"_s;
    QTest::newRow("a local path") << m_localVideo << false << refused;
    QTest::newRow("a file address") << QUrl::fromLocalFile(m_localVideo).toString() << false << refused;
    QTest::newRow("a file address in capitals")
        << u"FILE://"_s + QUrl::fromLocalFile(m_localVideo).path() << false << refused;
    QTest::newRow("a filter graph writing a file")
        << u"av://lavfi:testsrc=size=32x32:duration=1,metadata=mode=print:file=%1"_s.arg(m_victim) << false
        << refused;
    QTest::newRow("a filter graph reading a file")
        << u"av://lavfi:movie=%1"_s.arg(m_localVideo) << false << refused;
    QTest::newRow("an edit list of a file") << u"edl://%1"_s.arg(m_localVideo) << false << refused;
    QTest::newRow("a web address with a blank in front") << u" "_s + video() << false << refused;
    QTest::newRow("a web redirect to a local file")
        << m_server->url(u"/video/moved.mp4"_s).toString() << false << notLoaded;
    QTest::newRow("a web playlist of a local file")
        << m_server->url(u"/video/local.m3u8"_s).toString() << false << notLoaded;
    QTest::newRow("a web playlist of web parts")
        << m_server->url(u"/video/web.m3u8"_s).toString() << true << QString();
    QTest::newRow("a web address in capitals") << u"HTTP://"_s + video().mid(7) << true << QString();
}

void MediaPreviewTest::onlyWebAddressesArePlayed() {
    QFETCH(QString, address);
    QFETCH(bool, plays);
    QFETCH(QString, failure);
    {
        QFile victim(m_victim);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("the user's own words\n");
    }
    DebugConsole::Capture console;
    QVERIFY(
        show(*m_engine,
             {{u"imageUrl"_s, m_localImage.toString()}, {u"videoUrl"_s, address}, {u"autoPlay"_s, true}}));
    if (plays) {
        QVERIFY2(AsyncTest::waitUntil([&]() { return controller()->showsVideo(); }, 30s),
                 qPrintable(console.lines().join(u'\n')));
    } else {
        QVERIFY(AsyncTest::waitUntil([&]() { return !console.lines().isEmpty(); }, 30s));
        QVERIFY2(console.lines().size() == 1 && console.lines().first().startsWith(failure),
                 qPrintable(console.lines().join(u'\n')));
        QVERIFY(AsyncTest::waitUntil([&]() { return controller()->outputPlayer() == nullptr; }));
        QVERIFY(!controller()->showsVideo());
        // The image stays (it may still be loading when a refusal comes at once).
        QVERIFY(AsyncTest::waitUntil([&]() { return imageStatus() == Ready; }));
    }
    QFile victim(m_victim);
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("the user's own words\n"));
}

void MediaPreviewTest::anInactiveWindowPausesItsVideo() {
    QVERIFY(show(*m_engine, {{u"videoUrl"_s, video()}, {u"autoPlay"_s, true}}));
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->showsVideo(); }, 30s));
    QPointer<VideoPlayer> player = controller()->player();
    QVERIFY(AsyncTest::waitUntil([&]() { return player->playing(); }, 30s));

    // Another window takes the user's attention: the same player stands paused, and the window
    // draws nothing more.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(AsyncTest::waitUntil([&]() { return !player->playing(); }));
    QCOMPARE(controller()->player(), player.data());
    // A frame or two already under way may still arrive; then three seconds without any.
    QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
    bool quiet = false;
    for (int round = 0; round < 5 && !quiet; ++round)
        quiet = !frames.wait(3000);
    QVERIFY2(quiet, qPrintable(u"%1 frames"_s.arg(frames.size())));
    QVERIFY(child("mediaPreviewVideo")->isVisible());

    // Back in the window, it plays on.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(AsyncTest::waitUntil([&]() { return player && player->playing(); }));
    QCOMPARE(controller()->player(), player.data());
}

void MediaPreviewTest::soundOnlyWhereAskedFor_data() {
    QTest::addColumn<bool>("sound");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("playerMuted");
    QTest::addColumn<int>("playerVolume");
    // What libmpv itself says of its "mute" and "volume" once the video plays.
    QTest::newRow("a cover or the gallery: silent whatever the volume") << false << 70 << false << true << 0;
    QTest::newRow("the viewer: the sound at the volume chosen") << true << 70 << false << false << 70;
    QTest::newRow("the viewer, muted: silent, the volume kept") << true << 40 << true << true << 40;
}

void MediaPreviewTest::soundOnlyWhereAskedFor() {
    QFETCH(bool, sound);
    QFETCH(int, volume);
    QFETCH(bool, muted);
    QFETCH(bool, playerMuted);
    QFETCH(int, playerVolume);
    QVERIFY(show(*m_engine, {{u"videoUrl"_s, trailer()},
                             {u"autoPlay"_s, true},
                             {u"sound"_s, sound},
                             {u"volume"_s, volume},
                             {u"muted"_s, muted}}));
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->showsVideo(); }, 30s));
    VideoPlayer* player = controller()->player();
    QVERIFY(AsyncTest::waitUntil([&]() { return player->playing() && player->duration() > 0; }));
    QVERIFY2(AsyncTest::waitUntil(
                 [&]() { return player->muted() == playerMuted && player->volume() == playerVolume; }),
             qPrintable(u"muted %1, volume %2"_s.arg(player->muted()).arg(player->volume())));
    // A change of the volume reaches a player with sound only.
    m_preview->setProperty("volume", 25);
    m_preview->setProperty("muted", false);
    if (sound) {
        QVERIFY(AsyncTest::waitUntil([&]() { return player->volume() == 25 && !player->muted(); }));
    } else {
        // Whatever libmpv would still report arrives before the answer to a request sent after it.
        QVERIFY(AsyncTest::waitUntil([&]() { return player->position() > 0.3; }));
        QCOMPARE(player->muted(), true);
        QCOMPARE(player->volume(), 0);
    }
}

void MediaPreviewTest::theViewerPlaysATrailerWithItsSoundAndKeys() {
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(640, 360);
    m_window->show();
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Pavlora.Home\n"
                      "Item { property alias viewer: viewer; FullscreenViewer { id: viewer } }",
                      QUrl(u"qrc:/Pavlora/Home/ViewerHost.qml"_s));
    m_preview.reset(qobject_cast<QQuickItem*>(component.create()));
    QVERIFY2(m_preview, qPrintable(component.errorString()));
    m_preview->setParentItem(m_window->contentItem());
    QObject* viewer = m_preview->property("viewer").value<QObject*>();
    auto* viewerState = viewer->findChild<FullscreenViewerState*>(u"fullscreenViewerState"_s);
    QVERIFY(viewerState);
    viewerState->setVolume(60);
    viewerState->setMuted(false);
    QVERIFY(QMetaObject::invokeMethod(viewer, "openTrailer", Q_ARG(QVariant, trailer())));

    QVERIFY(AsyncTest::waitUntil([&]() { return controller() && controller()->showsVideo(); }, 30s));
    VideoPlayer* player = controller()->player();
    QVERIFY(AsyncTest::waitUntil([&]() { return player->playing() && player->duration() > 15; }));
    QVERIFY(AsyncTest::waitUntil([&]() { return !player->muted() && player->volume() == 60; }));
    // The trailer alone: a close button, no arrows, counter or dots.
    QVERIFY(child("viewerClose")->isVisible());
    QVERIFY(!child("viewerNext")->isVisible());
    QVERIFY(!child("viewerDots")->isVisible());
    QVERIFY(child("mediaPreviewVolume")->isVisible());
    QVERIFY(child("mediaPreviewMute")->isVisible());

    // The elapsed and total time as the player has them.
    QQuickItem* time = child("mediaPreviewTime");
    QVERIFY(time->isVisible());
    QVERIFY(AsyncTest::waitUntil([&]() {
        return time->property("text").toString() == VideoPlayer::formatTime(player->position()) + u" / "_s +
                                                        VideoPlayer::formatTime(player->duration());
    }));
    QCOMPARE(time->property("text").toString().section(u" / "_s, 1), u"0:20"_s);

    // The keys: down and up the volume, M mutes and unmutes, the arrows seek, Space pauses.
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QVERIFY(AsyncTest::waitUntil([&]() { return player->volume() == 55; }));
    QTest::keyClick(m_window.get(), Qt::Key_Up);
    QTest::keyClick(m_window.get(), Qt::Key_Up);
    QVERIFY(AsyncTest::waitUntil([&]() { return player->volume() == 65; }));
    QCOMPARE(child("mediaPreviewVolume")->property("value").toInt(), 65);
    QTest::keyClick(m_window.get(), Qt::Key_M);
    QVERIFY(AsyncTest::waitUntil([&]() { return player->muted(); }));
    QTest::keyClick(m_window.get(), Qt::Key_M);
    QVERIFY(AsyncTest::waitUntil([&]() { return !player->muted(); }));
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QVERIFY(AsyncTest::waitUntil([&]() { return !player->playing(); }));
    const double before = player->position();
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QVERIFY2(AsyncTest::waitUntil([&]() { return qAbs(player->position() - (before + 5)) < 0.6; }),
             qPrintable(u"at %1, was %2"_s.arg(player->position()).arg(before)));
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QVERIFY2(AsyncTest::waitUntil([&]() { return qAbs(player->position() - before) < 0.6; }),
             qPrintable(u"at %1, was %2"_s.arg(player->position()).arg(before)));
    // Its time says where it stands.
    QVERIFY(AsyncTest::waitUntil([&]() {
        return time->property("text").toString().section(u" / "_s, 0, 0) ==
               VideoPlayer::formatTime(player->position());
    }));
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QVERIFY(AsyncTest::waitUntil([&]() { return player->playing(); }));

    // The volume chosen on the slider goes to the player and stays the viewer's.
    QQuickItem* slider = child("mediaPreviewVolume");
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      slider->mapToScene(QPointF(slider->width() * 0.2, slider->height() / 2)).toPoint());
    QVERIFY(AsyncTest::waitUntil([&]() { return player->volume() < 40; }));
    QCOMPARE(viewerState->volume(), player->volume());
    // The keys still reach the viewer after the click.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(AsyncTest::waitUntil([&]() { return !viewer->property("visible").toBool(); }));
    QVERIFY(AsyncTest::waitUntil([&]() { return controller()->player() == nullptr; }));
}

int main(int argc, char** argv) {
    // A windowed test: its own X server, software OpenGL for the video, and no session bus.
    XServer xserver;
    const QByteArray display = xserver.start();
    if (display.isEmpty()) {
        fprintf(stderr, "could not start Xvfb (run scripts/setup)\n");
        return 1;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pavlora-no-session-bus");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // QtTest's mouse helpers take the application for a QApplication when Qt Widgets is linked.
    QApplication app(argc, argv);
    // libmpv refuses any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    MediaPreviewTest test;
    const int result = QTest::qExec(&test, argc, argv);
    keepOpenGlDriverLoaded();
    return result;
}

#include "test_mediapreview.moc"
