#pragma once

#include "platform/semanticversion.h"
#include "platform/updatepackage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>

// The release feed: a JSON object naming the latest version and describing its package.
//
//     {"version": "1.2.3", "url": "pavlora-launcher-1.2.3.zip", "size": 48213,
//      "sha256": "<64 hex digits>", "signature": "<base64 of the 64-byte Ed25519 signature>"}
//
// "url" may be relative to the feed's own address. A feed whose version is not newer than the
// running one needs no package members (the demo's feed holds the version alone).
class UpdateFeed {
public:
    // Reads the document fetched from feedUrl. Throws Exception when it is not a JSON object with
    // a "version" string in MAJOR.MINOR.PATCH form.
    static UpdateFeed parse(const QByteArray& document, const QUrl& feedUrl);

    const SemanticVersion& version() const { return m_version; }

    // The package members, checked: "url" an http(s) address (resolved against the feed's address),
    // "size" a positive whole number, "sha256" 64 hex digits, "signature" base64 of 64 bytes.
    // Throws Exception naming the first member that is missing or wrong.
    UpdatePackage package() const;

private:
    UpdateFeed(SemanticVersion version, QJsonObject document, QUrl feedUrl);

    SemanticVersion m_version;
    QJsonObject m_document;
    QUrl m_feedUrl;
};
