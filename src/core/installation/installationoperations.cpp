/*
 * Implements the file, disk, address and command operations on top of Qt and the platform helpers,
 * and gathers them in platform() into one table of callables. The query operations contain no
 * co_await, so they do their work on the caller's thread before the task is handed back. Renaming
 * and removing first await a worker thread, and then turn an optional problem text into an
 * Exception, where no text means success. Parameters are taken by value because a reference could
 * dangle once a coroutine is suspended.
 */
#include "core/installation/installationoperations.h"

#include "base/exception.h"
#include "core/installation/linksafefolders.h"
#include "platform/apppaths.h"
#include "platform/commandrunner.h"
#include "platform/heldopenfiles.h"

#include <QCoro/QCoroFuture>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

constexpr double bytesPerMiB = 1048576.0;

QCoro::Task<bool> platformDirectoryExists(QString path) {
    co_return QFileInfo(path).isDir();
}

QCoro::Task<bool> platformFileExists(QString path) {
    co_return QFileInfo(path).isFile();
}

QCoro::Task<QString> platformReadFileAsString(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(u"Não foi possível ler %1: %2"_s.arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // The decoder replaces malformed bytes instead of stopping, so this check is what keeps
    // altered text from being returned as the file's contents.
    if (decoder.hasError())
        throw Exception(u"O arquivo %1 não é texto UTF-8 válido"_s.arg(path));
    co_return text;
}

QCoro::Task<> platformCreateDirectory(QString path, bool recursive) {
    // An existing folder counts as success in both modes; without this, mkdir would report failure
    // for it. When not recursive, a missing parent still makes the call fail.
    if (QFileInfo(path).isDir())
        co_return;
    const bool created = recursive ? QDir().mkpath(path) : QDir().mkdir(path);
    if (!created)
        throw Exception(u"Não foi possível criar a pasta %1"_s.arg(path));
}

QCoro::Task<std::optional<double>> platformFreeSpaceMiB(QString path) {
    const QStorageInfo storage(path);
    // An unknown amount is returned as none, so a caller can't mistake it for a full disk. A
    // volume with 3221225472 bytes available yields 3072.0.
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
        co_return std::nullopt;
    co_return static_cast<double>(storage.bytesAvailable()) / bytesPerMiB;
}

// Qt cannot ask the desktop whether a handler exists without starting it; an address that has a
// scheme is taken as one the desktop can open.
QCoro::Task<bool> platformCanOpenUri(QUrl address) {
    co_return address.isValid() && !address.scheme().isEmpty();
}

QCoro::Task<bool> platformOpenUri(QUrl address) {
    co_return QDesktopServices::openUrl(address);
}

QCoro::Task<QString> platformAppDataDirectory() {
    co_return AppPaths::appDataDir();
}

QString inUseMessage(const QString& what) {
    return u"O jogo está em execução ou um arquivo está em uso: %1"_s.arg(what);
}

QCoro::Task<> platformRenamePath(QString from, QString to) {
    // A file held open is looked for first: Wine renames a folder with a file open inside, and the
    // removal after it would stop half-way; Windows itself refuses that rename (caught below).
    QFuture<std::optional<QString>> looking =
        QtConcurrent::run([from] { return HeldOpenFiles::firstIn(from); });
    // The rename below starts only after this scan has ended, so a held file stops the operation
    // with nothing moved.
    const std::optional<QString> held = co_await looking;
    if (held)
        throw Exception(inUseMessage(*held), ErrorKind::fileInUse);
    bool inUse = false;
    // A returned text means the rename failed, and inUse then picks the error kind: fileInUse lets
    // callers tell a running game from other causes, which carry no such kind.
    if (const std::optional<QString> problem = LinkSafeFolders::rename(from, to, &inUse)) {
        if (inUse)
            throw Exception(inUseMessage(u"%1 (%2)"_s.arg(from, *problem)), ErrorKind::fileInUse);
        throw Exception(u"Não foi possível renomear %1 para %2: %3"_s.arg(from, to, *problem));
    }
}

QCoro::Task<> platformRemovePath(QString root, QString path) {
    // The lambda owns copies of both paths, so the worker doesn't depend on the caller's strings.
    QFuture<std::optional<QString>> removing =
        QtConcurrent::run([root, path] { return LinkSafeFolders::removeTree(root, path); });
    const std::optional<QString> problem = co_await removing;
    if (problem)
        throw Exception(u"Não foi possível remover %1: %2"_s.arg(path, *problem));
}

} // namespace

InstallationOperations InstallationOperations::platform() {
    InstallationOperations operations;
    operations.directoryExists = &platformDirectoryExists;
    operations.fileExists = &platformFileExists;
    operations.readFileAsString = &platformReadFileAsString;
    operations.createDirectory = &platformCreateDirectory;
    operations.freeSpaceMiB = &platformFreeSpaceMiB;
    operations.canOpenUri = &platformCanOpenUri;
    operations.openUri = &platformOpenUri;
    operations.appDataDirectory = &platformAppDataDirectory;
    operations.runCommandLine = &CommandRunner::run;
#ifdef Q_OS_WIN
    // Fixed at compile time: the answer depends on the target system, and nothing is probed at run
    // time.
    operations.storeAvailable = [] { return true; };
#else
    operations.storeAvailable = [] { return false; };
#endif
    operations.renamePath = &platformRenamePath;
    operations.removePath = &platformRemovePath;
    return operations;
}
