#pragma once

#include "core/api/apiservice.h"
#include "core/services/analyticsservice.h"
#include "state/provider.h"

#include <memory>

// The services of the registry as cells: the one way the rest of the program reaches them.
// Each yields the registry's single instance for the whole run.
extern const state::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider;
extern const state::Provider<std::shared_ptr<ApiService>> apiServiceProvider;
