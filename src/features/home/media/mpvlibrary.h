#pragma once

#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>

// libmpv, opened when the first video is played rather than when the launcher starts: it brings
// every video and audio decoding library with it, and loading them would hold back the window's
// first frame by a noticeable fraction of a second.
struct MpvLibrary {
    // The library's functions once it is open, or nullptr (with the reason in *error) when it
    // cannot be opened. Opened once per process, from any thread.
    static const MpvLibrary* instance(QString* error = nullptr);

    // Where a player core exists the library is open.
    static const MpvLibrary& loaded();

    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
    decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
    decltype(&::mpv_render_context_render) renderContextRender = nullptr;
    decltype(&::mpv_render_context_free) renderContextFree = nullptr;
};
