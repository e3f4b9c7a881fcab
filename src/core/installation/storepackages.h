#pragma once

#include "core/installation/installationoperations.h"
#include "platform/commandresult.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// What Windows tells about a game sold as a Store package: whether it is installed for the user
// (its family name) and the app id the shell starts it by. Every question is a PowerShell command
// run through the installation's operations; it keeps nothing between calls.
class StorePackages {
public:
    // `operations` must outlive the object. Runs nothing.
    explicit StorePackages(const InstallationOperations& operations);

    // The family name of an installed Store package, or none when it is not installed for the
    // user. A name with anything but ASCII letters, digits and . - _ * gives none without running
    // anything. Fails when PowerShell cannot be started or fails.
    QCoro::Task<std::optional<QString>> findStorePackageFamily(QString packageName);
    // The app's Application User Model ID, from the Start menu, else from the package's manifest.
    QCoro::Task<QString> resolveStoreAumid(QString family, QString package);
    QCoro::Task<std::optional<QString>> aumidFromStartApps(QString family);
    QCoro::Task<std::optional<QString>> aumidFromManifest(QString family, QString package);
    // The first line (blanks removed at both ends) that is not empty in the results' output.
    static std::optional<QString> firstOutputLine(const QList<CommandResult>& results);

private:
    const InstallationOperations& m_operations;
};
