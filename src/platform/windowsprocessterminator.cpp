#include "platform/windowsprocessterminator.h"

#include "platform/commanderror.h"
#include "platform/commandrunner.h"

using namespace Qt::StringLiterals;

namespace {

// Runs a tool to its end; its exit code is only information, so a failure exit yields the output
// like a success. A tool that cannot be started fails.
QCoro::Task<CommandResult> runTool(QString commandLine) {
    try {
        QCoro::Task<QList<CommandResult>> running = CommandRunner::run(commandLine);
        const QList<CommandResult> results = co_await running;
        co_return results.isEmpty() ? CommandResult{} : results.first();
    } catch (const CommandError& error) {
        if (!error.exitCode())
            throw;
        co_return error.result();
    }
}

} // namespace

QCoro::Task<> WindowsProcessTerminator::forceEnd(qint64 pid, std::optional<QString> executableName) {
    // 0 and the ids below are the system's own, never a game's.
    if (pid <= 1)
        co_return;
    QCoro::Task<CommandResult> byId = runTool(u"taskkill /PID %1 /F /T"_s.arg(QString::number(pid)));
    co_await byId;
    if (executableName) {
        // The name goes in as one argument: quotes in it cannot occur in a Windows file name, and
        // one that has them anyway is not run at all.
        if (executableName->contains(u'"'))
            co_return;
        QCoro::Task<CommandResult> byName = runTool(u"taskkill /IM \"%1\" /F"_s.arg(*executableName));
        co_await byName;
    }
}

QCoro::Task<bool> WindowsProcessTerminator::stillListed(qint64 pid) {
    const QString digits = QString::number(pid);
    QCoro::Task<CommandResult> listing = runTool(u"tasklist /FI \"PID eq %1\" /NH"_s.arg(digits));
    const CommandResult result = co_await listing;
    co_return result.stdoutText.contains(digits);
}
