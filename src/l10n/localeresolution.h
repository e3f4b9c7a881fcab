#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// Chooses the interface language. Language codes are compared in canonical form: lower case, with
// a deprecated language subtag of the IANA Language Subtag Registry replaced by its preferred
// value ("iw" is Hebrew, "he"). Country, script and any other part of a locale name are ignored.
class LocaleResolution {
public:
    // The locale used when the platform reports none or none of the supported ones matches.
    static QString fallbackLocale();

    // The language subtag of a language code, tag or locale name ("pt_BR", "en-GB", "pt_BR.UTF-8",
    // "iw") in canonical form: "pt", "en", "he". An empty name gives "".
    static QString canonicalLanguageCode(QString code);

    // The deprecated language subtags of the registry that have a preferred value, mapped to it.
    static const QHash<QString, QString>& deprecatedLanguageSubtags();

    // The first of `supported` whose canonical language equals the platform locale's canonical
    // language, returned as written in `supported`; "pt" when the platform reports no locale or
    // none matches.
    static QString resolveLocale(const std::optional<QString>& platformLocale, const QStringList& supported);
    static QString resolveLocale(const std::optional<QLocale>& platformLocale, const QStringList& supported);
    static QString resolveLocale(std::nullopt_t, const QStringList& supported);

    // The platform's locale for the interface: the first of the user's display languages (on
    // Windows the display language, which may differ from the regional format). Start-up and later
    // locale changes both read it, so the language does not switch at the first change event.
    static std::optional<QString> platformLocale(const QStringList& displayLanguages);
    static std::optional<QString> platformLocale();
};
