#pragma once

#include "core/analytics/analyticsproperties.h"
#include "core/services/securestorageservice.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Reports usage events, screen views and caught errors to the analytics service, one capture
// request per report, without batching, queueing or retrying. Every report carries the
// anonymous installation id kept by SecureStorageService. A report never fails its caller:
// whatever goes wrong is written to the debug console and the event is dropped.
class AnalyticsService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `http` is this service's own client (one is made when none is given); `clock` gives the
    // time stamp of each event.
    AnalyticsService(QString applicationVersion, std::unique_ptr<QNetworkAccessManager> http,
                     std::shared_ptr<SecureStorageService> secureStorage, Clock clock = systemClock);
    ~AnalyticsService();
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    // Reads the application version and loads the distinct id, creating and storing a new one
    // when none is stored. When the secure storage fails, a temporary id serves for this run.
    // Fails only when the version cannot be read.
    QCoro::Task<> init();

    // Sends one event. Completes when the request has ended, successfully or not.
    QCoro::Task<> trackEvent(QString eventName, AnalyticsProperties properties = {});
    // Sends "{screenName} View" with the property screen_name.
    QCoro::Task<> trackView(QString screenName);
    // Sends "exception" with error and stack_trace, then the caller's properties (a caller's
    // "error" or "stack_trace" replaces the described one).
    QCoro::Task<> captureException(QString errorText, QString stackTrace,
                                   AnalyticsProperties properties = {});
    // The same for a caught failure: its text form and the stack trace where it was raised.
    QCoro::Task<> captureException(std::exception_ptr error, AnalyticsProperties properties = {});

    // Writes "[Analytics] {message}" to the debug console; nothing is sent.
    void log(const QString& message) const;

    // The single sender behind the reports above.
    QCoro::Task<> capture(QString eventName, AnalyticsProperties properties);

    const QString& applicationVersion() const { return m_applicationVersion; }
    const std::optional<QString>& distinctId() const { return m_distinctId; }
    const std::shared_ptr<SecureStorageService>& secureStorage() const { return m_secureStorage; }

    // The operating system as reports name it: "windows", "linux" or "macos".
    static QString platformName();
    // UTC, ISO 8601 with milliseconds, and microseconds only when they are not zero:
    // 2024-03-01T17:05:09.123Z or 2024-03-01T17:05:09.123456Z.
    static QString formatTimestamp(std::chrono::system_clock::time_point time);
    static std::chrono::system_clock::time_point systemClock();

private:
    QString m_applicationVersion;
    std::unique_ptr<QNetworkAccessManager> m_http;
    std::shared_ptr<SecureStorageService> m_secureStorage;
    std::optional<QString> m_distinctId;
    Clock m_clock;
};
