#pragma once

#include "platform/updatecheck.h"
#include "state/provider.h"

#include <QString>

// The launcher's update channel as the About section shows it: the outcome of the last check, the
// one at start-up or the player's own.
struct UpdateStatus {
    enum class State { notChecked, checking, upToDate, updateAvailable, failed };

    State state = State::notChecked;
    QString latestVersion; // with updateAvailable (and upToDate when the feed named one)
    QString error;         // with failed: the technical text
    bool operator==(const UpdateStatus&) const = default;
};

extern const state::StateProvider<UpdateStatus> updateStatusProvider;
// The feed that "Check for updates" asks, with the running version and channel; tests point it at
// a local server.
extern const state::Provider<UpdateCheck::Source> updateSourceProvider;
