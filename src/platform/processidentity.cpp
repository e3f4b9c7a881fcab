/*
 * Looks up a process by its id and reports its start mark or its executable, with one
 * implementation for Windows, one for Linux and an empty answer elsewhere. Both functions give
 * nothing when the system refuses or the process is gone. A start mark is meant to be compared for
 * equality with another from the same platform, because its format differs between them.
 */
#include "platform/processidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace ProcessIdentity {

#if defined(Q_OS_WIN)

std::optional<QString> startOf(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return std::nullopt;
    std::optional<QString> start;
    FILETIME creation{}, exited{}, kernel{}, user{};
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening it does
    // not prove that it lives; the exit code is checked as well.
    if (::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
        ::GetProcessTimes(process, &creation, &exited, &kernel, &user)) {
        // The two 32-bit halves form one number: high 1 and low 5 give 4294967301.
        const quint64 ticks = (quint64(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
        start = QString::number(ticks);
    }
    ::CloseHandle(process);
    return start;
}

std::optional<QString> executableOf(qint64 pid) {
    // An id beyond 32 bits would be cut by the cast below and name another process: 4294967300
    // would become 4.
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return std::nullopt;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return std::nullopt;
    std::optional<QString> path;
    wchar_t buffer[32768];
    // Goes in as the buffer's capacity and comes back as the number of characters written, without
    // the terminator.
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (::QueryFullProcessImageNameW(process, 0, buffer, &size))
        path = QDir::fromNativeSeparators(QString::fromWCharArray(buffer, static_cast<qsizetype>(size)));
    ::CloseHandle(process);
    return path;
}

#elif defined(Q_OS_LINUX)

namespace {

QByteArray bootId() {
    // Read once and kept for the life of this process, an empty result included.
    static const QByteArray id = [] {
        QFile file(u"/proc/sys/kernel/random/boot_id"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }();
    return id;
}

} // namespace

std::optional<QString> startOf(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) S ppid ...": the fields after the name's last closing parenthesis, starting
    // with the state (field 3); the start time is field 22.
    const QByteArray line = stat.readAll();
    // The name may itself contain spaces and parentheses, so only the last one reliably ends it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skipping the parenthesis and the space puts field 3 at index 0, so field 22 is at index 19
    // and at least 20 entries are needed.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    // Ticks count from boot, so the same id and ticks could recur after a restart; the boot id
    // keeps those apart.
    return QString::fromLatin1(bootId() + '/' + fields[19]);
}

std::optional<QString> executableOf(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    // The link names the file the process was started from; "(deleted)" follows a path whose file
    // is gone, which then matches no file of a game folder.
    const QString target = QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget();
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

#else

std::optional<QString> startOf(qint64 pid) {
    Q_UNUSED(pid);
    return std::nullopt;
}

std::optional<QString> executableOf(qint64 pid) {
    Q_UNUSED(pid);
    return std::nullopt;
}

#endif

} // namespace ProcessIdentity
