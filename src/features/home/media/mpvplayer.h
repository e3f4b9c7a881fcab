#pragma once

#include "features/home/media/videoplayer.h"

#include <QCoro/QCoroTask>
#include <mpv/client.h>

#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class MpvHandle;
struct mpv_event;
struct mpv_handle;

// The video player over libmpv: a core that draws through the render API (vo=libmpv, no hardware
// decoding), silent (no audio track) unless given its sound. Every request is asynchronous; libmpv's replies
// and events arrive through its wakeup callback, which posts to this object's thread, so the GUI thread never
// waits for the core. An MpvVideoOutput bound to the player creates the render context; opening
// waits for it, since libmpv cannot start video without one.
class MpvPlayer final : public VideoPlayer {
    Q_OBJECT

public:
    explicit MpvPlayer(QObject* parent = nullptr);
    ~MpvPlayer() override;

    QCoro::Task<> create() override;
    QCoro::Task<> setVolume(int percent) override;
    QCoro::Task<> setSound(int percent, bool muted) override;
    QCoro::Task<> setLoop(bool loop) override;
    QCoro::Task<> open(QString url, bool play) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void changeVolume(int percent) override;
    void changeMuted(bool muted) override;

    // The core, for the video output; empty before create() finished and after dispose().
    std::shared_ptr<MpvHandle> handle() const { return m_handle; }
    // Called by the video output (queued from the render thread) once it created a render context
    // for `handle`, or failed to (`error` is then a negative libmpv error code).
    void renderContextCreated(mpv_handle* handle, int error);
    // Fills the output by cropping the video instead of fitting it inside.
    void setCropToFill(bool crop);

protected:
    void onDispose() override;

Q_SIGNALS:
    // The core came up or went away.
    void handleChanged();

private:
    struct Waiter;
    class Completion;

    Completion completion(std::uint64_t key);
    void complete(std::uint64_t key, int result);
    void drainEvents();
    void handleEvent(const mpv_event& event);
    QCoro::Task<> request(std::uint64_t id, int submitError, const char* what);
    QCoro::Task<> setProperty(const char* name, mpv_format format, void* data, const char* what);
    QCoro::Task<> setFlag(const char* name, bool value, const char* what);
    QCoro::Task<> setNumber(const char* name, double value, const char* what);
    QCoro::Task<> setWord(const char* name, const char* value, const char* what);
    std::uint64_t nextRequestId() { return m_nextRequestId++; }
    static void wakeup(void* context);

    std::shared_ptr<MpvHandle> m_handle;
    std::map<std::uint64_t, Waiter*> m_waiters;
    std::uint64_t m_nextRequestId;
    std::optional<int> m_renderContext; // the outcome of creating the render context
    bool m_loading = false;
};
