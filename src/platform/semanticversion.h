#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

// A release number in the MAJOR.MINOR.PATCH form of Semantic Versioning 2.0, with its optional
// pre-release part ("1.2.0-beta.2") and build part ("+20240301"). Versions are ordered by the
// standard's precedence: the three numbers compare numerically, a pre-release comes before its
// release, and the build part is ignored.
class SemanticVersion {
public:
    // None unless the text is a version of that form: numbers without leading zeros, identifiers of
    // letters, digits and hyphens.
    static std::optional<SemanticVersion> parse(const QString& text);

    // The text the version was parsed from.
    const QString& toString() const { return m_text; }

    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    // Equal precedence (the build part does not count).
    bool operator==(const SemanticVersion& other) const {
        return (*this <=> other) == std::strong_ordering::equal;
    }

private:
    SemanticVersion() = default;

    quint64 m_major = 0;
    quint64 m_minor = 0;
    quint64 m_patch = 0;
    QStringList m_preRelease;
    QString m_text;
};
