#pragma once

#include "platform/processterminator.h"

// Windows' own tools, found on the search path and started directly: "taskkill /PID {pid} /F /T",
// "taskkill /IM {name} /F", and "tasklist /FI "PID eq {pid}" /NH", whose output lists the process
// while it exists.
class WindowsProcessTerminator : public ProcessTerminator {
public:
    QCoro::Task<> forceEnd(qint64 pid, std::optional<QString> executableName) override;
    QCoro::Task<bool> stillListed(qint64 pid) override;
};
