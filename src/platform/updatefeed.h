#pragma once

#include "platform/semanticversion.h"
#include "platform/updatepackage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// The release feed: a JSON object naming the latest version and describing its package.
//
//     {"version": "1.2.3", "channel": "stable", "url": "pavlora-launcher-1.2.3.zip", "size": 48213,
//      "sha256": "<64 hex digits>", "signature": "<base64: Ed25519 signature of the package bytes>",
//      "signature_v2": "<base64: Ed25519 signature of the release statement, form 2>"}
//
// "url" may be relative to the feed's own address, and must lie on the feed's own host. The
// release statement (ReleaseStatement) covers the channel, the version, the size and the hash, so
// an old signed package cannot be offered as a newer version or on another channel. "signature"
// (form 1, the bytes alone) is what launchers before form 2 check; this one ignores it, and the
// release tool (tools/signrelease) writes both. A feed whose version is not newer than the
// running one needs no package members (the demo's feed holds the version alone).
class UpdateFeed {
public:
    // Reads the document fetched from feedUrl. Throws Exception when it is not a JSON object with
    // a "version" string in MAJOR.MINOR.PATCH form.
    static UpdateFeed parse(const QByteArray& document, const QUrl& feedUrl);

    const SemanticVersion& version() const { return m_version; }

    // The version exactly as the feed writes it (what the release statement names).
    const QString& versionText() const { return m_versionText; }

    // The package members, checked: "url" an http(s) address (resolved against the feed's address),
    // "channel" a non-empty string, "size" a positive whole number, "sha256" 64 hex digits,
    // "signature_v2" base64 of 64 bytes. Throws Exception naming the first member that is missing
    // or wrong. Whether the signature holds is for the caller, which has the key.
    UpdatePackage package() const;

private:
    UpdateFeed(SemanticVersion version, QString versionText, QJsonObject document, QUrl feedUrl);

    SemanticVersion m_version;
    QString m_versionText;
    QJsonObject m_document;
    QUrl m_feedUrl;
};
