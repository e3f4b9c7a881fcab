/*
 * Supplies the English wording for the interface, one method for each text. Fixed texts are
 * returned as they stand; texts with values join them on or put them into numbered places. The
 * formats in AppLocalizations call back into this class for the locale name, the date pattern and
 * the text for a missing date. lookupAppLocalizations hands out one shared instance, and the
 * methods keep no state. The Portuguese class answers the same calls, so a change in what a text
 * means has to be made in both.
 */
#include "l10n/applocalizationsen.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

// The base class builds its QLocale from this name, so it decides the decimal sign of rates and
// the month names of dates, and must stay a name that QLocale knows.
QString AppLocalizationsEn::localeName() const {
    return u"en"_s;
}

// Has the same word as settingsTooltip but is a text of its own, so either can be reworded without
// changing the other.
QString AppLocalizationsEn::settingsTitle() const {
    return u"Settings"_s;
}

// SettingsScreenState also shows this text as its success message when a folder change has
// finished, so a new wording has to suit that place as well.
QString AppLocalizationsEn::gameInstallationFolder() const {
    return u"Game Installation Folder"_s;
}

QString AppLocalizationsEn::changeFolder() const {
    return u"Change Folder..."_s;
}

// Shown by the settings page while a move has not yet counted its games.
QString AppLocalizationsEn::calculating() const {
    return u"Calculating..."_s;
}

QString AppLocalizationsEn::movingGame(int index, const QString& title, int total) const {
    return u"Moving %1 (%2 of %3)"_s.arg(QString::number(index), title, QString::number(total));
}

// The name is joined on, not filled in with arg, so a file name that contains "%1" comes out
// unchanged. The settings page calls this only when it has a name.
QString AppLocalizationsEn::movingFile(const QString& file) const {
    return u"File: "_s + file;
}

QString AppLocalizationsEn::preparingFiles() const {
    return u"Preparing files..."_s;
}

// The settings page passes 10 minus the tap count, so this text gets 4, 3, 2 and 1.
QString AppLocalizationsEn::clicksRemaining(int remaining) const {
    return u"%1 clicks remaining..."_s.arg(remaining);
}

QString AppLocalizationsEn::secretModeEnabled() const {
    return u"Secret Mode Enabled!"_s;
}

// The settings page shows this one in the error style and the enabled text in the success style.
QString AppLocalizationsEn::secretModeDisabled() const {
    return u"Secret Mode Disabled."_s;
}

QString AppLocalizationsEn::offlineNotice() const {
    return u"You are offline. Using cached data."_s;
}

QString AppLocalizationsEn::loadingGames() const {
    return u"Loading games..."_s;
}

QString AppLocalizationsEn::errorLoadingGames() const {
    return u"Error loading games"_s;
}

QString AppLocalizationsEn::viewCouldNotOpen() const {
    return u"This screen could not be opened."_s;
}

QString AppLocalizationsEn::tryAgain() const {
    return u"Try again"_s;
}

QString AppLocalizationsEn::settingsTooltip() const {
    return u"Settings"_s;
}

QString AppLocalizationsEn::finalizingOperations() const {
    return u"Finalizing operations... Do not close the application."_s;
}

QString AppLocalizationsEn::searchGamesHint() const {
    return u"Search games..."_s;
}

QString AppLocalizationsEn::noGamesFound() const {
    return u"No games found."_s;
}

QString AppLocalizationsEn::updateAvailable() const {
    return u"Update available"_s;
}

QString AppLocalizationsEn::openGameFolder() const {
    return u"Open game folder"_s;
}

// The error text follows the prefix unchanged, whatever language it is in. With an empty error
// only the prefix is left, ending in a space.
QString AppLocalizationsEn::errorOpeningFolder(const QString& error) const {
    return u"Error opening folder: "_s + error;
}

QString AppLocalizationsEn::selectGameHint() const {
    return u"Select a game from the list"_s;
}

QString AppLocalizationsEn::uninstallGame() const {
    return u"Uninstall game"_s;
}

// The title stands in quotation marks and is joined in, so signs such as "%1" in a title stay as
// they are. A title My Game gives: Are you sure you want to uninstall "My Game"? All files will be
// removed.
QString AppLocalizationsEn::uninstallConfirmation(const QString& title) const {
    return u"Are you sure you want to uninstall \""_s + title + u"\"? All files will be removed."_s;
}

QString AppLocalizationsEn::cancel() const {
    return u"Cancel"_s;
}

QString AppLocalizationsEn::uninstall() const {
    return u"Uninstall"_s;
}

QString AppLocalizationsEn::gameUninstalledSuccessfully() const {
    return u"Game uninstalled successfully."_s;
}

QString AppLocalizationsEn::errorUninstalling(const QString& error) const {
    return u"Error uninstalling: "_s + error;
}

QString AppLocalizationsEn::browser() const {
    return u"Browser"_s;
}

QString AppLocalizationsEn::couldNotOpenLink(const QString& error) const {
    return u"Could not open link: "_s + error;
}

// The capitals are part of the text, here and in the other upper-case labels below; no code in
// this class changes the case.
QString AppLocalizationsEn::comingSoon() const {
    return u"COMING SOON"_s;
}

QString AppLocalizationsEn::checking() const {
    return u"Checking..."_s;
}

QString AppLocalizationsEn::errorChecking() const {
    return u"Error checking"_s;
}

QString AppLocalizationsEn::getOnStore() const {
    return u"GET ON STORE"_s;
}

QString AppLocalizationsEn::download() const {
    return u"DOWNLOAD"_s;
}

QString AppLocalizationsEn::launching() const {
    return u"LAUNCHING..."_s;
}

QString AppLocalizationsEn::open() const {
    return u"OPEN"_s;
}

QString AppLocalizationsEn::play() const {
    return u"PLAY"_s;
}

QString AppLocalizationsEn::update() const {
    return u"UPDATE"_s;
}

// One text serves both a first download and an update, so it names both.
QString AppLocalizationsEn::insufficientDiskSpace() const {
    return u"Insufficient disk space to download/update this game."_s;
}

QString AppLocalizationsEn::errorLaunchingGame(const QString& error) const {
    return u"Error launching game: "_s + error;
}

QString AppLocalizationsEn::waiting() const {
    return u"Waiting..."_s;
}

// The three dots belong to the text. stageProgress adds just a space and the number, so this text
// and 0.43 give "Downloading... 43%".
QString AppLocalizationsEn::downloading() const {
    return u"Downloading..."_s;
}

QString AppLocalizationsEn::extracting() const {
    return u"Extracting..."_s;
}

// Megabytes of 1,000,000 bytes, as download tools show them; kilobytes below one megabyte.
QString AppLocalizationsEn::transferRate(double bytesPerSecond) const {
    const QLocale locale(QLocale::English);
    if (bytesPerSecond < 1'000'000)
        return locale.toString(bytesPerSecond / 1000.0, 'f', 0) + u" KB/s"_s;
    return locale.toString(bytesPerSecond / 1'000'000.0, 'f', 1) + u" MB/s"_s;
}

// shortDuration picks the units and turns negative values into 0: 200 gives "3 min 20 s left", and
// -5 gives "0 s left".
QString AppLocalizationsEn::timeLeft(qint64 seconds) const {
    return u"%1 left"_s.arg(shortDuration(seconds));
}

QString AppLocalizationsEn::installFinishedTitle() const {
    return u"Installation finished"_s;
}

// There is a single arg call, so a "%1" inside the title is not replaced in turn.
QString AppLocalizationsEn::installSucceeded(const QString& title) const {
    return u"%1 is installed and ready to play."_s.arg(title);
}

QString AppLocalizationsEn::installFailed(const QString& title) const {
    return u"The installation of %1 failed."_s.arg(title);
}

QString AppLocalizationsEn::synopsis() const {
    return u"Synopsis"_s;
}

QString AppLocalizationsEn::releaseDate() const {
    return u"Release Date"_s;
}

QString AppLocalizationsEn::engine() const {
    return u"Engine"_s;
}

QString AppLocalizationsEn::viewOnSteam() const {
    return u"View on Steam"_s;
}

QString AppLocalizationsEn::viewOnAppStore() const {
    return u"View on App Store"_s;
}

QString AppLocalizationsEn::viewOnGooglePlay() const {
    return u"View on Google Play"_s;
}

QString AppLocalizationsEn::watchTrailer() const {
    return u"Watch Trailer"_s;
}

QString AppLocalizationsEn::couldNotOpenTrailer(const QString& error) const {
    return u"Could not open trailer: "_s + error;
}

QString AppLocalizationsEn::totalPlaytime() const {
    return u"Total Playtime"_s;
}

QString AppLocalizationsEn::sessions() const {
    return u"Sessions"_s;
}

QString AppLocalizationsEn::lastPlayed() const {
    return u"Last Played"_s;
}

QString AppLocalizationsEn::lastPlayedNever() const {
    return u"N/A"_s;
}

QString AppLocalizationsEn::today() const {
    return u"Today"_s;
}

QString AppLocalizationsEn::yesterday() const {
    return u"Yesterday"_s;
}

// The number is put in as it is and the noun is always plural, so the text fits from 2 days on;
// today and yesterday hold the words for the nearer days.
QString AppLocalizationsEn::daysAgo(qint64 days) const {
    return u"%1 days ago"_s.arg(days);
}

QString AppLocalizationsEn::playtimeEstimated() const {
    return u"Playtime (Estimated)"_s;
}

QString AppLocalizationsEn::developmentTime() const {
    return u"Development Time"_s;
}

// formatReleaseDate returns this when there is no date or the date is not valid.
QString AppLocalizationsEn::toBeAnnounced() const {
    return u"To be announced"_s;
}

// A QLocale date pattern, not a text to show: dd is the day with two digits and MMM the short
// month name, so 5 March 2024 gives "05 Mar 2024". Other letters added here must be quoted, or
// QLocale may read them as date fields.
QString AppLocalizationsEn::releaseDatePattern() const {
    return u"dd MMM yyyy"_s;
}

QString AppLocalizationsEn::noMediaAvailable() const {
    return u"No media available"_s;
}

QString AppLocalizationsEn::back() const {
    return u"Back"_s;
}

// Yields a label, not the games themselves.
QString AppLocalizationsEn::gamesList() const {
    return u"Games"_s;
}

QString AppLocalizationsEn::stopGame() const {
    return u"Stop game"_s;
}

QString AppLocalizationsEn::installed() const {
    return u"Installed"_s;
}

QString AppLocalizationsEn::running() const {
    return u"Running"_s;
}

QString AppLocalizationsEn::notInstalled() const {
    return u"Not installed"_s;
}

// Takes the reason for the failure as its argument; installFailed takes the game's title instead
// and gives no reason.
QString AppLocalizationsEn::downloadFailed(const QString& error) const {
    return u"Download failed: "_s + error;
}

QString AppLocalizationsEn::previous() const {
    return u"Previous"_s;
}

QString AppLocalizationsEn::next() const {
    return u"Next"_s;
}

QString AppLocalizationsEn::close() const {
    return u"Close"_s;
}
