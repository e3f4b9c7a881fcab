#pragma once

#include "platform/suspensionclock.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

// The playtime tracker's notes on the sessions that are open right now, kept in a small file of
// its own so that a crash of the launcher loses at most the time since the last note: which game,
// which process (id, start time and the file it runs, so a later start can tell whether it still
// runs), when the session began and when it was last seen going on. Every write replaces the file
// atomically, in order, on a thread of its own; with no open session the file is removed.
class SessionJournal {
public:
    struct Entry {
        QString gameId;
        qint64 pid = 0;
        QString processStart; // ProcessIdentity::startOf(pid) when the game started; empty if unknown
        std::optional<QString> executableName;
        // The file the game was started from, links resolved, as ProcessIdentity::executableOf
        // names it; empty in notes of a version that did not write it.
        QString executablePath;
        qint64 startMs = 0;     // wall time of the session's start, milliseconds since the epoch
        qint64 heartbeatMs = 0; // wall time the session was last seen going on
        SuspensionClock::Reading clocksAtStart;
        qint64 suspendedMs = 0; // time suspended between the start and the heartbeat

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit SessionJournal(QString filePath);
    ~SessionJournal();
    SessionJournal(const SessionJournal&) = delete;
    SessionJournal& operator=(const SessionJournal&) = delete;

    // "playtime-sessions.json" in the application-data folder.
    static std::shared_ptr<SessionJournal> platform();

    // The entries stored; none when there is no file. A file that cannot be read is moved aside
    // (with a debug line) and counts as empty.
    QCoro::Task<QList<Entry>> load();
    // Replaces the stored entries (removes the file when there are none); true once stored.
    QFuture<bool> save(const QList<Entry>& entries);

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
    QThreadPool m_writer;
};
