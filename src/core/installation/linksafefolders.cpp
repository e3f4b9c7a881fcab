#include "core/installation/linksafefolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path toNative(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString describe(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message());
}

QString refusal(const QString& what, const QString& path) {
    // The path is shown with its control characters escaped, so that the line stays one line.
    QString shown;
    for (const QChar c : path)
        shown += c.category() == QChar::Other_Control
                     ? u"\\u%1"_s.arg(static_cast<uint>(c.unicode()), 4, 16, QChar(u'0'))
                     : QString(c);
    return u"%1: %2"_s.arg(what, shown);
}

} // namespace

bool LinkSafeFolders::isPlainPath(const QString& path) {
    if (path.isEmpty())
        return false;
    return std::none_of(path.cbegin(), path.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool LinkSafeFolders::exists(const QString& path) {
    if (!isPlainPath(path))
        return false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(toNative(path), error);
    return !error && std::filesystem::exists(status);
}

bool LinkSafeFolders::isRealFolder(const QString& path) {
    if (!isPlainPath(path))
        return false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(toNative(path), error);
    return !error && std::filesystem::is_directory(status);
}

std::optional<QString> LinkSafeFolders::removeTree(const QString& root, const QString& path) {
    // The one place that removes folders: whatever the caller computed, nothing but an entry of
    // its own directly inside the games folder goes.
    if (!isPlainPath(root) || !isPlainPath(path))
        return refusal(u"remoção recusada, caminho com caracteres de controle"_s, path);
    // A relative path would be resolved against the working folder, which is nobody's games folder.
    if (!QDir::isAbsolutePath(root) || !QDir::isAbsolutePath(path))
        return refusal(u"remoção recusada, caminho relativo"_s, path);
    const QString cleanRoot = QDir::cleanPath(QDir::fromNativeSeparators(root));
    const QString cleanPath = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString name = QFileInfo(cleanPath).fileName();
    if (name.isEmpty() || name == u"." || name == u".." || QFileInfo(cleanPath).path() != cleanRoot ||
        cleanPath == cleanRoot)
        return refusal(u"remoção recusada, fora da pasta %1"_s.arg(root), path);
    // remove_all looks at each entry without following it: a link, at the top or anywhere below,
    // is removed as a link and its target is left alone.
    std::error_code error;
    std::filesystem::remove_all(toNative(path), error);
    if (error && error != std::errc::no_such_file_or_directory)
        return describe(error);
    return std::nullopt;
}

std::optional<QString> LinkSafeFolders::removeFile(const QString& path) {
    if (!isPlainPath(path))
        return refusal(u"remoção recusada, caminho com caracteres de controle"_s, path);
    if (!exists(path))
        return std::nullopt;
    if (isRealFolder(path))
        return refusal(u"remoção recusada, é uma pasta"_s, path);
    std::error_code error;
    std::filesystem::remove(toNative(path), error);
    if (error && error != std::errc::no_such_file_or_directory)
        return describe(error);
    return std::nullopt;
}

std::optional<QString> LinkSafeFolders::rename(const QString& from, const QString& to, bool* inUse) {
    if (inUse)
        *inUse = false;
    if (!isPlainPath(from) || !isPlainPath(to))
        return refusal(u"renomeação recusada, caminho com caracteres de controle"_s, from);
    if (exists(to))
        return QString::fromLocal8Bit(std::make_error_code(std::errc::file_exists).message());
    std::error_code error;
    std::filesystem::rename(toNative(from), toNative(to), error);
#ifdef Q_OS_WIN
    // Windows answers a rename of a folder with a file open inside with "access denied" (5), one of
    // a file held open with a sharing violation (32).
    if (error && inUse)
        *inUse = error == std::errc::permission_denied || error == std::errc::device_or_resource_busy ||
                 (error.category() == std::system_category() && (error.value() == 5 || error.value() == 32));
#endif
    if (error)
        return describe(error);
    return std::nullopt;
}

std::optional<QString> LinkSafeFolders::copyLink(const QString& source, const QString& destination) {
    if (!isPlainPath(source) || !isPlainPath(destination))
        return refusal(u"cópia recusada, caminho com caracteres de controle"_s, source);
    std::error_code error;
    if (exists(destination) && !isRealFolder(destination))
        std::filesystem::remove(toNative(destination), error);
    if (!error)
        std::filesystem::copy_symlink(toNative(source), toNative(destination), error);
    if (error)
        return describe(error);
    return std::nullopt;
}
