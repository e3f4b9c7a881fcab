#pragma once

#include <functional>
#include <memory>

class AnalyticsService;

// The analytics service as the state holds it at the moment something is reported.
using AnalyticsSource = std::function<std::shared_ptr<AnalyticsService>()>;
