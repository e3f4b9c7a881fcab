#pragma once

#include <QString>

// Every name the launcher reports to the analytics service (events here, property keys in
// AnalyticsKeys below), in one place, so that a dashboard's query can be checked against the code
// and no event is renamed by a typo at one call site (scripts/check-analytics-names). The names
// are the ones the dashboards already count: several moments are reported twice, once
// under a title-case name and once under a snake_case one, and both stay.
namespace AnalyticsEvents {

using namespace Qt::Literals::StringLiterals;

// Start-up and the operating system.
inline const QString appOpen = u"app_open"_s;
inline const QString updaterAction = u"Velopack"_s;
inline const QString protocolLinkReceived = u"protocol_link_received"_s;

// Screen views: trackView sends the screen's name followed by viewSuffix.
inline const QString homeScreen = u"home"_s;
inline const QString settingsScreen = u"settings"_s;
inline const QString viewSuffix = u" View"_s;
// A caught failure.
inline const QString exception = u"exception"_s;

// The game list and the detail view.
inline const QString gameSelected = u"game_selected"_s;
inline const QString gameFolderOpened = u"game_folder_opened"_s;
inline const QString gameUninstalled = u"game_uninstalled"_s;
inline const QString mediaItemSelected = u"media_item_selected"_s;
inline const QString outboundLinkClicked = u"outbound_link_clicked"_s;
inline const QString webPlayButtonClicked = u"web_play_button_clicked"_s;
inline const QString downloadButtonClicked = u"download_button_clicked"_s;
inline const QString updateButtonClicked = u"update_button_clicked"_s;
inline const QString playButtonClicked = u"play_button_clicked"_s;
inline const QString openButtonClicked = u"open_button_clicked"_s;

// Downloads and installations.
inline const QString diskSpaceCheckFailed = u"disk_space_check_failed"_s;
inline const QString downloadStarted = u"download_started"_s;
inline const QString downloadStartedTitled = u"Download Started"_s;
inline const QString downloadCancelledTitled = u"Download Cancelled"_s;
inline const QString downloadSuccess = u"download_success"_s;
inline const QString downloadSuccessTitled = u"Download Success"_s;
inline const QString downloadFailureTitled = u"Download Failure"_s;
inline const QString extractionSuccess = u"extraction_success"_s;
inline const QString installationCompleted = u"installation_completed"_s;
// Checking an installed game's files against its manifest, and repairing them.
inline const QString verifyStarted = u"Verify Started"_s;
inline const QString verifyFinished = u"Verify Finished"_s;

// Launching a game.
inline const QString gameLaunchedTitled = u"Game Launched"_s;
inline const QString gameLaunchAttempt = u"game_launch_attempt"_s;

// Settings.
inline const QString installationPathChanged = u"installation_path_changed"_s;
inline const QString installationPathChangedTitled = u"InstallationPathChanged"_s;
inline const QString secretModeToggled = u"secret_mode_toggled"_s;

} // namespace AnalyticsEvents

// The keys of the properties that events carry. The title-case events name their keys in camelCase
// ("gameId"), the snake_case ones in snake_case ("game_id"): both are counted as they are.
namespace AnalyticsKeys {

using namespace Qt::Literals::StringLiterals;

// Sent with every event by the service itself (the platform also with the start).
inline const QString distinctId = u"distinct_id"_s;
inline const QString appVersion = u"app_version"_s;
inline const QString platform = u"platform"_s;
// The start's moment, and the screen of a view event.
inline const QString timestamp = u"timestamp"_s;
inline const QString screenName = u"screen_name"_s;
// A caught failure: its text, where it was thrown and what the launcher was doing.
inline const QString error = u"error"_s;
inline const QString stackTrace = u"stack_trace"_s;
inline const QString context = u"context"_s;

// The game an event is about.
inline const QString gameId = u"game_id"_s;
inline const QString gameIdTitled = u"gameId"_s;
inline const QString gameTitle = u"game_title"_s;
inline const QString gameTitleTitled = u"gameTitle"_s;

// Links, media and the updater.
inline const QString url = u"url"_s;
inline const QString host = u"host"_s;
inline const QString path = u"path"_s;
inline const QString source = u"source"_s;
inline const QString initialLaunch = u"initial_launch"_s;
inline const QString mediaId = u"media_id"_s;
inline const QString index = u"index"_s;
inline const QString action = u"action"_s;

// Downloads, disk space and file checks.
inline const QString etag = u"etag"_s;
inline const QString requiredMiB = u"required_mib"_s;
inline const QString freeMiB = u"free_mib"_s;
inline const QString freeGB = u"free_gb"_s;
inline const QString receivedBytes = u"receivedBytes"_s;
inline const QString fetchedBytes = u"fetchedBytes"_s;
inline const QString checkedFiles = u"checkedFiles"_s;
inline const QString repairedFiles = u"repairedFiles"_s;

// Settings.
inline const QString newPath = u"new_path"_s;
inline const QString enabled = u"enabled"_s;

} // namespace AnalyticsKeys
