#pragma once

#include <QString>

// Per-user folders of the launcher.
namespace AppPaths {

// The application-data folder: PAVLORA_DATA_DIR when set (a private folder for the demo and the
// tests), otherwise the platform's per-user application-data location. Not created here.
QString appDataDir();

// The default games folder inside an application-data folder: it joined with "Games", in the
// platform's separators, since the path is shown, logged and reported as a person reads it. Not
// created here.
QString gamesDirIn(const QString& appDataDir);

} // namespace AppPaths
