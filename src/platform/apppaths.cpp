/*
 * Builds folder paths as plain text, without checking that they exist.
 */
#include "platform/apppaths.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace AppPaths {

QString appDataDir() {
    // A variable set to nothing counts as unset, so the platform's location applies.
    const QString overridden = qEnvironmentVariable("PAVLORA_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString gamesDirIn(const QString& appDataDir) {
    return QDir::toNativeSeparators(QDir(appDataDir).filePath(u"Games"_s));
}

} // namespace AppPaths
