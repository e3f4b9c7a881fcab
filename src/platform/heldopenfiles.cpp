#include "platform/heldopenfiles.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <windows.h>
#endif

#ifdef Q_OS_WIN
namespace {

// Asking for the right to delete conflicts with every handle that did not share it, and the right to
// write with a program running from the file (its image is mapped): what makes a removal fail.
bool isHeldOpen(const QString& path) {
    const HANDLE handle =
        CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                    DELETE | FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

} // namespace

std::optional<QString> HeldOpenFiles::firstIn(const QString& path) {
    const QFileInfo top(path);
    if (!top.isDir() || top.isSymLink() || top.isJunction())
        return top.exists() && isHeldOpen(path) ? std::optional<QString>(path) : std::nullopt;
    QDirIterator entries(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString file = entries.next();
        if (isHeldOpen(file))
            return QDir::toNativeSeparators(file);
    }
    return std::nullopt;
}
#else
std::optional<QString> HeldOpenFiles::firstIn(const QString&) {
    return std::nullopt;
}
#endif
