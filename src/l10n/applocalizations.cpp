/*
 * Holds the formats shared by all interface languages and picks the text object for a locale. The
 * formatting methods rely on the language's own localeName(), texts and date pattern, so one
 * implementation serves both. Some numbers follow the locale's decimal sign, while percentages and
 * durations look the same everywhere. Lookup compares only the canonical language, and an
 * unsupported one ends in an exception.
 */
#include "l10n/applocalizations.h"

#include <algorithm>

#include "base/exception.h"
#include "l10n/applocalizationsen.h"
#include "l10n/applocalizationspt.h"
#include "l10n/localeresolution.h"

#include <QLocale>

#include <cmath>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace {

// The locale name with its language subtag in canonical form and the rest as given: "iw_IL" gives
// "he_IL".
QString canonicalLocaleName(const QString& locale) {
    const QString trimmed = locale.trimmed();
    // Stops at the first separator of either style, or at the end when there is none, so a bare
    // "iw" becomes "he" with nothing appended.
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed.at(end) != u'-' && trimmed.at(end) != u'_' &&
           trimmed.at(end) != u'.' && trimmed.at(end) != u'@')
        ++end;
    return LocaleResolution::canonicalLanguageCode(trimmed) + trimmed.mid(end);
}

} // namespace

// Megabytes of 1,000,000 bytes, as download tools show them; kilobytes below one megabyte.
QString AppLocalizations::transferRate(double bytesPerSecond) const {
    const QLocale locale(localeName());
    // 730,000 gives "730 KB/s"; 12,340,000 gives "12.3 MB/s" in English.
    if (bytesPerSecond < 1'000'000)
        return locale.toString(bytesPerSecond / 1000.0, 'f', 0) + u" KB/s"_s;
    return locale.toString(bytesPerSecond / 1'000'000.0, 'f', 1) + u" MB/s"_s;
}

QString AppLocalizations::byteSize(qint64 bytes) const {
    const QLocale locale(localeName());
    // Whole bytes need no rounding; negative values also end here.
    if (bytes < 1000)
        return locale.toString(bytes) + u" B"_s;
    struct Unit {
        double size;
        int decimals;
        QLatin1StringView name;
    };
    static constexpr Unit units[] = {{1e3, 0, " KB"_L1}, {1e6, 1, " MB"_L1}, {1e9, 1, " GB"_L1}};
    const double value = static_cast<double>(bytes);
    qsizetype chosen = 0;
    // Picks the largest unit the value reaches: 12,300,000 passes 1e6 but not 1e9, so it stays at
    // MB.
    while (chosen + 1 < std::ssize(units) && value >= units[chosen + 1].size)
        ++chosen;
    // 999 999 bytes read as "1.0 MB", not "1000 KB".
    const auto rounded = [&](qsizetype unit) {
        // Rounds to the decimals the unit will show, so the check below sees the number as
        // displayed.
        const double scale = std::pow(10.0, units[unit].decimals);
        return std::round(value / units[unit].size * scale) / scale;
    };
    // 999,960,000 bytes round to 1000.0 MB and so move up to "1.0 GB". GB has no larger unit and
    // keeps growing.
    if (chosen + 1 < std::ssize(units) && rounded(chosen) >= 1000)
        ++chosen;
    return locale.toString(rounded(chosen), 'f', units[chosen].decimals) + units[chosen].name;
}

QString AppLocalizations::filePercentage(double fraction) const {
    // QString::number always writes a point, whatever the locale.
    return QString::number(fraction * 100.0, 'f', 1) + u'%';
}

QString AppLocalizations::stageProgress(const QString& stageText, double fraction) const {
    return stageText + u' ' + QString::number(fraction * 100.0, 'f', 0) + u'%';
}

QString AppLocalizations::errorSentence(ErrorKind kind, const QString& otherwise) const {
    // No default label, so a compiler that checks enum switches can point out a newly added kind.
    switch (kind) {
    case ErrorKind::missingFile:
        return launchFilesMissing();
    case ErrorKind::fileInUse:
        return gameFilesInUse();
    case ErrorKind::other:
    case ErrorKind::cancelled:
        break;
    }
    return otherwise;
}

QString AppLocalizations::shortDuration(qint64 seconds) const {
    // Negative input counts as zero and gives "0 s".
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return u"%1 s"_s.arg(seconds);
    if (seconds < 3600)
        return u"%1 min %2 s"_s.arg(seconds / 60).arg(seconds % 60);
    // Leftover seconds are dropped: 3959 leaves 359 after the hour, shown as "1 h 5 min".
    return u"%1 h %2 min"_s.arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString AppLocalizations::mediaCounter(int position, int count) const {
    return u"%1 / %2"_s.arg(position).arg(count);
}

QString AppLocalizations::formatReleaseDate(const std::optional<QDateTime>& date) const {
    if (!date || !date->isValid())
        return toBeAnnounced();
    // Takes the date in the value's own time zone, without converting it.
    return QLocale(localeName()).toString(date->date(), releaseDatePattern());
}

QStringList AppLocalizations::supportedLocales() {
    return {u"en"_s, u"pt"_s};
}

bool AppLocalizations::isSupported(const QString& locale) {
    return supportedLocales().contains(LocaleResolution::canonicalLanguageCode(locale));
}

const AppLocalizations& lookupAppLocalizations(const QString& locale) {
    // Built once on the first call and kept until the program ends, so callers may hold the
    // returned reference.
    static const AppLocalizationsEn english;
    static const AppLocalizationsPt portuguese;
    const QString language = LocaleResolution::canonicalLanguageCode(locale);
    if (language == u"en")
        return english;
    if (language == u"pt")
        return portuguese;
    // The message names the locale with its region kept, so "iw_IL" appears as "he_IL".
    throw Exception(u"AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely a "
                    u"fault in the tool that generated these texts; please report it to the maintainers of "
                    u"that tool, with a small example that reproduces it and the configuration that was "
                    u"used."_s.arg(canonicalLocaleName(locale)));
}
