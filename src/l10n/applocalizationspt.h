/*
 * Declares the Portuguese wording behind the AppLocalizations interface, so code holding the base
 * type reaches it through virtual calls. The class declares no state and no methods of its own:
 * each member overrides one of the base, is const and returns its QString by value. Run-time
 * values such as titles, counts and error texts come in as parameters. Because of `override`, a
 * signature changed in the base stops the build here until the declaration follows.
 */
#pragma once

#include "l10n/applocalizations.h"

// The Portuguese interface texts.
class AppLocalizationsPt : public AppLocalizations {
public:
    QString localeName() const override;

    QString settingsTitle() const override;
    QString gameInstallationFolder() const override;
    QString changeFolder() const override;
    QString calculating() const override;
    // The two numbers stand on either side of the title and have the same type, so a call that
    // swaps them still compiles.
    QString movingGame(int index, const QString& title, int total) const override;
    QString movingFile(const QString& file) const override;
    QString preparingFiles() const override;
    // Receives the number itself rather than finished text, because the wording has to agree with
    // it: Portuguese separates singular from plural, as in 1 against 2.
    QString clicksRemaining(int remaining) const override;
    QString secretModeEnabled() const override;
    QString secretModeDisabled() const override;

    QString offlineNotice() const override;
    QString loadingGames() const override;
    QString errorLoadingGames() const override;
    QString tryAgain() const override;
    QString settingsTooltip() const override;
    QString finalizingOperations() const override;
    QString viewCouldNotOpen() const override;

    QString searchGamesHint() const override;
    QString noGamesFound() const override;
    QString updateAvailable() const override;
    QString openGameFolder() const override;
    QString errorOpeningFolder(const QString& error) const override;

    QString selectGameHint() const override;
    QString uninstallGame() const override;
    QString uninstallConfirmation(const QString& title) const override;
    QString cancel() const override;
    QString uninstall() const override;
    QString gameUninstalledSuccessfully() const override;
    QString errorUninstalling(const QString& error) const override;
    QString browser() const override;
    QString couldNotOpenLink(const QString& error) const override;

    QString comingSoon() const override;
    QString checking() const override;
    QString errorChecking() const override;
    QString getOnStore() const override;
    QString download() const override;
    QString launching() const override;
    QString open() const override;
    QString play() const override;
    QString update() const override;
    QString insufficientDiskSpace() const override;
    QString errorLaunchingGame(const QString& error) const override;
    QString waiting() const override;
    QString downloading() const override;
    QString extracting() const override;
    // The rate comes in unscaled, in bytes per second; a caller that has already converted it to
    // kilobytes would be off by that factor.
    QString transferRate(double bytesPerSecond) const override;
    // Whole seconds, not milliseconds: a minute and a half is passed as 90.
    QString timeLeft(qint64 seconds) const override;
    QString installFinishedTitle() const override;
    QString installSucceeded(const QString& title) const override;
    // Takes the title alone, so a reason for the failure has to be shown by other means;
    // downloadFailed is the one that carries an error text.
    QString installFailed(const QString& title) const override;

    QString synopsis() const override;
    QString releaseDate() const override;
    QString engine() const override;
    QString viewOnSteam() const override;
    QString viewOnAppStore() const override;
    QString viewOnGooglePlay() const override;
    QString watchTrailer() const override;
    QString couldNotOpenTrailer(const QString& error) const override;
    QString totalPlaytime() const override;
    QString sessions() const override;
    QString lastPlayed() const override;
    QString lastPlayedNever() const override;
    QString today() const override;
    QString yesterday() const override;
    QString daysAgo(qint64 days) const override;
    QString playtimeEstimated() const override;
    QString developmentTime() const override;
    QString toBeAnnounced() const override;
    // Takes no date, unlike daysAgo, which is handed its number, so applying the pattern to a date
    // is left to the caller.
    QString releaseDatePattern() const override;

    QString noMediaAvailable() const override;

    QString back() const override;
    QString gamesList() const override;
    QString stopGame() const override;
    QString installed() const override;
    QString running() const override;
    QString notInstalled() const override;
    QString previous() const override;
    QString next() const override;
    QString close() const override;
    QString downloadFailed(const QString& error) const override;
};
