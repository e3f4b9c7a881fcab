#include "analyticsrecorder.h"

#include "asynctest.h"
#include "fakesecurestore.h"

#include "base/json.h"
#include "core/analytics/analyticsservice.h"
#include "core/services/securestorageservice.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

QString AnalyticsRecorder::Event::property(const char* key) const {
    const Json::Document document = Json::parse(body);
    const Json::Value* properties = Json::member(document, "properties");
    const Json::Value* value = properties ? Json::member(*properties, key) : nullptr;
    if (!value)
        return u"<absent>"_s;
    // A string comes back without quotes, so the text "3" and the number 3 both read as 3.
    return value->IsString() ? Json::toString(*value) : QString::fromUtf8(Json::serialize(*value));
}

AnalyticsRecorder::AnalyticsRecorder()
    : m_server(std::make_unique<ScriptedHttpServer>()) {
    m_listening = m_server->listen();
    qputenv("PAVLORA_ANALYTICS_URL", m_server->url(u"/capture"_s).toString().toUtf8());
    // The counter is shared with the clock function, which lives on after the constructor. The
    // first reading is 1'700'000'000'001 ms, the second 1'700'000'000'002 ms.
    auto tick = std::make_shared<qint64>(0);
    m_service = std::make_shared<AnalyticsService>(
        QString(), std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()), [tick] {
            return std::chrono::system_clock::time_point(
                std::chrono::milliseconds(1'700'000'000'000 + ++*tick));
        });
    AWAIT_TASK(m_service->init());
}

AnalyticsRecorder::~AnalyticsRecorder() = default;

QList<AnalyticsRecorder::Event> AnalyticsRecorder::events() const {
    QList<Event> events;
    for (const ScriptedHttpServer::Request& request : m_server->requests()) {
        const Json::Document document = Json::parse(request.body);
        events.append({Json::toString(*Json::member(document, "event")),
                       Json::toString(*Json::member(document, "timestamp")), request.body});
    }
    // The stamps are compared as text, which matches time order while they share one fixed-width
    // format.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.timestamp < b.timestamp; });
    return events;
}

QStringList AnalyticsRecorder::eventNames(int count) const {
    AsyncTest::waitUntil([&] { return m_server->requests().size() >= count; });
    // The extra wait lets surplus events show up too. When the wait above runs out of time, the
    // names received so far are returned.
    QTest::qWait(100);
    QStringList names;
    for (const Event& event : events())
        names.append(event.name);
    return names;
}
