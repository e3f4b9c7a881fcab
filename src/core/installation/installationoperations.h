#pragma once

#include "core/analytics/analyticssource.h"
#include "platform/commandresult.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The file, disk, address and command operations the installation relies on; set to the platform
// behaviour at construction and replaceable only as a whole.
struct InstallationOperations {
    std::function<QCoro::Task<bool>(QString path)> directoryExists;
    std::function<QCoro::Task<bool>(QString path)> fileExists;
    // The whole file as UTF-8 text; fails when it cannot be read.
    std::function<QCoro::Task<QString>(QString path)> readFileAsString;
    // With `recursive` every missing parent is created too and an existing folder is no error.
    std::function<QCoro::Task<>(QString path, bool recursive)> createDirectory;
    // Free space of the volume that holds the path, in MiB; none when it cannot be told.
    std::function<QCoro::Task<std::optional<double>>(QString path)> freeSpaceMiB;
    std::function<QCoro::Task<bool>(QUrl address)> canOpenUri;
    std::function<QCoro::Task<bool>(QUrl address)> openUri;
    std::function<QCoro::Task<QString>()> appDataDirectory;
    std::function<QCoro::Task<QList<CommandResult>>(QString commandLine,
                                                    std::optional<QString> workingDirectory)>
        runCommandLine;
    // Whether this system has the Store and its package tools (Windows). Without it a Store
    // title is simply not installed and no command is run for it.
    std::function<bool()> storeAvailable;
    // Renames a file, folder or link within one volume, never following a link; fails with the
    // system's reason.
    std::function<QCoro::Task<>(QString from, QString to)> renamePath;
    // Removes a file, a link (never its target) or a folder with everything in it, off the
    // event loop, when it lies directly inside the games folder `root`; nothing there is no error.
    // Fails with the system's reason, or for a path anywhere else without removing anything.
    std::function<QCoro::Task<>(QString root, QString path)> removePath;

    // How long a download may go without receiving anything before it fails as stalled (its
    // partial file kept for a resume).
    std::chrono::milliseconds downloadStallTimeout = std::chrono::seconds(60);
    // How long a HEAD request about an archive may take before it fails.
    std::chrono::milliseconds headTimeout = std::chrono::seconds(15);

    // The platform's own behaviour for every operation.
    static InstallationOperations platform();
};
