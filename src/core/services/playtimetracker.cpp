/*
 * Starts games, times their sessions and adds each finished one to a per-game record, kept
 * together as one JSON object in the preferences. An open session is spread over maps keyed by
 * game id (start time, process, journal entry), and a timer refreshes the journal so that a later
 * run can settle what a crash left open. Process exit, killGame, the check on taken-over games and
 * dispose go through _completeSession, which counts a session once. loadAll has to finish before
 * any save, because a save writes the whole in-memory map over the stored one. Coroutines check a
 * weak `_alive` before touching members after a wait.
 */
#include "core/services/playtimetracker.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/services/launcharguments.h"
#include "platform/filesharedpreferences.h"
#include "platform/processidentity.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <chrono>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The file name of a catalogue's executable path: split at backslashes, then at slashes.
QString executableFileName(const QString& executablePath) {
    // Mixed separators work too: `bin\win/game.exe` becomes `win/game.exe`, then `game.exe`.
    // split() yields at least one part, so last() is valid even for an empty path.
    const QString afterBackslash = executablePath.split(u'\\').last();
    return afterBackslash.split(u'/').last();
}

// The executable's path below the install folder, or none when its normalised form lies outside.
bool staysInside(const QString& installFolder, const QString& executable) {
    // cleanPath works on the text alone: `/games/a/../b/x` becomes `/games/b/x`, which then fails
    // the prefix test for `/games/a`.
    const auto normalised = [](QString path) { return QDir::cleanPath(path.replace(u'\\', u'/')); };
    const QString folder = normalised(installFolder);
    const QString target = normalised(executable);
    // The closing slash keeps out siblings that share a beginning: `/games/ab/x` starts with
    // `/games/a` but not with `/games/a/`. A root such as `/` keeps its slash after cleaning and
    // must not get a second one.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return target.startsWith(prefix) && target.size() > prefix.size();
}

// Suspends only the calling coroutine; the event loop keeps running, so process signals and timers
// still arrive meanwhile.
QCoro::Task<> pause(int milliseconds) {
    QCoro::Task<> sleeping = QCoro::sleepFor(std::chrono::milliseconds(milliseconds));
    co_await sleeping;
}

} // namespace

// Neither timer starts here. The heartbeat starts with an open session, the other when
// recoverSessions takes a game over, and each stops itself once it finds nothing left to watch.
PlaytimeTracker::PlaytimeTracker(OpenSharedPreferences openPreferences, StartProcess startProcess, Clock now,
                                 std::shared_ptr<ProcessTerminator> terminator,
                                 std::shared_ptr<SessionJournal> journal, SuspensionClocks clocks)
    : _openPreferences(std::move(openPreferences))
    , _startProcess(std::move(startProcess))
    , _recordChanges(std::make_unique<EventChannel>())
    , _gameStarted(std::make_unique<EventChannel>())
    , _now(std::move(now))
    , _terminator(std::move(terminator))
    , _journal(std::move(journal))
    , _clocks(clocks ? std::move(clocks) : SuspensionClocks(&SuspensionClock::read)) {
    QObject::connect(&_heartbeat, &QTimer::timeout, &_context, [this] { heartbeat(); });
    _adoptedCheck.setInterval(adoptedCheckInterval);
    QObject::connect(&_adoptedCheck, &QTimer::timeout, &_context, [this] { checkAdoptedGames(); });
}

PlaytimeTracker::~PlaytimeTracker() {
    *_alive = false;
}

OpenSharedPreferences PlaytimeTracker::platformPreferences() {
    return []() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
        QCoro::Task<std::shared_ptr<SharedPreferences>> opening = openSharedPreferences();
        co_return co_await opening;
    };
}

// The yielded process is already running and deletes itself after it finishes, so whoever keeps it
// needs a QPointer rather than a plain pointer. A failed start throws instead of yielding null.
PlaytimeTracker::StartProcess PlaytimeTracker::platformStartProcess() {
    return [](QString executable, QStringList arguments, QString workingDirectory,
              bool runInShell) -> QCoro::Task<QProcess*> {
        // Games are always started directly: a command interpreter would read its own syntax in
        // the catalogue's paths.
        Q_UNUSED(runInShell);
        auto* process = new QProcess();
        process->setProgram(executable);
        process->setArguments(arguments);
        process->setWorkingDirectory(workingDirectory);
#ifdef Q_OS_UNIX
        // A process group of its own: the game and everything it starts can be ended together, and
        // a signal meant for the launcher's terminal does not reach it.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
        // A process that never started emits no finished signal, so this connection does not cover
        // a failed start; that path deletes the object by hand.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->start();
        // The start itself is quick (fork and exec); its outcome is known at once.
        if (!process->waitForStarted(-1)) {
            // The text must be copied out before the process that holds it is deleted.
            const QString reason = process->errorString();
            delete process;
            throw Exception(QStringLiteral("Não foi possível iniciar %1: %2").arg(executable, reason));
        }
        co_return process;
    };
}

// --- Records ---------------------------------------------------------------------------------------

QCoro::Task<> PlaytimeTracker::loadAll() {
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = _openPreferences();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    if (const std::optional<QString> stored = preferences->getString(playtimeDataKey)) {
        bool readable = true;
        try {
            const Json::Document document = Json::parse(*stored);
            if (!document.IsObject())
                throw Exception(QStringLiteral("\"%1\" não é um objeto JSON").arg(playtimeDataKey));
            // The old records go only once the text has parsed as an object. A member that fails
            // to convert can still throw halfway through the loop, which is why the unreadable
            // case clears both containers again.
            _records.clear();
            _recordOrder.clear();
            for (const auto& member : document.GetObject()) {
                const QString id = Json::toString(member.name);
                // With a duplicate key the later value wins but the id keeps its first place, so
                // `_recordOrder` holds each id once.
                if (!_records.contains(id))
                    _recordOrder.append(id);
                _records.insert(id, PlaytimeRecord::fromJson(member.value));
            }
        } catch (const Exception&) {
            // Only noted here, because C++ does not allow co_await inside a catch handler; the
            // removal follows below.
            readable = false;
        }
        if (!readable) {
            QCoro::Task<bool> removing = preferences->remove(playtimeDataKey);
            co_await removing;
            _records.clear();
            _recordOrder.clear();
        }
    }
    // Recovery comes after the records are in place: it compares the journal with them and adds
    // the recovered time on top.
    QCoro::Task<> recovering = recoverSessions();
    co_await recovering;
}

QCoro::Task<> PlaytimeTracker::recoverSessions() {
    if (!_journal)
        co_return;
    // The weak pointer expires with the tracker, so lock() after a co_await tells whether members
    // may still be touched.
    const std::weak_ptr<bool> alive = _alive;
    // A reference of its own keeps the journal alive through the load even if the tracker goes
    // away meanwhile.
    const std::shared_ptr<SessionJournal> journal = _journal;
    QCoro::Task<QList<SessionJournal::Entry>> loading = journal->load();
    const QList<SessionJournal::Entry> entries = co_await loading;
    if (!alive.lock() || entries.isEmpty())
        co_return;

    for (const SessionJournal::Entry& entry : entries) {
        const QString& id = entry.gameId;
        // A session already open under this id takes precedence over the journalled one.
        if (_sessionStarts.contains(id))
            continue;
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(entry.startMs);
        // A session that already reached the record (the run stopped between storing the record
        // and clearing its note) ended at or after its start: it is not counted again.
        const std::optional<QDateTime> lastPlayed = getRecord(id).lastPlayed();
        // For a session begun at 10:00, a last play of 10:45 means it was counted; a last play
        // from the day before means it was not.
        if (lastPlayed && *lastPlayed >= start)
            continue;

        // The process id alone proves nothing, since systems reuse ids; the process's start must
        // match as well. An empty start means it could not be read at launch, and such a session
        // is closed rather than taken over.
        if (!entry.processStart.isEmpty() && ProcessIdentity::startOf(entry.pid) == entry.processStart) {
            debugPrint(QStringLiteral("[PlaytimeTracker] Game %1 still running (PID: %2), session taken over")
                           .arg(id, QString::number(entry.pid)));
            _sessionStarts.insert(id, start);
            // The key is present but its pointer is null: isGameRunning answers true, while
            // killGame has to fall back on the journalled process id.
            _processes.insert(id, QPointer<QProcess>());
            _openSessions.insert(id, entry);
            _adopted.insert(id);
            if (entry.executableName)
                _executableNames.insert(id, *entry.executableName);
            continue;
        }

        // With a start at 0, a last heartbeat at 3,600,000 ms and 600,000 ms suspended, this gives
        // 3,000 seconds. The lower bound of 0 covers a wall clock that was set back.
        const qint64 elapsed =
            std::max<qint64>(0, entry.heartbeatMs - entry.startMs - entry.suspendedMs) / 1000;
        debugPrint(QStringLiteral("[PlaytimeTracker] Game %1 ended while the launcher was not running; "
                                  "session closed at its last heartbeat (%2s)")
                       .arg(id, QString::number(elapsed)));
        const PlaytimeRecord current = getRecord(id);
        const PlaytimeRecord next(current.totalSeconds() + elapsed, current.sessionCount() + 1,
                                  QDateTime::fromMSecsSinceEpoch(entry.heartbeatMs));
        try {
            QCoro::Task<> saving = saveRecord(id, next);
            co_await saving;
        } catch (...) {
            // Kept in memory; the next save stores it.
        }
        if (!alive.lock())
            co_return;
    }

    // Runs after the loop, when `_openSessions` holds the sessions taken over but not the ones
    // just closed, so the notes of the closed ones drop out here.
    QFuture<bool> writing = writeJournal();
    co_await writing;
    if (!alive.lock())
        co_return;
    if (!_openSessions.isEmpty())
        _heartbeat.start(_heartbeatInterval);
    if (!_adopted.isEmpty())
        _adoptedCheck.start();
}

// Hands over the full set of open sessions, not a change to it: removing an id from
// `_openSessions` and calling this is how a note is dropped. Without a journal the result is a
// finished future holding true.
QFuture<bool> PlaytimeTracker::writeJournal() {
    if (!_journal)
        return QtFuture::makeReadyFuture(true);
    QStringList ids = _openSessions.keys();
    // Sorting gives the same sessions the same order in the journal, whatever order the container
    // yields.
    ids.sort();
    QList<SessionJournal::Entry> entries;
    for (const QString& id : std::as_const(ids))
        entries.append(_openSessions.value(id));
    return _journal->save(entries);
}

void PlaytimeTracker::heartbeat() {
    if (_openSessions.isEmpty()) {
        _heartbeat.stop();
        return;
    }
    const qint64 now = _now().toMSecsSinceEpoch();
    const SuspensionClock::Reading clocks = _clocks();
    for (SessionJournal::Entry& entry : _openSessions) {
        entry.heartbeatMs = now;
        // The suspended time is worked out anew from the clocks at the start, not added up tick by
        // tick, so late or skipped heartbeats do not distort it.
        entry.suspendedMs = SuspensionClock::suspendedMsBetween(entry.clocksAtStart, clocks);
    }
    writeJournal();
}

void PlaytimeTracker::checkAdoptedGames() {
    if (_adopted.isEmpty()) {
        _adoptedCheck.stop();
        return;
    }
    // Iterates over a copy, because the loop removes ids from `_adopted`, and so does
    // _completeSession.
    const QSet<QString> adopted = _adopted;
    for (const QString& id : adopted) {
        const SessionJournal::Entry entry = _openSessions.value(id);
        // No finished signal exists for a game taken over, so its end shows only here, as a
        // process start that is missing or differs. The session is then timed up to this check,
        // not to the actual exit.
        if (ProcessIdentity::startOf(entry.pid) != entry.processStart) {
            _adopted.remove(id);
            completeInBackground(id);
        }
    }
}

// The coroutine gets the tracker and the id as parameters, which are copied into its frame.
// Captures would live in the temporary lambda, which is gone by the time the coroutine resumes
// after a wait.
void PlaytimeTracker::completeInBackground(const QString& id) {
    // A failure to record the session ends here; the record in memory is already updated.
    [](PlaytimeTracker* tracker, QString gameId) -> QCoro::Task<> {
        try {
            QCoro::Task<> completing = tracker->_completeSession(gameId);
            co_await completing;
        } catch (...) {
        }
    }(this, id);
}

// An unknown id yields a default record, so callers can add to it without checking first.
PlaytimeRecord PlaytimeTracker::getRecord(const QString& id) const {
    return _records.value(id);
}

QCoro::Task<> PlaytimeTracker::saveRecord(QString id, PlaytimeRecord record) {
    if (!_records.contains(id))
        _recordOrder.append(id);
    // Memory is updated before the first wait, so getRecord returns the new totals at once and a
    // failed write does not take them back.
    _records.insert(id, std::move(record));

    const std::weak_ptr<bool> alive = _alive;
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = _openPreferences();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    if (!alive.lock())
        co_return;

    // The whole map as it stands when the write is handed over (not when the save began): saves
    // close together may get the store in any order, and the one written last holds every record.
    QByteArray text = "{";
    // Follows `_recordOrder`, so a game keeps its place in the stored object from one save to the
    // next.
    for (qsizetype i = 0; i < _recordOrder.size(); ++i) {
        if (i > 0)
            text += ',';
        text += Json::quote(_recordOrder[i]) + ':' + _records.value(_recordOrder[i]).toJson();
    }
    text += '}';
    QCoro::Task<bool> writing = preferences->setString(playtimeDataKey, QString::fromUtf8(text));
    const bool written = co_await writing;
    // A refused write becomes an exception, and no change event is sent for it.
    if (!written)
        throw Exception(QStringLiteral("Não foi possível gravar o tempo de jogo."));
    if (alive.lock())
        _recordChanges->send(id);
}

// None means that no session is open, which differs from 0, a session that has run for less than a
// second.
std::optional<qint64> PlaytimeTracker::getActiveSessionSeconds(const QString& id) const {
    if (!_sessionStarts.contains(id))
        return std::nullopt;
    return sessionMilliseconds(id, _now()) / 1000;
}

// Wall time since the start less the time the machine was suspended: 5,400,000 ms of wall time
// with 1,800,000 ms suspended gives 3,600,000 ms. Reads both `_sessionStarts` and `_openSessions`,
// so it has to be called before a session is removed from them.
qint64 PlaytimeTracker::sessionMilliseconds(const QString& id, const QDateTime& now) const {
    const qint64 wall = _sessionStarts.value(id).msecsTo(now);
    const auto entry = _openSessions.constFind(id);
    const qint64 suspended = entry == _openSessions.cend()
                                 ? 0
                                 : SuspensionClock::suspendedMsBetween(entry->clocksAtStart, _clocks());
    return std::max<qint64>(0, wall - suspended);
}

// The key decides, not the pointer, which may be null.
bool PlaytimeTracker::isGameRunning(const QString& id) const {
    return _processes.contains(id);
}

// --- Sessions --------------------------------------------------------------------------------------

QCoro::Task<> PlaytimeTracker::startSession(Game game, QString installFolder) {
    const QString id = game.id();
    // Without an executable path this is the folder plus a slash, which cleans to the folder
    // itself and is refused by staysInside.
    const QString executable = installFolder + u'/' + game.executablePath().value_or(QString());
    if (!staysInside(installFolder, executable) || !QFileInfo(executable).isFile())
        throw Exception(QStringLiteral("Game executable not found at: %1").arg(executable));

    const std::weak_ptr<bool> alive = _alive;
    QCoro::Task<QProcess*> starting =
        _startProcess(executable, launchArgumentsFor(game), installFolder, false);
    QProcess* process = co_await starting;
    if (!alive.lock())
        co_return;

    // Taken after the start succeeded: a failed start throws above, before any session state
    // exists.
    const QDateTime started = _now();
    _sessionStarts.insert(id, started);
    _processes.insert(id, process);
    if (game.executablePath())
        _executableNames.insert(id, executableFileName(*game.executablePath()));
    // Noted before anything else can happen, so that a crash from here on loses at most a heartbeat.
    const qint64 pid = process->processId();
    _openSessions.insert(id, SessionJournal::Entry{
                                 .gameId = id,
                                 .pid = pid,
                                 .processStart = ProcessIdentity::startOf(pid).value_or(QString()),
                                 .executableName = _executableNames.contains(id)
                                                       ? std::optional<QString>(_executableNames.value(id))
                                                       : std::nullopt,
                                 .startMs = started.toMSecsSinceEpoch(),
                                 .heartbeatMs = started.toMSecsSinceEpoch(),
                                 .clocksAtStart = _clocks(),
                                 .suspendedMs = 0,
                             });
    writeJournal();
    if (!_heartbeat.isActive())
        _heartbeat.start(_heartbeatInterval);
    _gameStarted->send(id);

    forwardOutput(id, process);
    // The lambda may run long after this coroutine has returned, so it carries its own copies of
    // the id and the weak pointer.
    const auto completeAtExit = [this, id, alive] {
        if (!alive.lock())
            return;
        completeInBackground(id);
    };
    // Should this and the queued call below both run, the second finds no start time in
    // _completeSession and counts nothing.
    QObject::connect(process, &QProcess::finished, &_context, completeAtExit);
    // The process may have ended before anyone listened.
    if (process->state() == QProcess::NotRunning)
        QMetaObject::invokeMethod(&_context, completeAtExit, Qt::QueuedConnection);

    // The event loop runs during this pause, so a game that exits right after launch can already
    // be marked as ended when the caller continues.
    QCoro::Task<> settling = pause(startSettleMs);
    co_await settling;
}

// Passes the game's output to the debug console. The connections have the process as their
// receiver, so they end with it and the plain pointer in the lambda stays valid whenever it runs.
void PlaytimeTracker::forwardOutput(const QString& id, QProcess* process) {
    struct Stream {
        QProcess::ProcessChannel channel;
        QString format;
    };
    for (const Stream& stream : {Stream{QProcess::StandardOutput, QStringLiteral("[Game %1] %2")},
                                 Stream{QProcess::StandardError, QStringLiteral("[Game %1 ERROR] %2")}}) {
        // One decoder per stream, so a character split between two pieces still decodes.
        auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
        const auto forward = [process, decoder, id, stream] {
            const QByteArray piece = stream.channel == QProcess::StandardOutput
                                         ? process->readAllStandardOutput()
                                         : process->readAllStandardError();
            const QString text = decoder->decode(piece);
            // Each piece is split on its own: a line that arrives in two reads is printed as two
            // messages.
            for (const QString& line : text.split(u'\n')) {
                // Trimming drops the `\r` of Windows line ends, and the test below skips the empty
                // part that follows a final newline.
                const QString trimmed = line.trimmed();
                if (!trimmed.isEmpty())
                    debugPrint(stream.format.arg(id, trimmed));
            }
        };
        if (stream.channel == QProcess::StandardOutput)
            QObject::connect(process, &QProcess::readyReadStandardOutput, process, forward);
        else
            QObject::connect(process, &QProcess::readyReadStandardError, process, forward);
        // Output written before the connection waits in the process's buffer.
        forward();
    }
}

// Can be called more than once for a session: the start time is removed before the first wait, so
// a second caller arriving during the save takes the early return and adds nothing.
QCoro::Task<> PlaytimeTracker::_completeSession(QString id) {
    if (!_sessionStarts.contains(id)) {
        _processes.remove(id);
        co_return;
    }
    const QDateTime now = _now();
    // Must come before the removals below, which take away the start time it is computed from.
    const qint64 elapsed = sessionMilliseconds(id, now) / 1000;
    _sessionStarts.remove(id);
    _processes.remove(id);
    _adopted.remove(id);
    const PlaytimeRecord current = getRecord(id);
    // A record of 7,200 seconds over 5 sessions plus a session of 1,800 seconds becomes 9,000
    // seconds over 6, with `now` as the last play.
    const PlaytimeRecord next(current.totalSeconds() + elapsed, current.sessionCount() + 1, now);
    // The record is stored before the session's note goes: a crash in between leaves a note that
    // the next start recognises as counted (the record's last play is not before its start).
    const std::weak_ptr<bool> alive = _alive;
    // The failure is held back so that the open entry and its note are cleared in either case,
    // then passed on to the caller.
    std::exception_ptr failure;
    try {
        QCoro::Task<> saving = saveRecord(id, next);
        co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.lock()) {
        _openSessions.remove(id);
        writeJournal();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Yields true once the process is no longer listed, and false when no process is tracked for the
// id or it outlived the attempt.
QCoro::Task<bool> PlaytimeTracker::killGame(QString id) {
    const auto found = _processes.constFind(id);
    if (found == _processes.cend()) {
        debugPrint(QStringLiteral("[PlaytimeTracker] No active process for %1").arg(id));
        co_return false;
    }
    // Neither the iterator nor this pointer is used after the first wait below: the exit handler
    // may run then, removing the map entry, and the process object may be deleted.
    QProcess* process = found->data();
    // The process object goes away once its end has been seen; its id is kept from here on. A
    // game taken over from a crashed run has no process object, only its journalled id.
    const bool adopted = _adopted.contains(id);
    const qint64 pid = process ? process->processId() : adopted ? _openSessions.value(id).pid : 0;
    if (adopted && ProcessIdentity::startOf(pid) != _openSessions.value(id).processStart) {
        // It ended a moment ago, and the id may already belong to another process: nothing to end.
        _adopted.remove(id);
        QCoro::Task<> completing = _completeSession(id);
        co_await completing;
        co_return true;
    }
    debugPrint(QStringLiteral("[PlaytimeTracker] Killing game %1 (PID: %2)").arg(id, QString::number(pid)));

    const std::weak_ptr<bool> alive = _alive;
    if (process) {
#ifdef Q_OS_WIN
        // On Windows terminate() only posts a close message, which a program without a window
        // never handles. Elsewhere it sends SIGTERM, which a game can catch to shut down in order.
        process->kill();
#else
        process->terminate();
#endif
    }
    const std::optional<QString> executableName =
        _executableNames.contains(id) ? std::optional<QString>(_executableNames.value(id)) : std::nullopt;
    QCoro::Task<> ending = _terminator->forceEnd(pid, executableName);
    co_await ending;
    QCoro::Task<> settling = pause(killSettleMs);
    co_await settling;
    QCoro::Task<bool> listing = _terminator->stillListed(pid);
    const bool listed = co_await listing;
    // With the tracker gone the answer still comes from the listing, but no member is touched any
    // more.
    if (!alive.lock())
        co_return !listed;

    if (listed) {
        debugPrint(QStringLiteral("[PlaytimeTracker] Process %1 still alive after kill - NOT ending session")
                       .arg(id));
        // The session and its process entry stay, so time keeps counting until the exit is seen or
        // another killGame succeeds.
        co_return false;
    }
    debugPrint(QStringLiteral("[PlaytimeTracker] Process %1 confirmed killed").arg(id));
    // The exit handler has often completed the session during the waits above; then only the
    // leftover entries need clearing.
    if (_sessionStarts.contains(id)) {
        QCoro::Task<> completing = _completeSession(id);
        co_await completing;
    }
    _processes.remove(id);
    // _completeSession leaves the executable name in place, so it is removed here.
    _executableNames.remove(id);
    co_return true;
}

// Closes all open sessions at shutdown. The timers stop first, so that no heartbeat or check runs
// in the middle of it.
QCoro::Task<> PlaytimeTracker::dispose() {
    _heartbeat.stop();
    _adoptedCheck.stop();
    // A copy of the ids, since _completeSession removes entries from the map.
    const QStringList open = _sessionStarts.keys();
    // A QCoro task runs at once up to its first wait, so every session is timed and counted in
    // memory by the end of the first loop; the second only waits for the saves. One slow save
    // therefore does not lengthen the other sessions.
    std::vector<QCoro::Task<>> completions;
    completions.reserve(static_cast<std::size_t>(open.size()));
    for (const QString& id : open)
        completions.push_back(_completeSession(id));
    // A session that cannot be stored is still counted in memory; the others go on.
    for (QCoro::Task<>& completion : completions) {
        try {
            co_await completion;
        } catch (...) {
        }
    }
    // Closed last, because a successful save still sends its change event through this channel.
    _recordChanges->close();
    _gameStarted->close();
}
