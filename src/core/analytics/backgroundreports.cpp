/*
 * Wraps the service's reports in coroutines that own a shared pointer to it, so it lives until the
 * report has ended even if the caller lets go of it. `analytics` must not be null, as neither
 * function checks it.
 */
#include "core/analytics/backgroundreports.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsservice.h"

using namespace Qt::StringLiterals;

QCoro::Task<> sendEvent(std::shared_ptr<AnalyticsService> analytics, QString name,
                        AnalyticsProperties properties) {
    // The name is moved into the call below, so the catch block needs this copy for its message.
    const QString eventName = name;
    try {
        QCoro::Task<> sending = analytics->trackEvent(std::move(name), std::move(properties));
        co_await sending;
    } catch (...) {
        debugPrint(u"[Analytics] Could not send the event %1: %2"_s.arg(eventName,
                                                                        errorText(std::current_exception())));
    }
}

QCoro::Task<> reportFailure(std::shared_ptr<AnalyticsService> analytics, std::exception_ptr error,
                            AnalyticsProperties properties) {
    try {
        QCoro::Task<> sending = analytics->captureException(error, std::move(properties));
        co_await sending;
    } catch (...) {
        debugPrint(u"[Analytics] Could not report an error: %1"_s.arg(errorText(std::current_exception())));
    }
}
