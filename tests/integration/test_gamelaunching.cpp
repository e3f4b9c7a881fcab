// Starting, removing and opening games already on the machine, with the real command runner,
// a real playtime tracker and a stand-in game; Store titles go through fake `powershell` and
// `explorer.exe` programs first on the search path, steered by environment variables.

#include "analyticsrecorder.h"
#include "asynctest.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "platform/filesharedpreferences.h"
#include "platform/processterminator.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The fake powershell script below prints this same text for Pavlora.Known, so the two must change
// together. An expected app id is this family, an exclamation mark and the id of one application,
// as in Pavlora.Known_8wekyb3d8bbwe!Game.
const QString family = u"Pavlora.Known_8wekyb3d8bbwe"_s;

// Where a game's program is in its folder: Windows starts only a file whose name ends in .exe.
#ifdef Q_OS_WIN
const QString gameExecutable = u"bin/neon.exe"_s;
const QString programSuffix = u".exe"_s;
#else
const QString gameExecutable = u"bin/neon"_s;
const QString programSuffix;
#endif

// The path is taken by value so that the coroutine frame owns its copy; a reference could outlive
// the caller's string.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// Missing parent folders are created first, since QFile::open does not make them. A failed mkpath
// needs no check of its own because the open then fails and gives false.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so comparing the result with expected
// text fails cleanly when nothing was written.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The application tags go in exactly as given, and several rows leave them unclosed. The result
// need not be well-formed XML, so a reader that insists on that could not pass those rows.
QString manifestWith(const QString& applications) {
    return u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Package><Applications>\n"_s + applications +
           u"</Applications></Package>\n"_s;
}

} // namespace

// Each test gets a new temporary folder, recorder, tracker and container from init(), and
// cleanup() takes them down again. Tests reach the launcher through service(), which the container
// builds with the recorder, the tracker and the Games folder put in by makeContainer(). Results
// are then read from outside: recorded events, captured console lines, files on disk and the text
// the fake explorer leaves behind.
class GameLaunchingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Saved once, before init() first changes PATH. Each init() builds its value from this copy,
    // so the folders of earlier tests do not pile up in it.
    void initTestCase() { m_systemPath = qgetenv("PATH"); }

    // Qt Test runs this before every test function and again for every data row. The order
    // matters: the paths come from m_root, and makeContainer() uses m_games, m_recorder and
    // m_tracker.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_games = m_root->filePath(u"Games"_s);
        QVERIFY(QDir().mkpath(m_games));
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        // The variables belong to the process and would otherwise carry over from one row to the
        // next. Without PAVLORA_FAKE_EXPLORER_EXIT the fake explorer ends with 0.
        for (const char* name : {"PAVLORA_FAKE_GAME", "PAVLORA_FAKE_START_APPS",
                                 "PAVLORA_FAKE_INSTALL_LOCATION", "PAVLORA_FAKE_EXPLORER_EXIT"})
            qunsetenv(name);
        installFakePrograms();
        m_recorder = std::make_unique<AnalyticsRecorder>();
        QVERIFY(m_recorder->listening());
        const QString preferences = m_root->filePath(u"data/preferences.json"_s);
        m_tracker = std::make_shared<PlaytimeTracker>(
            [preferences]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                QCoro::Task<std::shared_ptr<FileSharedPreferences>> opening =
                    FileSharedPreferences::open(preferences);
                // A task of the derived pointer is not a task of the base pointer, so the result
                // is awaited first and the pointer itself is converted.
                std::shared_ptr<SharedPreferences> opened = co_await opening;
                co_return opened;
            },
            PlaytimeTracker::platformStartProcess(), &QDateTime::currentDateTime,
            ProcessTerminator::platform(),
            std::make_shared<SessionJournal>(m_root->filePath(u"data/playtime-sessions.json"_s)));
        makeContainer(GameInstallationService::Operations::platform());
        m_console = std::make_unique<DebugConsole::Capture>();
    }

    // Qt Test also runs this after a failed test. m_tracker can still be null when init() stopped
    // early, hence the check. The game has to be killed while the tracker still exists, or it
    // would go on running after its test and its folder are gone.
    void cleanup() {
        if (m_tracker && m_tracker->isGameRunning(u"neon"_s))
            AWAIT_TASK(m_tracker->killGame(u"neon"_s));
        m_console.reset();
        // The container's overrides hold the tracker and the recorder's service, so it goes before
        // both. The temporary folder goes last, because its destructor deletes the files that the
        // others work with.
        m_container.reset();
        m_tracker.reset();
        m_recorder.reset();
        m_root.reset();
        qputenv("PATH", m_systemPath);
    }

    // --- Games of the launcher ------------------------------------------------------------------

    void aGameStartsThroughTheTrackerAfterItsEvents() {
        installGame(u"neon"_s);
        qputenv("PAVLORA_FAKE_GAME", "sleep=20000");
        AWAIT_TASK(service()->launchGame(game(u"neon"_s)));
        QVERIFY(m_tracker->isGameRunning(u"neon"_s));
        QCOMPARE(m_recorder->eventNames(2), (QStringList{u"Game Launched"_s, u"game_launch_attempt"_s}));
        const QList<AnalyticsRecorder::Event> events = m_recorder->events();
        // The two events spell the property differently: gameId in the first, game_id in the
        // second.
        QCOMPARE(events[0].property("gameId"), u"neon"_s);
        QCOMPARE(events[0].property("gameTitle"), u"Neon Run"_s);
        QCOMPARE(events[1].property("game_id"), u"neon"_s);
    }

    // The first two rows are refused before any event is sent. In the third the file exists, so
    // both launch events go out, and the failed start then adds an exception event.
    void aGameThatCannotBeStartedFailsBeforeOrAfterItsEvents_data() {
        QTest::addColumn<QString>("executablePath");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("message");
        // Below the games folder, shown in the message with the system's separators.
        QTest::addColumn<QString>("shownPath");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("missing") << gameExecutable << false << u"Game executable not found at: %1"_s
                                 << u"/neon/"_s + gameExecutable << QStringList{};
        QTest::newRow("out of its folder")
            << u"../other/"_s + gameExecutable << false << u"Game executable not found at: %1"_s
            << u"/neon/../other/"_s + gameExecutable << QStringList{};
        QTest::newRow("not startable")
            << gameExecutable << true << u"Could not launch the game."_s << QString()
            << QStringList{u"Game Launched"_s, u"game_launch_attempt"_s, u"exception"_s};
    }
    void aGameThatCannotBeStartedFailsBeforeOrAfterItsEvents() {
        QFETCH(QString, executablePath);
        QFETCH(bool, present);
        QFETCH(QString, message);
        QFETCH(QString, shownPath);
        QFETCH(QStringList, events);
        // Another game's real executable sits where the escaping path leads.
        installGame(u"other"_s);
        // The file is present but cannot run: it is written without execute permission on Unix,
        // and its content is no Windows program.
        if (present)
            QVERIFY(writeFile(m_games + u"/neon/"_s + gameExecutable, "not a program"));
        Game target(Game::Data{.id = u"neon"_s, .title = u"Neon Run"_s, .executablePath = executablePath});
        try {
            AWAIT_TASK(service()->launchGame(target));
            QFAIL("the game was started");
        } catch (const Exception& error) {
            // A row without a shown path expects its message as it stands. In the others %1
            // becomes the full path with its dots kept: the second row shows
            // Games/neon/../other/bin/neon, plus .exe on Windows, not the resolved Games/other
            // path.
            QCOMPARE(error.message(), shownPath.isEmpty()
                                          ? message
                                          : message.arg(QDir::toNativeSeparators(m_games + shownPath)));
        }
        QVERIFY(!m_tracker->isGameRunning(u"neon"_s));
        // That no event comes can only be shown by giving a stray one time to arrive, hence 300
        // ms. When events are expected there is no such pause.
        QTest::qWait(events.isEmpty() ? 300 : 0);
        QCOMPARE(m_recorder->eventNames(static_cast<int>(events.size())), events);
        if (present) {
            const AnalyticsRecorder::Event report = m_recorder->events().last();
            QCOMPARE(report.property("context"), u"game_launch_failed"_s);
            QCOMPARE(report.property("game_id"), u"neon"_s);
            // Unlike the message shown to the user, the reported path keeps forward slashes on
            // every system.
            QCOMPARE(report.property("path"), m_games + u"/neon/"_s + gameExecutable);
            QVERIFY(
                std::any_of(m_console->lines().cbegin(), m_console->lines().cend(), [](const QString& line) {
                    return line.startsWith(u"Failed to launch game: "_s);
                }));
        }
    }

    // --- Store titles ---------------------------------------------------------------------------

    void aStoreTitleIsHandedToTheShellByItsAppId_data() {
        // An empty aumid marks a row in which the launch must fail. A null manifest means that no
        // manifest file is written at all.
        QTest::addColumn<QString>("startApps");
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("aumid");

        QTest::newRow("start menu") << family + u"!Game"_s << QString() << family + u"!Game"_s;
        // The listed entry starts with the family text but goes on with X before the exclamation
        // mark. Matching by prefix alone would start X!Other; the right result skips it and takes
        // Main from the manifest.
        QTest::newRow("start menu entry of a longer family name")
            << family + u"X!Other"_s
            << manifestWith(
                   u"<Application Id=\"Main\" Executable=\"game.exe\" EntryPoint=\"Windows.FullTrustApplication\">"_s)
            << family + u"!Main"_s;
        // Tasks has an id and an executable but the entry point Game.Background, so Play, which
        // names no entry point, wins although it comes second. Its tag and id attribute are in
        // lower case, so the lookup must ignore case.
        QTest::newRow("background task first, plain app second")
            << QString()
            << manifestWith(
                   u"<Application Id=\"Tasks\" Executable=\"bg.exe\" EntryPoint=\"Game.Background\"/>\n"
                   "<application id=\"Play\" executable=\"game.exe\">"_s)
            << family + u"!Play"_s;
        // The first entry lacks an executable and the second an id. First and Second are both
        // complete and neither is preferred, so the order in the file decides.
        QTest::newRow("none preferred: the first with an id and an executable")
            << QString()
            << manifestWith(u"<Application Id=\"NoExe\" EntryPoint=\"A.B\">\n"
                            "<Application Executable=\"x.exe\" EntryPoint=\"A.B\">\n"
                            "<Application Id=\"First\" Executable=\"a.exe\" EntryPoint=\"A.B\">\n"
                            "<Application Id=\"Second\" Executable=\"b.exe\" EntryPoint=\"C.D\">"_s)
            << family + u"!First"_s;
        QTest::newRow("an app without an executable is never chosen")
            << QString() << manifestWith(u"<Application Id=\"Lib\" EntryPoint=\"\">"_s) << QString();
    }
    void aStoreTitleIsHandedToTheShellByItsAppId() {
#ifdef Q_OS_WIN
        QSKIP("its fake powershell and explorer.exe are shell scripts; test_windowstools runs the Store "
              "layer's command lines against Windows fakes");
#endif
        QFETCH(QString, startApps);
        QFETCH(QString, manifest);
        QFETCH(QString, aumid);
        qputenv("PAVLORA_FAKE_START_APPS", startApps.toUtf8());
        const QString location = m_root->filePath(u"WindowsApps/Pavlora.Known"_s);
        qputenv("PAVLORA_FAKE_INSTALL_LOCATION", QFile::encodeName(location));
        if (!manifest.isNull())
            QVERIFY(writeFile(location + u"/AppxManifest.xml"_s, manifest.toUtf8()));
        qputenv("PAVLORA_FAKE_EXPLORER_EXIT", "1");

        const Game title = storeGame(u"Pavlora.Known"_s);
        if (aumid.isEmpty()) {
            try {
                AWAIT_TASK(service()->launchGame(title));
                QFAIL("the title was started");
            } catch (const Exception& error) {
                QCOMPARE(error.message(),
                         u"Nao foi possivel descobrir o AUMID de Pavlora.Known (familia %1): "
                         "Get-StartApps e o AppxManifest.xml nao responderam."_s.arg(family));
            }
            // The fake explorer creates this file whenever it runs, so its absence shows that the
            // shell was never called.
            QVERIFY(!QFile::exists(explorerRecord()));
            return;
        }
        AWAIT_TASK(service()->launchGame(title));
        // The fake writes one line per argument, so equality also proves that explorer got exactly
        // one argument, for example shell:AppsFolder\Pavlora.Known_8wekyb3d8bbwe!Game.
        QCOMPARE(QString::fromUtf8(readFile(explorerRecord())), u"shell:AppsFolder\\"_s + aumid + u'\n');
        // Exit code 1 is the shell's hand-off, not a failure.
        QVERIFY(std::any_of(m_console->lines().cbegin(), m_console->lines().cend(), [&](const QString& line) {
            return line.startsWith(u"explorer.exe saiu com "_s) && line.contains(aumid);
        }));
        // A Store title sends the same two events as a local game but is not tracked as running,
        // because the shell starts it.
        QVERIFY(!m_tracker->isGameRunning(u"store"_s));
        QCOMPARE(m_recorder->eventNames(2), (QStringList{u"Game Launched"_s, u"game_launch_attempt"_s}));
    }

    void storeTitlesRefuseWhatTheLauncherCannotDo_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("message");
        // The fake powershell prints a family for Pavlora.Known alone. For Pavlora.Absent it
        // prints nothing and still exits with 0, so the empty answer has to be read as not
        // installed.
        QTest::newRow("launch, not installed") << u"launch"_s << u"Pavlora.Absent"_s
                                               << u"App da Microsoft Store não instalado: Pavlora.Absent"_s;
        QTest::newRow("uninstall") << u"uninstall"_s << u"Pavlora.Known"_s
                                   << u"App da Microsoft Store: desinstale pelo Windows (Configurações > "
                                      "Aplicativos > Tolvane) ou pela própria Store."_s;
        QTest::newRow("open folder")
            << u"open"_s << u"Pavlora.Known"_s
            << u"App da Microsoft Store não tem pasta local; use Configurações do Windows "
               "ou a Store para gerenciar o app."_s;
    }
    void storeTitlesRefuseWhatTheLauncherCannotDo() {
        QFETCH(QString, action);
        QFETCH(QString, package);
        QFETCH(QString, message);
        const Game title = storeGame(package);
        try {
            if (action == u"launch"_s)
                AWAIT_TASK(service()->launchStoreApp(title));
            else if (action == u"uninstall"_s)
                AWAIT_TASK(service()->uninstallGame(title));
            else
                AWAIT_TASK(service()->openGameFolder(title));
            QFAIL("the action went ahead");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), message);
        }
    }

    // --- Removing and opening -------------------------------------------------------------------

    void uninstallRemovesTheFolderAndToleratesOneAlreadyGone() {
        installGame(u"neon"_s);
        // A file beside the bin folder, with a name that is hidden on Unix, checks that the whole
        // tree goes and not just the program.
        QVERIFY(writeFile(m_games + u"/neon/.etag"_s, "abc"));
        QVERIFY(writeFile(m_games + u"/keep/file"_s, "x"));
        AWAIT_TASK(service()->uninstallGame(game(u"neon"_s)));
        QVERIFY(!QFileInfo::exists(m_games + u"/neon"_s));
        // The folder is already gone here. The call passes by not throwing, since AWAIT_TASK would
        // pass an exception on and fail the test.
        AWAIT_TASK(service()->uninstallGame(game(u"neon"_s)));
        QVERIFY(QFileInfo::exists(m_games + u"/keep/file"_s));
        // An id that names the games folder itself removes nothing.
        AWAIT_TASK(service()->uninstallGame(game(u".."_s)));
        // Games/.. is the temporary folder that contains Games, so removing it would have taken
        // this file too.
        QVERIFY(QFileInfo::exists(m_games + u"/keep/file"_s));
    }

    void openGameFolderOpensItsFileAddressOrSaysWhy_data() {
        QTest::addColumn<bool>("openable");
        // The handler is found but the file manager does not start.
        QTest::addColumn<bool>("opens");
        QTest::newRow("handled") << true << true;
        QTest::newRow("no handler") << false << true;
        QTest::newRow("no file manager starts") << true << false;
    }
    void openGameFolderOpensItsFileAddressOrSaysWhy() {
        QFETCH(bool, openable);
        QFETCH(bool, opens);
        // The list is shared because the lambda is copied into the operations and on into the
        // service, while the test reads the addresses from here.
        auto opened = std::make_shared<QList<QUrl>>();
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        operations.canOpenUri = [openable](QUrl) -> QCoro::Task<bool> { co_return openable; };
        operations.openUri = [opened, opens](QUrl address) -> QCoro::Task<bool> {
            opened->append(address);
            co_return opens;
        };
        // The service takes its operations when it is created, so changing them needs a new
        // container in place of the one from init().
        makeContainer(operations);
        try {
            // The game was never installed in this test: the address is built from the path, and
            // the folder does not have to exist.
            AWAIT_TASK(service()->openGameFolder(game(u"neon"_s)));
            QVERIFY(openable && opens);
            // The address ends with a slash, while the path in the error message below does not.
            QCOMPARE(*opened, QList<QUrl>{QUrl::fromLocalFile(m_games + u"/neon/"_s)});
            QVERIFY(opened->first().toString().endsWith(u"/neon/"_s));
        } catch (const Exception& error) {
            QVERIFY(!openable || !opens);
            QCOMPARE(error.message(),
                     u"Could not open folder: %1"_s.arg(QDir::toNativeSeparators(m_games + u"/neon"_s)));
            // Without a handler openUri must not be called at all. With a handler whose file
            // manager fails to start, it has been called once.
            QCOMPARE(opened->size(), openable ? 1 : 0);
        }
    }

private:
    // The operations are taken by value because storeAvailable is replaced in this copy. The old
    // container is dropped first; otherwise make_unique would build the new one while the old one
    // was still alive.
    void makeContainer(GameInstallationService::Operations operations) {
        // The Store's tools are the fake ones on PATH.
        operations.storeAvailable = [] { return true; };
        m_container.reset();
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(m_tracker),
            installationPathProvider.overrideWith([games = m_games](state::Ref) { return fixedPath(games); }),
            gameInstallationServiceProvider.overrideWith([operations, tracker = m_tracker](state::Ref& ref) {
                // Analytics and the installation path come through the same ref, so the overrides
                // above supply the recorder's service and the temporary Games folder.
                return std::make_shared<GameInstallationService>(
                    analyticsFrom(ref), configuredInstallationPath(ref), tracker, operations);
            }),
        });
    }

    // Asks the container on each call, so a test that has called makeContainer() again gets the
    // service with its new operations.
    std::shared_ptr<GameInstallationService> service() {
        return m_container->read(gameInstallationServiceProvider);
    }

    // Only describes a game and puts nothing on disk. The id doubles as the folder name below
    // Games, which is why a test can pass two dots.
    static Game game(const QString& id) {
        return Game(Game::Data{.id = id, .title = u"Neon Run"_s, .executablePath = gameExecutable});
    }
    // The package name takes the place of an executable path, and the service handles such a game
    // as a Store title.
    static Game storeGame(const QString& package) {
        return Game(Game::Data{.id = u"store"_s, .title = u"Store Title"_s, .windowsStorePackage = package});
    }

    void installGame(const QString& id) {
        QVERIFY(QDir().mkpath(m_games + u'/' + id + u"/bin"_s));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u"/pavlora-fake-game"_s + programSuffix,
                            m_games + u'/' + id + u'/' + gameExecutable));
    }

    QString explorerRecord() const {
        return m_root->filePath(u"explorer.txt"_s);
    }

    // `powershell` answers the family lookup for "Pavlora.Known", the Start-menu query with
    // $PAVLORA_FAKE_START_APPS and the install-folder query with $PAVLORA_FAKE_INSTALL_LOCATION;
    // `explorer.exe` records its arguments and ends with $PAVLORA_FAKE_EXPLORER_EXIT.
    void installFakePrograms() {
#ifdef Q_OS_WIN
        // Shell scripts start nowhere on Windows; the Store titles' tests that need them are skipped.
        return;
#endif
        const QString bin = m_root->filePath(u"bin"_s);
        // The script looks at its third argument, so the command text must be passed in that
        // place. The first matching pattern wins, and the package name has to stand in single
        // quotes to be found. Answers end in CR LF, and the install folder comes after a blank
        // line, so the caller must trim what it reads.
        const QByteArray powershell =
            "#!/bin/sh\n"
            "case \"$3\" in\n"
            "  *PackageFamilyName*) case \"$3\" in *\"'Pavlora.Known'\"*) printf "
            "'Pavlora.Known_8wekyb3d8bbwe\\r\\n' ;; esac ;;\n"
            "  *Get-StartApps*) printf '%s\\r\\n' \"$PAVLORA_FAKE_START_APPS\" ;;\n"
            "  *InstallLocation*) printf '\\r\\n%s\\r\\n' \"$PAVLORA_FAKE_INSTALL_LOCATION\" ;;\n"
            "esac\n"
            "exit 0\n";
        // The record's path is written into the script itself, and each run replaces the earlier
        // content. The :-0 form gives exit code 0 when the variable is unset or empty.
        const QByteArray explorer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                    QFile::encodeName(explorerRecord()) +
                                    "'\nexit \"${PAVLORA_FAKE_EXPLORER_EXIT:-0}\"\n";
        for (const auto& [name, text] :
             {std::pair{u"powershell"_s, powershell}, std::pair{u"explorer.exe"_s, explorer}}) {
            QVERIFY(writeFile(bin + u'/' + name, text));
            // Without the execute permission the system would not start the scripts.
            QFile::setPermissions(bin + u'/' + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The fake folder comes first so that its programs win over real ones of the same name.
        // The rest of the path stays usable, and the colon is right because Windows has already
        // returned above.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_systemPath);
    }

    QByteArray m_systemPath;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_games;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    // Shared with the container and the service, so the test asks the very tracker that the launch
    // used.
    std::shared_ptr<PlaytimeTracker> m_tracker;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<DebugConsole::Capture> m_console;
};

// Creates a QCoreApplication, which the event loop and applicationDirPath() need, and requires no
// display.
QTEST_GUILESS_MAIN(GameLaunchingTest)
#include "test_gamelaunching.moc"
