#pragma once

#include "state/provider.h"

#include <QDateTime>

#include <functional>

// The time of day as the settings page reads it for the taps on its title: the system's (tests set
// a clock of their own).
extern const state::Provider<std::function<QDateTime()>> clockProvider;
