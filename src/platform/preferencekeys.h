#pragma once

#include <QString>

// Every key the launcher stores in the preference store (SharedPreferences), in one place, so
// that two parts cannot claim one key and a stored value is never orphaned by a rename at one
// call site (scripts/check-preference-keys). The names are the ones already on players' disks.
namespace PreferenceKeys {

using namespace Qt::Literals::StringLiterals;

// Settings.
inline const QString installationPath = u"installation_path"_s;
inline const QString downloadSpeedLimit = u"download_speed_limit"_s;
inline const QString interfaceLanguage = u"interface_language"_s;
inline const QString closeAction = u"close_action"_s;
inline const QString secretMode = u"is_secret_mode_enabled"_s;

// The library's filter and order, the recently played games and the trailers' sound.
inline const QString libraryFilter = u"library_filter"_s;
inline const QString librarySort = u"library_sort"_s;
inline const QString recentGameIds = u"recent_game_ids"_s;
inline const QString videoVolume = u"video_volume"_s;
inline const QString videoMuted = u"video_muted"_s;

// The catalogue's entity tag, and the copy of the catalogue that earlier versions kept here
// (moved into a file when found).
inline const QString catalogueTag = u"projects_json_etag_v2"_s;
inline const QString catalogueCopy = u"projects_json_cache_v2"_s;

// Play time by game, and the window's last placement.
inline const QString playtimeData = u"playtime_data"_s;
inline const QString windowPlacement = u"window_placement"_s;

} // namespace PreferenceKeys
