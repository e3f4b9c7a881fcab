#pragma once

#include "ui/scopedviewstate.h"

#include "core/providers/installationstate.h"
#include "features/home/detail/transferrate.h"
#include "state/container.h"
#include "ui/appscope.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class AppLocalizations;

// The progress display of one game's task: "{stage text} {percent}%" and the fraction for the bar.
// Reports arrive once per received chunk; the display takes the first at once and then at most one
// per frame interval, always ending with the latest, so a fast download does not flood the views.
class DownloadProgressState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString gameId READ gameId WRITE setGameId NOTIFY gameIdChanged)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // While downloading, once meaningful: the speed and the time left, "12.3 MB/s · 2 min 5 s left".
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    // What the controls offer: a pause while downloading, a resume once paused, the queue's
    // buttons while queued (first and last place have no way further).
    Q_PROPERTY(bool canPause READ canPause NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool queued READ queued NOTIFY changed)
    Q_PROPERTY(bool canMoveUp READ canMoveUp NOTIFY changed)
    Q_PROPERTY(bool canMoveDown READ canMoveDown NOTIFY changed)

public:
    static constexpr int frameIntervalMs = 16;

    explicit DownloadProgressState(QObject* parent = nullptr);
    ~DownloadProgressState() override;

    QString gameId() const { return m_gameId; }
    void setGameId(const QString& gameId);
    QString text() const { return m_text; }
    double progress() const { return m_progress; }
    QString rateText() const { return m_rateText; }
    bool canPause() const { return m_latest.stage == InstallStage::downloading; }
    bool paused() const { return m_latest.stage == InstallStage::paused; }
    bool queued() const { return m_latest.stage == InstallStage::queued; }
    bool canMoveUp() const { return queued() && m_latest.queuePlace > 1; }
    bool canMoveDown() const { return queued() && m_latest.queuePlace < m_queueLength; }

    // Ends the game's task at once, or takes it out of the queue (the Cancel button).
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void pause();
    // Continues the paused download; a failure shows as a message.
    Q_INVOKABLE void resume();
    Q_INVOKABLE void moveUp();
    Q_INVOKABLE void moveDown();

    // The speed line for a rate measured so far and the state it belongs to; empty when the rate
    // is not meaningful yet or the stage is not downloading.
    static QString rateTextFor(const TransferRate& rate, const InstallationState& state,
                               const AppLocalizations& texts);
    // "Waiting...", "Downloading...", "Extracting..." or "Paused" in the language of `texts`.
    static QString stageText(InstallStage stage, const AppLocalizations& texts);
    // The line shown: the stage text and the progress as a whole percentage, or the place in the
    // queue.
    static QString progressText(const InstallationState& state, const AppLocalizations& texts);

Q_SIGNALS:
    void gameIdChanged();
    void changed();

private:
    void start() override;
    void take(const InstallationState& state);
    void show();
    // Whether the latest state reads differently from what is shown (stage or whole percentage).
    bool textChanges() const;

    bool m_started = false;
    QString m_gameId;
    InstallationState m_latest;
    int m_queueLength = 0;
    InstallStage m_shownStage = InstallStage::idle;
    int m_shownQueueLength = 0;
    bool m_pending = false;
    QString m_text;
    double m_progress = 0.0;
    QString m_rateText;
    TransferRate m_rate;
    QElapsedTimer m_clock;
    QTimer m_frame;
    state::Subscription m_tasks;
    state::Subscription m_language;
};
