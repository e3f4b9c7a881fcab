#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The interface texts of one language. Each text a screen shows is one method here, with an English
// and a Portuguese variant; texts with values to fill in take them as arguments. A few texts read
// the same in both languages and are defined here once. Screens get their instance from
// lookupAppLocalizations (C++) or through Texts (QML).
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The canonical name of the locale: "en" or "pt".
    virtual QString localeName() const = 0;

    // Settings screen.
    virtual QString settingsTitle() const = 0;
    // The folder section's heading, also the message after the folder was changed.
    virtual QString gameInstallationFolder() const = 0;
    virtual QString changeFolder() const = 0;
    virtual QString calculating() const = 0;
    // The move overlay's game line: "Moving 2 (Alpha of 5)".
    virtual QString movingGame(int index, const QString& title, int total) const = 0;
    // The move overlay's file line: "File: " and the file.
    virtual QString movingFile(const QString& file) const = 0;
    virtual QString preparingFiles() const = 0;
    // The countdown of the hidden gesture: "4 clicks remaining...".
    virtual QString clicksRemaining(int remaining) const = 0;
    virtual QString secretModeEnabled() const = 0;
    virtual QString secretModeDisabled() const = 0;

    // Home screen.
    virtual QString offlineNotice() const = 0;
    virtual QString loadingGames() const = 0;
    virtual QString errorLoadingGames() const = 0;
    // The retry button of the home screen's error view and of the action button.
    virtual QString tryAgain() const = 0;
    virtual QString settingsTooltip() const = 0;
    virtual QString finalizingOperations() const = 0;
    // Shown when a screen or dialog could not be loaded.
    virtual QString viewCouldNotOpen() const = 0;

    // Game list.
    virtual QString searchGamesHint() const = 0;
    virtual QString noGamesFound() const = 0;
    virtual QString updateAvailable() const = 0;
    // The list's context menu entry and the detail header's folder button tooltip.
    virtual QString openGameFolder() const = 0;
    virtual QString errorOpeningFolder(const QString& error) const = 0;

    // Game detail view.
    virtual QString selectGameHint() const = 0;
    // The uninstall button's tooltip and the confirmation dialog's title.
    virtual QString uninstallGame() const = 0;
    virtual QString uninstallConfirmation(const QString& title) const = 0;
    virtual QString cancel() const = 0;
    virtual QString uninstall() const = 0;
    virtual QString gameUninstalledSuccessfully() const = 0;
    virtual QString errorUninstalling(const QString& error) const = 0;
    virtual QString browser() const = 0;
    // The browser button's failure and that of the store link buttons.
    virtual QString couldNotOpenLink(const QString& error) const = 0;

    // Action button and progress.
    virtual QString comingSoon() const = 0;
    virtual QString checking() const = 0;
    virtual QString errorChecking() const = 0;
    virtual QString getOnStore() const = 0;
    virtual QString download() const = 0;
    virtual QString launching() const = 0;
    virtual QString open() const = 0;
    virtual QString play() const = 0;
    virtual QString update() const = 0;
    virtual QString insufficientDiskSpace() const = 0;
    virtual QString errorLaunchingGame(const QString& error) const = 0;
    virtual QString waiting() const = 0;
    virtual QString downloading() const = 0;
    virtual QString extracting() const = 0;
    // A download's speed, "12.3 MB/s" (with the language's decimal sign).
    virtual QString transferRate(double bytesPerSecond) const = 0;
    // The time a download still needs, from shortDuration(): "2 min 5 s left".
    virtual QString timeLeft(qint64 seconds) const = 0;
    // The notification when an installation ends while the window is not in front.
    virtual QString installFinishedTitle() const = 0;
    virtual QString installSucceeded(const QString& title) const = 0;
    virtual QString installFailed(const QString& title) const = 0;

    // Synopsis and metadata.
    virtual QString synopsis() const = 0;
    virtual QString releaseDate() const = 0;
    virtual QString engine() const = 0;
    virtual QString viewOnSteam() const = 0;
    virtual QString viewOnAppStore() const = 0;
    virtual QString viewOnGooglePlay() const = 0;
    virtual QString watchTrailer() const = 0;
    virtual QString couldNotOpenTrailer(const QString& error) const = 0;
    virtual QString totalPlaytime() const = 0;
    virtual QString sessions() const = 0;
    virtual QString lastPlayed() const = 0;
    // Last played: no time recorded, today, yesterday, some days ago.
    virtual QString lastPlayedNever() const = 0;
    virtual QString today() const = 0;
    virtual QString yesterday() const = 0;
    virtual QString daysAgo(qint64 days) const = 0;
    virtual QString playtimeEstimated() const = 0;
    virtual QString developmentTime() const = 0;
    virtual QString toBeAnnounced() const = 0;
    // The pattern of a release date (QLocale date format).
    virtual QString releaseDatePattern() const = 0;

    // Media gallery.
    virtual QString noMediaAvailable() const = 0;

    // Accessibility names and the game cards' status lines.
    // The back control of a page, named for screen readers.
    virtual QString back() const = 0;
    // The game list as screen readers announce it.
    virtual QString gamesList() const = 0;
    // The running timer's tooltip: pressing it stops the game.
    virtual QString stopGame() const = 0;
    // A game card's status line.
    virtual QString installed() const = 0;
    virtual QString running() const = 0;
    virtual QString notInstalled() const = 0;
    // The gallery's and the viewer's arrows and close button, named for screen readers.
    virtual QString previous() const = 0;
    virtual QString next() const = 0;
    virtual QString close() const = 0;
    // A download or installation that failed: "Download failed: {error}".
    virtual QString downloadFailed(const QString& error) const = 0;

    // Texts that read the same in both languages.
    QString appTitle() const;
    // The engine row when the game names none.
    QString unknownEngine() const;
    // The settings screen's folder row when the folder cannot be read, and its message after a
    // failed move.
    QString errorLoadingPath(const QString& error) const;
    QString failedToMoveGames(const QString& error) const;
    // The message when a running game could not be stopped: the launch error's opening followed
    // by " Could not kill game process.".
    QString couldNotKillGameProcess() const;
    // A fraction as a percentage with exactly one decimal: "42.5%".
    QString filePercentage(double fraction) const;
    // A stage text and a fraction as a whole percentage: "Downloading... 43%".
    QString stageProgress(const QString& stageText, double fraction) const;
    // A duration in whole units, the same in both languages: "45 s", "3 min 20 s", "1 h 5 min".
    QString shortDuration(qint64 seconds) const;
    // The media counter: "2 / 5".
    QString mediaCounter(int position, int count) const;
    // A release date with releaseDatePattern() in this locale; "To be announced" when there is no
    // date (or it is not a valid one).
    QString formatReleaseDate(const std::optional<QDateTime>& date) const;

    // Every text without values to fill in, by its method's name, in declaration order.
    QList<std::pair<QString, QString>> fixedTexts() const;

    // The canonical names of the supported locales: "en", "pt".
    static QStringList supportedLocales();
    // True when the canonical language code of `locale` (a code, tag or locale name) is supported.
    static bool isSupported(const QString& locale);
};

// The texts of a locale (a code, tag or locale name, compared by its canonical language code).
// Throws Exception for an unsupported language.
const AppLocalizations& lookupAppLocalizations(const QString& locale);
