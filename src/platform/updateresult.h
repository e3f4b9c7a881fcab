#pragma once

#include <QString>

// What one update check did, when it did not fail: either nothing (the running version is the
// latest) or it started a newer version, after which the caller must end this process without
// opening anything. The newer version is either one an earlier start already installed or the one
// this check just downloaded and installed.
struct UpdateResult {
    enum class Outcome { UpToDate, Restarting };

    Outcome outcome = Outcome::UpToDate;
    QString latestVersion;   // the version the feed names, or the installed version handed over to
    QString startedProgram;  // the new version's executable, when restarting
    bool downloaded = false; // whether this check fetched a package
};
