#pragma once

#include "base/eventchannel.h"
#include "core/models/game.h"
#include "core/models/playtimerecord.h"
#include "platform/processterminator.h"
#include "platform/sharedpreferences.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Starts installed games, watches their processes and turns every run into playtime: whole seconds,
// sessions and the last time played, per game id. The records live in memory and are stored as
// one JSON text under "playtime_data" in the preference store. Announces started games and saved
// records on two broadcast channels. One tracker per run; everything happens on the event loop.
class PlaytimeTracker {
public:
    // Starts a program directly (never through a command interpreter) with its arguments in a
    // working folder, and yields the process once it runs; fails when it cannot be started. The
    // process owns itself: it is deleted after it ends.
    using StartProcess = std::function<QCoro::Task<QProcess*>(QString executable, QStringList arguments,
                                                              QString workingDirectory, bool runInShell)>;
    using Clock = std::function<QDateTime()>;

    explicit PlaytimeTracker(OpenSharedPreferences openPreferences = platformPreferences(),
                             StartProcess startProcess = platformStartProcess(),
                             Clock now = &QDateTime::currentDateTime,
                             std::shared_ptr<ProcessTerminator> terminator = ProcessTerminator::platform());
    ~PlaytimeTracker();
    PlaytimeTracker(const PlaytimeTracker&) = delete;
    PlaytimeTracker& operator=(const PlaytimeTracker&) = delete;

    // Reads the stored records. An absent value leaves the records as they are; one that cannot be
    // read in full is removed from the store and the records are emptied.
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

    EventChannel& gameStarted() { return *_gameStarted; }
    EventChannel& recordChanges() { return *_recordChanges; }

    // Completes every open session (the games keep running; a session that cannot be stored is
    // dropped) and closes both channels.
    QCoro::Task<> dispose();

    // Ends the game's session and adds it to its record; nothing when no session is open.
    QCoro::Task<> _completeSession(QString id);

    // The platform's operations.
    static OpenSharedPreferences platformPreferences();
    static StartProcess platformStartProcess();

    static inline const QString playtimeDataKey = QStringLiteral("playtime_data");
    // How long startSession waits after the start, and killGame after the forced end.
    static constexpr int startSettleMs = 2000;
    static constexpr int killSettleMs = 500;

private:
    void forwardOutput(const QString& id, QProcess* process);

    OpenSharedPreferences _openPreferences;
    StartProcess _startProcess;
    QHash<QString, PlaytimeRecord> _records;
    QHash<QString, QDateTime> _sessionStarts;
    QHash<QString, QPointer<QProcess>> _processes;
    QHash<QString, QString> _executableNames;
    std::unique_ptr<EventChannel> _recordChanges;
    std::unique_ptr<EventChannel> _gameStarted;

    Clock _now;
    std::shared_ptr<ProcessTerminator> _terminator;
    // Order in which ids first got a record: the stored text keeps it.
    QStringList _recordOrder;
    QObject _context;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
