/*
 * Reduces the platform's language and the supported ones to bare language codes and picks the
 * first supported entry that agrees. platformLocale supplies the user's first display language,
 * resolveLocale compares it, and both sides pass through canonicalLanguageCode, so spelling and
 * region do not matter. Missing, empty and unmatched languages all end at fallbackLocale. The
 * shared table is constant but built during static initialisation, so static initialisers in other
 * source files must not depend on it.
 */
#include "l10n/localeresolution.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Language subtags that the registry marks deprecated and that name a preferred value: the
// two-letter codes withdrawn from ISO 639-1 and the three-letter codes merged into others.
const QHash<QString, QString> kDeprecatedLanguageSubtags{
    {u"in"_s, u"id"_s},   {u"iw"_s, u"he"_s},   {u"ji"_s, u"yi"_s},   {u"jw"_s, u"jv"_s},
    {u"mo"_s, u"ro"_s},   {u"aam"_s, u"aas"_s}, {u"adp"_s, u"dz"_s},  {u"aue"_s, u"ktz"_s},
    {u"ayx"_s, u"nun"_s}, {u"bgm"_s, u"bcg"_s}, {u"bjd"_s, u"drl"_s}, {u"ccq"_s, u"rki"_s},
    {u"cjr"_s, u"mom"_s}, {u"cka"_s, u"cmr"_s}, {u"cmk"_s, u"xch"_s}, {u"coy"_s, u"pij"_s},
    {u"cqu"_s, u"quh"_s}, {u"drh"_s, u"khk"_s}, {u"drw"_s, u"prs"_s}, {u"gav"_s, u"dev"_s},
    {u"gfx"_s, u"vaj"_s}, {u"ggn"_s, u"gvr"_s}, {u"gti"_s, u"nyc"_s}, {u"guv"_s, u"duz"_s},
    {u"hrr"_s, u"jal"_s}, {u"ibi"_s, u"opa"_s}, {u"ilw"_s, u"gal"_s}, {u"jeg"_s, u"oyb"_s},
    {u"kgc"_s, u"tdf"_s}, {u"kgh"_s, u"kml"_s}, {u"koj"_s, u"kwv"_s}, {u"krm"_s, u"bmf"_s},
    {u"ktr"_s, u"dtp"_s}, {u"kvs"_s, u"gdj"_s}, {u"kwq"_s, u"yam"_s}, {u"kxe"_s, u"tvd"_s},
    {u"kzj"_s, u"dtp"_s}, {u"kzt"_s, u"dtp"_s}, {u"lii"_s, u"raq"_s}, {u"lmm"_s, u"rmx"_s},
    {u"meg"_s, u"cir"_s}, {u"mst"_s, u"mry"_s}, {u"mwj"_s, u"vaj"_s}, {u"myt"_s, u"mry"_s},
    {u"nad"_s, u"xny"_s}, {u"ncp"_s, u"kdz"_s}, {u"nnx"_s, u"ngv"_s}, {u"nts"_s, u"pij"_s},
    {u"oun"_s, u"vaj"_s}, {u"pcr"_s, u"adx"_s}, {u"pmc"_s, u"huw"_s}, {u"pmu"_s, u"phr"_s},
    {u"ppa"_s, u"bfy"_s}, {u"ppr"_s, u"lcq"_s}, {u"pry"_s, u"prt"_s}, {u"puz"_s, u"pub"_s},
    {u"sca"_s, u"hle"_s}, {u"skk"_s, u"oyb"_s}, {u"tdu"_s, u"dtp"_s}, {u"thc"_s, u"tpo"_s},
    {u"thx"_s, u"oyb"_s}, {u"tie"_s, u"ras"_s}, {u"tkk"_s, u"twm"_s}, {u"tlw"_s, u"weo"_s},
    {u"tmp"_s, u"tyj"_s}, {u"tne"_s, u"kak"_s}, {u"tnf"_s, u"prs"_s}, {u"tsf"_s, u"taj"_s},
    {u"uok"_s, u"ema"_s}, {u"xba"_s, u"cax"_s}, {u"xia"_s, u"acn"_s}, {u"xkh"_s, u"waw"_s},
    {u"xsj"_s, u"suj"_s}, {u"ybd"_s, u"rki"_s}, {u"yma"_s, u"lrr"_s}, {u"ymt"_s, u"mtm"_s},
    {u"yos"_s, u"zom"_s}, {u"yuu"_s, u"yug"_s},
};

// The text before the first separator of a tag ("-"), a POSIX locale name ("_", ".", "@").
QString languageSubtag(const QString& name) {
    // Stops at the first separator: "pt_BR.UTF-8" ends at index 2 and gives "pt". A name without
    // one is returned whole, and one that starts with a separator gives "".
    qsizetype end = 0;
    while (end < name.size()) {
        const QChar c = name.at(end);
        if (c == u'-' || c == u'_' || c == u'.' || c == u'@')
            break;
        ++end;
    }
    return name.left(end);
}

} // namespace

QString LocaleResolution::fallbackLocale() {
    return u"pt"_s;
}

// Trimming comes before the cut and lower-casing before the lookup, since the table's keys are
// lower case: " IW_IL " becomes "iw", then "he".
QString LocaleResolution::canonicalLanguageCode(QString code) {
    // Subtags are case-insensitive; their canonical form is lower case.
    const QString language = languageSubtag(code.trimmed()).toLower();
    // A code missing from the table stands for itself. The result is not looked up again, so a new
    // entry must map straight to the final code.
    return kDeprecatedLanguageSubtags.value(language, language);
}

const QHash<QString, QString>& LocaleResolution::deprecatedLanguageSubtags() {
    return kDeprecatedLanguageSubtags;
}

QString LocaleResolution::resolveLocale(const std::optional<QString>& platformLocale,
                                        const QStringList& supported) {
    if (!platformLocale)
        return fallbackLocale();
    const QString language = canonicalLanguageCode(*platformLocale);
    // Without this check a name such as "_BR" would match an empty entry in `supported`.
    if (language.isEmpty())
        return fallbackLocale();
    // List order decides between entries of one language: with "pt" before "pt_BR", a platform
    // locale of "pt_BR" gives "pt".
    for (const QString& candidate : supported) {
        if (canonicalLanguageCode(candidate) == language)
            return candidate;
    }
    // Returned even when `supported` does not contain it.
    return fallbackLocale();
}

QString LocaleResolution::resolveLocale(const std::optional<QLocale>& platformLocale,
                                        const QStringList& supported) {
    if (!platformLocale)
        return fallbackLocale();
    // QLocale::name() gives a form such as "pt_BR"; the explicit optional type selects the string
    // overload.
    return resolveLocale(std::optional<QString>(platformLocale->name()), supported);
}

// A bare std::nullopt converts equally well to both optional types, so without this overload such
// a call would be ambiguous.
QString LocaleResolution::resolveLocale(std::nullopt_t, const QStringList& supported) {
    return resolveLocale(std::optional<QString>(), supported);
}

std::optional<QString> LocaleResolution::platformLocale(const QStringList& displayLanguages) {
    if (displayLanguages.isEmpty())
        return std::nullopt;
    return displayLanguages.first();
}

std::optional<QString> LocaleResolution::platformLocale() {
    // Asks the system on each call instead of caching, so a later call can see a changed language
    // order.
    return platformLocale(QLocale::system().uiLanguages());
}
