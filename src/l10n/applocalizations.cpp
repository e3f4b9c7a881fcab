#include "l10n/applocalizations.h"

#include <algorithm>

#include "base/exception.h"
#include "l10n/applocalizationsen.h"
#include "l10n/applocalizationspt.h"
#include "l10n/localeresolution.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace {

// The locale name with its language subtag in canonical form and the rest as given: "iw_IL" gives
// "he_IL".
QString canonicalLocaleName(const QString& locale) {
    const QString trimmed = locale.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed.at(end) != u'-' && trimmed.at(end) != u'_' &&
           trimmed.at(end) != u'.' && trimmed.at(end) != u'@')
        ++end;
    return LocaleResolution::canonicalLanguageCode(trimmed) + trimmed.mid(end);
}

} // namespace

QString AppLocalizations::appTitle() const {
    return u"Pavlora Launcher"_s;
}

QString AppLocalizations::unknownEngine() const {
    return u"?"_s;
}

QString AppLocalizations::errorLoadingPath(const QString& error) const {
    return u"Erro ao carregar caminho: %1"_s.arg(error);
}

QString AppLocalizations::failedToMoveGames(const QString& error) const {
    return u"Falha ao mover jogos: %1"_s.arg(error);
}

QString AppLocalizations::couldNotKillGameProcess() const {
    return errorLaunchingGame(u" Could not kill game process."_s);
}

QString AppLocalizations::filePercentage(double fraction) const {
    return QString::number(fraction * 100.0, 'f', 1) + u'%';
}

QString AppLocalizations::stageProgress(const QString& stageText, double fraction) const {
    return stageText + u' ' + QString::number(fraction * 100.0, 'f', 0) + u'%';
}

QString AppLocalizations::shortDuration(qint64 seconds) const {
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return u"%1 s"_s.arg(seconds);
    if (seconds < 3600)
        return u"%1 min %2 s"_s.arg(seconds / 60).arg(seconds % 60);
    return u"%1 h %2 min"_s.arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString AppLocalizations::mediaCounter(int position, int count) const {
    return u"%1 / %2"_s.arg(position).arg(count);
}

QString AppLocalizations::formatReleaseDate(const std::optional<QDateTime>& date) const {
    if (!date || !date->isValid())
        return toBeAnnounced();
    return QLocale(localeName()).toString(date->date(), releaseDatePattern());
}

QList<std::pair<QString, QString>> AppLocalizations::fixedTexts() const {
    return {
        {u"settingsTitle"_s, settingsTitle()},
        {u"gameInstallationFolder"_s, gameInstallationFolder()},
        {u"changeFolder"_s, changeFolder()},
        {u"calculating"_s, calculating()},
        {u"preparingFiles"_s, preparingFiles()},
        {u"secretModeEnabled"_s, secretModeEnabled()},
        {u"secretModeDisabled"_s, secretModeDisabled()},
        {u"offlineNotice"_s, offlineNotice()},
        {u"loadingGames"_s, loadingGames()},
        {u"errorLoadingGames"_s, errorLoadingGames()},
        {u"tryAgain"_s, tryAgain()},
        {u"settingsTooltip"_s, settingsTooltip()},
        {u"finalizingOperations"_s, finalizingOperations()},
        {u"viewCouldNotOpen"_s, viewCouldNotOpen()},
        {u"searchGamesHint"_s, searchGamesHint()},
        {u"noGamesFound"_s, noGamesFound()},
        {u"updateAvailable"_s, updateAvailable()},
        {u"openGameFolder"_s, openGameFolder()},
        {u"selectGameHint"_s, selectGameHint()},
        {u"uninstallGame"_s, uninstallGame()},
        {u"cancel"_s, cancel()},
        {u"uninstall"_s, uninstall()},
        {u"gameUninstalledSuccessfully"_s, gameUninstalledSuccessfully()},
        {u"browser"_s, browser()},
        {u"comingSoon"_s, comingSoon()},
        {u"checking"_s, checking()},
        {u"errorChecking"_s, errorChecking()},
        {u"getOnStore"_s, getOnStore()},
        {u"download"_s, download()},
        {u"launching"_s, launching()},
        {u"open"_s, open()},
        {u"play"_s, play()},
        {u"update"_s, update()},
        {u"insufficientDiskSpace"_s, insufficientDiskSpace()},
        {u"waiting"_s, waiting()},
        {u"downloading"_s, downloading()},
        {u"extracting"_s, extracting()},
        {u"synopsis"_s, synopsis()},
        {u"releaseDate"_s, releaseDate()},
        {u"engine"_s, engine()},
        {u"viewOnSteam"_s, viewOnSteam()},
        {u"viewOnAppStore"_s, viewOnAppStore()},
        {u"viewOnGooglePlay"_s, viewOnGooglePlay()},
        {u"watchTrailer"_s, watchTrailer()},
        {u"totalPlaytime"_s, totalPlaytime()},
        {u"sessions"_s, sessions()},
        {u"lastPlayed"_s, lastPlayed()},
        {u"lastPlayedNever"_s, lastPlayedNever()},
        {u"today"_s, today()},
        {u"yesterday"_s, yesterday()},
        {u"playtimeEstimated"_s, playtimeEstimated()},
        {u"developmentTime"_s, developmentTime()},
        {u"toBeAnnounced"_s, toBeAnnounced()},
        {u"noMediaAvailable"_s, noMediaAvailable()},
        {u"back"_s, back()},
        {u"gamesList"_s, gamesList()},
        {u"stopGame"_s, stopGame()},
        {u"installed"_s, installed()},
        {u"running"_s, running()},
        {u"notInstalled"_s, notInstalled()},
        {u"previous"_s, previous()},
        {u"next"_s, next()},
        {u"close"_s, close()},
        {u"appTitle"_s, appTitle()},
        {u"unknownEngine"_s, unknownEngine()},
        {u"couldNotKillGameProcess"_s, couldNotKillGameProcess()},
    };
}

QStringList AppLocalizations::supportedLocales() {
    return {u"en"_s, u"pt"_s};
}

bool AppLocalizations::isSupported(const QString& locale) {
    return supportedLocales().contains(LocaleResolution::canonicalLanguageCode(locale));
}

const AppLocalizations& lookupAppLocalizations(const QString& locale) {
    static const AppLocalizationsEn english;
    static const AppLocalizationsPt portuguese;
    const QString language = LocaleResolution::canonicalLanguageCode(locale);
    if (language == u"en")
        return english;
    if (language == u"pt")
        return portuguese;
    throw Exception(u"AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely a "
                    u"fault in the tool that generated these texts; please report it to the maintainers of "
                    u"that tool, with a small example that reproduces it and the configuration that was "
                    u"used."_s.arg(canonicalLocaleName(locale)));
}
