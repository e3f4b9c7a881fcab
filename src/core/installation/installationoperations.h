#pragma once

#include "platform/commandresult.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The file, disk, address and command operations the installation relies on; set to the platform
// behaviour at construction and replaceable only as a whole.
struct InstallationOperations {
    std::function<QCoro::Task<bool>(QString path)> _directoryExists;
    std::function<QCoro::Task<bool>(QString path)> _fileExists;
    // The whole file as UTF-8 text; fails when it cannot be read.
    std::function<QCoro::Task<QString>(QString path)> _readFileAsString;
    // With `recursive` every missing parent is created too and an existing folder is no error.
    std::function<QCoro::Task<>(QString path, bool recursive)> _createDirectory;
    // Free space of the volume that holds the path, in MiB; none when it cannot be told.
    std::function<QCoro::Task<std::optional<double>>(QString path)> _freeSpaceMiB;
    std::function<QCoro::Task<bool>(QUrl address)> _canOpenUri;
    std::function<QCoro::Task<bool>(QUrl address)> _openUri;
    std::function<QCoro::Task<QString>()> _appDataDirectory;
    std::function<QCoro::Task<QList<CommandResult>>(QString commandLine,
                                                    std::optional<QString> workingDirectory)>
        _runCommandLine;
    // Whether this system has the Store and its package tools (Windows). Without it a Store
    // title is simply not installed and no command is run for it.
    std::function<bool()> _storeAvailable;
    // Renames a file, folder or link within one volume, never following a link; fails with the
    // system's reason.
    std::function<QCoro::Task<>(QString from, QString to)> _renamePath;
    // Removes a file, a link (never its target) or a folder with everything in it, off the
    // event loop; nothing there is no error. Fails with the system's reason.
    std::function<QCoro::Task<>(QString path)> _removePath;

    // The platform's own behaviour for every operation.
    static InstallationOperations platform();
};

class AnalyticsService;

// The analytics service as the state holds it at the moment something is reported.
using AnalyticsSource = std::function<std::shared_ptr<AnalyticsService>()>;
