#pragma once

#include "core/analytics/analyticsproperties.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>

class AnalyticsService;

// Reports that nobody waits for: the caller goes on at once, and whatever goes wrong while sending
// ends here with a debug line.
QCoro::Task<> sendEvent(std::shared_ptr<AnalyticsService> analytics, QString name,
                        AnalyticsProperties properties);
QCoro::Task<> reportFailure(std::shared_ptr<AnalyticsService> analytics, std::exception_ptr error,
                            AnalyticsProperties properties);
