#include "platform/atomicfile.h"

#include "base/debugconsole.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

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

// One attempt. False with `replaceProblem` empty when an earlier step failed (said on the console
// with `what`), or set to why the old file could not be replaced.
bool writeOnce(const QString& filePath, const QByteArray& bytes, const QString& what,
               QString* replaceProblem) {
    const QString directory = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(directory)) {
        debugPrint(u"%1: cannot create %2"_s.arg(what, directory));
        return false;
    }
    QSaveFile file(filePath);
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
        *replaceProblem = file.errorString();
        return false;
    }
    syncDirectory(directory);
    return true;
}

} // namespace

namespace AtomicFile {

bool write(const QString& filePath, const QByteArray& bytes, const QString& what) {
#ifdef Q_OS_WIN
    // Windows refuses to replace a file that another program has open (a reader, a virus scanner,
    // an indexer) for as long as it holds it, usually moments: the write is tried again a while.
    const QDeadlineTimer deadline(replaceRetryLimit);
#endif
    for (;;) {
        QString problem;
        if (writeOnce(filePath, bytes, what, &problem))
            return true;
#ifdef Q_OS_WIN
        if (!problem.isEmpty() && !deadline.hasExpired()) {
            QThread::msleep(20);
            continue;
        }
#endif
        if (!problem.isEmpty())
            debugPrint(u"%1: cannot replace %2: %3"_s.arg(what, filePath, problem));
        return false;
    }
}

QString moveAside(const QString& filePath) {
    const QString aside =
        filePath + u".unreadable-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz"_s);
    QFile::rename(filePath, aside);
    return aside;
}

} // namespace AtomicFile
