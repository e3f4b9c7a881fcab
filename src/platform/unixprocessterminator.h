#pragma once

#include "platform/processterminator.h"

// The native way on Unix: games are started as leaders of their own process group, so the forced
// end is SIGKILL to that group (the game and everything it started) and to the game itself; the
// process table is /proc, where a process that has ended but not yet been collected no longer
// counts. A process that does not lead its group gets the signal alone, and ids up to 1 (or out of
// the system's range) none at all.
class UnixProcessTerminator : public ProcessTerminator {
public:
    QCoro::Task<> forceEnd(qint64 pid, std::optional<QString> executableName) override;
    QCoro::Task<bool> stillListed(qint64 pid) override;
};
