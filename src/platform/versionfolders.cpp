/*
 * Answers questions about version folders and carries out the file system steps that replace one,
 * keeping no state between calls. A failed deletion or marker write throws, so an update stops
 * there, whereas a failed entry link is only logged and the old entry stays. The marker has to be
 * written last, after the folder's contents are in place.
 */
#include "platform/versionfolders.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "platform/updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

std::optional<SemanticVersion> VersionFolders::folderVersion(const QString& name) {
    static const QString prefix = u"app-"_s;
    if (!name.startsWith(prefix))
        return std::nullopt;
    // "app-1.2.3" leaves "1.2.3" to parse.
    return SemanticVersion::parse(name.mid(prefix.size()));
}

bool VersionFolders::isSameFolder(const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    // A missing path has an empty canonical form, so without the first test two missing folders
    // would count as the same.
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

bool VersionFolders::isInUse(const QString& versionFolder) {
    QLockFile lock(QDir(versionFolder).filePath(Updater::runningLock));
    // 0 turns off expiry by age; by default a lock older than 30 seconds may be taken over, even
    // from a process still running.
    lock.setStaleLockTime(0);
    // Does not wait. Failing to create the lock file also counts as in use.
    if (!lock.tryLock(0))
        return true;
    lock.unlock();
    return false;
}

void VersionFolders::removeExisting(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling link is noticed only through isSymLink().
    if (!info.exists() && !info.isSymLink())
        return;
    const bool removed =
        (info.isSymLink() || !info.isDir()) ? QFile::remove(path) : QDir(path).removeRecursively();
    if (!removed)
        throw Exception(u"Cannot replace the existing folder %1"_s.arg(path));
}

void VersionFolders::writeCompletionMarker(const QString& versionFolder, const QString& version) {
    QSaveFile marker(QDir(versionFolder).filePath(Updater::completionMarker));
    if (!marker.open(QIODevice::WriteOnly) || marker.write(version.toUtf8() + '\n') < 0 || !marker.commit())
        throw Exception(u"Cannot mark %1 as complete: %2"_s.arg(versionFolder, marker.errorString()));
}

void VersionFolders::updateEntryLink(const QDir& root, const QString& versionFolder,
                                     const QString& executableName) {
#ifdef Q_OS_UNIX
    const QString entry = root.absoluteFilePath(executableName);
    const QFileInfo existing(entry);
    // A dangling link passes this test and is replaced.
    if (existing.exists() && !existing.isSymLink()) {
        debugPrint(u"Update: %1 is not a link; the entry stays as it is"_s.arg(entry));
        return;
    }
    // Relative to the root, as in "app-1.2.3/<executable>", so the link survives moving the whole
    // installation.
    const QString target = QFileInfo(versionFolder).fileName() + u'/' + executableName;
    const QString temporary = root.absoluteFilePath(u".entry-%1"_s.arg(QCoreApplication::applicationPid()));
    // QFile::link() does not overwrite, so a leftover of the same process id would make it fail.
    QFile::remove(temporary);
    // The system's rename replaces an existing entry, which QFile::rename() refuses to do.
    if (!QFile::link(target, temporary) ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(entry).constData()) != 0) {
        QFile::remove(temporary);
        debugPrint(u"Update: the entry %1 could not be pointed at %2"_s.arg(entry, target));
    }
#else
    // On Windows the installer's own stub is the entry; it starts the newest complete version.
    Q_UNUSED(root);
    Q_UNUSED(versionFolder);
    Q_UNUSED(executableName);
#endif
}
