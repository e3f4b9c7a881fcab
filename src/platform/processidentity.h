#pragma once

#include <QString>

#include <optional>

// Tells one process from another that later got the same process id: a process id together with
// the process's start time as the system reports it names one process for as long as the machine
// runs.
namespace ProcessIdentity {

// The start time of the living process with this id, as an opaque text that changes for every
// new process (on Linux the boot's id and the start in clock ticks since boot; on Windows the
// creation time). None when no such process lives (a process that ended but was not yet
// collected by its parent counts as gone).
std::optional<QString> startOf(qint64 pid);

// The absolute path of the file the living process with this id runs, with "/" as separator and
// links resolved, as the system reports it. None when there is no such process or the system does
// not tell (another user's process, a process id this platform cannot name).
std::optional<QString> executableOf(qint64 pid);

} // namespace ProcessIdentity
