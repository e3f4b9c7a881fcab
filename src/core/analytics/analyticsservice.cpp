/*
 * Turns each report into one JSON POST and logs how it ended. The track and captureException
 * methods build a name and properties and end in capture, which puts the service's own properties
 * first, has captureBody serialise them, posts and waits for the reply. init has to finish before
 * the first report, since until it sets the distinct id reports carry null there. The coroutines
 * use members, so the service must outlive init and stay until capture has posted; after its wait
 * capture touches no member.
 */
#include "core/analytics/analyticsservice.h"

#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/deletelater.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSysInfo>
#include <QUuid>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(JsonWriter& writer, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The length is passed along, so a NUL inside the text does not cut it short.
    writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// Whole numbers are written without a fraction (as Qt's own JSON writer does); a number that
// JSON cannot carry makes the request fail rather than send broken text.
void writeNumber(JsonWriter& writer, const QJsonValue& value, const QString& key) {
    const double number = value.toDouble();
    if (!std::isfinite(number))
        throw Exception(u"The property %1 is not a finite number"_s.arg(key));
    // toInteger gives its default for a number that is not a whole qint64, so two defaults tell.
    const qint64 integer = value.toInteger(0);
    // For 5 both calls give 5, so Int64 writes 5; for 2.5 they give 0 and 1, so Double writes 2.5.
    // One default alone could not tell 2.5 from a real 0.
    if (integer == value.toInteger(1))
        writer.Int64(integer);
    else
        writer.Double(number);
}

// Recurses through arrays and objects with the same `key`, so writeNumber's exception names the
// event's property rather than a nested member. Undefined becomes null because a JSON member needs
// some value after its name.
void writeValue(JsonWriter& writer, const QJsonValue& value, const QString& key) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        writer.Null();
        return;
    case QJsonValue::Bool:
        writer.Bool(value.toBool());
        return;
    case QJsonValue::Double:
        writeNumber(writer, value, key);
        return;
    case QJsonValue::String:
        writeString(writer, value.toString());
        return;
    case QJsonValue::Array: {
        writer.StartArray();
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            writeValue(writer, element, key);
        writer.EndArray();
        return;
    }
    case QJsonValue::Object: {
        writer.StartObject();
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            writeString(writer, it.key());
            writeValue(writer, it.value(), key);
        }
        writer.EndObject();
        return;
    }
    }
}

QByteArray captureBody(const QString& eventName, const AnalyticsProperties& properties,
                       const QString& timestamp) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("api_key");
    writeString(writer, BuildSettings::analyticsProjectKey());
    writer.Key("event");
    writeString(writer, eventName);
    writer.Key("properties");
    writer.StartObject();
    for (const AnalyticsProperties::Entry& entry : properties.entries()) {
        writeString(writer, entry.first);
        writeValue(writer, entry.second, entry.first);
    }
    writer.EndObject();
    writer.Key("timestamp");
    writeString(writer, timestamp);
    writer.EndObject();
    // Copies the text, since the buffer's memory ends with this function.
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

// Debug lines written after a request has ended go through here rather than through the
// service, which may be gone by then (at the end of the program).
void analyticsLine(const QString& message) {
    debugPrint(u"[Analytics] "_s + message);
}

QString newDistinctId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace

// An empty `clock` is replaced like a missing client, so capture can use both unchecked.
AnalyticsService::AnalyticsService(QString applicationVersion, std::unique_ptr<QNetworkAccessManager> http,
                                   std::shared_ptr<SecureStorageService> secureStorage, Clock clock)
    : m_applicationVersion(std::move(applicationVersion))
    , m_http(http ? std::move(http) : std::make_unique<QNetworkAccessManager>())
    , m_secureStorage(std::move(secureStorage))
    , m_clock(clock ? std::move(clock) : Clock(systemClock)) {}

AnalyticsService::~AnalyticsService() = default;

QCoro::Task<> AnalyticsService::init() {
    // On Windows and Android Qt reads this from the executable's version resource or package
    // when the program has not set it; the program sets it from the build. Empty when unknown.
    m_applicationVersion = QCoreApplication::applicationVersion();

    const std::shared_ptr<SecureStorageService> storage = m_secureStorage;
    try {
        QCoro::Task<std::optional<QString>> reading = storage->getPosthogDistinctId();
        std::optional<QString> stored = co_await reading;
        m_distinctId = stored;
        if (!stored) {
            const QString created = newDistinctId();
            // Set before the write is awaited, so reports made meanwhile already carry the new id.
            m_distinctId = created;
            QCoro::Task<> writing = storage->setPosthogDistinctId(created);
            co_await writing;
        }
    } catch (...) {
        log(u"Error reading/writing distinct_id: %1. Using temporary ID."_s.arg(
            errorText(std::current_exception())));
        // Reached when the read or the write fails. After a failed write the id created above
        // gives way to another one, which is not stored, so the next init looks in the storage
        // again.
        m_distinctId = newDistinctId();
    }
}

QCoro::Task<> AnalyticsService::trackEvent(QString eventName, AnalyticsProperties properties) {
    // GCC 12 mishandles temporaries with destructors inside a co_await expression, so here and
    // below the awaited task is a named local.
    QCoro::Task<> capturing = capture(std::move(eventName), std::move(properties));
    co_await capturing;
}

QCoro::Task<> AnalyticsService::trackView(QString screenName) {
    AnalyticsProperties properties{{AnalyticsKeys::screenName, screenName}};
    // For "home" the event is "home View", while screen_name stays "home".
    QCoro::Task<> capturing = capture(screenName + AnalyticsEvents::viewSuffix, std::move(properties));
    co_await capturing;
}

QCoro::Task<> AnalyticsService::captureException(QString errorText, QString stackTrace,
                                                 AnalyticsProperties properties) {
    // These go in first, so a caller's "context" lands third, while a caller's "error" changes the
    // value in first place.
    AnalyticsProperties all{{AnalyticsKeys::error, errorText}, {AnalyticsKeys::stackTrace, stackTrace}};
    all.insert(properties);
    QCoro::Task<> capturing = capture(AnalyticsEvents::exception, std::move(all));
    co_await capturing;
}

QCoro::Task<> AnalyticsService::captureException(std::exception_ptr error, AnalyticsProperties properties) {
    const ErrorDescription description = describeError(error);
    QCoro::Task<> capturing =
        captureException(description.text, description.stackTrace, std::move(properties));
    co_await capturing;
}

void AnalyticsService::log(const QString& message) const {
    analyticsLine(message);
}

QCoro::Task<> AnalyticsService::capture(QString eventName, AnalyticsProperties properties) {
    try {
        AnalyticsProperties all{{AnalyticsKeys::distinctId,
                                 m_distinctId ? QJsonValue(*m_distinctId) : QJsonValue(QJsonValue::Null)},
                                {AnalyticsKeys::appVersion, m_applicationVersion},
                                {AnalyticsKeys::platform, platformName()}};
        // Merged last, so a caller's property under one of the three keys above replaces the
        // service's value.
        all.insert(properties);
        const QString timestamp = formatTimestamp(m_clock());
        const QByteArray body = captureBody(eventName, all, timestamp);

        QNetworkRequest request(BuildSettings::analyticsCaptureUrl());
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        // A redirect is an answer outside 200-299 like any other, reported rather than followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply, DeleteLater> ownedReply(m_http->post(request, body));
        // The client deletes its replies when it goes away with the service.
        const QPointer<QNetworkReply> reply = ownedReply.get();
        QCoro::Task<bool> finishing = qCoro(reply.data()).waitForFinished();
        co_await finishing;
        // Null means the client deleted the reply during the wait. The owner must then let go of
        // its stale pointer, or the reply would be deleted a second time.
        if (!reply) {
            (void)ownedReply.release();
            co_return;
        }

        // The attribute is missing when no HTTP answer came, for instance when the host was not
        // found; status and body are then logged as null.
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool answered = statusAttribute.isValid();
        const int status = statusAttribute.toInt();
        const QString responseBody = QString::fromUtf8(reply->readAll());
        // 200 gives the OK line, 204 the status line, and 302 or 500 the error line. A 200 whose
        // transfer broke off is an error too, because reply->error() is set.
        if (answered && reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
            if (status == 200)
                analyticsLine(u"PostHog OK [%1]"_s.arg(eventName));
            else
                analyticsLine(
                    u"PostHog status [%1]: %2 - %3"_s.arg(eventName, QString::number(status), responseBody));
        } else {
            const QString null = u"null"_s;
            analyticsLine(u"PostHog Error [%1]: %2 - %3"_s.arg(
                eventName, answered ? QString::number(status) : null, answered ? responseBody : null));
        }
    } catch (...) {
        // Also takes failures from before the post, such as writeNumber's exception for a NaN;
        // that event is not sent.
        analyticsLine(
            u"PostHog Unknown Error [%1]: %2"_s.arg(eventName, errorText(std::current_exception())));
    }
}

QString AnalyticsService::platformName() {
#if defined(Q_OS_WIN)
    return u"windows"_s;
#elif defined(Q_OS_MACOS)
    return u"macos"_s;
#elif defined(Q_OS_LINUX)
    // Qt defines Q_OS_LINUX for Android as well, so an Android build reports "linux" too.
    return u"linux"_s;
#else
    return QSysInfo::kernelType();
#endif
}

QString AnalyticsService::formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the remainder within 0 to 999 even before 1970: one
    // microsecond before the epoch is millisecond -1 plus 999, which gives 23:59:59.999999. Finer
    // clock digits are dropped.
    const auto sinceEpoch = floor<microseconds>(time).time_since_epoch();
    // The type needs its full name here, because the variable being declared already hides the
    // short one.
    const auto milliseconds = floor<std::chrono::milliseconds>(sinceEpoch);
    const auto microseconds = (sinceEpoch - milliseconds).count();
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(milliseconds.count(), Qt::UTC);
    QString text = utc.toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s);
    // Padded to three digits, so 7 microseconds after .123 give .123007 and not .1237.
    if (microseconds != 0)
        text += u"%1"_s.arg(microseconds, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::chrono::system_clock::time_point AnalyticsService::systemClock() {
    return std::chrono::system_clock::now();
}
