/*
 * Writes through a temporary file in the target's folder, and the order carries the guarantee:
 * content reaches the disk before the rename, the folder entry after it.
 */
#include "platform/atomicfile.h"

#include "base/debugconsole.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Best effort: a folder that cannot be opened is skipped and nothing is reported, because the new
// file is already in place by then.
void syncDirectory(const QString& directory) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(directory);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(directory);
#endif
}

} // namespace

namespace AtomicFile {

bool write(const QString& filePath, const QByteArray& bytes, const QString& what) {
    const QString directory = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(directory)) {
        debugPrint(u"%1: cannot create %2"_s.arg(what, directory));
        return false;
    }
    QSaveFile file(filePath);
    // A short write counts as failure. flush() hands Qt's buffer to the system, without which the
    // fsync below would miss those bytes.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        debugPrint(u"%1: cannot write %2: %3"_s.arg(what, filePath, file.errorString()));
        file.cancelWriting();
        return false;
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        debugPrint(u"%1: cannot flush %2 to disk"_s.arg(what, filePath));
        file.cancelWriting();
        return false;
    }
#endif
    if (!file.commit()) {
        debugPrint(u"%1: cannot replace %2: %3"_s.arg(what, filePath, file.errorString()));
        return false;
    }
    syncDirectory(directory);
    return true;
}

} // namespace AtomicFile
