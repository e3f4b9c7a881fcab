#include "features/home/media/mpvplayer.h"

#include "base/exception.h"
#include "features/home/media/mpvhandle.h"
#include "features/home/media/mpvlibrary.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>

#include <algorithm>
#include <climits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Messages below warning level are off by default, so the debug lines written here show only when
// the category is enabled.
Q_LOGGING_CATEGORY(lcMpv, "pavlora.mpv", QtWarningMsg)

// Keys of the things an operation can wait for: the reply to a request (its id), the render
// context and the end of loading. Replies to requests nobody waits for carry id 0.
constexpr std::uint64_t kUnawaited = 0;
constexpr std::uint64_t kRenderContextKey = 1;
constexpr std::uint64_t kFileLoadedKey = 2;
// Request ids start above the fixed keys, because both kinds share the m_waiters map and must not
// collide.
constexpr std::uint64_t kFirstRequestId = 16;

// The result handed to waiters when the player is disposed under them.
constexpr int kDisposed = INT_MIN;

// Needs the library to be open already, so startCore does not use it to report a failed load.
QString mpvError(int code) {
    return QString::fromUtf8(MpvLibrary::loaded().errorString(code));
}

// Whether mpv would open `url` as a web address: "http://" or "https://" in any letter case, a
// host, and nothing mpv could read as another protocol or option (blanks, control characters).
bool isWebAddress(const QString& url) {
    if (!url.startsWith("http://"_L1, Qt::CaseInsensitive) &&
        !url.startsWith("https://"_L1, Qt::CaseInsensitive))
        return false;
    for (const QChar c : url) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty();
}

Exception disposedError() {
    return Exception(u"the player was disposed"_s, ErrorKind::cancelled);
}

// The outcome of bringing a core up on a worker thread.
struct CoreStart {
    mpv_handle* handle = nullptr;
    QString error;
};

// Runs on a worker thread: mpv_initialize starts the core's threads and may take a moment.
CoreStart startCore() {
    QString missing;
    const MpvLibrary* library = MpvLibrary::instance(&missing);
    if (!library)
        return {nullptr, u"libmpv could not be opened: %1"_s.arg(missing)};
    mpv_handle* handle = library->create();
    if (!handle)
        return {nullptr, u"libmpv could not create a player (LC_NUMERIC must be \"C\")"_s};
    // Silent, windowless, drawing only through the render API; no user configuration, scripts or
    // key bindings. Without an audio track no audio device is opened. Media come from the web
    // only: what the stream and the demuxer open by themselves (an HTTP redirect, the parts of a
    // playlist) is held to the same protocols as the address itself.
    static const std::pair<const char*, const char*> options[] = {
        {"stream-lavf-o", "protocol_whitelist=[http,https,tcp,tls]"},
        {"demuxer-lavf-o", "protocol_whitelist=[http,https,tcp,tls]"},
        {"load-unsafe-playlists", "no"},
        {"config", "no"},
        {"terminal", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"vo", "libmpv"},
        {"hwdec", "no"},
        // The decoder's own default is a thread per core, each holding frames and a context of its
        // own (84 MiB more than two threads hold, for a 720p clip on 16 cores); two decode a
        // high-definition film faster than it plays.
        {"vd-lavc-threads", "2"},
        {"aid", "no"},
        {"sid", "no"},
        {"idle", "yes"},
        {"keep-open", "no"},
    };
    for (const auto& [name, value] : options) {
        const int error = MpvLibrary::loaded().setOptionString(handle, name, value);
        if (error < 0) {
            MpvLibrary::loaded().terminateDestroy(handle);
            return {nullptr, u"libmpv could not set %1=%2: %3"_s.arg(
                                 QLatin1StringView(name), QLatin1StringView(value), mpvError(error))};
        }
    }
    const int error = MpvLibrary::loaded().initialize(handle);
    if (error < 0) {
        MpvLibrary::loaded().terminateDestroy(handle);
        return {nullptr, u"libmpv could not start: %1"_s.arg(mpvError(error))};
    }
    return {handle, QString()};
}

} // namespace

// Lives inside the Completion of a suspended coroutine; m_waiters only points to it. It is gone
// once that coroutine has moved on, so nothing may touch it after the resume.
struct MpvPlayer::Waiter {
    std::coroutine_handle<> handle;
    int result = 0;
};

// Suspends an operation until complete() is called for its key (a reply, the render context or
// the end of loading); resumes with the result code.
class MpvPlayer::Completion {
public:
    Completion(MpvPlayer* player, std::uint64_t key)
        : m_player(player)
        , m_key(key) {}

    bool await_ready() const noexcept { return false; }
    // The map keeps the address of m_waiter, so the Completion must stay in place until it is
    // resumed; callers hold it in a named local of their coroutine. A key has room for one waiter,
    // and a second would replace the first.
    void await_suspend(std::coroutine_handle<> handle) {
        m_waiter.handle = handle;
        m_player->m_waiters[m_key] = &m_waiter;
    }
    int await_resume() const noexcept { return m_waiter.result; }

private:
    MpvPlayer* m_player;
    std::uint64_t m_key;
    Waiter m_waiter;
};

MpvPlayer::MpvPlayer(QObject* parent)
    : VideoPlayer(parent)
    , m_nextRequestId(kFirstRequestId) {}

MpvPlayer::~MpvPlayer() {
    // Virtual calls made from here still reach this class, which they would no longer do in the
    // base destructor.
    dispose();
}

MpvPlayer::Completion MpvPlayer::completion(std::uint64_t key) {
    return Completion(this, key);
}

// A key nobody waits for is ignored. The entry is erased before the resume, because the resumed
// coroutine runs at once, inside this call, and may register new waiters or dispose of the player.
void MpvPlayer::complete(std::uint64_t key, int result) {
    const auto found = m_waiters.find(key);
    if (found == m_waiters.end())
        return;
    Waiter* waiter = found->second;
    m_waiters.erase(found);
    waiter->result = result;
    waiter->handle.resume();
}

// The caller has already submitted the request, and submitError is what libmpv returned for that.
// Waiting only afterwards loses no reply, because replies are delivered by drainEvents on the
// player's thread, which cannot run until this coroutine suspends.
QCoro::Task<> MpvPlayer::request(std::uint64_t id, int submitError, const char* what) {
    if (submitError < 0)
        throw Exception(u"libmpv could not %1: %2"_s.arg(QLatin1StringView(what), mpvError(submitError)));
    Completion reply = completion(id);
    const int result = co_await reply;
    // Tested before the general check, since kDisposed is negative too and is not a libmpv error
    // code.
    if (result == kDisposed)
        throw disposedError();
    if (result < 0)
        throw Exception(u"libmpv could not %1: %2"_s.arg(QLatin1StringView(what), mpvError(result)));
}

QCoro::Task<> MpvPlayer::create() {
    if (isDisposed())
        throw disposedError();
    if (m_handle)
        co_return;
    QFuture<CoreStart> starting = QtConcurrent::run(&startCore);
    CoreStart started = co_await starting;
    std::shared_ptr<MpvHandle> handle = started.handle ? MpvHandle::adopt(started.handle) : nullptr;
    if (isDisposed())
        throw disposedError(); // the new core is shut down with `handle`
    if (!handle)
        throw Exception(started.error);

    m_handle = std::move(handle);
    mpv_handle* core = m_handle->get();
    MpvLibrary::loaded().observeProperty(core, 0, "pause", MPV_FORMAT_FLAG);
    MpvLibrary::loaded().observeProperty(core, 0, "time-pos", MPV_FORMAT_DOUBLE);
    MpvLibrary::loaded().observeProperty(core, 0, "duration", MPV_FORMAT_DOUBLE);
    MpvLibrary::loaded().observeProperty(core, 0, "volume", MPV_FORMAT_DOUBLE);
    MpvLibrary::loaded().observeProperty(core, 0, "mute", MPV_FORMAT_FLAG);
    MpvLibrary::loaded().requestLogMessages(core, "warn");
    MpvLibrary::loaded().setWakeupCallback(core, &MpvPlayer::wakeup, this);
    Q_EMIT handleChanged();
}

QCoro::Task<> MpvPlayer::setVolume(int percent) {
    QCoro::Task<> volumeSet = setNumber("volume", percent, "set the volume");
    co_await volumeSet;
    QCoro::Task<> muteSet = setFlag("mute", percent == 0, "mute");
    co_await muteSet;
}

QCoro::Task<> MpvPlayer::setProperty(const char* name, mpv_format format, void* data, const char* what) {
    if (isDisposed() || !m_handle)
        throw disposedError();
    const std::uint64_t id = nextRequestId();
    QCoro::Task<> set =
        request(id, MpvLibrary::loaded().setPropertyAsync(m_handle->get(), id, name, format, data), what);
    co_await set;
}

QCoro::Task<> MpvPlayer::setFlag(const char* name, bool value, const char* what) {
    int flag = value ? 1 : 0;
    QCoro::Task<> set = setProperty(name, MPV_FORMAT_FLAG, &flag, what);
    co_await set;
}

QCoro::Task<> MpvPlayer::setNumber(const char* name, double value, const char* what) {
    QCoro::Task<> set = setProperty(name, MPV_FORMAT_DOUBLE, &value, what);
    co_await set;
}

QCoro::Task<> MpvPlayer::setWord(const char* name, const char* value, const char* what) {
    QCoro::Task<> set = setProperty(name, MPV_FORMAT_STRING, static_cast<void*>(&value), what);
    co_await set;
}

QCoro::Task<> MpvPlayer::setSound(int percent, bool muted) {
    // The media's own audio track from now on, at the volume asked for.
    QCoro::Task<> trackSet = setWord("aid", "auto", "play the sound");
    co_await trackSet;
    QCoro::Task<> volumeSet = setNumber("volume", std::clamp(percent, 0, 100), "set the volume");
    co_await volumeSet;
    QCoro::Task<> muteSet = setFlag("mute", muted, "mute");
    co_await muteSet;
}

void MpvPlayer::changeVolume(int percent) {
    if (isDisposed() || !m_handle)
        return;
    double volume = std::clamp(percent, 0, 100);
    MpvLibrary::loaded().setPropertyAsync(m_handle->get(), kUnawaited, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void MpvPlayer::changeMuted(bool muted) {
    if (isDisposed() || !m_handle)
        return;
    int flag = muted ? 1 : 0;
    MpvLibrary::loaded().setPropertyAsync(m_handle->get(), kUnawaited, "mute", MPV_FORMAT_FLAG, &flag);
}

QCoro::Task<> MpvPlayer::setLoop(bool loop) {
    // One file repeats in place, without being reloaded on every pass.
    QCoro::Task<> loopSet = setWord("loop-file", loop ? "inf" : "no", "set looping");
    co_await loopSet;
}

QCoro::Task<> MpvPlayer::open(QString url, bool play) {
    if (isDisposed() || !m_handle)
        throw disposedError();
    // mpv opens files, devices and filter graphs as readily as web addresses; a catalogue names
    // only the latter.
    if (!isWebAddress(url))
        throw Exception(u"refused the video address \"%1\": only http and https addresses are played"_s.arg(
            url.left(200)));
    if (!m_renderContext) {
        Completion renderContext = completion(kRenderContextKey);
        const int created = co_await renderContext;
        if (created == kDisposed)
            throw disposedError();
    }
    if (*m_renderContext < 0)
        throw Exception(u"libmpv could not draw the video: %1"_s.arg(mpvError(*m_renderContext)));

    QCoro::Task<> pauseSet = setFlag("pause", !play, "pause");
    co_await pauseSet;
    if (isDisposed() || !m_handle)
        throw disposedError();

    // mpv knows its protocols by their names in small letters only.
    const qsizetype schemeEnd = url.indexOf(u':');
    const QByteArray target = url.left(schemeEnd).toLower().toUtf8() + url.mid(schemeEnd).toUtf8();
    const char* command[] = {"loadfile", target.constData(), "replace", nullptr};
    const std::uint64_t loadId = nextRequestId();
    m_loading = true;
    QCoro::Task<> queued = request(
        loadId, MpvLibrary::loaded().commandAsync(m_handle->get(), loadId, command), "open the video");
    co_await queued;
    Completion loading = completion(kFileLoadedKey);
    const int loaded = co_await loading;
    if (loaded == kDisposed)
        throw disposedError();
    if (loaded < 0)
        throw Exception(u"libmpv could not open the video: %1"_s.arg(mpvError(loaded)));
}

void MpvPlayer::play() {
    if (isDisposed() || !m_handle)
        return;
    int paused = 0;
    MpvLibrary::loaded().setPropertyAsync(m_handle->get(), kUnawaited, "pause", MPV_FORMAT_FLAG, &paused);
}

void MpvPlayer::pause() {
    if (isDisposed() || !m_handle)
        return;
    int paused = 1;
    MpvLibrary::loaded().setPropertyAsync(m_handle->get(), kUnawaited, "pause", MPV_FORMAT_FLAG, &paused);
}

void MpvPlayer::seek(double seconds) {
    if (isDisposed() || !m_handle)
        return;
    // Commands take text: 12.5 becomes "12.500", with a point whatever the locale.
    const QByteArray target = QByteArray::number(seconds, 'f', 3);
    const char* command[] = {"seek", target.constData(), "absolute", nullptr};
    MpvLibrary::loaded().commandAsync(m_handle->get(), kUnawaited, command);
}

void MpvPlayer::setCropToFill(bool crop) {
    if (isDisposed() || !m_handle)
        return;
    // With panscan at 1.0 the picture fills the area and its overhang is cut off; at 0.0 all of it
    // stays visible.
    double panscan = crop ? 1.0 : 0.0;
    MpvLibrary::loaded().setPropertyAsync(m_handle->get(), kUnawaited, "panscan", MPV_FORMAT_DOUBLE,
                                          &panscan);
}

void MpvPlayer::renderContextCreated(mpv_handle* handle, int error) {
    // A report about a core this player no longer holds is dropped.
    if (isDisposed() || !m_handle || m_handle->get() != handle)
        return;
    m_renderContext = error;
    complete(kRenderContextKey, error);
}

void MpvPlayer::onDispose() {
    if (m_handle) {
        mpv_handle* core = m_handle->get();
        // Removed first, because the callback holds a bare pointer to this player.
        MpvLibrary::loaded().setWakeupCallback(core, nullptr, nullptr);
        const char* command[] = {"stop", nullptr};
        MpvLibrary::loaded().commandAsync(core, kUnawaited, command);
        // The renderer may still hold the core; it frees its render context first.
        m_handle.reset();
        Q_EMIT handleChanged();
    }
    // Taken out of the member before resuming, as the coroutines run at once and could change the
    // map during the loop. The core is already released, so they find no handle.
    std::map<std::uint64_t, Waiter*> waiters = std::exchange(m_waiters, {});
    for (auto& [key, waiter] : waiters) {
        waiter->result = kDisposed;
        waiter->handle.resume();
    }
}

void MpvPlayer::wakeup(void* context) {
    // Any libmpv thread; only posts.
    QMetaObject::invokeMethod(static_cast<MpvPlayer*>(context), &MpvPlayer::drainEvents,
                              Qt::QueuedConnection);
}

void MpvPlayer::drainEvents() {
    // An event may resume an operation whose caller disposes of this player; the core stays alive
    // until the loop is left.
    const std::shared_ptr<MpvHandle> core = m_handle;
    // Ends when the queue is empty, or when an event led to the core being released. The timeout
    // of 0 keeps waitEvent from blocking the thread.
    while (core && m_handle == core) {
        mpv_event* event = MpvLibrary::loaded().waitEvent(core->get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
        if (event.reply_userdata != kUnawaited)
            complete(event.reply_userdata, event.error);
        else if (event.error < 0)
            qCDebug(lcMpv) << "request failed:" << mpvError(event.error);
        break;
    case MPV_EVENT_FILE_LOADED:
        if (m_loading) {
            m_loading = false;
            complete(kFileLoadedKey, 0);
        }
        break;
    case MPV_EVENT_END_FILE:
        if (m_loading) {
            const auto* ended = static_cast<const mpv_event_end_file*>(event.data);
            m_loading = false;
            complete(kFileLoadedKey, ended->error < 0 ? ended->error : MPV_ERROR_LOADING_FAILED);
        }
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        const QLatin1StringView name(property->name);
        if (name == QLatin1StringView("pause") && property->format == MPV_FORMAT_FLAG)
            setPlaying(*static_cast<const int*>(property->data) == 0);
        else if (name == QLatin1StringView("time-pos"))
            setPosition(property->format == MPV_FORMAT_DOUBLE ? *static_cast<const double*>(property->data)
                                                              : 0.0);
        else if (name == QLatin1StringView("duration"))
            setDuration(property->format == MPV_FORMAT_DOUBLE ? *static_cast<const double*>(property->data)
                                                              : 0.0);
        else if (name == QLatin1StringView("volume") && property->format == MPV_FORMAT_DOUBLE)
            setReportedVolume(qRound(*static_cast<const double*>(property->data)));
        else if (name == QLatin1StringView("mute") && property->format == MPV_FORMAT_FLAG)
            setReportedMuted(*static_cast<const int*>(property->data) != 0);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event.data);
        qCDebug(lcMpv).noquote() << QLatin1StringView(message->prefix) << QLatin1StringView(message->level)
                                 << QString::fromUtf8(message->text).trimmed();
        break;
    }
    default:
        break;
    }
}
