/*
 * Kills a process group with SIGKILL without waiting for it to go, and reads from /proc whether a
 * pid still runs.
 */
#include "platform/unixprocessterminator.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

using namespace Qt::StringLiterals;

QCoro::Task<> UnixProcessTerminator::forceEnd(qint64 pid, std::optional<QString> executableName) {
    Q_UNUSED(executableName);
#ifdef Q_OS_UNIX
    // kill() takes 0 as the caller's own group and -1 as every process it may signal.
    if (pid > 0) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
#endif
    co_return;
}

QCoro::Task<bool> UnixProcessTerminator::stillListed(qint64 pid) {
    if (pid <= 0)
        co_return false;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        co_return false;
    // "pid (name) S ...": the state follows the last closing parenthesis (the name may hold any).
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // Without a readable state the process counts as still listed.
    if (close < 0 || close + 2 >= line.size())
        co_return true;
    const char state = line.at(close + 2);
    co_return state != 'Z' && state != 'X';
}
