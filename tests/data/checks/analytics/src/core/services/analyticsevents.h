#pragma once

// The list itself writes the names out.
namespace AnalyticsEvents {
inline const QString shelfOpened = u"shelf_opened"_s;
}
namespace AnalyticsKeys {
inline const QString gameId = u"game_id"_s;
}
