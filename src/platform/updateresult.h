#pragma once

#include <QString>

// What one update check did, when it did not fail: either nothing (the running version is the
// latest) or it unpacked a newer version and started it, after which the caller must end this
// process without opening anything.
struct UpdateResult {
    enum class Outcome { UpToDate, Restarting };

    Outcome outcome = Outcome::UpToDate;
    QString latestVersion;  // the version the feed names
    QString startedProgram; // the new version's executable, when restarting
};
