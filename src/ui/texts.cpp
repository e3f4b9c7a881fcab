#include "ui/texts.h"

#include "l10n/localeresolution.h"

#include <QDateTime>

namespace {

QVariantMap textMap(const AppLocalizations& localizations) {
    QVariantMap map;
    for (const auto& [key, text] : localizations.fixedTexts())
        map.insert(key, text);
    return map;
}

} // namespace

Texts::Texts(QObject* parent)
    : QObject(parent)
    , m_localizations(&lookupAppLocalizations(LocaleResolution::fallbackLocale()))
    , m_texts(textMap(*m_localizations)) {}

QString Texts::language() const {
    return m_localizations->localeName();
}

void Texts::setLanguage(const QString& language) {
    const QString resolved = LocaleResolution::_resolveLocale(std::optional<QString>(language),
                                                              AppLocalizations::supportedLocales());
    const AppLocalizations& localizations = lookupAppLocalizations(resolved);
    if (&localizations == m_localizations)
        return;
    m_localizations = &localizations;
    m_texts = textMap(localizations);
    emit changed();
}

QString Texts::movingGame(int index, const QString& title, int total) const {
    return m_localizations->movingGame(index, title, total);
}

QString Texts::movingFile(const QString& file) const {
    return m_localizations->movingFile(file);
}

QString Texts::clicksRemaining(int remaining) const {
    return m_localizations->clicksRemaining(remaining);
}

QString Texts::errorOpeningFolder(const QString& error) const {
    return m_localizations->errorOpeningFolder(error);
}

QString Texts::uninstallConfirmation(const QString& title) const {
    return m_localizations->uninstallConfirmation(title);
}

QString Texts::errorUninstalling(const QString& error) const {
    return m_localizations->errorUninstalling(error);
}

QString Texts::couldNotOpenLink(const QString& error) const {
    return m_localizations->couldNotOpenLink(error);
}

QString Texts::errorLaunchingGame(const QString& error) const {
    return m_localizations->errorLaunchingGame(error);
}

QString Texts::couldNotOpenTrailer(const QString& error) const {
    return m_localizations->couldNotOpenTrailer(error);
}

QString Texts::daysAgo(int days) const {
    return m_localizations->daysAgo(days);
}

QString Texts::errorLoadingPath(const QString& error) const {
    return m_localizations->errorLoadingPath(error);
}

QString Texts::failedToMoveGames(const QString& error) const {
    return m_localizations->failedToMoveGames(error);
}

QString Texts::filePercentage(double fraction) const {
    return m_localizations->filePercentage(fraction);
}

QString Texts::stageProgress(const QString& stageText, double fraction) const {
    return m_localizations->stageProgress(stageText, fraction);
}

QString Texts::mediaCounter(int position, int count) const {
    return m_localizations->mediaCounter(position, count);
}

QString Texts::formatReleaseDate(const QVariant& date) const {
    std::optional<QDateTime> value;
    if (date.isValid() && !date.isNull()) {
        if (date.metaType().id() == QMetaType::QDate)
            value = date.toDate().startOfDay();
        else
            value = date.toDateTime();
    }
    return m_localizations->formatReleaseDate(value);
}
