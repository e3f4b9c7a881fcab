/*
 * Turns the feed's JSON into checked values in two stages. parse() needs only a well-formed
 * version and keeps the whole object; package() later goes back to that object and validates the
 * members that describe the download. A caller can therefore compare versions first and ask for
 * the package only when it wants one. Failures in both stages are thrown as exceptions with the
 * same prefix.
 */
#include "platform/updatefeed.h"

#include "base/exception.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

Exception invalidFeed(const QString& reason) {
    return Exception(u"Invalid update feed: %1"_s.arg(reason));
}

// An absent key reads as undefined but an explicit null does not, so null gets the second message.
QString stringMember(const QJsonObject& document, const QString& name) {
    const QJsonValue value = document.value(name);
    if (value.isUndefined())
        throw invalidFeed(u"\"%1\" is missing"_s.arg(name));
    if (!value.isString() || value.toString().isEmpty())
        throw invalidFeed(u"\"%1\" is not a non-empty string"_s.arg(name));
    return value.toString();
}

// Accepts ASCII digits only. The test has to come before QByteArray::fromHex(), which skips
// invalid characters instead of failing.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

UpdateFeed::UpdateFeed(SemanticVersion version, QString versionText, QJsonObject document, QUrl feedUrl)
    : m_version(std::move(version))
    , m_versionText(std::move(versionText))
    , m_document(std::move(document))
    , m_feedUrl(std::move(feedUrl)) {}

UpdateFeed UpdateFeed::parse(const QByteArray& document, const QUrl& feedUrl) {
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        throw invalidFeed(
            u"not JSON (%1 at offset %2)"_s.arg(error.errorString(), QString::number(error.offset)));
    if (!parsed.isObject())
        throw invalidFeed(u"the top-level value is not an object"_s);
    const QJsonObject object = parsed.object();
    const QString versionText = stringMember(object, u"version"_s);
    std::optional<SemanticVersion> version = SemanticVersion::parse(versionText);
    if (!version)
        throw invalidFeed(u"\"version\" is not of the form MAJOR.MINOR.PATCH: %1"_s.arg(versionText));
    return UpdateFeed(std::move(*version), versionText, object, feedUrl);
}

UpdatePackage UpdateFeed::package() const {
    UpdatePackage package;

    const QString address = stringMember(m_document, u"url"_s);
    const QUrl reference(address, QUrl::StrictMode);
    if (!reference.isValid())
        throw invalidFeed(u"\"url\" is not an address: %1"_s.arg(address));
    package.url = m_feedUrl.resolved(reference);
    // Tested after resolving, since a relative reference has no scheme of its own: "a.zip" in a
    // feed at /updates/feed.json becomes /updates/a.zip with the feed's scheme.
    const QString scheme = package.url.scheme();
    if (scheme != u"http" && scheme != u"https")
        throw invalidFeed(
            u"\"url\" is not an http or https address: %1"_s.arg(package.url.toString(QUrl::RemoveUserInfo)));

    const QJsonValue size = m_document.value(u"size"_s);
    if (size.isUndefined())
        throw invalidFeed(u"\"size\" is missing"_s);
    // A value that is not a number yields -1, so the string "48213" is refused, and 48213.5 fails
    // the floor test. The upper bound also keeps the cast to qint64 in range.
    const double bytes = size.toDouble(-1);
    // Whole numbers up to 2^53 are exact in a JSON number.
    if (!size.isDouble() || bytes < 1 || bytes > 9007199254740992.0 || std::floor(bytes) != bytes)
        throw invalidFeed(u"\"size\" is not a positive whole number of bytes"_s);
    package.size = static_cast<qint64>(bytes);

    const QString hash = stringMember(m_document, u"sha256"_s);
    if (hash.size() != 64 || !std::all_of(hash.cbegin(), hash.cend(), isHexDigit))
        throw invalidFeed(u"\"sha256\" is not 64 hexadecimal digits"_s);
    package.sha256 = QByteArray::fromHex(hash.toLatin1());

    package.channel = stringMember(m_document, u"channel"_s);

    // By default Qt's decoder skips characters outside the base64 alphabet; this option makes them
    // an error, so a damaged signature is reported as such.
    const QString signature = stringMember(m_document, u"signature_v2"_s);
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        throw invalidFeed(u"\"signature_v2\" is not base64 of a 64-byte Ed25519 signature"_s);
    package.releaseSignature = decoded.decoded;
    return package;
}
