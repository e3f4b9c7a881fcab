// The yardstick of the start-up benchmark: the least a Qt Quick program needs to show a Material
// window with a list of N text rows (N from the command line). With "redraw" after N, a small
// square changes colour 30 times a second: the cost of redrawing the window for a moving picture. Its
// window takes the keyboard when it opens. With
// PAVLORA_REPORT_FRAMES set it writes the same "frame-report first-frame <ns>" line as the launcher, at its
// first drawn frame. Built a second time as startup_minimal_video, with "video URL" after N a 280 by
// 120 item (a game card's cover) plays that file muted and looping through libmpv's render API, as
// the launcher's cover does: the yardstick for the cover's processor time. Only that build links
// libmpv, so the plain yardstick loads no more libraries than it needs.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>

#ifdef PAVLORA_MINIMAL_VIDEO
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickFramebufferObject>
#include <QQuickOpenGLUtils>

#include <mpv/client.h>
#include <mpv/render_gl.h>
#endif

#include <chrono>
#include <clocale>
#include <cstdio>

using namespace Qt::StringLiterals;

#ifdef PAVLORA_MINIMAL_VIDEO
namespace {

// A silent looping video drawn by libmpv into the item's framebuffer, on the render thread.
class VideoItem : public QQuickFramebufferObject {
public:
    explicit VideoItem(QByteArray url)
        : m_url(std::move(url)) {
        m_mpv = mpv_create();
        for (const auto& [name, value] : {std::pair{"config", "no"},
                                          {"terminal", "no"},
                                          {"vo", "libmpv"},
                                          {"hwdec", "no"},
                                          {"aid", "no"},
                                          {"loop-file", "inf"}})
            mpv_set_option_string(m_mpv, name, value);
        mpv_initialize(m_mpv);
    }
    ~VideoItem() override { mpv_terminate_destroy(m_mpv); }

    Renderer* createRenderer() const override { return new VideoRenderer(const_cast<VideoItem*>(this)); }

private:
    class VideoRenderer : public Renderer {
    public:
        explicit VideoRenderer(VideoItem* item)
            : m_item(item) {}
        ~VideoRenderer() override {
            if (m_context)
                mpv_render_context_free(m_context);
        }
        QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
            return new QOpenGLFramebufferObject(size);
        }
        void synchronize(QQuickFramebufferObject*) override {
            if (m_context)
                return;
            mpv_opengl_init_params gl{&procAddress, nullptr};
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                {MPV_RENDER_PARAM_INVALID, nullptr}};
            if (mpv_render_context_create(&m_context, m_item->m_mpv, params) < 0) {
                m_context = nullptr;
                return;
            }
            mpv_render_context_set_update_callback(m_context, &frameReady, m_item);
            // The file is opened once there is a context to draw it.
            const char* command[] = {"loadfile", m_item->m_url.constData(), nullptr};
            mpv_command_async(m_item->m_mpv, 0, command);
        }
        void render() override {
            if (!m_context)
                return;
            QOpenGLFramebufferObject* target = framebufferObject();
            mpv_opengl_fbo fbo{static_cast<int>(target->handle()), target->width(), target->height(), 0};
            int flipY = 0;
            int block = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                         {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            mpv_render_context_render(m_context, params);
            QQuickOpenGLUtils::resetOpenGLState();
        }

    private:
        static void* procAddress(void*, const char* name) {
            return reinterpret_cast<void*>(
                QOpenGLContext::currentContext()->getProcAddress(QByteArray(name)));
        }
        static void frameReady(void* item) {
            QMetaObject::invokeMethod(static_cast<VideoItem*>(item), &QQuickItem::update,
                                      Qt::QueuedConnection);
        }

        VideoItem* m_item;
        mpv_render_context* m_context = nullptr;
    };

    QByteArray m_url;
    mpv_handle* m_mpv = nullptr;
};

} // namespace
#endif

int main(int argc, char* argv[]) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickStyle::setStyle(u"Material"_s);
    QGuiApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QStringList titles;
    titles.reserve(rows);
    for (int i = 0; i < rows; ++i)
        titles.append(u"Game number %1"_s.arg(i));

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(u"titles"_s, titles);
    engine.rootContext()->setContextProperty(u"redraw"_s,
                                             argc > 2 && QString::fromLocal8Bit(argv[2]) == u"redraw"_s);
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1280; height: 720; visible: true
    Material.theme: Material.Dark
    ListView {
        anchors.fill: parent
        model: titles
        delegate: ItemDelegate { width: ListView.view.width; text: modelData }
    }
    Rectangle {
        id: square
        width: 4; height: 4
        Timer { running: redraw; repeat: true; interval: 33; onTriggered: square.color = Qt.rgba(Math.random(), 0, 0, 1) }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    // Takes the keyboard as a newly opened program does, so a launcher started before it is left
    // shown but not active.
    if (window)
        window->requestActivate();
#ifdef PAVLORA_MINIMAL_VIDEO
    std::unique_ptr<VideoItem> video;
    if (window && argc > 3 && QString::fromLocal8Bit(argv[2]) == u"video"_s) {
        std::setlocale(LC_NUMERIC, "C");
        video = std::make_unique<VideoItem>(QByteArray(argv[3]));
        video->setSize(QSizeF(280, 120));
        video->setParentItem(window->contentItem());
    }
#endif
    if (window && qEnvironmentVariableIsSet("PAVLORA_REPORT_FRAMES")) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
                std::fprintf(stderr, "frame-report first-frame %lld\n",
                             static_cast<long long>(ticks.count()));
                std::fflush(stderr);
            },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    return QGuiApplication::exec();
}
