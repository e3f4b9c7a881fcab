#include "features/home/media/mpvvideooutput.h"

#include "features/home/media/mpvhandle.h"
#include "features/home/media/mpvlibrary.h"
#include "features/home/media/mpvplayer.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <mutex>

// Lets libmpv's update callback (any thread) ask the item for a new frame for as long as the item
// exists; the item clears `item` under the lock when it goes away.
struct MpvVideoOutput::FrameRequests {
    std::mutex mutex;
    MpvVideoOutput* item = nullptr;
};

// Lives on the render thread. synchronize() runs while the GUI thread waits, so it may read the
// item; it (re)creates the render context whenever the item's player or its core changes.
class MpvVideoOutput::MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    explicit MpvRenderer(std::shared_ptr<FrameRequests> requests)
        : m_requests(std::move(requests)) {}

    ~MpvRenderer() override { release(); }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
        return new QOpenGLFramebufferObject(size, QOpenGLFramebufferObjectFormat());
    }

    void synchronize(QQuickFramebufferObject* item) override {
        MpvPlayer* player = static_cast<MpvVideoOutput*>(item)->mpvPlayer();
        std::shared_ptr<MpvHandle> wanted = player ? player->handle() : nullptr;
        if (wanted == m_core)
            return;
        release();
        if (!wanted)
            return;
        mpv_opengl_init_params gl{&MpvRenderer::procAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        m_core = wanted;
        const int error = MpvLibrary::loaded().renderContextCreate(&m_context, m_core->get(), params);
        if (error < 0)
            m_context = nullptr;
        else
            MpvLibrary::loaded().renderContextSetUpdateCallback(m_context, &MpvRenderer::frameReady,
                                                                m_requests.get());
        // The player may open its video now (or learns why it cannot).
        mpv_handle* core = m_core->get();
        QMetaObject::invokeMethod(
            player, [player, core, error]() { player->renderContextCreated(core, error); },
            Qt::QueuedConnection);
    }

    void render() override {
        QOpenGLFramebufferObject* target = framebufferObject();
        if (!m_context) {
            QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo fbo{static_cast<int>(target->handle()), target->width(), target->height(), 0};
        // Unflipped: the framebuffer's texture is drawn with its first row at the top. The current
        // frame is drawn at once instead of holding the render thread until its display time.
        int flipY = 0;
        int blockForTargetTime = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTargetTime},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        MpvLibrary::loaded().renderContextRender(m_context, params);
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    void release() {
        if (m_context) {
            MpvLibrary::loaded().renderContextSetUpdateCallback(m_context, nullptr, nullptr);
            MpvLibrary::loaded().renderContextFree(m_context);
            m_context = nullptr;
        }
        m_core.reset();
    }

    static void* procAddress(void*, const char* name) {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
    }

    // Any libmpv thread: a new frame is due.
    static void frameReady(void* context) {
        auto* requests = static_cast<FrameRequests*>(context);
        const std::lock_guard lock(requests->mutex);
        if (requests->item)
            QMetaObject::invokeMethod(requests->item, &QQuickItem::update, Qt::QueuedConnection);
    }

    std::shared_ptr<FrameRequests> m_requests;
    std::shared_ptr<MpvHandle> m_core;
    mpv_render_context* m_context = nullptr;
};

MpvVideoOutput::MpvVideoOutput(QQuickItem* parent)
    : QQuickFramebufferObject(parent)
    , m_frameRequests(std::make_shared<FrameRequests>()) {
    m_frameRequests->item = this;
}

MpvVideoOutput::~MpvVideoOutput() {
    const std::lock_guard lock(m_frameRequests->mutex);
    m_frameRequests->item = nullptr;
}

void MpvVideoOutput::setPlayer(VideoPlayer* player) {
    if (m_player == player)
        return;
    disconnect(m_handleConnection);
    m_player = player;
    if (MpvPlayer* mpv = mpvPlayer()) {
        m_handleConnection = connect(mpv, &MpvPlayer::handleChanged, this, [this]() {
            applyCrop();
            update();
        });
    }
    applyCrop();
    update();
    Q_EMIT playerChanged();
}

void MpvVideoOutput::setCropToFill(bool crop) {
    if (m_cropToFill == crop)
        return;
    m_cropToFill = crop;
    applyCrop();
    Q_EMIT cropToFillChanged();
}

QQuickFramebufferObject::Renderer* MpvVideoOutput::createRenderer() const {
    return new MpvRenderer(m_frameRequests);
}

MpvPlayer* MpvVideoOutput::mpvPlayer() const {
    return qobject_cast<MpvPlayer*>(m_player.data());
}

void MpvVideoOutput::applyCrop() {
    if (MpvPlayer* mpv = mpvPlayer())
        mpv->setCropToFill(m_cropToFill);
}
