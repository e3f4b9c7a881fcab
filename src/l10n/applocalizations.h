#pragma once

#include "base/exception.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The interface texts of one language. Each text a screen shows is one method here, generated from
// a row of the text table with its English and Portuguese variant; texts with values to fill in
// take them as arguments. Formats that are the same in every language are written here once.
// Screens get their instance from lookupAppLocalizations (C++) or through Texts (QML).
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The canonical name of the locale: "en" or "pt".
    virtual QString localeName() const = 0;

    // The texts of the table (src/l10n/texts.tsv): one method per row, generated from it.
#include "l10n/applocalizationstexts.inc"

    // A download's speed, "12.3 MB/s", with the decimal sign of this language's locale.
    QString transferRate(double bytesPerSecond) const;
    // A size in bytes in decimal units with the decimal sign of this language's locale: "512 B",
    // "730 KB", "12.3 MB", "1.5 GB" ("1,5 GB" in Portuguese).
    QString byteSize(qint64 bytes) const;
    // A fraction as a percentage with exactly one decimal: "42.5%".
    QString filePercentage(double fraction) const;
    // A stage text and a fraction as a whole percentage: "Downloading... 43%".
    QString stageProgress(const QString& stageText, double fraction) const;
    // The plain sentence for a failure of this kind, telling what happened and what to do;
    // `otherwise` for a kind that has no sentence of its own.
    QString errorSentence(ErrorKind kind, const QString& otherwise) const;
    // A duration in whole units, the same in both languages: "45 s", "3 min 20 s", "1 h 5 min".
    QString shortDuration(qint64 seconds) const;
    // The media counter: "2 / 5".
    QString mediaCounter(int position, int count) const;
    // A release date with releaseDatePattern() in this locale; "To be announced" when there is no
    // date (or it is not a valid one).
    QString formatReleaseDate(const std::optional<QDateTime>& date) const;

    // Every text without values to fill in, by its method's name, in the table's order (generated).
    QList<std::pair<QString, QString>> fixedTexts() const;

    // The canonical names of the supported locales: "en", "pt".
    static QStringList supportedLocales();
    // True when the canonical language code of `locale` (a code, tag or locale name) is supported.
    static bool isSupported(const QString& locale);
};

// The texts of a locale (a code, tag or locale name, compared by its canonical language code).
// Throws Exception for an unsupported language.
const AppLocalizations& lookupAppLocalizations(const QString& locale);
