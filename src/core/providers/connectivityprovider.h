#pragma once

#include "state/futureprovider.h"

// True while some network connection is up; loading until the platform's connectivity monitor
// first reports (and for good where the platform has no monitor).
extern const state::StreamProvider<bool> connectivityProvider;
