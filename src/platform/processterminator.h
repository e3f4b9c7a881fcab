#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// Ends a game's process together with what it started, and tells from the system's process table
// whether the process is still there. The first request to end (the polite one) is the caller's.
class ProcessTerminator {
public:
    virtual ~ProcessTerminator() = default;

    // The forced end of the process and its children; on Windows also of every process running
    // the game's executable. Outcomes are not looked at; fails only when a tool cannot be started.
    virtual QCoro::Task<> forceEnd(qint64 pid, std::optional<QString> executableName) = 0;
    // Whether the process table still lists the process.
    virtual QCoro::Task<bool> stillListed(qint64 pid) = 0;

    // Windows' tools where the launcher runs on Windows, the native process table elsewhere.
    static std::shared_ptr<ProcessTerminator> platform();
};
