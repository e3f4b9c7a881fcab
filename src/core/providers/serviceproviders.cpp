/*
 * Bridges the service registry into state cells and wraps one of them in a plain function for code
 * that takes no Ref.
 */
#include "core/providers/serviceproviders.h"

#include "core/di/servicelocator.h"

using namespace Qt::StringLiterals;

const state::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider{
    u"analyticsServiceProvider"_s, [](state::Ref&) { return serviceLocator().get<AnalyticsService>(); }};

const state::Provider<std::shared_ptr<ApiService>> apiServiceProvider{
    u"apiServiceProvider"_s, [](state::Ref&) { return serviceLocator().get<ApiService>(); }};

std::function<std::shared_ptr<AnalyticsService>()> analyticsFrom(state::Ref ref) {
    // Mutable because the lambda reads through its own copy of the Ref.
    return [ref = std::move(ref)]() mutable { return ref.read(analyticsServiceProvider); };
}
