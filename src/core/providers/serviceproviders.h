#pragma once

#include "core/analytics/analyticsservice.h"
#include "core/catalogue/apiservice.h"
#include "state/provider.h"

#include <functional>
#include <memory>

// The services of the registry as cells: the one way the rest of the program reaches them.
// Each yields the registry's single instance for the whole run.
extern const state::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider;
extern const state::Provider<std::shared_ptr<ApiService>> apiServiceProvider;

// The analytics service as a service that sends events takes it: read from its cell through `ref`
// at each call.
std::function<std::shared_ptr<AnalyticsService>()> analyticsFrom(state::Ref ref);
