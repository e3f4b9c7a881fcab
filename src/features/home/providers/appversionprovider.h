#pragma once

#include "state/futureprovider.h"

#include <QString>

// "v" followed by the program's version, as the home screen shows it (v1.4.2).
extern const state::FutureProvider<QString> appVersionProvider;
