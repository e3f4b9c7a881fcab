#pragma once

#include <memory>

struct mpv_handle;

// One libmpv player core, shared by the player object (GUI thread) and the renderer that draws its
// frames (render thread). The renderer frees its render context before letting go, as libmpv
// requires; once both have let go the core is shut down on a worker thread, because
// mpv_terminate_destroy blocks until the core has stopped.
class MpvHandle {
public:
    // Takes ownership of an initialised (or at least created) core.
    static std::shared_ptr<MpvHandle> adopt(mpv_handle* handle);

    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    mpv_handle* get() const { return m_handle; }

private:
    explicit MpvHandle(mpv_handle* handle);

    mpv_handle* m_handle;
};
