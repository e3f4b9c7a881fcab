#include "core/launch/playtimetracker.h"

#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/catalogue/gamefoldername.h"
#include "core/launch/gamerunner.h"
#include "core/launch/launcharguments.h"
#include "core/services/settingsservice.h"
#include "platform/apppaths.h"
#include "platform/atomicfile.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"
#include "platform/processidentity.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The file name of a catalogue's executable path: split at backslashes, then at slashes.
QString executableFileName(const QString& executablePath) {
    const QString afterBackslash = executablePath.split(u'\\').last();
    return afterBackslash.split(u'/').last();
}

// The executable's path below the install folder, or none when its normalised form lies outside.
bool staysInside(const QString& installFolder, const QString& executable) {
    const auto normalised = [](QString path) { return QDir::cleanPath(path.replace(u'\\', u'/')); };
    const QString folder = normalised(installFolder);
    const QString target = normalised(executable);
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return target.startsWith(prefix) && target.size() > prefix.size();
}

// Paths as the system names files: without regard to case on Windows.
constexpr Qt::CaseSensitivity pathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// Whether `path` names something strictly below `folder`; both absolute, with "/" separators.
bool liesInside(const QString& folder, const QString& path) {
    if (folder.isEmpty())
        return false;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.size() > prefix.size() && path.startsWith(prefix, pathCase);
}

// The process still is the one the note names: same start and same executable file.
bool stillRunsAsNoted(const SessionJournal::Entry& entry) {
    if (entry.pid <= 1 || entry.processStart.isEmpty() || entry.executablePath.isEmpty())
        return false;
    if (ProcessIdentity::startOf(entry.pid) != entry.processStart)
        return false;
    const std::optional<QString> executable = ProcessIdentity::executableOf(entry.pid);
    return executable && executable->compare(entry.executablePath, pathCase) == 0;
}

// A stored text kept for a person to look at, under a name no earlier one has. Runs on a worker
// thread.
QString keepAside(const QString& folder, const QByteArray& bytes) {
    const QString base = QDir(folder).filePath(
        u"playtime_data.unreadable-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz"_s));
    QString path = base;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + u'-' + QString::number(n);
    return AtomicFile::write(path, bytes, u"[PlaytimeTracker] Stored playtime"_s) ? path : QString();
}

QCoro::Task<> pause(int milliseconds) {
    QCoro::Task<> sleeping = QCoro::sleepFor(std::chrono::milliseconds(milliseconds));
    co_await sleeping;
}

} // namespace

PlaytimeTracker::PlaytimeTracker(OpenSharedPreferences openPreferences, StartProcess startProcess, Clock now,
                                 std::shared_ptr<ProcessTerminator> terminator,
                                 std::shared_ptr<SessionJournal> journal, SuspensionClocks clocks)
    : m_openPreferences(std::move(openPreferences))
    , m_runner(std::move(startProcess), std::move(terminator))
    , m_recordChanges(std::make_unique<EventChannel>())
    , m_gameStarted(std::make_unique<EventChannel>())
    , m_now(std::move(now))
    , m_journal(std::move(journal))
    , m_clocks(clocks ? std::move(clocks) : SuspensionClocks(&SuspensionClock::read)) {
    QObject::connect(&m_heartbeat, &QTimer::timeout, &m_context, [this] { heartbeat(); });
    m_adoptedCheck.setInterval(adoptedCheckInterval);
    QObject::connect(&m_adoptedCheck, &QTimer::timeout, &m_context, [this] { checkAdoptedGames(); });
}

PlaytimeTracker::~PlaytimeTracker() {
    *m_alive = false;
}

OpenSharedPreferences PlaytimeTracker::platformPreferences() {
    return []() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
        QCoro::Task<std::shared_ptr<SharedPreferences>> opening = openSharedPreferences();
        co_return co_await opening;
    };
}

PlaytimeTracker::StartProcess PlaytimeTracker::platformStartProcess() {
    return GameRunner::platformStartProcess();
}

// --- Records ---------------------------------------------------------------------------------------

QCoro::Task<> PlaytimeTracker::loadAll() {
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = m_openPreferences();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    if (!alive.lock())
        co_return;
    if (const std::optional<QString> stored = preferences->getString(PreferenceKeys::playtimeData)) {
        if (!readRecords(*stored)) {
            QCoro::Task<> keeping = keepUnreadableText(preferences, stored->toUtf8());
            co_await keeping;
            if (!alive.lock())
                co_return;
        }
    }
    QCoro::Task<> recovering = recoverSessions();
    co_await recovering;
}

bool PlaytimeTracker::readRecords(const QString& stored) {
    m_records.clear();
    m_recordOrder.clear();
    const QDateTime now = m_now();
    bool complete = true;
    try {
        const Json::Document document = Json::parse(stored);
        if (!document.IsObject())
            throw Exception(u"\"%1\" não é um objeto JSON"_s.arg(PreferenceKeys::playtimeData));
        for (const auto& member : document.GetObject()) {
            const QString id = Json::toString(member.name);
            // One record that cannot be read costs that game its figures, not every game.
            try {
                PlaytimeRecord record = PlaytimeRecord::fromJson(member.value, now);
                if (!m_records.contains(id))
                    m_recordOrder.append(id);
                m_records.insert(id, std::move(record));
            } catch (const Exception& error) {
                debugPrint(u"[PlaytimeTracker] Playtime record of %1 unreadable (%2), skipped"_s.arg(
                    id, error.message()));
                complete = false;
            }
        }
    } catch (const Exception& error) {
        debugPrint(u"[PlaytimeTracker] Stored playtime unreadable (%1)"_s.arg(error.message()));
        m_records.clear();
        m_recordOrder.clear();
        complete = false;
    }
    return complete;
}

QCoro::Task<> PlaytimeTracker::keepUnreadableText(std::shared_ptr<SharedPreferences> preferences,
                                                  QByteArray text) {
    const std::weak_ptr<bool> alive = m_alive;
    // The text goes to its own file first: until that is on disk the store keeps it.
    QFuture<QString> keeping = QtConcurrent::run(keepAside, dataFolder(), text);
    const QString aside = co_await keeping;
    if (!alive.lock())
        co_return;
    if (aside.isEmpty()) {
        debugPrint(u"[PlaytimeTracker] Stored playtime could not be kept aside; left in the store"_s);
        co_return;
    }
    debugPrint(u"[PlaytimeTracker] Stored playtime kept aside in %1"_s.arg(aside));
    // What was read replaces it, so that the next start neither logs it again nor keeps another copy.
    QCoro::Task<bool> replacing =
        m_records.isEmpty()
            ? preferences->remove(PreferenceKeys::playtimeData)
            : preferences->setString(PreferenceKeys::playtimeData, QString::fromUtf8(encodeRecords()));
    const bool replaced = co_await replacing;
    if (!replaced)
        debugPrint(u"[PlaytimeTracker] Stored playtime: the readable records could not be written back"_s);
}

QString PlaytimeTracker::dataFolder() const {
    return m_journal ? QFileInfo(m_journal->filePath()).absolutePath() : AppPaths::appDataDir();
}

QByteArray PlaytimeTracker::encodeRecords() const {
    QByteArray text = "{";
    for (qsizetype i = 0; i < m_recordOrder.size(); ++i) {
        if (i > 0)
            text += ',';
        text += Json::quote(m_recordOrder[i]) + ':' + m_records.value(m_recordOrder[i]).toJson();
    }
    text += '}';
    return text;
}

QCoro::Task<QString> PlaytimeTracker::gameFolderOf(QString id) {
    // An id that cannot name a folder of its own names no folder a process may run from.
    const bool control =
        std::any_of(id.cbegin(), id.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    const QString folderName = GameFolderName::of(id);
    if (control || !GameFolderName::isInstallable(folderName))
        co_return QString();
    SettingsService settings(m_openPreferences);
    QCoro::Task<QString> reading = settings.getInstallationPath();
    const QString games = co_await reading;
    if (games.isEmpty())
        co_return QString();
    co_return QFileInfo(QDir(games).filePath(folderName)).canonicalFilePath();
}

QCoro::Task<> PlaytimeTracker::recoverSessions() {
    if (!m_journal)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<SessionJournal> journal = m_journal;
    QCoro::Task<QList<SessionJournal::Entry>> loading = journal->load();
    const QList<SessionJournal::Entry> entries = co_await loading;
    if (!alive.lock() || entries.isEmpty())
        co_return;

    QSet<QString> seen;
    for (const SessionJournal::Entry& noted : entries) {
        const QString& id = noted.gameId;
        // The journal holds one note per game; any further one is not this program's.
        if (m_sessionStarts.contains(id) || seen.contains(id))
            continue;
        seen.insert(id);
        const SessionJournal::Entry entry = withinBounds(noted);
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(entry.startMs);
        // A session that already reached the record (the run stopped between storing the record
        // and clearing its note) ended at or after its start: it is not counted again.
        const std::optional<QDateTime> lastPlayed = getRecord(id).lastPlayed();
        if (lastPlayed && *lastPlayed >= start)
            continue;

        if (stillRunsAsNoted(entry)) {
            QCoro::Task<QString> locating = gameFolderOf(id);
            const QString folder = co_await locating;
            if (!alive.lock())
                co_return;
            // Only the game itself is taken over: a process of any other program, whatever the note
            // says, is never watched, let alone stopped.
            if (liesInside(folder, entry.executablePath) && stillRunsAsNoted(entry)) {
                debugPrint(u"[PlaytimeTracker] Game %1 still running (PID: %2), session taken over"_s.arg(
                    id, QString::number(entry.pid)));
                adopt(entry);
                continue;
            }
            debugPrint(u"[PlaytimeTracker] Process %1 noted for %2 does not run from the game's folder; "
                       "not taken over"_s.arg(QString::number(entry.pid), id));
        }

        const qint64 elapsed = (entry.heartbeatMs - entry.startMs - entry.suspendedMs) / 1000;
        debugPrint(u"[PlaytimeTracker] Game %1 ended while the launcher was not running; "
                   "session closed at its last heartbeat (%2s)"_s.arg(id, QString::number(elapsed)));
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

    QFuture<bool> writing = writeJournal();
    co_await writing;
    if (!alive.lock())
        co_return;
    if (!m_openSessions.isEmpty())
        m_heartbeat.start(m_heartbeatInterval);
    if (!m_adopted.isEmpty())
        m_adoptedCheck.start();
}

SessionJournal::Entry PlaytimeTracker::withinBounds(SessionJournal::Entry entry) const {
    // Times a note cannot truly hold (after now, before 1970, a heartbeat before the start, more
    // suspension than time) are brought into range, so no sum of them overflows.
    const qint64 now = std::max<qint64>(0, m_now().toMSecsSinceEpoch());
    entry.startMs = std::clamp<qint64>(entry.startMs, 0, now);
    entry.heartbeatMs = std::clamp<qint64>(entry.heartbeatMs, entry.startMs, now);
    entry.suspendedMs = std::clamp<qint64>(entry.suspendedMs, 0, entry.heartbeatMs - entry.startMs);
    const SuspensionClock::Reading clocks = m_clocks();
    entry.clocksAtStart.awakeNs =
        std::clamp<qint64>(entry.clocksAtStart.awakeNs, 0, std::max<qint64>(0, clocks.awakeNs));
    entry.clocksAtStart.sinceBootNs =
        std::clamp<qint64>(entry.clocksAtStart.sinceBootNs, 0, std::max<qint64>(0, clocks.sinceBootNs));
    return entry;
}

void PlaytimeTracker::adopt(SessionJournal::Entry entry) {
    const QString& id = entry.gameId;
    // The name that Windows' forced end by image name uses comes from the file that runs, never
    // from the note.
    entry.executableName = QFileInfo(entry.executablePath).fileName();
    m_sessionStarts.insert(id, QDateTime::fromMSecsSinceEpoch(entry.startMs));
    m_processes.insert(id, QPointer<QProcess>());
    m_executableNames.insert(id, *entry.executableName);
    m_openSessions.insert(id, entry);
    m_adopted.insert(id);
}

QFuture<bool> PlaytimeTracker::writeJournal() {
    if (!m_journal)
        return QtFuture::makeReadyFuture(true);
    QStringList ids = m_openSessions.keys();
    ids.sort();
    QList<SessionJournal::Entry> entries;
    for (const QString& id : std::as_const(ids))
        entries.append(m_openSessions.value(id));
    return m_journal->save(entries);
}

void PlaytimeTracker::heartbeat() {
    if (m_openSessions.isEmpty()) {
        m_heartbeat.stop();
        return;
    }
    const qint64 now = m_now().toMSecsSinceEpoch();
    const SuspensionClock::Reading clocks = m_clocks();
    for (SessionJournal::Entry& entry : m_openSessions) {
        entry.heartbeatMs = now;
        entry.suspendedMs = SuspensionClock::suspendedMsBetween(entry.clocksAtStart, clocks);
    }
    writeJournal();
}

void PlaytimeTracker::checkAdoptedGames() {
    if (m_adopted.isEmpty()) {
        m_adoptedCheck.stop();
        return;
    }
    const QSet<QString> adopted = m_adopted;
    for (const QString& id : adopted) {
        if (!stillRunsAsNoted(m_openSessions.value(id))) {
            m_adopted.remove(id);
            completeInBackground(id);
        }
    }
}

void PlaytimeTracker::completeInBackground(const QString& id) {
    // A failure to record the session ends here; the record in memory is already updated.
    detach(completeSession(id), u"storing the session of "_s + id);
}

PlaytimeRecord PlaytimeTracker::getRecord(const QString& id) const {
    return m_records.value(id);
}

QCoro::Task<> PlaytimeTracker::saveRecord(QString id, PlaytimeRecord record) {
    if (!m_records.contains(id))
        m_recordOrder.append(id);
    m_records.insert(id, std::move(record));

    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<std::shared_ptr<SharedPreferences>> opening = m_openPreferences();
    const std::shared_ptr<SharedPreferences> preferences = co_await opening;
    if (!alive.lock())
        co_return;

    // The whole map as it stands when the write is handed over (not when the save began): saves
    // close together may get the store in any order, and the one written last holds every record.
    QCoro::Task<bool> writing =
        preferences->setString(PreferenceKeys::playtimeData, QString::fromUtf8(encodeRecords()));
    const bool written = co_await writing;
    if (!written)
        throw Exception(u"Não foi possível gravar o tempo de jogo."_s);
    if (alive.lock())
        m_recordChanges->send(id);
}

std::optional<qint64> PlaytimeTracker::getActiveSessionSeconds(const QString& id) const {
    if (!m_sessionStarts.contains(id))
        return std::nullopt;
    return sessionMilliseconds(id, m_now()) / 1000;
}

qint64 PlaytimeTracker::sessionMilliseconds(const QString& id, const QDateTime& now) const {
    const qint64 wall = m_sessionStarts.value(id).msecsTo(now);
    const auto entry = m_openSessions.constFind(id);
    const qint64 suspended = entry == m_openSessions.cend()
                                 ? 0
                                 : SuspensionClock::suspendedMsBetween(entry->clocksAtStart, m_clocks());
    return std::max<qint64>(0, wall - suspended);
}

bool PlaytimeTracker::isGameRunning(const QString& id) const {
    return m_processes.contains(id);
}

// --- Sessions --------------------------------------------------------------------------------------

QCoro::Task<> PlaytimeTracker::startSession(Game game, QString installFolder) {
    const QString id = game.id();
    const QString executable = installFolder + u'/' + game.executablePath().value_or(QString());
    if (!staysInside(installFolder, executable) || !QFileInfo(executable).isFile())
        // The player reads the path as the system writes it (backslashes on Windows).
        throw Exception(u"Game executable not found at: %1"_s.arg(QDir::toNativeSeparators(executable)),
                        ErrorKind::missingFile);

    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<QProcess*> starting = m_runner.start(executable, launchArgumentsFor(game), installFolder);
    QProcess* process = co_await starting;
    if (!alive.lock())
        co_return;

    const QDateTime started = m_now();
    m_sessionStarts.insert(id, started);
    m_processes.insert(id, process);
    if (game.executablePath())
        m_executableNames.insert(id, executableFileName(*game.executablePath()));
    // Noted before anything else can happen, so that a crash from here on loses at most a heartbeat.
    const qint64 pid = process->processId();
    m_openSessions.insert(id, SessionJournal::Entry{
                                  .gameId = id,
                                  .pid = pid,
                                  .processStart = ProcessIdentity::startOf(pid).value_or(QString()),
                                  .executableName = m_executableNames.contains(id)
                                                        ? std::optional<QString>(m_executableNames.value(id))
                                                        : std::nullopt,
                                  .executablePath = QFileInfo(executable).canonicalFilePath(),
                                  .startMs = started.toMSecsSinceEpoch(),
                                  .heartbeatMs = started.toMSecsSinceEpoch(),
                                  .clocksAtStart = m_clocks(),
                                  .suspendedMs = 0,
                              });
    writeJournal();
    if (!m_heartbeat.isActive())
        m_heartbeat.start(m_heartbeatInterval);
    m_gameStarted->send(id);

    GameRunner::forwardOutput(id, process);
    const auto completeAtExit = [this, id, alive] {
        if (!alive.lock())
            return;
        completeInBackground(id);
    };
    QObject::connect(process, &QProcess::finished, &m_context, completeAtExit);
    // The process may have ended before anyone listened.
    if (process->state() == QProcess::NotRunning)
        QMetaObject::invokeMethod(&m_context, completeAtExit, Qt::QueuedConnection);

    QCoro::Task<> settling = pause(startSettleMs);
    co_await settling;
}

QCoro::Task<> PlaytimeTracker::completeSession(QString id) {
    if (!m_sessionStarts.contains(id)) {
        m_processes.remove(id);
        co_return;
    }
    const QDateTime now = m_now();
    const qint64 elapsed = sessionMilliseconds(id, now) / 1000;
    m_sessionStarts.remove(id);
    m_processes.remove(id);
    m_adopted.remove(id);
    const PlaytimeRecord current = getRecord(id);
    const PlaytimeRecord next(current.totalSeconds() + elapsed, current.sessionCount() + 1, now);
    // The record is stored before the session's note goes: a crash in between leaves a note that
    // the next start recognises as counted (the record's last play is not before its start).
    const std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        QCoro::Task<> saving = saveRecord(id, next);
        co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.lock()) {
        m_openSessions.remove(id);
        writeJournal();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> PlaytimeTracker::killGame(QString id) {
    const auto found = m_processes.constFind(id);
    if (found == m_processes.cend()) {
        debugPrint(u"[PlaytimeTracker] No active process for %1"_s.arg(id));
        co_return false;
    }
    QProcess* process = found->data();
    // The process object goes away once its end has been seen; its id is kept from here on. A
    // game taken over from a crashed run has no process object, only its journalled id.
    const bool adopted = m_adopted.contains(id);
    const qint64 pid = process ? process->processId() : adopted ? m_openSessions.value(id).pid : 0;
    if (adopted && !stillRunsAsNoted(m_openSessions.value(id))) {
        // It ended a moment ago, and the id may already belong to another process: nothing to end.
        m_adopted.remove(id);
        QCoro::Task<> completing = completeSession(id);
        co_await completing;
        co_return true;
    }
    debugPrint(u"[PlaytimeTracker] Killing game %1 (PID: %2)"_s.arg(id, QString::number(pid)));

    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<QString> executableName =
        m_executableNames.contains(id) ? std::optional<QString>(m_executableNames.value(id)) : std::nullopt;
    QCoro::Task<bool> stopping = m_runner.stop(process, pid, executableName);
    const bool listed = !co_await stopping;
    if (!alive.lock())
        co_return !listed;

    if (listed) {
        debugPrint(u"[PlaytimeTracker] Process %1 still alive after kill - NOT ending session"_s.arg(id));
        co_return false;
    }
    debugPrint(u"[PlaytimeTracker] Process %1 confirmed killed"_s.arg(id));
    if (m_sessionStarts.contains(id)) {
        QCoro::Task<> completing = completeSession(id);
        co_await completing;
    }
    m_processes.remove(id);
    m_executableNames.remove(id);
    co_return true;
}

QCoro::Task<> PlaytimeTracker::dispose() {
    m_heartbeat.stop();
    m_adoptedCheck.stop();
    const QStringList open = m_sessionStarts.keys();
    std::vector<QCoro::Task<>> completions;
    completions.reserve(static_cast<std::size_t>(open.size()));
    for (const QString& id : open)
        completions.push_back(completeSession(id));
    // A session that cannot be stored is still counted in memory; the others go on.
    for (QCoro::Task<>& completion : completions) {
        try {
            co_await completion;
        } catch (...) {
        }
    }
    m_recordChanges->close();
    m_gameStarted->close();
}
