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

public:
    explicit SettingsScreenState(QObject* parent = nullptr);
    ~SettingsScreenState() override;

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

    // The folder picked in the platform's folder dialog (an empty address: cancelled).
    Q_INVOKABLE void folderChosen(const QUrl& folder);
    // Moves the games to `path`; completes after the messages were shown.
    QCoro::Task<> changeFolder(QString path);
    Q_INVOKABLE void handleTitleClick();
    // The page's first frame was drawn: the "settings" view is reported once.
    Q_INVOKABLE void firstFrameDrawn();
    // The page is gone; later results show nothing.
    Q_INVOKABLE void pageClosed() { m_shown = false; }
    void showMessage(const QString& message, bool isError = false);

Q_SIGNALS:
    void changed();

private:
    void start() override;
    void updateProgress();
    QString languageCode() const;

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
    std::vector<state::Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
