#pragma once

#include <QString>

// Per-user folders of the launcher.
namespace AppPaths {

// The application-data folder: PAVLORA_DATA_DIR when set (a private folder for the demo and the
// tests), otherwise the platform's per-user application-data location. Not created here.
QString appDataDir();

} // namespace AppPaths
