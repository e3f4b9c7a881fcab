#include "platform/unixprocessterminator.h"

#include <QFile>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

QCoro::Task<> UnixProcessTerminator::forceEnd(qint64 pid, std::optional<QString> executableName) {
    Q_UNUSED(executableName);
#ifdef Q_OS_UNIX
    // 1 is the system's first process, and -1 as a group would be every process of the user; an id
    // that does not fit pid_t would wrap to some other one.
    if (pid <= 1 || pid > std::numeric_limits<pid_t>::max())
        co_return;
    const auto native = static_cast<pid_t>(pid);
    // Only the group the game leads is the game's; one it joined belongs to someone else.
    if (::getpgid(native) == native)
        ::kill(-native, SIGKILL);
    ::kill(native, SIGKILL);
#else
    Q_UNUSED(pid);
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
