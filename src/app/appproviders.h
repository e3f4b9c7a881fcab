#pragma once

#include "state/provider.h"

#include <QStringList>
#include <QUrl>

#include <optional>

// The command-line arguments of this process; start-up sets them.
extern const state::StateProvider<QStringList> initialArgsProvider;
// A link of the program's URL scheme waiting to be handled; emptied right after its handling starts.
extern const state::StateProvider<std::optional<QUrl>> lastProtocolUrlProvider;
// True while a download or installation runs, or the games folder is being moved.
extern const state::Provider<bool> isTaskRunningProvider;
