#include "core/providers/serviceproviders.h"

#include "core/di/servicelocator.h"

const state::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider{
    QStringLiteral("analyticsServiceProvider"),
    [](state::Ref&) { return serviceLocator().get<AnalyticsService>(); }};

const state::Provider<std::shared_ptr<ApiService>> apiServiceProvider{
    QStringLiteral("apiServiceProvider"), [](state::Ref&) { return serviceLocator().get<ApiService>(); }};
