/*
 * Turns a version text into comparable parts and ranks two versions by them. Parsing peels the
 * text from its end: build part, then pre-release, then the three numbers, with any malformed
 * piece giving no version. The comparison relies on what parsing has checked, since identifiers
 * are never empty and numeric ones carry no leading zero.
 */
#include "platform/semanticversion.h"

namespace {

// ASCII digits only; QChar::isDigit() would also accept digits of other scripts.
bool isDigits(const QString& part) {
    if (part.isEmpty())
        return false;
    for (const QChar c : part)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A numeric part: digits without a leading zero (unless it is "0"), small enough for 64 bits.
std::optional<quint64> number(const QString& part) {
    // The digit test comes first and rejects an empty part, so front() always has a character to
    // look at.
    if (!isDigits(part) || (part.size() > 1 && part.front() == u'0'))
        return std::nullopt;
    bool ok = false;
    // Digits alone can still overflow: 18446744073709551616 is one past the largest quint64 and
    // clears ok.
    const quint64 value = part.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isIdentifier(const QString& part) {
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        const bool allowed =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

// Pre-release identifiers: numeric ones compare as numbers and come before alphanumeric ones,
// which compare in ASCII order.
std::strong_ordering compareIdentifiers(const QString& a, const QString& b) {
    const bool aNumeric = isDigits(a);
    const bool bNumeric = isDigits(b);
    if (aNumeric && bNumeric) {
        // Without leading zeros the longer number is the larger, so "9" comes before "10"; equal
        // lengths compare digit by digit as text.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        const int order = a.compare(b);
        return order <=> 0;
    }
    if (aNumeric != bNumeric)
        return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    const int order = a.compare(b, Qt::CaseSensitive);
    return order <=> 0;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& text) {
    QString rest = text;
    // The build part is cut off first because it may contain hyphens: in "1.0.0+a-b" the hyphen
    // must not start a pre-release.
    const qsizetype plus = rest.indexOf(u'+');
    if (plus >= 0) {
        // Splitting keeps empty parts, so "1.0.0+" and "1.0.0+a..b" fail the identifier check.
        const QStringList build = rest.mid(plus + 1).split(u'.');
        for (const QString& identifier : build)
            if (!isIdentifier(identifier))
                return std::nullopt;
        rest.truncate(plus);
    }
    QStringList preRelease;
    // The first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y".
    const qsizetype hyphen = rest.indexOf(u'-');
    if (hyphen >= 0) {
        preRelease = rest.mid(hyphen + 1).split(u'.');
        for (const QString& identifier : preRelease) {
            if (!isIdentifier(identifier))
                return std::nullopt;
            // A numeric identifier has no leading zero.
            if (isDigits(identifier) && !number(identifier))
                return std::nullopt;
        }
        rest.truncate(hyphen);
    }
    const QStringList core = rest.split(u'.');
    if (core.size() != 3)
        return std::nullopt;
    const std::optional<quint64> major = number(core.at(0));
    const std::optional<quint64> minor = number(core.at(1));
    const std::optional<quint64> patch = number(core.at(2));
    if (!major || !minor || !patch)
        return std::nullopt;

    SemanticVersion version;
    version.m_major = *major;
    version.m_minor = *minor;
    version.m_patch = *patch;
    version.m_preRelease = preRelease;
    version.m_text = text;
    return version;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (const auto order = m_major <=> other.m_major; order != 0)
        return order;
    if (const auto order = m_minor <=> other.m_minor; order != 0)
        return order;
    if (const auto order = m_patch <=> other.m_patch; order != 0)
        return order;
    // A release ranks above its pre-releases.
    if (m_preRelease.isEmpty() || other.m_preRelease.isEmpty())
        return m_preRelease.isEmpty() <=> other.m_preRelease.isEmpty();
    // When all shared identifiers are equal, the longer list ranks higher: "beta" against "beta.2"
    // shares one, then 1 <=> 2 gives less.
    const qsizetype common = std::min(m_preRelease.size(), other.m_preRelease.size());
    for (qsizetype i = 0; i < common; ++i)
        if (const auto order = compareIdentifiers(m_preRelease.at(i), other.m_preRelease.at(i)); order != 0)
            return order;
    return m_preRelease.size() <=> other.m_preRelease.size();
}
