/*
 * Chooses the terminator at compile time: Windows gets its own, every other system the Unix one.
 */
#include "platform/processterminator.h"

#include "platform/unixprocessterminator.h"
#include "platform/windowsprocessterminator.h"

std::shared_ptr<ProcessTerminator> ProcessTerminator::platform() {
#ifdef Q_OS_WIN
    return std::make_shared<WindowsProcessTerminator>();
#else
    return std::make_shared<UnixProcessTerminator>();
#endif
}
