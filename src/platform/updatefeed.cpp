#include "platform/updatefeed.h"

#include "base/exception.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace {

Exception invalidFeed(const QString& reason) {
    return Exception(QStringLiteral("Invalid update feed: %1").arg(reason));
}

QString stringMember(const QJsonObject& document, const QString& name) {
    const QJsonValue value = document.value(name);
    if (value.isUndefined())
        throw invalidFeed(QStringLiteral("\"%1\" is missing").arg(name));
    if (!value.isString() || value.toString().isEmpty())
        throw invalidFeed(QStringLiteral("\"%1\" is not a non-empty string").arg(name));
    return value.toString();
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

UpdateFeed::UpdateFeed(SemanticVersion version, QJsonObject document, QUrl feedUrl)
    : m_version(std::move(version))
    , m_document(std::move(document))
    , m_feedUrl(std::move(feedUrl)) {}

UpdateFeed UpdateFeed::parse(const QByteArray& document, const QUrl& feedUrl) {
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        throw invalidFeed(QStringLiteral("not JSON (%1 at offset %2)")
                              .arg(error.errorString(), QString::number(error.offset)));
    if (!parsed.isObject())
        throw invalidFeed(QStringLiteral("the top-level value is not an object"));
    const QJsonObject object = parsed.object();
    const QString versionText = stringMember(object, QStringLiteral("version"));
    std::optional<SemanticVersion> version = SemanticVersion::parse(versionText);
    if (!version)
        throw invalidFeed(
            QStringLiteral("\"version\" is not of the form MAJOR.MINOR.PATCH: %1").arg(versionText));
    return UpdateFeed(std::move(*version), object, feedUrl);
}

UpdatePackage UpdateFeed::package() const {
    UpdatePackage package;

    const QString address = stringMember(m_document, QStringLiteral("url"));
    const QUrl reference(address, QUrl::StrictMode);
    if (!reference.isValid())
        throw invalidFeed(QStringLiteral("\"url\" is not an address: %1").arg(address));
    package.url = m_feedUrl.resolved(reference);
    const QString scheme = package.url.scheme();
    if (scheme != u"http" && scheme != u"https")
        throw invalidFeed(QStringLiteral("\"url\" is not an http or https address: %1")
                              .arg(package.url.toString(QUrl::RemoveUserInfo)));

    const QJsonValue size = m_document.value(QStringLiteral("size"));
    if (size.isUndefined())
        throw invalidFeed(QStringLiteral("\"size\" is missing"));
    const double bytes = size.toDouble(-1);
    // Whole numbers up to 2^53 are exact in a JSON number.
    if (!size.isDouble() || bytes < 1 || bytes > 9007199254740992.0 || std::floor(bytes) != bytes)
        throw invalidFeed(QStringLiteral("\"size\" is not a positive whole number of bytes"));
    package.size = static_cast<qint64>(bytes);

    const QString hash = stringMember(m_document, QStringLiteral("sha256"));
    if (hash.size() != 64 || !std::all_of(hash.cbegin(), hash.cend(), isHexDigit))
        throw invalidFeed(QStringLiteral("\"sha256\" is not 64 hexadecimal digits"));
    package.sha256 = QByteArray::fromHex(hash.toLatin1());

    const QString signature = stringMember(m_document, QStringLiteral("signature"));
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        throw invalidFeed(QStringLiteral("\"signature\" is not base64 of a 64-byte Ed25519 signature"));
    package.signature = decoded.decoded;
    return package;
}
