#pragma once

#include "ui/scopedviewstate.h"

#include "state/container.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AppScope;

// The settings page's behaviour: the games folder row, the folder change (which moves the installed
// games) with its progress overlay and messages, and the hidden secret-mode gesture: ten taps on the
// title, each less than three whole seconds after the one before.
class SettingsScreenState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pathLoading READ pathLoading NOTIFY changed)
    Q_PROPERTY(QString pathError READ pathError NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    // The games folder as the folder picker's starting place; empty while it is not known.
    Q_PROPERTY(QUrl folderUrl READ folderUrl NOTIFY changed)
    Q_PROPERTY(bool moving READ moving NOTIFY changed)
    Q_PROPERTY(QString gameLine READ gameLine NOTIFY changed)
    Q_PROPERTY(QString fileLine READ fileLine NOTIFY changed)
    Q_PROPERTY(double fileProgress READ fileProgress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    // The language section: 0 System, 1 English, 2 Portuguese.
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    // Whether the system starts the launcher at log-in, as read back from the system; false until
    // it was read.
    Q_PROPERTY(bool startsWithSystem READ startsWithSystem NOTIFY changed)
    Q_PROPERTY(bool autostartBusy READ autostartBusy NOTIFY changed)
    // What closing the window does: 0 hide to the tray, 1 quit.
    Q_PROPERTY(int closeIndex READ closeIndex NOTIFY changed)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY changed)
    // The image cache's size in bytes; -1 while it is being counted.
    Q_PROPERTY(double imageCacheBytes READ imageCacheBytes NOTIFY changed)
    Q_PROPERTY(bool clearingImageCache READ clearingImageCache NOTIFY changed)
    // The lines of the image cache and About sections, in the interface language.
    Q_PROPERTY(QString imageCacheText READ imageCacheText NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QString channelText READ channelText NOTIFY changed)
    Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
    // The last update check: 0 not checked, 1 checking, 2 up to date, 3 update available, 4 failed.
    Q_PROPERTY(int updateState READ updateState NOTIFY changed)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
    Q_PROPERTY(QString updateError READ updateError NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;

    explicit SettingsScreenState(QObject* parent = nullptr);
    ~SettingsScreenState() override;

    // Tests set the clock of the hidden gesture before the scope.
    void setClock(Clock clock) { m_now = std::move(clock); }

    bool pathLoading() const { return m_pathLoading; }
    QString pathError() const { return m_pathError; }
    QString path() const { return m_path; }
    QUrl folderUrl() const { return m_path.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path); }
    bool moving() const { return m_moving; }
    QString gameLine() const { return m_gameLine; }
    QString fileLine() const { return m_fileLine; }
    double fileProgress() const { return m_fileProgress; }
    QString percentText() const { return m_percentText; }
    bool preparing() const { return m_preparing; }
    int languageIndex() const;
    bool startsWithSystem() const { return m_startsWithSystem; }
    bool autostartBusy() const { return m_autostartBusy; }
    int closeIndex() const;
    bool trayAvailable() const;
    double imageCacheBytes() const { return static_cast<double>(m_imageCacheBytes); }
    bool clearingImageCache() const { return m_clearingImageCache; }
    QString imageCacheText() const;
    QString versionText() const;
    QString channelText() const;
    QString updateText() const;
    int updateState() const;
    QString latestVersion() const;
    QString updateError() const;

    // The interface language, applied to the whole window at once and stored.
    Q_INVOKABLE void chooseLanguage(int index);
    // Turns starting with the system on or off; the switch then shows what the system reads back.
    Q_INVOKABLE void setStartsWithSystem(bool enabled);
    Q_INVOKABLE void chooseClose(int index);
    // Counts the image cache again (off the window's thread).
    Q_INVOKABLE void countImageCache();
    // Empties the image cache once the player confirmed it; completes when it was counted again.
    QCoro::Task<> clearImageCache();
    Q_INVOKABLE void confirmClearImageCache();
    // Asks the release feed now; completes once the result is shown.
    QCoro::Task<> checkForUpdates();
    Q_INVOKABLE void startUpdateCheck();

    // The folder picked in the platform's folder dialog (an empty address: cancelled).
    Q_INVOKABLE void folderChosen(const QUrl& folder);
    // Moves the games to `path`; completes after the messages were shown.
    QCoro::Task<> changeFolder(QString path);
    Q_INVOKABLE void handleTitleClick();
    // The page's first frame was drawn: the "settings" view is reported once.
    Q_INVOKABLE void firstFrameDrawn();
    // The page is gone; later results show nothing.
    Q_INVOKABLE void pageClosed() { m_shown = false; }
    void showSnackBar(const QString& message, bool isError = false);

    int tapCount() const { return m_tapCount; }

Q_SIGNALS:
    void changed();

private:
    void start() override;
    void updateProgress();
    QCoro::Task<> readAutostart();
    QCoro::Task<> writeAutostart(bool enabled);
    QCoro::Task<> countImageCacheNow();
    QString languageCode() const;

    Clock m_now = &QDateTime::currentDateTime;
    bool m_started = false;
    bool m_shown = true;
    bool m_viewReported = false;
    int m_tapCount = 0;
    QDateTime m_lastTap;
    bool m_pathLoading = true;
    QString m_pathError;
    QString m_path;
    bool m_moving = false;
    QString m_gameLine;
    QString m_fileLine;
    double m_fileProgress = 0.0;
    QString m_percentText;
    bool m_preparing = false;
    bool m_startsWithSystem = false;
    bool m_autostartBusy = false;
    qint64 m_imageCacheBytes = -1;
    bool m_clearingImageCache = false;
    // Counts of the image cache started; only the latest one's result is shown.
    int m_cacheCount = 0;
    bool m_checkingUpdates = false;
    std::vector<state::Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
