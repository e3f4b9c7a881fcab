#pragma once

#include "base/eventchannel.h"
#include "core/catalogue/game.h"
#include "core/launch/gamerunner.h"
#include "core/launch/playtimerecord.h"
#include "core/launch/sessionjournal.h"
#include "platform/processterminator.h"
#include "platform/sharedpreferences.h"
#include "platform/suspensionclock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Turns every run of an installed game into playtime: whole seconds, sessions and the last time
// played, per game id; its game runner starts, watches and ends the processes. The records live in memory and
// are stored as one JSON text under "playtime_data" in the preference store. Announces started games and
// saved records on two broadcast channels. One tracker per run; everything happens on the event loop.
//
// A session's time is wall time minus the time the machine was suspended. While games run, a
// journal of the open sessions is refreshed every heartbeat, so that after a crash of the launcher
// the next start takes over a game that still runs (same process id and start time) as a running
// session, or closes a session whose game has ended at its last heartbeat.
class PlaytimeTracker {
public:
    // Starts a game's program and yields its process (see GameRunner).
    using StartProcess = GameRunner::StartProcess;
    using Clock = std::function<QDateTime()>;
    // The pair of clocks that tells how long the machine was suspended.
    using SuspensionClocks = std::function<SuspensionClock::Reading()>;

    explicit PlaytimeTracker(OpenSharedPreferences openPreferences = platformPreferences(),
                             StartProcess startProcess = platformStartProcess(),
                             Clock now = &QDateTime::currentDateTime,
                             std::shared_ptr<ProcessTerminator> terminator = ProcessTerminator::platform(),
                             std::shared_ptr<SessionJournal> journal = SessionJournal::platform(),
                             SuspensionClocks clocks = &SuspensionClock::read);
    ~PlaytimeTracker();
    PlaytimeTracker(const PlaytimeTracker&) = delete;
    PlaytimeTracker& operator=(const PlaytimeTracker&) = delete;

    // Reads the stored records. An absent value leaves the records as they are. A record that
    // cannot be read is skipped with a debug line and the others are kept; then the stored text is
    // kept aside in a file of the data folder (beside the session journal) and replaced by the
    // records read. Then the sessions that a crashed run left open: a game still running (same
    // process id, start time and executable file, and that file inside the game's folder) is
    // taken over as a running session, any other session is closed at its last heartbeat and
    // added to its record, once.
    QCoro::Task<> loadAll();

    // Starts the game's executable (below the install folder) with its launch arguments and the
    // install folder as working folder, opens its session, forwards its output to the debug
    // console, and completes two seconds after the start. Fails with "Game executable not found
    // at: {path}" when there is no such file, or the path leads out of the install folder.
    QCoro::Task<> startSession(Game game, QString installFolder);

    PlaytimeRecord getRecord(const QString& id) const;
    // Stores `record` as the game's record, writes every record, then announces the id.
    QCoro::Task<> saveRecord(QString id, PlaytimeRecord record);
    // Whole seconds of the open session; none without one.
    std::optional<qint64> getActiveSessionSeconds(const QString& id) const;
    bool isGameRunning(const QString& id) const;

    // Ends the game's process and its children. True once the process table no longer lists it
    // (the session is then completed, once); false when the tracker has no process for the game
    // or the process survived.
    QCoro::Task<bool> killGame(QString id);

    EventChannel& gameStarted() { return *m_gameStarted; }
    EventChannel& recordChanges() { return *m_recordChanges; }

    // Completes every open session (the games keep running; a session that cannot be stored is
    // dropped) and closes both channels.
    QCoro::Task<> dispose();

    // Ends the game's session and adds it to its record; nothing when no session is open.
    QCoro::Task<> completeSession(QString id);

    // The platform's operations.
    static OpenSharedPreferences platformPreferences();
    static StartProcess platformStartProcess();

    static inline const QString playtimeDataKey = QStringLiteral("playtime_data");
    // How long startSession waits after the start.
    static constexpr int startSettleMs = 2000;
    // How often the journal of open sessions is refreshed; the most a crash can lose of a session
    // whose game ends while the launcher is down.
    static constexpr std::chrono::milliseconds defaultHeartbeatInterval{30000};
    // How often a game taken over from a crashed run is checked for its end.
    static constexpr std::chrono::milliseconds adoptedCheckInterval{1000};
    void setHeartbeatInterval(std::chrono::milliseconds interval) { m_heartbeatInterval = interval; }

private:
    // Milliseconds of the open session at `now`: wall time minus suspended time.
    qint64 sessionMilliseconds(const QString& id, const QDateTime& now) const;
    // Reads the stored text into the records; false when any of it could not be read.
    bool readRecords(const QString& stored);
    // Keeps an unreadable stored text in a file of the data folder, then stores what was read.
    QCoro::Task<> keepUnreadableText(std::shared_ptr<SharedPreferences> preferences, QByteArray text);
    QString dataFolder() const;
    // Every record in memory as the stored JSON text, in the order the ids first got one.
    QByteArray encodeRecords() const;
    // The folder a game of this id is installed in, links resolved; "" when it has none.
    QCoro::Task<QString> gameFolderOf(QString id);
    // Closes journalled sessions of a crashed run, or takes over the games that still run.
    QCoro::Task<> recoverSessions();
    // A journal note with its times and clock readings brought into what can truly be.
    SessionJournal::Entry withinBounds(SessionJournal::Entry entry) const;
    // Watches a game of a crashed run that still runs as its session.
    void adopt(SessionJournal::Entry entry);
    // Hands the open sessions to the journal; its writes happen in order.
    QFuture<bool> writeJournal();
    void heartbeat();
    void checkAdoptedGames();
    // Runs completeSession with its failure dropped (a process end, a watch).
    void completeInBackground(const QString& id);

    OpenSharedPreferences m_openPreferences;
    GameRunner m_runner;
    QHash<QString, PlaytimeRecord> m_records;
    QHash<QString, QDateTime> m_sessionStarts;
    QHash<QString, QPointer<QProcess>> m_processes;
    QHash<QString, QString> m_executableNames;
    std::unique_ptr<EventChannel> m_recordChanges;
    std::unique_ptr<EventChannel> m_gameStarted;

    Clock m_now;
    std::shared_ptr<SessionJournal> m_journal;
    SuspensionClocks m_clocks;
    // The journal entry of every open session.
    QHash<QString, SessionJournal::Entry> m_openSessions;
    // Games taken over from a crashed run: running, but without a process object of this run.
    QSet<QString> m_adopted;
    std::chrono::milliseconds m_heartbeatInterval = defaultHeartbeatInterval;
    QTimer m_heartbeat;
    QTimer m_adoptedCheck;
    // Order in which ids first got a record: the stored text keeps it.
    QStringList m_recordOrder;
    QObject m_context;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
