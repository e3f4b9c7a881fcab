#pragma once

#include <QString>
#include <QUrl>

// Addresses and keys fixed in the build, each replaceable at run time by an environment variable
// so that the demo and the tests can point the real program at loopback servers.
namespace BuildSettings {

QString applicationVersion();  // the project's version
QUrl contentBaseUrl();         // PAVLORA_CONTENT_URL
QUrl analyticsCaptureUrl();    // PAVLORA_ANALYTICS_URL
QString analyticsProjectKey(); // PAVLORA_ANALYTICS_KEY
QUrl steamStoreUrl();          // PAVLORA_STEAM_STORE_URL
QString updatePublicKey();     // PAVLORA_UPDATE_PUBLIC_KEY: base64 of the Ed25519 key of update packages
QString updateChannel();       // PAVLORA_UPDATE_CHANNEL: the channel whose releases this build takes

// The content server's address joined with a path such as "/content/data/projects.json".
QUrl contentUrl(const QString& path);

} // namespace BuildSettings
