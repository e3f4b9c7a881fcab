/*
 * Loads libmpv at run time and hands out a table of its entry points. The first call to instance
 * or loaded runs open once, and its result, good or bad, is kept in a function-local static, so a
 * failed load is not tried again. The table is given out only when the whole set of functions was
 * found, so callers need not test single pointers.
 */
#include "features/home/media/mpvlibrary.h"

#include <QLibrary>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

struct Opened {
    MpvLibrary functions;
    bool complete = false;
    QString error;
};

// The names the library goes by: the versioned one of the runtime package first, then the plain
// one of the development package.
QStringList candidateNames() {
#ifdef Q_OS_WIN
    return {u"libmpv-2"_s, u"mpv-2"_s, u"mpv-1"_s};
#else
    return {u"libmpv.so.2"_s, u"libmpv.so.1"_s, u"libmpv.so"_s};
#endif
}

template <typename Function> bool resolve(QLibrary& library, const char* name, Function& target) {
    target = reinterpret_cast<Function>(library.resolve(name));
    return target != nullptr;
}

Opened open() {
    Opened opened;
    // Kept loaded for the life of the process: players may exist until its very end.
    static QLibrary library;
    QStringList failures;
    // Stops at the first name that loads. When none does, the reason for each name is kept, joined
    // with "; ".
    for (const QString& name : candidateNames()) {
        library.setFileName(name);
        if (library.load())
            break;
        failures.append(library.errorString());
    }
    if (!library.isLoaded()) {
        opened.error = failures.join(u"; "_s);
        return opened;
    }
    MpvLibrary& f = opened.functions;
    // The chain stops at the first name not found, so the error text read below belongs to that
    // function.
    const bool all =
        resolve(library, "mpv_create", f.create) && resolve(library, "mpv_initialize", f.initialize) &&
        resolve(library, "mpv_terminate_destroy", f.terminateDestroy) &&
        resolve(library, "mpv_set_option_string", f.setOptionString) &&
        resolve(library, "mpv_set_property_async", f.setPropertyAsync) &&
        resolve(library, "mpv_command_async", f.commandAsync) &&
        resolve(library, "mpv_observe_property", f.observeProperty) &&
        resolve(library, "mpv_request_log_messages", f.requestLogMessages) &&
        resolve(library, "mpv_set_wakeup_callback", f.setWakeupCallback) &&
        resolve(library, "mpv_wait_event", f.waitEvent) &&
        resolve(library, "mpv_error_string", f.errorString) &&
        resolve(library, "mpv_render_context_create", f.renderContextCreate) &&
        resolve(library, "mpv_render_context_set_update_callback", f.renderContextSetUpdateCallback) &&
        resolve(library, "mpv_render_context_render", f.renderContextRender) &&
        resolve(library, "mpv_render_context_free", f.renderContextFree);
    if (!all) {
        opened.error = u"%1 lacks a function: %2"_s.arg(library.fileName(), library.errorString());
        return opened;
    }
    opened.complete = true;
    return opened;
}

// C++ makes the initialisation of a local static thread-safe: concurrent first callers wait for
// one open to finish.
const Opened& opened() {
    static const Opened once = open();
    return once;
}

} // namespace

const MpvLibrary* MpvLibrary::instance(QString* error) {
    const Opened& library = opened();
    if (!library.complete) {
        if (error)
            *error = library.error;
        return nullptr;
    }
    return &library.functions;
}

// Precondition: an earlier instance call succeeded, as it must have for a core to exist.
const MpvLibrary& MpvLibrary::loaded() {
    const MpvLibrary* library = instance();
    Q_ASSERT(library);
    return *library;
}
