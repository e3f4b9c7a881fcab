#pragma once

#include <QString>

#include <memory>

class PlaytimeTracker;

// A real playtime tracker whose preference file and session journal live in a folder of the test's
// own, so no test touches the user's data.
std::shared_ptr<PlaytimeTracker> makeFileTracker(const QString& folder);
