/*
 * Checks, removes and renames folders without following links, through std::filesystem with error
 * codes instead of exceptions; removeTree and rename give nullopt on success and the system's
 * message on failure.
 */
#include "core/services/linksafefolders.h"

#include <QFile>

#include <filesystem>
#include <system_error>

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

} // namespace

bool LinkSafeFolders::exists(const QString& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still exists here.
    const std::filesystem::file_status status = std::filesystem::symlink_status(toNative(path), error);
    return !error && std::filesystem::exists(status);
}

bool LinkSafeFolders::isRealFolder(const QString& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(toNative(path), error);
    // A link to a folder is not a directory here.
    return !error && std::filesystem::is_directory(status);
}

std::optional<QString> LinkSafeFolders::removeTree(const QString& path) {
    // remove_all looks at each entry without following it: a link, at the top or anywhere below,
    // is removed as a link and its target is left alone.
    std::error_code error;
    std::filesystem::remove_all(toNative(path), error);
    // A path already gone counts as removed.
    if (error && error != std::errc::no_such_file_or_directory)
        return describe(error);
    return std::nullopt;
}

std::optional<QString> LinkSafeFolders::rename(const QString& from, const QString& to) {
    // std::filesystem::rename may replace an existing file or empty folder; this refuses any
    // target that exists, links included.
    if (exists(to))
        return QString::fromLocal8Bit(std::make_error_code(std::errc::file_exists).message());
    std::error_code error;
    std::filesystem::rename(toNative(from), toNative(to), error);
    if (error)
        return describe(error);
    return std::nullopt;
}
