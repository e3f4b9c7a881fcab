/*
 * Answers QML's requests for formatted texts from the table of one language. A language change is
 * resolved to a supported locale before the table is swapped.
 */
#include "ui/texts.h"

#include "l10n/localeresolution.h"

#include <QDateTime>

Texts::Texts(QObject* parent)
    : TextsBase(lookupAppLocalizations(LocaleResolution::fallbackLocale()), parent) {}

QString Texts::language() const {
    return localizations().localeName();
}

void Texts::setLanguage(const QString& language) {
    const QString resolved = LocaleResolution::resolveLocale(std::optional<QString>(language),
                                                             AppLocalizations::supportedLocales());
    const AppLocalizations& resolvedLocalizations = lookupAppLocalizations(resolved);
    // Compares addresses, not codes: going from "en" to "en_GB" resolves to the same table and
    // emits nothing.
    if (&resolvedLocalizations == &localizations())
        return;
    // The table goes in before the signal, since bindings read their texts again while it is
    // emitted.
    setLocalizations(resolvedLocalizations);
    Q_EMIT changed();
}

QString Texts::filePercentage(double fraction) const {
    return localizations().filePercentage(fraction);
}

QString Texts::stageProgress(const QString& stageText, double fraction) const {
    return localizations().stageProgress(stageText, fraction);
}

QString Texts::mediaCounter(int position, int count) const {
    return localizations().mediaCounter(position, count);
}

QString Texts::formatReleaseDate(const QVariant& date) const {
    std::optional<QDateTime> value;
    if (date.isValid() && !date.isNull()) {
        // A plain date becomes its first moment in local time; a value that cannot be converted
        // gives an invalid QDateTime, not an empty optional.
        if (date.metaType().id() == QMetaType::QDate)
            value = date.toDate().startOfDay();
        else
            value = date.toDateTime();
    }
    return localizations().formatReleaseDate(value);
}
