// The playtime tracker and the per-game playtime state against real processes: a stand-in game
// built with the tests, a real preference file, and a clock the tests move by hand. Stopping a
// game runs both ways: the native one (signals, the process table) and Windows' tools, with fake
// `taskkill` and `tasklist` first on the search path recording their arguments.

#include "asynctest.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/launch/playtimerecord.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "features/home/providers/playtimenotifier.h"
#include "platform/filesharedpreferences.h"
#include "platform/processidentity.h"
#include "platform/unixprocessterminator.h"
#include "platform/windowsprocessterminator.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The same id appears spelled out as `neon-run` in the expected log lines and in the stored JSON
// texts below, so a change here has to be made there too.
const QString gameId = u"neon-run"_s;
// A local time, with 250 ms so that a store which drops milliseconds shows up: the saved text is
// expected as `2026-03-01T17:05:09.250`, with no zone suffix.
const QDateTime startTime(QDate(2026, 3, 1), QTime(17, 5, 9, 250));
// The crash tests' heartbeat: short, so that they run in seconds.
constexpr int heartbeatMs = 400;

// Programs carry the platform's suffix: Windows finds and starts them only by their full names.
#ifdef Q_OS_WIN
const QString exeSuffix = u".exe"_s;
#else
const QString exeSuffix;
#endif

// The `pid > 0` test comes first because `kill` on Unix gives zero and negative ids another
// meaning (whole groups, or every process). cleanup asks here before it calls killHard, so such an
// id is not signalled there.
bool processExists(qint64 pid) {
    return pid > 0 && ProcessIdentity::startOf(pid).has_value();
}

// Ends a stand-in and whatever it started, at once and without a word to it.
void killHard(qint64 pid) {
#ifdef Q_OS_WIN
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// What a test cannot mean on Windows, skipped there with the reason.
#ifdef Q_OS_WIN
#define SKIP_ON_WINDOWS(reason) QSKIP(reason)
#else
// Expands to nothing here, so the test simply runs on. On Windows QSKIP returns from the test
// function, which is why the macro stands first in a test, before anything is started or written.
#define SKIP_ON_WINDOWS(reason)
#endif

} // namespace

class PlaytimeTrackerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Kept once for the whole run: installWindowsTools puts its own folder in front of PATH, and
    // init and cleanup put this value back.
    void initTestCase() { m_systemPath = qgetenv("PATH"); }

    // Qt Test calls this before every test and again before every data row, so no row sees the
    // files, clocks or environment of another.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_folder = m_root->filePath(u"Games/neon-run"_s);
        QVERIFY(QDir().mkpath(m_folder + u"/bin"_s));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u"/pavlora-fake-game"_s + exeSuffix,
                            m_folder + u"/bin/neon"_s + exeSuffix));
        // Held by shared pointer because the trackers' clock functions keep a copy of the pointer:
        // writing `*m_now` moves the time for a tracker that already exists.
        m_now = std::make_shared<QDateTime>(startTime);
        // The two clocks start 4 s apart, as on a machine that was suspended before the test.
        // Sessions are expected to lose nothing to that gap; only its growth during a session
        // counts as suspension.
        m_clocks = std::make_shared<SuspensionClock::Reading>(
            SuspensionClock::Reading{1'000'000'000, 5'000'000'000});
        // Created before any tracker, so that the log lines of its first steps are captured too.
        m_console = std::make_unique<DebugConsole::Capture>();
        m_scope = std::make_unique<QObject>();
        qputenv("PATH", m_systemPath);
        qunsetenv("PAVLORA_FAKE_GAME");
        // The player's games folder, where a game taken over after a crash must run from.
        auto preferences = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        // Written and released before any tracker opens the file. The value is the parent of
        // `m_folder`, so the game lies inside the installation folder.
        QVERIFY(AWAIT_TASK(preferences->setString(u"installation_path"_s, m_root->filePath(u"Games"_s))));
    }

    void cleanup() {
        // Listeners write into the finished test's locals: they go first.
        m_scope.reset();
        // No stand-in outlives its test.
        for (const qint64 pid : std::as_const(m_pids)) {
            if (processExists(pid))
                killHard(pid);
        }
        m_pids.clear();
        // Runs the event loop briefly, so that the ends of the processes just killed are delivered
        // before the tracker is destroyed.
        QTest::qWait(50);
        m_tracker.reset();
        m_console.reset();
        m_root.reset();
        qputenv("PATH", m_systemPath);
        qunsetenv("PAVLORA_FAKE_GAME");
    }

    // --- Sessions -------------------------------------------------------------------------------

    void aSessionAddsItsWholeSecondsOnceAtTheGamesEnd_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QStringList>("argumentLines");
        QTest::addColumn<qint64>("expectedSeconds");

        // Parts of a second are dropped, not rounded: 59'900 ms counts as 59 s.
        QTest::newRow("game, 59.9 s")
            << u"game"_s << qint64(59'900)
            << QStringList{u"[Game neon-run] arg=-diag-job-temp-memory-leak-validation"_s} << qint64(59);
        QTest::newRow("app, no arguments") << u"app"_s << qint64(3'600'000) << QStringList{} << qint64(3600);
        // 999 ms gives 0 s, yet the test still expects a session count of 1 and a last-played
        // time.
        QTest::newRow("no type")
            << QString() << qint64(999)
            << QStringList{u"[Game neon-run] arg=-diag-job-temp-memory-leak-validation"_s} << qint64(0);
    }
    void aSessionAddsItsWholeSecondsOnceAtTheGamesEnd() {
        QFETCH(QString, type);
        QFETCH(qint64, elapsedMs);
        QFETCH(QStringList, argumentLines);
        QFETCH(qint64, expectedSeconds);

        // The script covers awkward output: spaces around the text, which are expected to be
        // trimmed, an empty line, expected to be left out, and a letter of two UTF-8 bytes. The
        // exit code 3 must not keep the session from counting. The 2600 ms give the checks below
        // time to see the game running; the counted time comes from `m_now` alone.
        qputenv("PAVLORA_FAKE_GAME", "out=  hello \xc3\xa7 ;out=;err=oops;sleep=2600;exit=3");
        PlaytimeTracker& tracker = makeTracker();
        QStringList started;
        QStringList changed;
        tracker.gameStarted().listen(m_scope.get(), [&](const QString& id) { started.append(id); });
        tracker.recordChanges().listen(m_scope.get(), [&](const QString& id) { changed.append(id); });

        AWAIT_TASK(tracker.loadAll());
        AWAIT_TASK(tracker.startSession(game(type), m_folder));
        QCOMPARE(started, QStringList{gameId});
        QVERIFY(tracker.isGameRunning(gameId));
        QCOMPARE(tracker.getActiveSessionSeconds(gameId), std::optional<qint64>(0));

        *m_now = startTime.addMSecs(elapsedMs);
        QVERIFY(AsyncTest::waitUntil([&] { return !changed.isEmpty(); }));
        // Time for a second announcement, which would be wrong, to arrive before the list is
        // compared.
        QTest::qWait(100);
        QCOMPARE(changed, QStringList{gameId});
        QVERIFY(!tracker.isGameRunning(gameId));
        QCOMPARE(tracker.getActiveSessionSeconds(gameId), std::nullopt);
        QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(expectedSeconds, 1, *m_now));

        // What was stored reads back the same in a new run.
        PlaytimeTracker& again = makeTracker();
        // makeTracker has replaced `m_tracker`, so `tracker` may refer to a destroyed object from
        // here on. The new one knows the record only from the preference file.
        AWAIT_TASK(again.loadAll());
        QCOMPARE(again.getRecord(gameId), PlaytimeRecord(expectedSeconds, 1, *m_now));

        // Each of the game's two channels in its own order: nothing orders one pipe against the other.
        QStringList expectedLines = argumentLines;
        expectedLines += {u"[Game neon-run] pwd=%1"_s.arg(QDir::toNativeSeparators(m_folder)),
                          u"[Game neon-run] hello ç"_s};
        QStringList gameLines = m_console->lines();
        // The prefix includes the closing bracket, so lines marked `[Game neon-run ERROR]` do not
        // match it and are compared separately below.
        gameLines.removeIf([](const QString& line) { return !line.startsWith(u"[Game neon-run] "_s); });
        QCOMPARE(gameLines, expectedLines);
        QStringList errorLines = m_console->lines();
        errorLines.removeIf(
            [](const QString& line) { return !line.startsWith(u"[Game neon-run ERROR] "_s); });
        QCOMPARE(errorLines, QStringList{u"[Game neon-run ERROR] oops"_s});
    }

    void aGameThatCannotBeFoundOrLiesOutsideItsFolderIsNotStarted_data() {
        QTest::addColumn<QString>("executablePath");
        QTest::newRow("missing file") << u"bin/missing"_s;
        QTest::newRow("a folder") << u"bin"_s;
        // From `Games/neon-run` two steps up lead to the test's root, so this names `outside/neon`
        // there: a program that exists and could run. The refusal can therefore come only from its
        // place.
        QTest::newRow("out of the folder") << u"../../outside/neon"_s + exeSuffix;
        QTest::newRow("no path") << QString();
    }
    void aGameThatCannotBeFoundOrLiesOutsideItsFolderIsNotStarted() {
        QFETCH(QString, executablePath);
        // The path out of the folder leads to a real program.
        QVERIFY(QDir().mkpath(m_root->filePath(u"outside"_s)));
        QVERIFY(QFile::copy(m_folder + u"/bin/neon"_s + exeSuffix,
                            m_root->filePath(u"outside/neon"_s + exeSuffix)));

        PlaytimeTracker& tracker = makeTracker();
        QStringList started;
        tracker.gameStarted().listen(m_scope.get(), [&](const QString& id) { started.append(id); });
        // The null path of the last row becomes an absent value. Its expected message then ends
        // with the folder and a slash, as nothing follows them.
        Game target(Game::Data{.id = gameId,
                               .title = u"Neon Run"_s,
                               .executablePath = executablePath.isNull()
                                                     ? std::nullopt
                                                     : std::optional<QString>(executablePath)});
        // The exception raised in the coroutine comes out of AWAIT_TASK. QFAIL returns from the
        // test, so a game that did start cannot reach the checks below.
        try {
            AWAIT_TASK(tracker.startSession(target, m_folder));
            QFAIL("the game was started");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"Game executable not found at: %1"_s.arg(
                                          QDir::toNativeSeparators(m_folder + u'/' + executablePath)));
        }
        // A refused start must leave nothing half done: no running game, no open session, and no
        // start announced to listeners.
        QVERIFY(!tracker.isGameRunning(gameId));
        QCOMPARE(tracker.getActiveSessionSeconds(gameId), std::nullopt);
        QVERIFY(started.isEmpty());
    }

    void disposeCompletesOpenSessionsAndClosesTheChannels() {
        // Long enough for the game to outlive dispose, short enough to end within the 10 s wait
        // further down.
        qputenv("PAVLORA_FAKE_GAME", "sleep=4000");
        PlaytimeTracker& tracker = makeTracker();
        QStringList changed;
        tracker.recordChanges().listen(m_scope.get(), [&](const QString& id) { changed.append(id); });
        AWAIT_TASK(tracker.startSession(game(u"game"_s), m_folder));
        // Kept in a local because the tracker is asked nothing about the process after dispose;
        // the test watches it by its id.
        const qint64 pid = m_lastPid;
        *m_now = startTime.addSecs(90);

        // The session is closed with the clock's present time, 90 s after the start, although the
        // game itself goes on.
        AWAIT_TASK(tracker.dispose());
        QCOMPARE(changed, QStringList{gameId});
        QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(90, 1, *m_now));
        QVERIFY2(processExists(pid), "the game keeps running");

        // Its end later finds no open session: nothing is counted again, nothing announced.
        QVERIFY(AsyncTest::waitUntil([&] { return !processExists(pid); }, std::chrono::seconds(10)));
        // Lets the event loop deliver the end of the process to the tracker, which could otherwise
        // count it after the checks had passed.
        QTest::qWait(200);
        QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(90, 1, *m_now));
        QCOMPARE(changed, QStringList{gameId});
    }

    void sleepDoesNotCountAsPlay() {
        qputenv("PAVLORA_FAKE_GAME", "sleep=30000");
        PlaytimeTracker& tracker = makeTracker();
        AWAIT_TASK(tracker.startSession(game(u"game"_s), m_folder));

        // 100 s on the wall clock, 60 of them with the machine suspended.
        *m_now = startTime.addSecs(100);
        // Since boot 100 s have passed and 40 of them awake, so 60 s were suspension: 100 - 60 =
        // 40 s of play.
        m_clocks->awakeNs += 40'000'000'000;
        m_clocks->sinceBootNs += 100'000'000'000;
        QCOMPARE(tracker.getActiveSessionSeconds(gameId), std::optional<qint64>(40));
        // Then 15 s awake.
        *m_now = startTime.addSecs(115);
        // Both clocks advance alike, so the suspension stays at 60 s: 115 - 60 = 55 s. A tracker
        // that forgot the earlier gap would show 115.
        m_clocks->awakeNs += 15'000'000'000;
        m_clocks->sinceBootNs += 15'000'000'000;
        QCOMPARE(tracker.getActiveSessionSeconds(gameId), std::optional<qint64>(55));

        // The stop closes the session at the same clock values, so the stored time must equal the
        // 55 s just shown.
        QVERIFY(AWAIT_TASK(tracker.killGame(gameId)));
        QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(55, 1, *m_now));
        // The session's note is gone with it.
        QVERIFY(AsyncTest::waitUntil([&] { return !QFile::exists(journalPath()); }));
    }

    // --- A crash of the launcher ----------------------------------------------------------------

    void aCrashOfTheLauncherLosesNoPlaytime_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("game ends by itself after the restart") << u"after"_s;
        QTest::newRow("game stopped from the restarted launcher") << u"stopped"_s;
        QTest::newRow("game ended while the launcher was down") << u"down"_s;
    }
    void aCrashOfTheLauncherLosesNoPlaytime() {
        QFETCH(QString, ending);
        // With `down` the game ends before the restart, with `after` it survives the crash and
        // ends while the new tracker watches. With `stopped` it would run for a minute, far beyond
        // the test's waits, so its end can only come from the stop.
        const int gameMs = ending == u"down" ? 4000 : ending == u"after" ? 6000 : 60000;
        // Has to be set before startLauncher: the helper inherits the variable and passes it on to
        // the game.
        qputenv("PAVLORA_FAKE_GAME", "sleep=" + QByteArray::number(gameMs));
        QElapsedTimer sinceStart;
        qint64 pid = 0;
        std::unique_ptr<QProcess> launcher = startLauncher(pid);
        QVERIFY(launcher);
        // Started once the helper has reported the game and its note was read, so it runs slightly
        // behind the session. That makes its readings fit as lower bounds, and is why the upper
        // bound further down allows one second more.
        sinceStart.start();
        // Killed in the middle of the session, after a few heartbeats.
        QVERIFY(AsyncTest::waitUntil([&] {
            // Three heartbeats are 3 * 400 = 1200 ms, so the noted session is longer than a second
            // and a lost one would show in whole seconds.
            const QList<SessionJournal::Entry> entries = journalled();
            return entries.size() == 1 &&
                   entries.first().heartbeatMs - entries.first().startMs >= 3 * heartbeatMs;
        }));
        // QProcess::kill ends the helper at once, so it can neither close the session nor clear
        // the note; what is left is what a crash leaves.
        launcher->kill();
        QVERIFY(launcher->waitForFinished(10000));
        const qint64 killedAfterMs = sinceStart.elapsed();
        // Read after the helper is dead, so the note no longer changes and its heartbeat is the
        // exact value the record has to match.
        const QList<SessionJournal::Entry> notes = journalled();
        QCOMPARE(notes.size(), 1);
        const qint64 lastHeartbeatMs = notes.first().heartbeatMs - notes.first().startMs;
        QVERIFY2(lastHeartbeatMs >= 3 * heartbeatMs, qPrintable(QString::number(lastHeartbeatMs)));
        if (ending == u"down") {
            // The new tracker must not be made before the process is gone, or it would take the
            // session over instead of closing it.
            QVERIFY(AsyncTest::waitUntil([&] { return !ProcessIdentity::startOf(pid); },
                                         std::chrono::seconds(10)));
        } else {
            QVERIFY(ProcessIdentity::startOf(pid));
        }

        // The next start, before any screen.
        PlaytimeTracker& tracker = makeTracker(ProcessTerminator::platform(), true);
        // This tracker runs on the real clocks: the note was written with real times by another
        // process, and the fixed `startTime` has no relation to them.
        AWAIT_TASK(tracker.loadAll());
        if (ending == u"down") {
            QVERIFY(!tracker.isGameRunning(gameId));
            // Closed at its last heartbeat: at most one heartbeat of the session is lost.
            const PlaytimeRecord record = tracker.getRecord(gameId);
            QCOMPARE(record.sessionCount(), qint64(1));
            // For example, a last heartbeat 1650 ms after the start gives 1 s. The time between
            // that heartbeat and the crash is not counted.
            QCOMPARE(record.totalSeconds(), lastHeartbeatMs / 1000);
            QCOMPARE(record.lastPlayed(),
                     std::optional(QDateTime::fromMSecsSinceEpoch(notes.first().heartbeatMs)));
        } else {
            QVERIFY(tracker.isGameRunning(gameId));
            // The screens show it running, with the whole session's time so far.
            state::Container container({playtimeTrackerProvider.overrideWithValue(m_tracker)});
            // A holder created while the game is already running first says it is not and learns
            // better at its next tick, hence the wait.
            QVERIFY(AsyncTest::waitUntil([&] { return container.read(playtimeProvider(gameId)).isRunning; }));
            // A missing value becomes -1, which fails the comparison below, as that needs zero or
            // more.
            const qint64 shown = container.read(playtimeProvider(gameId)).activeSessionSeconds.value_or(-1);
            QVERIFY2(shown >= killedAfterMs / 1000, qPrintable(QString::number(shown)));
            if (ending == u"stopped") {
                // Stopped through the screen's own state object, not through the tracker, so the
                // whole way from a button to the process is covered. When it returns true the
                // process must already be gone.
                QVERIFY(AWAIT_TASK(container.notifier(playtimeProvider(gameId)).killGame()));
                QVERIFY(!ProcessIdentity::startOf(pid));
            }
            QVERIFY(AsyncTest::waitUntil([&] { return !container.read(playtimeProvider(gameId)).isRunning; },
                                         std::chrono::seconds(15)));
            // Taken after the state shows the end, so the real session cannot have lasted
            // noticeably longer than this.
            const qint64 sessionMs = sinceStart.elapsed();
            const PlaytimeRecord record = container.read(playtimeProvider(gameId)).record;
            QCOMPARE(record.sessionCount(), qint64(1));
            // The whole session, from its start in the crashed run to its end now.
            QVERIFY2(record.totalSeconds() >= (ending == u"after" ? gameMs / 1000 : killedAfterMs / 1000) &&
                         record.totalSeconds() <= sessionMs / 1000 + 1,
                     qPrintable(QString::number(record.totalSeconds())));
        }
        // A note left behind would be counted again at the next start.
        QVERIFY(AsyncTest::waitUntil([&] { return !QFile::exists(journalPath()); }));

        // Counted once: yet another start finds the same record and nothing open.
        const PlaytimeRecord counted = tracker.getRecord(gameId);
        PlaytimeTracker& again = makeTracker(ProcessTerminator::platform(), true);
        // The record was copied out first, as makeTracker drops the earlier tracker. This one has
        // only the files to go by.
        AWAIT_TASK(again.loadAll());
        QCOMPARE(again.getRecord(gameId), counted);
        QVERIFY(!again.isGameRunning(gameId));
    }

    // Killed after the ended session reached the stored record but before its note was cleared:
    // the next start counts it once.
    void aLauncherKilledOnceTheSessionIsStoredCountsItOnce() {
        // Longer than one second, so that the stored total must be at least 1 and a session lost
        // altogether can be told from a counted one.
        qputenv("PAVLORA_FAKE_GAME", "sleep=1500");
        qint64 pid = 0;
        std::unique_ptr<QProcess> launcher = startLauncher(pid, u"after-record"_s);
        QVERIFY(launcher);
        QVERIFY(AsyncTest::waitUntil([&] { return launcher->state() == QProcess::NotRunning; },
                                     std::chrono::seconds(30)));
        // CrashExit shows that the helper died at the chosen stage and did not finish normally.
        // The one remaining note is the state under test: the record stored, its note still there.
        QCOMPARE(launcher->exitStatus(), QProcess::CrashExit);
        QCOMPARE(journalled().size(), 1);

        PlaytimeTracker& tracker = makeTracker(ProcessTerminator::platform(), true);
        AWAIT_TASK(tracker.loadAll());
        QVERIFY(!tracker.isGameRunning(gameId));
        // One session, not two: the note and the stored record describe the same play time, and
        // the tracker has to recognise that.
        const PlaytimeRecord record = tracker.getRecord(gameId);
        QCOMPARE(record.sessionCount(), qint64(1));
        QVERIFY2(record.totalSeconds() >= 1, qPrintable(QString::number(record.totalSeconds())));
        QVERIFY(AsyncTest::waitUntil([&] { return !QFile::exists(journalPath()); }));
        PlaytimeTracker& again = makeTracker(ProcessTerminator::platform(), true);
        AWAIT_TASK(again.loadAll());
        QCOMPARE(again.getRecord(gameId), record);
    }

    // Killed after an unreadable stored text was kept aside but before it was replaced by what was
    // read: nothing is lost, and the next start finishes the job.
    void aLauncherKilledBeforeReplacingUnreadablePlaytimeLosesNothing() {
        // Record `a` is readable, while `c` gives its seconds as text and is not. One of each is
        // needed: the text has to be set aside because of `c`, and `a` has to survive.
        const QByteArray stored =
            "{\"a\":{\"totalSeconds\":100,\"sessionCount\":1},\"c\":{\"totalSeconds\":\"12\"}}";
        auto preferences = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        QVERIFY(AWAIT_TASK(preferences->setString(u"playtime_data"_s, QString::fromUtf8(stored))));
        // Lets go of this process's store before the helper opens the same file.
        preferences.reset();

        std::unique_ptr<QProcess> launcher = runLauncher(u"before-replace"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return launcher->state() == QProcess::NotRunning; },
                                     std::chrono::seconds(30)));
        QCOMPARE(launcher->exitStatus(), QProcess::CrashExit);
        // State at the moment of the kill: the copy is complete, and the preference file still
        // holds the old text. In the other order a kill could leave neither.
        QCOMPARE(asideFiles().size(), 1);
        QCOMPARE(readFile(asideFiles().first()), stored);
        auto untouched = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        QCOMPARE(untouched->getString(u"playtime_data"_s), std::optional<QString>(QString::fromUtf8(stored)));
        untouched.reset();

        PlaytimeTracker& tracker = makeTracker();
        AWAIT_TASK(tracker.loadAll());
        QCOMPARE(tracker.getRecord(u"a"_s), PlaytimeRecord(100, 1, std::nullopt));
        const QStringList aside = asideFiles();
        // The next start finds the same unreadable text and keeps it aside again, in a second
        // file. Both copies hold the full original; after that the stored text is reduced to
        // record `a`.
        QCOMPARE(aside.size(), 2);
        QCOMPARE(readFile(aside.last()), stored);
        auto replaced = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        QCOMPARE(replaced->getString(u"playtime_data"_s),
                 std::optional<QString>(u"{\"a\":{\"totalSeconds\":100,\"sessionCount\":1}}"_s));
    }

    // Times in a note that no run can have written (after now, before 1970, a heartbeat before
    // the start, more suspension than time) count as what they can at most be.
    void aJournalledSessionCountsNoMoreThanCanHaveBeenPlayed_data() {
        // The first three columns are written into a note as they stand, and `record` is what
        // loading must make of it with the clock 300 s after `startTime`.
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<qint64>("heartbeatMs");
        QTest::addColumn<qint64>("suspendedMs");
        QTest::addColumn<PlaytimeRecord>("record");
        const qint64 start = startTime.toMSecsSinceEpoch();
        const QDateTime now = startTime.addSecs(300);
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        constexpr qint64 least = std::numeric_limits<qint64>::min();
        // The heartbeat is cut back to now, which leaves the 300 s between start and now.
        QTest::newRow("heartbeat at the end of time")
            << start << most << qint64(0) << PlaytimeRecord(300, 1, now);
        // The start is raised to 1970, the heartbeat is cut back to now and the negative
        // suspension counts as none, so the total is all the seconds from 1970 to now. Plain
        // subtraction of these extremes would overflow.
        QTest::newRow("every time out of range")
            << least << most << least << PlaytimeRecord(now.toMSecsSinceEpoch() / 1000, 1, now);
        // The heartbeat is raised to the start, which gives 0 s and the start as last played, not
        // a negative time.
        QTest::newRow("heartbeat before the start")
            << start << start - 60'000 << qint64(0) << PlaytimeRecord(0, 1, startTime);
        // The suspension can take away no more than the 120 s noted, so the total stops at 0 and
        // the heartbeat stays the last-played time.
        QTest::newRow("more suspension than time")
            << start << start + 120'000 << most << PlaytimeRecord(0, 1, startTime.addSecs(120));
        // Both times are cut back to now: 0 s, played now, and still one session.
        QTest::newRow("start after now") << most << most << qint64(0) << PlaytimeRecord(0, 1, now);
    }
    void aJournalledSessionCountsNoMoreThanCanHaveBeenPlayed() {
        QFETCH(qint64, startMs);
        QFETCH(qint64, heartbeatMs);
        QFETCH(qint64, suspendedMs);
        QFETCH(PlaytimeRecord, record);
        // An id beyond the highest that Linux gives out (4194304), with a start that matches no
        // process, so the session is closed from the note and not taken over.
        SessionJournal::Entry entry = note(999'999'999, u"gone"_s);
        entry.startMs = startMs;
        entry.heartbeatMs = heartbeatMs;
        entry.suspendedMs = suspendedMs;
        QVERIFY(writeJournal({entry}));

        *m_now = startTime.addSecs(300);
        PlaytimeTracker& tracker = makeTracker();
        AWAIT_TASK(tracker.loadAll());
        QCOMPARE(tracker.getRecord(gameId), record);
        // And it reads back so in a new run.
        PlaytimeTracker& again = makeTracker();
        // The stored form must pass the same reading again unchanged, and the cleared note must
        // not add a second session.
        AWAIT_TASK(again.loadAll());
        QCOMPARE(again.getRecord(gameId), record);
    }

    void aJournalledSessionIsClosedOnceAndOnlyWhenItsProcessIsGone_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<bool>("alreadyCounted");
        QTest::addColumn<bool>("adopted");
        QTest::addColumn<qint64>("expectedSeconds");
        // Start 17:05:09.250, heartbeat 120 s later, 20 s of it suspended.
        QTest::newRow("gone") << u"gone"_s << false << false << qint64(100);
        // The stored record already ends at the note's heartbeat, so the note adds nothing.
        QTest::newRow("gone, record already stored") << u"gone"_s << true << false << qint64(0);
        // The noted id is in use, but by a process with another start. The id alone does not prove
        // it is the same game, so the session is closed.
        QTest::newRow("id reused by another process") << u"other"_s << false << false << qint64(100);
        QTest::newRow("same process") << u"same"_s << false << true << qint64(0);
        // A live process does not reopen a session that the stored record already contains, so
        // this one is not taken over.
        QTest::newRow("same process, record already stored") << u"same"_s << true << false << qint64(0);
    }
    void aJournalledSessionIsClosedOnceAndOnlyWhenItsProcessIsGone() {
        QFETCH(QString, process);
        QFETCH(bool, alreadyCounted);
        QFETCH(bool, adopted);
        QFETCH(qint64, expectedSeconds);

        // A real process is started in every row, even in the `gone` row, which then notes another
        // id. The rest of the test stays the same for all rows.
        QProcess running;
        running.setProgram(m_folder + u"/bin/neon"_s + exeSuffix);
        // The script goes only into this child's environment, so the test process's own stays as
        // init left it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_FAKE_GAME"_s, u"sleep=30000"_s);
        running.setProcessEnvironment(environment);
        running.start();
        QVERIFY(running.waitForStarted());
        m_pids.append(running.processId());
        const std::optional<QString> identity = ProcessIdentity::startOf(running.processId());
        QVERIFY(identity);

        // The counted record is the other one plus the note's session: 30 + 100 = 130 s, 2 + 1 = 3
        // sessions, last played at the heartbeat. That is how a run leaves it when it stored the
        // session but did not clear its note.
        const PlaytimeRecord before = alreadyCounted ? PlaytimeRecord(130, 3, startTime.addSecs(120))
                                                     : PlaytimeRecord(30, 2, startTime.addSecs(-600));
        auto preferences = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        QVERIFY(AWAIT_TASK(preferences->setString(
            u"playtime_data"_s, QString::fromUtf8("{\"neon-run\":" + before.toJson() + "}"))));
        preferences.reset();
        // The note combines id and start: an unused id for `gone`, a real id with a foreign start
        // for `other`, and both real for `same`.
        SessionJournal::Entry entry = note(process == u"gone" ? 999'999'999 : running.processId(),
                                           process == u"other" ? u"earlier"_s : *identity);
        QVERIFY(writeJournal({entry}));

        *m_now = startTime.addSecs(300);
        PlaytimeTracker& tracker = makeTracker();
        AWAIT_TASK(tracker.loadAll());
        QCOMPARE(tracker.isGameRunning(gameId), adopted);
        if (adopted) {
            // The full 300 s, without taking off the note's 20 s of suspension: while the process
            // lives, suspension is measured from the clocks noted at the start, and those have not
            // moved here.
            QCOMPARE(tracker.getActiveSessionSeconds(gameId), std::optional<qint64>(300));
            QCOMPARE(tracker.getRecord(gameId), before);
            // Taking over must leave the note as it was, so that another crash at this point still
            // finds the session.
            QCOMPARE(journalled(), QList<SessionJournal::Entry>{entry});
            // Its end is seen by watching the process.
            running.kill();
            // The test is this process's parent. Until it collects the ended child here, the id
            // stays in the process table.
            QVERIFY(running.waitForFinished());
            QVERIFY(AsyncTest::waitUntil([&] { return !tracker.isGameRunning(gameId); }));
            // 30 + 300 = 330 s and one session more, closed at the present time because the
            // tracker saw the end itself.
            QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(330, 3, *m_now));
        } else if (alreadyCounted) {
            QCOMPARE(tracker.getRecord(gameId), before);
        } else {
            // 30 + 100 = 130 s. Last played is the heartbeat, 120 s after the start, not the 300 s
            // at which the tracker runs.
            QCOMPARE(tracker.getRecord(gameId),
                     PlaytimeRecord(30 + expectedSeconds, 3, startTime.addSecs(120)));
        }
        QVERIFY(AsyncTest::waitUntil([&] { return !QFile::exists(journalPath()); }));
    }

    // A journal that names a process which is not the game's, as an edited file would: nothing
    // is taken over, nothing is stopped, and the session is closed at its last heartbeat.
    void aJournalNamingAnotherProcessTakesNothingOverAndStopsNothing_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("notedFile");
        QTest::addColumn<QString>("notedStart");
        // 0 means the id of the process that the test starts; any other value is noted as it is,
        // and no process is started.
        QTest::addColumn<qint64>("notedPid");
        // "real" stands for what the system tells of the process, "game" for the game's own file.
        QTest::newRow("unrelated setsid sh") << u"setsid"_s << u"real"_s << u"real"_s << qint64(0);
        // The note claims the game's file for a foreign process, so what the note says has to be
        // checked against what the system says of the process.
        QTest::newRow("unrelated setsid sh noted as the game's file")
            << u"setsid"_s << u"game"_s << u"real"_s << qint64(0);
        QTest::newRow("program outside the game folder")
            << u"outside"_s << u"real"_s << u"real"_s << qint64(0);
        QTest::newRow("program outside noted as the game's file")
            << u"outside"_s << u"game"_s << u"real"_s << qint64(0);
        // The path lies inside the game's folder, yet the program that runs lies outside it;
        // comparing path texts alone would accept it.
        QTest::newRow("link in the game folder to a program outside")
            << u"link"_s << u"link"_s << u"real"_s << qint64(0);
        QTest::newRow("the game with a forged start time")
            << u"game"_s << u"real"_s << u"forged"_s << qint64(0);
        QTest::newRow("PID 1") << u"none"_s << u"real"_s << u"real"_s << qint64(1);
        // 4294967297 is 2^32 + 1, which becomes 1 when cut to a 32-bit process id.
        QTest::newRow("an id that wraps to 1") << u"none"_s << u"real"_s << u"real"_s << qint64(4294967297);
    }
    void aJournalNamingAnotherProcessTakesNothingOverAndStopsNothing() {
        SKIP_ON_WINDOWS("the other processes are a setsid shell and Unix signals stop them");
        QFETCH(QString, process);
        QFETCH(QString, notedFile);
        QFETCH(QString, notedStart);
        QFETCH(qint64, notedPid);

        QVERIFY(QDir().mkpath(m_root->filePath(u"outside"_s)));
        const QString outside = m_root->filePath(u"outside/neon"_s + exeSuffix);
        QVERIFY(QFile::copy(m_folder + u"/bin/neon"_s + exeSuffix, outside));
        QVERIFY(QFile::link(outside, m_folder + u"/bin/link"_s));
        QProcess running;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_FAKE_GAME"_s, u"sleep=30000"_s);
        running.setProcessEnvironment(environment);
        qint64 child = 0;
        if (process != u"none") {
            // The shell prints its child's id as its first line, and then waits, so both stay
            // alive until the test ends.
            if (process == u"setsid") {
                // A session and process group of its own, with a child of its own.
                running.start(u"setsid"_s, {u"sh"_s, u"-c"_s, u"sleep 60 & echo $!; wait"_s});
            } else {
                running.start(process == u"outside" ? outside
                              : process == u"link"  ? m_folder + u"/bin/link"_s
                                                    : m_folder + u"/bin/neon"_s + exeSuffix);
            }
            QVERIFY(running.waitForStarted());
            m_pids.append(running.processId());
            if (process == u"setsid") {
                QVERIFY(AsyncTest::waitUntil([&] { return running.canReadLine(); }));
                // The child is checked separately at the end: a signal to the whole group would
                // reach it as well as the shell.
                child = running.readLine().trimmed().toLongLong();
                QVERIFY(processExists(child));
                m_pids.append(child);
            } else {
                QVERIFY(AsyncTest::waitUntil([&] { return running.canReadLine(); }));
            }
        }
        const qint64 pid = notedPid ? notedPid : running.processId();
        // For the row that wraps, the identity is that of process 1, the one a shortened id would
        // hit. This makes the note as convincing as it can be.
        const qint64 realPid = notedPid ? 1 : pid;
        const std::optional<QString> identity = ProcessIdentity::startOf(realPid);
        QVERIFY(identity);
        // The three forms of the `notedFile` column. Where the system names no file for the
        // process, as can happen with process 1, a fixed path fills the field.
        const QString file =
            notedFile == u"game"   ? QFileInfo(m_folder + u"/bin/neon"_s + exeSuffix).canonicalFilePath()
            : notedFile == u"link" ? m_folder + u"/bin/link"_s
                                   : ProcessIdentity::executableOf(realPid).value_or(u"/sbin/init"_s);
        // One character added to the true start makes the forged row: id and file are right, and
        // only the start differs.
        SessionJournal::Entry entry = note(pid, notedStart == u"forged" ? *identity + u'0' : *identity);
        entry.executablePath = file;
        QVERIFY(writeJournal({entry}));

        *m_now = startTime.addSecs(300);
        // The terminator that sends real signals, so that a wrong takeover would show as a dead
        // process and not just as a wrong answer.
        PlaytimeTracker& tracker = makeTracker(std::make_shared<UnixProcessTerminator>());
        AWAIT_TASK(tracker.loadAll());
        QVERIFY(!tracker.isGameRunning(gameId));
        // The session itself still counts: 120 s up to the heartbeat less 20 s of suspension.
        QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(100, 1, startTime.addSecs(120)));
        QVERIFY(!AWAIT_TASK(tracker.killGame(gameId)));
        QVERIFY(m_console->lines().contains(u"[PlaytimeTracker] No active process for neon-run"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return !QFile::exists(journalPath()); }));
        // Nothing was signalled: the process and its child run on, as they were.
        QTest::qWait(200);
        // The same start as before proves that the process itself is still there, and not a new
        // one under its id.
        QCOMPARE(ProcessIdentity::startOf(realPid), identity);
        if (child)
            QVERIFY(processExists(child));
    }

    // A game taken over from a crashed run is stopped by the name of the file that runs, whatever
    // name the journal gives.
    void aTakenOverGameIsStoppedByTheNameOfItsOwnFile() {
        SKIP_ON_WINDOWS(
            "its taskkill and tasklist are shell scripts; test_windowstools fakes the Windows tools");
        // With `false`, the fake `tasklist` reports no such process, so the stop counts as
        // confirmed although the fake tools end nothing.
        const QString record = installWindowsTools(false);
        QProcess running;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_FAKE_GAME"_s, u"sleep=30000"_s);
        running.setProcessEnvironment(environment);
        running.start(m_folder + u"/bin/neon"_s + exeSuffix);
        QVERIFY(running.waitForStarted());
        m_pids.append(running.processId());
        const std::optional<QString> identity = ProcessIdentity::startOf(running.processId());
        QVERIFY(identity);
        SessionJournal::Entry entry = note(running.processId(), *identity);
        // The only false field: id, start and file are the game's own, so the game is taken over.
        // A stop by this name would end every process called so.
        entry.executableName = u"explorer.exe"_s;
        QVERIFY(writeJournal({entry}));

        PlaytimeTracker& tracker = makeTracker(std::make_shared<WindowsProcessTerminator>());
        AWAIT_TASK(tracker.loadAll());
        QVERIFY(tracker.isGameRunning(gameId));
        QVERIFY(AWAIT_TASK(tracker.killGame(gameId)));
        const QStringList commands = QString::fromUtf8(readFile(record)).split(u'\n', Qt::SkipEmptyParts);
        // The image name must come from the running file, `neon`. The noted name must not appear
        // in any recorded command, whatever the tool.
        QVERIFY2(commands.contains(u"taskkill|/IM|neon|/F"_s), qPrintable(commands.join(u'\n')));
        QVERIFY(!commands.join(u'\n').contains(u"explorer"_s));
    }

    // Ids at or below 1, or beyond the system's range, are never signalled; run in a process
    // namespace of its own, where -1 as a group reaches only a canary, never this machine's
    // processes.
    void theForcedEndSignalsNoSystemProcess_data() {
        // As 32-bit ids, 2^32 + 1 becomes 1 and 2^32 - 1 becomes -1, and `kill` takes -1 as every
        // process the caller may signal.
        QTest::addColumn<qint64>("pid");
        QTest::newRow("1") << qint64(1);
        QTest::newRow("wraps to 1") << qint64(4294967297);
        QTest::newRow("wraps to -1") << qint64(4294967295);
    }
    void theForcedEndSignalsNoSystemProcess() {
        SKIP_ON_WINDOWS("it needs a Linux process namespace (unshare)");
        QFETCH(qint64, pid);
        QProcess probe;
        // A new process namespace applies only to children, hence `--fork`; `--mount-proc` makes
        // `/proc` show that namespace; mapping the user to root lets an ordinary user create it
        // where the system permits.
        probe.start(u"unshare"_s,
                    {u"--user"_s, u"--map-root-user"_s, u"--pid"_s, u"--fork"_s, u"--mount-proc"_s,
                     QCoreApplication::applicationDirPath() + u"/pavlora-terminator-probe"_s,
                     QString::number(pid)});
        QVERIFY(probe.waitForStarted());
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray output = probe.readAllStandardOutput().trimmed();
        // Nothing on standard output means that the probe did not get to run, as where user
        // namespaces are turned off. That says nothing about the code under test, so the row is
        // skipped.
        if (output.isEmpty())
            QSKIP(qPrintable(u"no process namespace here: "_s +
                             QString::fromLocal8Bit(probe.readAllStandardError())));
        QCOMPARE(output, QByteArray("canary alive"));
    }

    // --- Stored records -------------------------------------------------------------------------

    void loadAllKeepsEveryReadableRecordAndSetsTheRestAside_data() {
        // `kept` is the text expected in the store after loading, null where the entry has to be
        // gone. In `skipped` a null name stands for the whole text and any other for one record.
        // `shownForA` is duration and last-played text of record `a`.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("shownForA");

        const QByteArray a = "\"a\":{\"totalSeconds\":100,\"sessionCount\":1}";
        const QByteArray b = "\"b\":{\"totalSeconds\":200,\"sessionCount\":2}";
        // 100 s shows as `1m 40s`, and a record without `lastPlayed` as `never`. Readable text is
        // expected back byte for byte.
        QTest::newRow("records") << QByteArray("{" + a + "," + b + "}") << QByteArray("{" + a + "," + b + "}")
                                 << QStringList() << u"1m 40s, never"_s;
        QTest::newRow("seconds as text among good records")
            << QByteArray("{" + a + "," + b + ",\"c\":{\"totalSeconds\":\"12\"}}")
            << QByteArray("{" + a + "," + b + "}") << QStringList{u"c"_s} << u"1m 40s, never"_s;
        // 3700.5 is refused as unreadable, not rounded to whole seconds. The bad record stands
        // first here, so reading has to go on after it.
        QTest::newRow("seconds with a fraction")
            << QByteArray("{\"c\":{\"totalSeconds\":3700.5,\"sessionCount\":2}," + a + "}")
            << QByteArray("{" + a + "}") << QStringList{u"c"_s} << u"1m 40s, never"_s;
        QTest::newRow("last played not a date")
            << QByteArray("{" + a + ",\"c\":{\"totalSeconds\":1,\"lastPlayed\":\"yesterday\"}}")
            << QByteArray("{" + a + "}") << QStringList{u"c"_s} << u"1m 40s, never"_s;
        // Two bad records in one text make two log lines but one kept file. Record `a` is absent
        // here and so shows as zero.
        QTest::newRow("records not objects")
            << QByteArray("{\"c\":[],\"d\":7," + b + "}") << QByteArray("{" + b + "}")
            << QStringList{u"c"_s, u"d"_s} << u"0m, never"_s;
        // No single record can be saved from this, so the entry is expected to disappear from the
        // store, and its text to be kept only in the file set aside.
        QTest::newRow("not an object")
            << QByteArray("[]") << QByteArray() << QStringList{QString()} << u"0m, never"_s;
        QTest::newRow("malformed") << QByteArray("{\"a\":") << QByteArray() << QStringList{QString()}
                                   << u"0m, never"_s;
        // Values no run of the launcher can have written show as what they can at most be.
        QTest::newRow("seconds beyond a century")
            << QByteArray("{\"a\":{\"totalSeconds\":9223372036854775807,\"sessionCount\":-3}}")
            << QByteArray("{\"a\":{\"totalSeconds\":9223372036854775807,\"sessionCount\":-3}}")
            << QStringList() << u"878400h, never"_s;
        // Shown as zero, while the stored text stays as it is: `kept` equals `stored`. The same
        // holds for the other out-of-range rows. The row above is limited to 878400 h, which is
        // 100 years of 366 days.
        QTest::newRow("negative seconds")
            << QByteArray("{\"a\":{\"totalSeconds\":-90}}") << QByteArray("{\"a\":{\"totalSeconds\":-90}}")
            << QStringList() << u"0m, never"_s;
        // A last-played time after now counts as now, so the text is `today`.
        QTest::newRow("last played in the far future")
            << QByteArray("{\"a\":{\"lastPlayed\":\"9999-12-31T23:59:59.999\"}}")
            << QByteArray("{\"a\":{\"lastPlayed\":\"9999-12-31T23:59:59.999\"}}") << QStringList()
            << u"0m, today"_s;
        // Raised to the start of 1970. The expected number of days is computed from the local date
        // of that moment, because the result depends on the time zone.
        QTest::newRow("last played before 1970")
            << QByteArray("{\"a\":{\"lastPlayed\":\"0001-01-01T00:00:00Z\"}}")
            << QByteArray("{\"a\":{\"lastPlayed\":\"0001-01-01T00:00:00Z\"}}") << QStringList()
            << u"0m, %1 days ago"_s.arg(QDateTime::fromMSecsSinceEpoch(0).date().daysTo(startTime.date()));
    }
    void loadAllKeepsEveryReadableRecordAndSetsTheRestAside() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, kept);
        QFETCH(QStringList, skipped);
        QFETCH(QString, shownForA);

        auto preferences = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        QVERIFY(AWAIT_TASK(preferences->setString(u"playtime_data"_s, QString::fromUtf8(stored))));
        preferences.reset();

        PlaytimeTracker& tracker = makeTracker();
        AWAIT_TASK(tracker.loadAll());
        // A copy, since the tracker it comes from is replaced before the last comparison.
        const PlaytimeRecord recordA = tracker.getRecord(u"a"_s);
        QCOMPARE(PlaytimeRecord::formatDuration(recordA.totalSeconds()) + u", "_s +
                     PlaytimeRecord::formatLastPlayed(
                         recordA.lastPlayed(), [](qint64 days) { return u"%1 days ago"_s.arg(days); },
                         u"never"_s, u"today"_s, u"yesterday"_s, *m_now),
                 shownForA);
        // Opened anew, so the comparison is with the file and not with a store the tracker holds
        // in memory.
        auto reopened = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        QCOMPARE(reopened->getString(u"playtime_data"_s),
                 kept.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(kept)));

        // Each record that could not be read is named, in the text's order; the text as it was is
        // kept in one file.
        const QStringList logged = m_console->lines().filter(u"unreadable ("_s);
        // The filter catches both kinds of message, for a record and for the whole text. Equal
        // counts also rule out extra complaints about good records.
        QCOMPARE(logged.size(), skipped.size());
        for (qsizetype i = 0; i < skipped.size(); ++i) {
            const QString start =
                skipped[i].isNull()
                    ? u"[PlaytimeTracker] Stored playtime unreadable ("_s
                    : u"[PlaytimeTracker] Playtime record of %1 unreadable ("_s.arg(skipped[i]);
            QVERIFY2(logged[i].startsWith(start), qPrintable(logged[i]));
        }
        const QStringList aside = asideFiles();
        if (skipped.isEmpty()) {
            QVERIFY(aside.isEmpty());
            QVERIFY(m_console->lines().filter(u"[PlaytimeTracker] Stored playtime"_s).isEmpty());
        } else {
            QCOMPARE(aside.size(), 1);
            QCOMPARE(readFile(aside.first()), stored);
            QVERIFY(m_console->lines().contains(
                u"[PlaytimeTracker] Stored playtime kept aside in %1"_s.arg(aside.first())));
        }

        // The next start reads what was kept, with nothing more to skip or keep.
        m_console = std::make_unique<DebugConsole::Capture>();
        // The console capture was renewed just before, so the lines checked below come from this
        // second start alone.
        PlaytimeTracker& again = makeTracker();
        AWAIT_TASK(again.loadAll());
        QCOMPARE(again.getRecord(u"a"_s), recordA);
        QCOMPARE(asideFiles(), aside);
        // No tracker line at all: the first start must have left a text that reads without
        // complaint.
        QCOMPARE(m_console->lines().filter(u"[PlaytimeTracker]"_s), QStringList());
    }

    void savesCloseTogetherBothWriteCompleteMaps() {
        PlaytimeTracker& tracker = makeTracker();
        const PlaytimeRecord first(10, 1, std::nullopt);
        const PlaytimeRecord second(20, 2, startTime);
        // A QCoro task runs at once up to its first suspension, so the second save begins before
        // the first is awaited, and the two overlap. If each wrote a map copied before the other's
        // change, one record would be lost. Everything is passed as a parameter, because the
        // coroutine keeps its parameters while it is suspended.
        AWAIT_TASK([](PlaytimeTracker& t, PlaytimeRecord a, PlaytimeRecord b) -> QCoro::Task<> {
            QCoro::Task<> one = t.saveRecord(u"a"_s, a);
            QCoro::Task<> two = t.saveRecord(u"b"_s, b);
            co_await one;
            co_await two;
        }(tracker, first, second));

        auto stored = AWAIT_TASK(FileSharedPreferences::open(preferencesPath()));
        // Both records in one text. The first has no last-played time, and its key is left out
        // instead of being written as null.
        QCOMPARE(stored->getString(u"playtime_data"_s),
                 std::optional<QString>(u"{\"a\":{\"totalSeconds\":10,\"sessionCount\":1},"
                                        "\"b\":{\"totalSeconds\":20,\"sessionCount\":2,"
                                        "\"lastPlayed\":\"2026-03-01T17:05:09.250\"}}"_s));
    }

    // --- Stopping a game ------------------------------------------------------------------------

    void aNativeKillEndsTheGameAndItsChildrenAndCountsTheSessionOnce() {
        SKIP_ON_WINDOWS("it ends a Unix process group with signals");
        const QString pidFile = m_root->filePath(u"pids"_s);
        // The game ignores the polite signal, so only a forced end can succeed, and it starts a
        // child that must go with it. The file receives both ids.
        qputenv("PAVLORA_FAKE_GAME",
                "ignore-term;child;pidfile=" + QFile::encodeName(pidFile) + ";sleep=30000");
        PlaytimeTracker& tracker = makeTracker(std::make_shared<UnixProcessTerminator>());
        QStringList changed;
        tracker.recordChanges().listen(m_scope.get(), [&](const QString& id) { changed.append(id); });
        AWAIT_TASK(tracker.startSession(game(u"game"_s), m_folder));
        // The game writes the file some time after its start; until then there are no ids to read.
        QVERIFY(AsyncTest::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }));
        const QList<QByteArray> pids = readFile(pidFile).split('\n');
        // The game's id is on the first line, its child's on the second. A missing line would read
        // as 0, which processExists rejects.
        const qint64 gamePid = pids.value(0).toLongLong();
        const qint64 childPid = pids.value(1).toLongLong();
        QVERIFY(processExists(gamePid) && processExists(childPid));
        // The tracker's start function recorded only the game, so cleanup has to be told of the
        // child.
        m_pids.append(childPid);

        *m_now = startTime.addSecs(42);
        QVERIFY(AWAIT_TASK(tracker.killGame(gameId)));
        // The stop closes the session, and the process's own end arrives as well. The wait gives
        // that second event time to be counted wrongly before the checks for one session and one
        // announcement.
        QTest::qWait(200);
        QVERIFY(!processExists(gamePid));
        // Once its parent is dead the child is collected by another process, which can take a
        // moment, hence a wait here and none for the game.
        QVERIFY(AsyncTest::waitUntil([&] { return !processExists(childPid); }));
        QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(42, 1, *m_now));
        QCOMPARE(changed, QStringList{gameId});
        QVERIFY(!tracker.isGameRunning(gameId));
        QVERIFY(
            m_console->lines().contains(u"[PlaytimeTracker] Killing game neon-run (PID: %1)"_s.arg(gamePid)));
        QVERIFY(m_console->lines().contains(u"[PlaytimeTracker] Process neon-run confirmed killed"_s));
    }

    void windowsToolsEndTheGameAndTheProcessListDecides_data() {
        QTest::addColumn<bool>("stillListed");
        QTest::newRow("confirmed") << false;
        QTest::newRow("still listed") << true;
    }
    void windowsToolsEndTheGameAndTheProcessListDecides() {
        SKIP_ON_WINDOWS(
            "its taskkill and tasklist are shell scripts; test_windowstools fakes the Windows tools");
        QFETCH(bool, stillListed);
        // The fake tools end nothing, so the game lives on in both rows. What `tasklist` prints is
        // the only difference between them.
        const QString record = installWindowsTools(stillListed);
        qputenv("PAVLORA_FAKE_GAME", "ignore-term;sleep=30000");
        PlaytimeTracker& tracker = makeTracker(std::make_shared<WindowsProcessTerminator>());
        QStringList changed;
        tracker.recordChanges().listen(m_scope.get(), [&](const QString& id) { changed.append(id); });
        AWAIT_TASK(tracker.startSession(game(u"game"_s), m_folder));
        const QString pid = QString::number(m_lastPid);

        *m_now = startTime.addSecs(5);
        // The fake `taskkill` exits with 128 in both rows, so its exit code cannot be what
        // decides: the stop succeeds exactly when the process is no longer listed.
        QCOMPARE(AWAIT_TASK(tracker.killGame(gameId)), !stillListed);
        // The order is part of the check: by id with the whole tree, then by image name, and the
        // process list last, when it can tell whether the two worked.
        QCOMPARE(QString::fromUtf8(readFile(record)).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"taskkill|/PID|%1|/F|/T"_s.arg(pid), u"taskkill|/IM|neon|/F"_s,
                              u"tasklist|/FI|PID eq %1|/NH"_s.arg(pid)}));
        // An unconfirmed stop must leave the session open and counting, with nothing stored;
        // otherwise a game that goes on running would lose its time from here on.
        if (stillListed) {
            QVERIFY(tracker.isGameRunning(gameId));
            QCOMPARE(tracker.getActiveSessionSeconds(gameId), std::optional<qint64>(5));
            QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord());
            QVERIFY(changed.isEmpty());
            QVERIFY(m_console->lines().contains(
                u"[PlaytimeTracker] Process neon-run still alive after kill - NOT ending session"_s));
        } else {
            QVERIFY(!tracker.isGameRunning(gameId));
            QCOMPARE(tracker.getRecord(gameId), PlaytimeRecord(5, 1, *m_now));
            QCOMPARE(changed, QStringList{gameId});
            QVERIFY(m_console->lines().contains(u"[PlaytimeTracker] Process neon-run confirmed killed"_s));
        }
    }

    void killingAGameTheTrackerDidNotStartRunsNothing() {
        SKIP_ON_WINDOWS(
            "its taskkill and tasklist are shell scripts; test_windowstools fakes the Windows tools");
        const QString record = installWindowsTools(false);
        PlaytimeTracker& tracker = makeTracker(std::make_shared<WindowsProcessTerminator>());
        QVERIFY(!AWAIT_TASK(tracker.killGame(gameId)));
        // The fake scripts create this file when first run, so its absence proves that neither was
        // called.
        QVERIFY(!QFile::exists(record));
        QCOMPARE(m_console->lines(), QStringList{u"[PlaytimeTracker] No active process for neon-run"_s});
    }

    // --- Playtime state of one game -------------------------------------------------------------

    void theStateFollowsStartPollEndAndOnlyItsOwnGame() {
        // The game has to outlast two polled seconds and then end by itself within the 20 s
        // allowed below.
        qputenv("PAVLORA_FAKE_GAME", "sleep=9000");
        makeTracker();
        // Container and test share `m_tracker`, so a session started directly on the tracker
        // reaches the state objects.
        state::Container container({playtimeTrackerProvider.overrideWithValue(m_tracker)});
        QList<GamePlaytimeState> seen;
        const auto subscription = container.listen(playtimeProvider(gameId),
                                                   [&](const GamePlaytimeState& next) { seen.append(next); });
        // Created before the start, so that an event meant for `neon-run` had a second holder to
        // reach by mistake.
        GamePlaytimeState other = container.read(playtimeProvider(u"other"_s));
        QCOMPARE(container.read(playtimeProvider(gameId)).isRunning, false);

        AWAIT_TASK(m_tracker->startSession(game(u"game"_s), m_folder));
        // Checked without a wait: the running state has to come from the start event, before any
        // poll could bring it.
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().isRunning, true);
        QCOMPARE(seen.first().activeSessionSeconds, std::optional<qint64>(0));

        *m_now = startTime.addSecs(1);
        // The clock stands still until moved, so a shown value of 1 can only come from a poll made
        // after the move.
        QVERIFY(AsyncTest::waitUntil(
            [&] { return seen.last().activeSessionSeconds == std::optional<qint64>(1); }));
        *m_now = startTime.addSecs(2);
        QVERIFY(AsyncTest::waitUntil(
            [&] { return seen.last().activeSessionSeconds == std::optional<qint64>(2); }));

        // At the end the record comes first, then within a second the stopped state.
        QVERIFY(AsyncTest::waitUntil([&] { return !seen.last().isRunning; }, std::chrono::seconds(20)));
        // Finds the first state that carries the finished session. It must still say running,
        // which shows that the record came before the stopped state and not with it.
        const auto refreshed = std::find_if(seen.cbegin(), seen.cend(), [](const GamePlaytimeState& s) {
            return s.record.sessionCount() == 1;
        });
        QVERIFY(refreshed != seen.cend());
        QCOMPARE(refreshed->isRunning, true);
        // 2 s, because the clock was not moved again, however long the process really lived.
        QCOMPARE(seen.last().record, PlaytimeRecord(2, 1, *m_now));
        QCOMPARE(seen.last().activeSessionSeconds, std::nullopt);

        // Nothing of it reached the other game's holder.
        other = container.read(playtimeProvider(u"other"_s));
        QCOMPARE(other.isRunning, false);
        QCOMPARE(other.record, PlaytimeRecord());
    }

    // Such a holder has missed the start event, so its first state says not running and only
    // polling can correct it.
    void aHolderMadeWhileTheGameRunsCatchesUpAtItsFirstTick() {
        qputenv("PAVLORA_FAKE_GAME", "sleep=30000");
        makeTracker(ProcessTerminator::platform());
        AWAIT_TASK(m_tracker->startSession(game(u"game"_s), m_folder));
        *m_now = startTime.addSecs(7);

        state::Container container({playtimeTrackerProvider.overrideWithValue(m_tracker)});
        QCOMPARE(container.read(playtimeProvider(gameId)).isRunning, false);
        QVERIFY(AsyncTest::waitUntil([&] { return container.read(playtimeProvider(gameId)).isRunning; }));
        // The time counts from the session's start, 7 s ago, not from the moment the holder was
        // made.
        QCOMPARE(container.read(playtimeProvider(gameId)).activeSessionSeconds, std::optional<qint64>(7));

        // A confirmed stop shows at once.
        QVERIFY(AWAIT_TASK(container.notifier(playtimeProvider(gameId)).killGame()));
        // Read without waiting for a tick: the stop itself has to update running state, active
        // time and record together.
        const GamePlaytimeState stopped = container.read(playtimeProvider(gameId));
        QCOMPARE(stopped.isRunning, false);
        QCOMPARE(stopped.activeSessionSeconds, std::nullopt);
        QCOMPARE(stopped.record, PlaytimeRecord(7, 1, *m_now));
    }

private:
    // A tracker on this test's preference file and session journal. Its wall clock and suspension
    // clocks are the test's, unless `realClocks` (a run that takes over from a real process).
    PlaytimeTracker&
    makeTracker(std::shared_ptr<ProcessTerminator> terminator = ProcessTerminator::platform(),
                bool realClocks = false) {
        // Path and clock pointers are copied into locals, so that the functions handed to the
        // tracker keep this test's values even after the members have been replaced.
        const QString path = preferencesPath();
        const auto now = m_now;
        const auto clocks = m_clocks;
        PlaytimeTracker::StartProcess start = PlaytimeTracker::platformStartProcess();
        // One store per tracker, as the launcher has: two stores of one file would each write on a
        // thread of their own, in no set order. Opens that overlap all end with the first store.
        auto store = std::make_shared<std::shared_ptr<SharedPreferences>>();
        // The fixture holds only the latest tracker: a second call lets go of the first, and
        // references returned earlier must not be used after it.
        m_tracker = std::make_shared<PlaytimeTracker>(
            [path, store]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                if (*store)
                    co_return *store;
                QCoro::Task<std::shared_ptr<FileSharedPreferences>> opening =
                    FileSharedPreferences::open(path);
                std::shared_ptr<SharedPreferences> opened = co_await opening;
                // Checked again because another open may have finished during the wait. If A and B
                // overlap and A ends first, B drops its own store and returns A's.
                if (!*store)
                    *store = opened;
                co_return *store;
            },
            [this, start](QString executable, QStringList arguments, QString folder,
                          bool runInShell) -> QCoro::Task<QProcess*> {
                // Wraps the platform's start function only to note the process id. An exception
                // from a failed start passes straight through, and no id is recorded.
                QCoro::Task<QProcess*> starting = start(executable, arguments, folder, runInShell);
                QProcess* process = co_await starting;
                m_lastPid = process->processId();
                m_pids.append(m_lastPid);
                co_return process;
            },
            realClocks ? PlaytimeTracker::Clock(&QDateTime::currentDateTime)
                       : PlaytimeTracker::Clock([now] { return *now; }),
            std::move(terminator), std::make_shared<SessionJournal>(journalPath()),
            realClocks ? PlaytimeTracker::SuspensionClocks(&SuspensionClock::read)
                       : PlaytimeTracker::SuspensionClocks([clocks] { return *clocks; }));
        return *m_tracker;
    }

    // The journal's note of a session of the game, started at startTime, last seen 120 s later,
    // 20 s of which suspended; the file is the game's own.
    SessionJournal::Entry note(qint64 pid, const QString& processStart) const {
        // Closed from this note, the session counts 120 - 20 = 100 s. The file is given in
        // canonical form, free of links, since the temporary folder may itself lie behind one.
        // Tests change single fields afterwards to forge a note.
        return SessionJournal::Entry{
            .gameId = gameId,
            .pid = pid,
            .processStart = processStart,
            .executableName = u"neon"_s + exeSuffix,
            .executablePath = QFileInfo(m_folder + u"/bin/neon"_s + exeSuffix).canonicalFilePath(),
            .startMs = startTime.toMSecsSinceEpoch(),
            .heartbeatMs = startTime.addSecs(120).toMSecsSinceEpoch(),
            .clocksAtStart = *m_clocks,
            .suspendedMs = 20'000,
        };
    }

    bool writeJournal(const QList<SessionJournal::Entry>& entries) const {
        SessionJournal journal(journalPath());
        // Saving returns a QFuture; the small coroutine turns it into a task that AWAIT_TASK can
        // run. `journal` is passed by reference and lives until that has finished.
        return AWAIT_TASK([](SessionJournal& j, QList<SessionJournal::Entry> e) -> QCoro::Task<bool> {
            QFuture<bool> saving = j.save(e);
            co_return co_await saving;
        }(journal, entries));
    }

    QString preferencesPath() const { return m_root->filePath(u"data/preferences.json"_s); }
    // Stored playtime that could not be read, kept in the data folder.
    QStringList asideFiles() const {
        // entryList returns bare names, so the folder is put in front of each. Sorting by name
        // gives callers a fixed order. A folder that does not exist yet gives an empty list.
        QDir data(m_root->filePath(u"data"_s));
        QStringList files = data.entryList({u"playtime_data.unreadable-*"_s}, QDir::Files, QDir::Name);
        for (QString& file : files)
            file = data.filePath(file);
        return files;
    }
    // The helper is given only the `data` folder, so the file names here and in preferencesPath
    // have to be the ones it uses.
    QString journalPath() const { return m_root->filePath(u"data/playtime-sessions.json"_s); }

    QList<SessionJournal::Entry> journalled() const {
        // A new journal object for each call, so the answer comes from the file as another process
        // has just left it.
        SessionJournal journal(journalPath());
        return AWAIT_TASK(journal.load());
    }

    // The launcher in miniature (playtimehelper.cpp) on this test's data, started and running the
    // stand-in game; the game's pid from the journal it wrote at the start.
    // With a `stage`, the helper kills itself at that stage of storing playtime.
    std::unique_ptr<QProcess> runLauncher(const QString& stage = {}) {
        // The arguments go by position: data folder, game folder, heartbeat in milliseconds, then
        // the optional stage. The caller owns the process, and destroying a QProcess ends it if it
        // still runs.
        auto launcher = std::make_unique<QProcess>();
        QStringList arguments{m_root->filePath(u"data"_s), m_folder, QString::number(heartbeatMs)};
        if (!stage.isEmpty())
            arguments.append(stage);
        launcher->start(QCoreApplication::applicationDirPath() + u"/pavlora-playtime-helper"_s + exeSuffix,
                        arguments);
        return launcher;
    }

    std::unique_ptr<QProcess> startLauncher(qint64& gamePid, const QString& stage = {}) {
        std::unique_ptr<QProcess> launcher = runLauncher(stage);
        // Each try takes one line, so other output before `started` is read and passed over.
        const bool started = AsyncTest::waitUntil(
            [&] { return launcher->canReadLine() && launcher->readLine().trimmed() == "started"; });
        if (!started)
            return nullptr;
        // The game is the helper's child, not the test's, so its id can be learned only from the
        // note. On a timeout the result is null and `gamePid` stays as it was; callers check the
        // result before they go on.
        QList<SessionJournal::Entry> entries;
        const bool noted = AsyncTest::waitUntil([&] {
            entries = journalled();
            return entries.size() == 1;
        });
        if (!noted)
            return nullptr;
        gamePid = entries.first().pid;
        // Recorded at once: the game outlives the killed helper, and cleanup would otherwise not
        // know of it.
        m_pids.append(gamePid);
        return launcher;
    }

    static Game game(const QString& type) {
        // The program's path is relative to the game's folder, as the tracker expects it. A null
        // `type` becomes an absent value, which is not the same as an empty one.
        return Game(Game::Data{.id = gameId,
                               .title = u"Neon Run"_s,
                               .executablePath = u"bin/neon"_s + exeSuffix,
                               .type = type.isNull() ? std::nullopt : std::optional<QString>(type)});
    }

    static QByteArray readFile(const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads as empty, so a comparison with expected content fails
        // instead of stopping the run.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // `taskkill` and `tasklist` first on the search path, each recording its name and arguments
    // (separated by "|") as one line; `tasklist` lists the asked-for process or reports none.
    QString installWindowsTools(bool listProcess) {
        const QString bin = m_root->filePath(u"tools"_s);
        const QString record = m_root->filePath(u"tools.txt"_s);
        QDir().mkpath(bin);
        // With IFS set to `|`, `$*` joins the arguments with it: `taskkill /PID 42 /F /T` becomes
        // `taskkill|/PID|42|/F|/T`. This keeps an argument containing spaces, such as `PID eq 42`,
        // recognisable as one. `>>` appends, so the lines stand in the order of the calls.
        const QString recordLine =
            u"IFS='|'; printf '%s\\n' \"$(basename \"$0\")|$*\" >> '"_s + record + u"'\n"_s;
        const QString taskkill = u"#!/bin/sh\n"_s + recordLine + u"exit 128\n"_s;
        // The second argument is the filter, and `${2#PID eq }` strips its beginning: `PID eq 42`
        // leaves `42`, which is printed in a row like those of the real tool. Otherwise the answer
        // is the tool's message for no match.
        const QString tasklist =
            u"#!/bin/sh\n"_s + recordLine +
            (listProcess
                 ? u"pid=${2#PID eq }\nprintf '\\r\\nneon    %s Console    1    12,345 K\\r\\n' \"$pid\"\n"_s
                 : u"echo 'INFO: No tasks are running which match the specified criteria.'\n"_s);
        for (const auto& [name, text] :
             {std::pair{u"taskkill"_s, taskkill}, std::pair{u"tasklist"_s, tasklist}}) {
            QFile file(bin + u'/' + name);
            // An empty result tells of a script that could not be written.
            if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
                return {};
            file.close();
            // Without the execute permission the search along PATH would pass over the script.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // In front of the system's folders, so the fakes are found first, while `sh` and
        // `basename`, which the scripts need, are still found behind them.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_systemPath);
        return record;
    }

    QByteArray m_systemPath;
    // Owner of the listeners: destroying it ends them, while the tracker may still announce
    // changes.
    std::unique_ptr<QObject> m_scope;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_folder;
    std::shared_ptr<QDateTime> m_now;
    // Both readings are moved by hand: advancing them alike is time awake, and advancing
    // `sinceBootNs` further than `awakeNs` is suspension.
    std::shared_ptr<SuspensionClock::Reading> m_clocks;
    std::unique_ptr<DebugConsole::Capture> m_console;
    // Shared, because tests also hand it to a state container.
    std::shared_ptr<PlaytimeTracker> m_tracker;
    // Every process a test has started or learned of and that cleanup must end; a new way of
    // starting one has to add its id here.
    QList<qint64> m_pids;
    // Id of the process started last through a tracker from makeTracker; processes that a test
    // starts directly do not change it.
    qint64 m_lastPid = 0;
};

// Runs on a QCoreApplication, which gives the event loop that the processes and waits need,
// without a display. The moc file is included after it because the test class is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(PlaytimeTrackerTest)
#include "test_playtimetracker.moc"
