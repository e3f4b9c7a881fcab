/*
 * Picks the data folder anew on each call: a non-empty PAVLORA_DATA_DIR wins as written, an empty
 * one counts as unset.
 */
#include "platform/apppaths.h"

#include <QStandardPaths>

namespace AppPaths {

QString appDataDir() {
    const QString overridden = qEnvironmentVariable("PAVLORA_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace AppPaths
