/*
 * Reports shelf actions to analytics through sendEvent, trackEvent and reportFailure, with event
 * names and property keys taken from constants or written out in place.
 */
#include "features/shelf/shelfstate.h"

void ShelfState::open(const QString& id) {
    sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::shelfOpened,
              {{AnalyticsKeys::gameId, id}, {u"source"_s, u"menu"_s}});
    sendEvent(analytics, u"shelf_closed"_s, {{AnalyticsKeys::gameId, id}});
    analytics->trackEvent(QStringLiteral("Shelf Opened"));
    AnalyticsProperties properties{{AnalyticsKeys::gameId, id}};
    // The braces above give one entry, game_id; this adds a second under a different key.
    properties.insert(u"initial"_s, true);
    reportFailure(analytics, failure,
                  {{AnalyticsKeys::gameId, id},
                   {AnalyticsKeys::gameTitle, title},
                   {AnalyticsKeys::path, path},
                   {u"context"_s, u"shelf_failed"_s}});
    // Other maps with written-out keys are no analytics.
    const QVariantMap options{{u"source"_s, id}};
}
