// Installing games against real loopback servers: nginx serves the archives built by the tests,
// the scripted server covers what nginx cannot (missing headers, error statuses, cut and slow
// bodies), and a second scripted server receives the analytics events. Every test has its own
// application-data, games and temporary folders; Store lookups run the real command runner
// against a fake `powershell` placed first on the search path.

#include "asynctest.h"
#include "fakesecurestore.h"
#include "loopback.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"
#include "stagefractions.h"
#include "ziptestarchive.h"

#include "archive/zipcentraldirectory.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/analytics/analyticsservice.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/gamefolders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gamestatus.h"
#include "core/installation/installedfolder.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"
#include "platform/commanderror.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <zlib.h>

using namespace Qt::Literals::StringLiterals;

// QTest stores the values of a data table in QVariant, so a type of our own has to be known to the
// metatype system before addColumn() and QFETCH can use it. The macro specialises a Qt template
// and therefore stands outside any namespace.
Q_DECLARE_METATYPE(ScriptedHttpServer::Response)
Q_DECLARE_METATYPE(GameStatus)

// How QTest shows a status in a failed comparison.
char* toString(GameStatus status) {
    // QTest frees the returned text with delete[], so it has to be a heap copy; the buffer behind
    // qPrintable() is gone at the end of the statement.
    return qstrdup(qPrintable(gameStatusName(status)));
}

namespace {

// Reads the shared string afresh at each call, so a path changed by setConfigured() is seen the
// next time the provider is evaluated. The pointer is a by-value parameter and keeps the string
// alive for the coroutine.
QCoro::Task<QString> configuredPath(std::shared_ptr<QString> path) {
    // A copy: QCoro moves from any non-const lvalue given to co_return.
    const QString current = *path;
    co_return current;
}

// Creates missing parent folders, so one call can lay out a game folder, and replaces what the
// file held before. False stands for a failed open or a short write.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives "<missing>" rather than empty bytes, so a comparison tells an
// absent file from an empty one and the failure report says which it was.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every path below `folder`, relative and sorted, folders marked with a trailing "/".
QStringList treeOf(const QString& folder) {
    // Hidden entries are asked for because the markers begin with a dot, and System ones so that
    // links whose target is gone are listed too. Links are not entered. A folder that does not
    // exist gives an empty list, and sorting makes the result independent of the order in which
    // the file system lists names.
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link to a folder is listed without the slash, so replacing a real folder by a link, or
        // the reverse, changes the list.
        paths.append(base.relativeFilePath(info.filePath()) +
                     (info.isDir() && !info.isSymLink() ? u"/"_s : QString()));
    }
    paths.sort();
    return paths;
}

// What an install task's failure says.
QString failureOf(QCoro::Task<> task) {
    // A null string means success, which is why tests compare the result with QString(). An
    // Exception gives its message as it stands; any other standard exception is marked
    // "unexpected: ", so it cannot pass for an expected text.
    try {
        AsyncTest::run(std::move(task));
    } catch (const Exception& error) {
        return error.message();
    } catch (const std::exception& error) {
        return u"unexpected: "_s + QString::fromUtf8(error.what());
    }
    return QString();
}

// One analytics request as the event server received it. Name and time stamp are taken out when
// the list is built, since sorting and comparing need them; the properties stay in the raw body
// and are parsed only when a test asks for one.
struct SentEvent {
    QString name;
    QString timestamp;
    QByteArray body;

    // The document is parsed again at each call and owns what the two pointers refer to, so the
    // text is made before returning. A text comes back bare, another value in its JSON form (the
    // number 2 as "2"), and a missing one as "<absent>", which differs from a property that is
    // empty.
    QString property(const char* key) const {
        const Json::Document document = Json::parse(body);
        const Json::Value* properties = Json::member(document, "properties");
        const Json::Value* value = properties ? Json::member(*properties, key) : nullptr;
        if (!value)
            return u"<absent>"_s;
        return value->IsString() ? Json::toString(*value) : QString::fromUtf8(Json::serialize(*value));
    }
};

// The bytes in gzip form, as a server that ignores "Accept-Encoding: identity" would send them.
QByteArray gzipped(const QByteArray& bytes) {
    // gzip writes its last block only after its input has ended, so the write channel is closed
    // before waiting; without that the wait would run into its ten seconds. Where the tool is
    // missing the result is empty.
    QProcess gzip;
    gzip.start(u"gzip"_s, {u"-c"_s});
    gzip.write(bytes);
    gzip.closeWriteChannel();
    gzip.waitForFinished(10'000);
    return gzip.readAllStandardOutput();
}

// The real installation in a child process (tests/integration/installhelper.cpp), with its output
// lines collected as they come.
class InstallHelper {
public:
    // The child starts from this process's environment and gets the test's folders on top, so that
    // it works on the same games and the same partial downloads. Its events go to an address other
    // than m_events and do not disturb the counts there. The latest version "2.0" is what the
    // tests expect to find recorded afterwards.
    InstallHelper(const QString& data, const QString& tmp, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_DATA_DIR"_s, data);
        environment.insert(u"TMPDIR"_s, tmp);
        environment.insert(u"PAVLORA_ANALYTICS_URL"_s, u"http://127.0.0.1:9/capture"_s);
        environment.insert(u"PAVLORA_HELPER_LATEST_VERSION"_s, u"2.0"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QCoreApplication::applicationDirPath() + u"/pavlora-install-helper"_s);
        m_process.setArguments(arguments);
        // Only the error channel is passed through to the test's own output; standard output stays
        // with QProcess, where the lines are read from.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Connected before start(), so no early line is missed. Only whole lines are taken; a part
        // of one stays in the buffer until the signal comes again with its end.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start();
    }
    // A check that fails returns from the test in the middle. The destructor then ends the child,
    // which would otherwise go on writing into folders that cleanup() removes.
    ~InstallHelper() { kill(); }
    InstallHelper(const InstallHelper&) = delete;
    InstallHelper& operator=(const InstallHelper&) = delete;

    // The first line that begins with `prefix`, waited for; null when none comes in time.
    QString waitForLine(const QString& prefix, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        QString found;
        AsyncTest::waitUntil(
            [&] {
                // Goes over the lines from the first one at each poll, so a line that arrived
                // before the call is found as well. The wait also ends when the process is over
                // and has no line left, so a helper that stopped early fails the test quickly
                // rather than after the full limit.
                for (const QString& line : std::as_const(m_lines))
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                return m_process.state() == QProcess::NotRunning && !m_process.canReadLine();
            },
            limit);
        return found;
    }

    // The first "DOWNLOAD f" line with f at least `fraction`, waited for; null when none comes in time.
    QString waitForDownloadAtLeast(double fraction,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        QString found;
        AsyncTest::waitUntil(
            [&] {
                // "DOWNLOAD " is nine characters long, so mid(9) leaves the number: "DOWNLOAD
                // 0.35" gives 0.35. The threshold is met by the first line that reaches or passes
                // it, since reports come per chunk and rarely hit a value exactly.
                for (const QString& line : std::as_const(m_lines))
                    if (line.startsWith(u"DOWNLOAD "_s) && line.mid(9).toDouble() >= fraction) {
                        found = line;
                        return true;
                    }
                return m_process.state() == QProcess::NotRunning && !m_process.canReadLine();
            },
            limit);
        return found;
    }

    // Ends the process at once, as a crash or a power cut would, and waits until it is gone.
    void kill() {
        // Makes a second call harmless: tests kill explicitly and the destructor calls this again.
        // SIGKILL cannot be handled, so the child gets no chance to tidy up, and waiting for its
        // end means that the folders no longer change when the test looks at them.
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10'000);
    }

    QStringList lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

// The id is also the name of the game's folder and the beginning of its temporary file names,
// which is why tests filter the temporary folder by it.
const QString gameId = u"neon-run"_s;
const QString gameTitle = u"Neon Run"_s;

} // namespace

// A row gets a new root folder, event server and provider container from init(). A test then sets
// up an archive server, builds a game with game(), and drives the service it gets from service().
// What follows is judged from outside: the folder trees, the console lines, the requests the
// servers saw and the analytics events. cleanup() finally asserts that nothing was written to the
// folder set aside for escapes.
class InstallationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once. m_suite outlives the rows so that m_outside is the same folder for all of them,
    // and it lies beside each row's root, not inside it. PATH is remembered because init() and
    // cleanup() put it back.
    void initTestCase() {
        QCoreApplication::setApplicationVersion(u"2.5.0"_s);
        QVERIFY(m_suite.isValid());
        m_outside = m_suite.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(m_outside));
        m_systemPath = qgetenv("PATH");
    }

    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_data = m_root->filePath(u"data"_s);
        m_www = m_root->filePath(u"www"_s);
        m_tmp = m_root->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(m_www));
        QVERIFY(QDir().mkpath(m_tmp));
        // The data folder, the temporary folder and the search path are passed through the
        // environment, because that is where the installer and its child processes pick them up.
        // On Unix QDir::tempPath() follows TMPDIR, so partial downloads land in m_tmp and can be
        // listed there.
        qputenv("PAVLORA_DATA_DIR", m_data.toLocal8Bit());
        qputenv("TMPDIR", m_tmp.toLocal8Bit());
        qputenv("PATH", m_systemPath);

        // The address is exported only after listen(), when the port is known, and before the
        // analytics service is built.
        m_events = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_events->listen());
        qputenv("PAVLORA_ANALYTICS_URL", m_events->url(u"/capture"_s).toString().toUtf8());
        // Every event gets a later time stamp than the one before, so their sending order shows
        // whatever order the requests arrive in.
        auto tick = std::make_shared<qint64>(0);
        // The clock is a counter: the first event is stamped 1,700,000,000,001 ms, the next one a
        // millisecond later. The counter sits behind a shared pointer because the lambda is moved
        // into the service and has to go on counting after init() returns.
        m_analytics = std::make_shared<AnalyticsService>(
            QString(), std::make_unique<QNetworkAccessManager>(),
            std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()), [tick] {
                return std::chrono::system_clock::time_point(
                    std::chrono::milliseconds(1'700'000'000'000 + ++*tick));
            });
        AWAIT_TASK(m_analytics->init());

        // Has to exist before makeContainer(), whose path override captures this pointer. The
        // console capture comes last, so lines written during the set-up are not among those a
        // test compares.
        m_configured = std::make_shared<QString>();
        makeContainer();
        m_console = std::make_unique<DebugConsole::Capture>();
    }

    // Taken down from the users to what they use: the container with the service goes before the
    // servers, the analytics service before its event server, and the folder last, when nothing
    // works in it any more.
    void cleanup() {
        m_console.reset();
        m_container.reset();
        m_nginx.reset();
        m_scripted.reset();
        m_analytics.reset();
        m_events.reset();
        m_root.reset();
        qputenv("PATH", m_systemPath);
        // Checked after each row and not only in the tests about hostile archives, so whichever
        // test lets something escape is the one that fails.
        QCOMPARE(treeOf(m_outside), QStringList());
    }

    // --- Names ---------------------------------------------------------------------------------------

    void textForms() {
        // The helper process prints these names in its STATUS lines and the kill tests compare
        // them as text, so a renamed status has to be changed there too.
        QCOMPARE(gameStatusName(GameStatus::notInstalled), u"GameStatus.notInstalled"_s);
        QCOMPARE(gameStatusName(GameStatus::installed), u"GameStatus.installed"_s);
        QCOMPARE(gameStatusName(GameStatus::needsUpdate), u"GameStatus.needsUpdate"_s);
    }

    // --- Download and installation ------------------------------------------------------------------

    void installsFromNginx() {
        // Larger than what Qt may hold at once, so the body always comes in several chunks.
        const QByteArray big =
            ZipTestArchive::randomBytes(2 * ArchiveDownloader::bufferSize + 1024 * 1024, 7);
        // Four entries, the folder counted as one, give the extraction fractions 0.25, 0.5, 0.75
        // and 1.0 checked below. The space in a name and the accented content show that neither is
        // altered on the way.
        const ZipTestArchive archive = ZipTestArchive()
                                           .folder(u"bin/"_s)
                                           .file(u"bin/game.exe"_s, big)
                                           .file(u"data/level 1.txt"_s, "nível um")
                                           .file(u"readme.txt"_s, "hello");
        serveArchive(u"neon.zip"_s, archive.toBytes());
        const Game neon = game(gameId, nginxUrl(u"neon.zip"_s));

        QList<double> downloads;
        QList<double> extractions;
        AWAIT_TASK(service()->downloadAndInstallGame(
            neon, StageFractions::split([&](double f) { downloads.append(f); },
                                        [&](double f) { extractions.append(f); })));

        // The two dotted names are not in the archive; the installation writes them. An exact list
        // also proves that no staging or temporary file ended up in the game folder.
        const QString folder = gameFolder(gameId);
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u".manifest"_s, u"bin/"_s, u"bin/game.exe"_s,
                                              u"data/"_s, u"data/level 1.txt"_s, u"readme.txt"_s}));
        QCOMPARE(readFile(folder + u"/bin/game.exe"_s), big);
        QCOMPARE(readFile(folder + u"/data/level 1.txt"_s), QByteArray("nível um"));
        // The server's header is put through cleanEtag() before it is compared, because .etag
        // holds the cleaned form while the header has quotes around it.
        const QString served = cleanEtag(QString::fromLatin1(headOf(nginxUrl(u"neon.zip"_s))));
        QVERIFY(!served.isEmpty());
        QCOMPARE(readFile(folder + u"/.etag"_s), served.toUtf8());

        // Progress: per received chunk, rising to 1; per entry while extracting.
        QVERIFY2(downloads.size() > 1, qPrintable(QString::number(downloads.size())));
        QVERIFY(std::is_sorted(downloads.begin(), downloads.end()));
        QVERIFY(downloads.first() > 0);
        QCOMPARE(downloads.last(), 1.0);
        QCOMPARE(extractions, (QList<double>{0.25, 0.5, 0.75, 1.0}));

        // Waiting for five events first makes the list complete, so the indexed reads that follow
        // are in range and in sending order.
        QCOMPARE(eventNames(5),
                 (QStringList{u"download_started"_s, u"download_success"_s, u"extraction_success"_s,
                              u"Download Success"_s, u"installation_completed"_s}));
        const QList<SentEvent> events = sentEvents();
        QCOMPARE(events[0].property("game_id"), gameId);
        // The requested address is the game's own with a "?t=" part added, whose value differs
        // from run to run; only the fixed beginning can be compared.
        QVERIFY(events[0].property("url").startsWith(nginxUrl(u"neon.zip"_s) + u"?t="_s));
        QCOMPARE(events[1].property("etag"), served);
        QCOMPARE(events[3].property("gameId"), gameId);
        QCOMPARE(events[3].property("gameTitle"), gameTitle);
        QCOMPARE(events[4].property("game_id"), gameId);

        const QString zipPath = QDir(m_tmp).filePath(gameId + u".zip"_s);
        QCOMPARE(GameFolders::temporaryArchivePath(neon), zipPath);
        QVERIFY(!QFileInfo::exists(zipPath));
        const QStringList lines = m_console->lines();
        const QStringList expectedLines{
            u"[Analytics] Iniciando download de: "_s + events[0].property("url"),
            u"[Analytics] Download concluído. ETag recebida (limpa): '%1'"_s.arg(served),
            // The archive goes once its files are extracted and checked, before the marker.
            u"Arquivo temporário %1 deletado com sucesso."_s.arg(zipPath),
            u"[Analytics] Extração concluída com sucesso."_s,
            u"[Analytics] Salvando ETag '%1' em: %2"_s.arg(served, folder + u"/.etag"_s)};
        // Other lines may stand between these, so the captured ones are first reduced to the
        // expected set. Order and repetition survive the reduction: a line written twice or too
        // early still fails the comparison.
        QStringList seen = lines;
        seen.removeIf([&](const QString& line) { return !expectedLines.contains(line); });
        QCOMPARE(seen, expectedLines);

        // The server's tag decides the status.
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::installed);
        // nginx makes its entity tag from a file's modification time and size. The new archive has
        // another size, so the tag changes even when both files are written within the same
        // second.
        serveArchive(u"neon.zip"_s, ZipTestArchive().file(u"readme.txt"_s, "v2, longer").toBytes());
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::needsUpdate);
    }

    void updateReplacesFolderWhole() {
        // Version 1 has two files that version 2 lacks. Together with the log file added below
        // they show that an update does not merge into the old folder: what the new archive does
        // not contain is gone.
        serveArchive(u"neon.zip"_s, (ZipTestArchive()
                                         .file(u"game.exe"_s, "v1")
                                         .file(u"old/only-in-v1.txt"_s, "old")
                                         .file(u"save.dat"_s, "v1"))
                                        .toBytes());
        const Game neon = game(gameId, nginxUrl(u"neon.zip"_s));
        AWAIT_TASK(service()->downloadAndInstallGame(neon));
        const QString folder = gameFolder(gameId);
        const QByteArray firstTag = readFile(folder + u"/.etag"_s);
        // A file the player (or the game) left in the folder goes too.
        QVERIFY(writeFile(folder + u"/left-behind.log"_s, "log"));

        // The new game.exe is longer than the old one, so the archive's size changes and with it
        // the server's tag, which the status check compares with the stored one.
        serveArchive(u"neon.zip"_s,
                     ZipTestArchive().file(u"game.exe"_s, "version two").file(u"new.txt"_s, "n").toBytes());
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::needsUpdate);
        AWAIT_TASK(service()->downloadAndInstallGame(neon));

        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u".manifest"_s, u"game.exe"_s, u"new.txt"_s}));
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("version two"));
        QVERIFY(readFile(folder + u"/.etag"_s) != firstTag);
        QVERIFY(m_console->contains(u"[Analytics] Deletando pasta antiga: "_s + folder));
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::installed);
    }

    void recordsTheCatalogueVersionWithTheInstallation() {
        const QByteArray exe(3000, 'x');
        serveArchive(u"neon.zip"_s,
                     ZipTestArchive().file(u"game.exe"_s, exe).file(u"a/b.txt"_s, "bb").toBytes());
        // Makes the same game with different catalogue versions, so a test can install under one
        // version and ask under another.
        const auto versioned = [&](std::optional<QString> version) {
            return Game(Game::Data{.id = gameId,
                                   .title = gameTitle,
                                   .downloadUrl = nginxUrl(u"neon.zip"_s),
                                   .latestVersion = std::move(version)});
        };
        AWAIT_TASK(service()->downloadAndInstallGame(versioned(u"1.2.0"_s)));
        const QString folder = gameFolder(gameId);
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u".installed-version"_s, u".manifest"_s, u"a/"_s,
                                              u"a/b.txt"_s, u"game.exe"_s}));
        // Asked with 1.3.0 after installing 1.2.0: an answer copied from the catalogue entry would
        // be caught here.
        InstalledFolder::Facts facts = AWAIT_TASK(service()->installedFolderFacts(versioned(u"1.3.0"_s)));
        // The version installed, not the one the catalogue names now.
        QCOMPARE(facts.version, std::optional<QString>(u"1.2.0"_s));
        // The measured size covers the launcher's own three marker files as well as the game's
        // 3,000 + 2 bytes. Their sizes are read from disk because the tag's length is up to the
        // server.
        const qint64 own = exe.size() + 2 + QFileInfo(folder + u"/.etag"_s).size() +
                           QFileInfo(folder + u"/.installed-version"_s).size() +
                           QFileInfo(folder + u"/.manifest"_s).size();
        QCOMPARE(facts.size, std::optional<qint64>(own));

        // An update from a catalogue that names no version leaves none, not the old one.
        serveArchive(u"neon.zip"_s, ZipTestArchive().file(u"game.exe"_s, "v2").toBytes());
        // The version file has to go with the old folder. If it stayed, the new files would be
        // shown under the version of the ones they replaced.
        AWAIT_TASK(service()->downloadAndInstallGame(versioned(std::nullopt)));
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u".manifest"_s, u"game.exe"_s}));
        facts = AWAIT_TASK(service()->installedFolderFacts(versioned(u"1.3.0"_s)));
        QCOMPARE(facts.version, std::optional<QString>());
        QCOMPARE(facts.size, std::optional<qint64>(2 + QFileInfo(folder + u"/.etag"_s).size() +
                                                   QFileInfo(folder + u"/.manifest"_s).size()));

        // Removed: nothing to measure.
        AWAIT_TASK(service()->uninstallGame(versioned(u"1.3.0"_s)));
        facts = AWAIT_TASK(service()->installedFolderFacts(versioned(u"1.3.0"_s)));
        QCOMPARE(facts.size, std::optional<qint64>());
    }

    void reportsExtractionPerEntry_data() {
        QTest::addColumn<ZipTestArchive>("archive");
        QTest::addColumn<QList<double>>("fractions");
        QTest::addColumn<QStringList>("tree");
        // One report is made per entry, the n-th of N giving n/N: two entries give 0.5 and 1.0, a
        // single one gives 1.0, and an archive without entries gives no report, yet it is still
        // marked as installed.
        QTest::newRow("no entries") << ZipTestArchive() << QList<double>{}
                                    << QStringList{u".etag"_s, u".manifest"_s};
        QTest::newRow("one entry") << ZipTestArchive().file(u"only.txt"_s, "1") << QList<double>{1.0}
                                   << QStringList{u".etag"_s, u".manifest"_s, u"only.txt"_s};
        QTest::newRow("folder and file entries")
            << ZipTestArchive().folder(u"a/"_s).file(u"a/b.txt"_s, "b") << QList<double>{0.5, 1.0}
            << QStringList{u".etag"_s, u".manifest"_s, u"a/"_s, u"a/b.txt"_s};
    }

    void reportsExtractionPerEntry() {
        QFETCH(ZipTestArchive, archive);
        QFETCH(QList<double>, fractions);
        QFETCH(QStringList, tree);
        serveArchive(u"g.zip"_s, archive.toBytes());
        // The download callback is left empty, so the list holds extraction fractions alone.
        QList<double> seen;
        AWAIT_TASK(
            service()->downloadAndInstallGame(game(gameId, nginxUrl(u"g.zip"_s)),
                                              StageFractions::split({}, [&](double f) { seen.append(f); })));
        QCOMPARE(seen, fractions);
        QCOMPARE(treeOf(gameFolder(gameId)), tree);
    }

    // Each report is one value: while downloading, the fraction is the bytes received of the
    // announced total (0 without one), and the extraction that follows carries no bytes.
    void reportsItsProgressAsOneValue_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("with a length") << true;
        QTest::newRow("without a length") << false;
    }
    void reportsItsProgressAsOneValue() {
        QFETCH(bool, announced);
        // At 64 KiB a chunk, more than 300,000 incompressible bytes need at least five chunks, so
        // there are several download reports to compare with one another.
        const QByteArray body =
            (ZipTestArchive().file(u"a.txt"_s, ZipTestArchive::randomBytes(300'000, 3)).file(u"b.txt"_s, "b"))
                .toBytes();
        startScripted([body, announced](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = {{"ETag", "\"whole\""}},
                                                .body = body,
                                                .contentLength = announced,
                                                .chunkSize = 64 * 1024};
        });
        QList<InstallationState> reports;
        AWAIT_TASK(service()->downloadAndInstallGame(
            game(gameId, scriptedUrl()),
            [&](const InstallationState& progress) { reports.append(progress); }));

        // Cuts the list of reports at the first one about extraction. That one may be neither the
        // first report, since a download has to precede it, nor absent.
        const auto extracting =
            std::find_if(reports.cbegin(), reports.cend(),
                         [](const InstallationState& r) { return r.stage == InstallStage::extracting; });
        QVERIFY(extracting != reports.cbegin() && extracting != reports.cend());
        qint64 received = 0;
        // Received bytes have to rise with each report, so no chunk is reported twice. The
        // expected fraction is computed with the same division as the byte counts suggest, which
        // lets the doubles be compared as equal; without an announced length total and fraction
        // both stay 0.
        for (auto report = reports.cbegin(); report != extracting; ++report) {
            QCOMPARE(report->stage, InstallStage::downloading);
            QVERIFY(report->receivedBytes > received);
            received = report->receivedBytes;
            QCOMPARE(report->totalBytes, announced ? body.size() : 0);
            QCOMPARE(report->progress, announced ? double(received) / double(body.size()) : 0.0);
        }
        // The last download report accounts for the complete body even when its length was not
        // announced.
        QCOMPARE(received, body.size());
        for (auto report = extracting; report != reports.cend(); ++report) {
            QCOMPARE(report->stage, InstallStage::extracting);
            QCOMPARE(report->receivedBytes, 0);
            QCOMPARE(report->totalBytes, 0);
        }
        QCOMPARE(reports.last().progress, 1.0);
    }

    void installsWithoutContentLength() {
        const QByteArray body =
            (ZipTestArchive().file(u"a.txt"_s, ZipTestArchive::randomBytes(300'000, 3)).file(u"b.txt"_s, "b"))
                .toBytes();
        startScripted([body](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = {{"ETag", "\"chunkless\""}},
                                                .body = body,
                                                .contentLength = false,
                                                .chunkSize = 64 * 1024};
        });
        // Without a Content-Length there is no total to divide by, so the split callback gets no
        // download fraction at all, whereas the two entries still report 0.5 and 1.0.
        int downloadReports = 0;
        QList<double> extractions;
        AWAIT_TASK(service()->downloadAndInstallGame(
            game(gameId, scriptedUrl()), StageFractions::split([&](double) { ++downloadReports; },
                                                               [&](double f) { extractions.append(f); })));
        QCOMPARE(downloadReports, 0);
        QCOMPARE(extractions, (QList<double>{0.5, 1.0}));
        QCOMPARE(readFile(gameFolder(gameId) + u"/.etag"_s), QByteArray("chunkless"));
        QCOMPARE(readFile(gameFolder(gameId) + u"/b.txt"_s), QByteArray("b"));
    }

    void installsWithoutEtagButStaysNotInstalled() {
        const QByteArray body = ZipTestArchive().file(u"a.txt"_s, "a").toBytes();
        startScripted([body](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{.status = 200, .body = body};
        });
        const Game neon = game(gameId, scriptedUrl());
        AWAIT_TASK(service()->downloadAndInstallGame(neon));
        // Neither .etag nor .manifest is written when the server sends no tag. The game's files
        // are there and can be played, but the status check has no marker to go by and says
        // notInstalled.
        QCOMPARE(treeOf(gameFolder(gameId)), QStringList{u"a.txt"_s});
        QVERIFY(
            m_console->contains(u"[Analytics] AVISO: Nenhuma ETag encontrada no download para salvar."_s));
        QVERIFY(m_console->contains(u"[Analytics] Download concluído. ETag recebida (limpa): ''"_s));
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::notInstalled);
        QCOMPARE(eventNames(5).last(), u"installation_completed"_s);
    }

    // A download that fails leaves the earlier installation as it was; a slow one still completes.
    void downloadOutcomes_data() {
        QTest::addColumn<ScriptedHttpServer::Response>("response");
        // Empty means the installation succeeds, "*" that it fails with a text that depends on the
        // system, and anything else is the beginning of the message; the address that follows
        // varies with the server's port.
        QTest::addColumn<QString>("error");

        const QByteArray body = (ZipTestArchive()
                                     .file(u"game.exe"_s, ZipTestArchive::randomBytes(200'000, 9))
                                     .file(u"v2.txt"_s, "2"))
                                    .toBytes();
        // The tag is sent with its quotes, as HTTP requires. The marker file is expected without
        // them, while the name of a partial file is made from the quoted form.
        const QList<ScriptedHttpServer::Header> tagged{{"ETag", "\"new-tag\""}};
        QTest::newRow("404") << ScriptedHttpServer::Response{.status = 404,
                                                             .headers = tagged,
                                                             .body = "missing"}
                             << u"O servidor respondeu 404 para "_s;
        QTest::newRow("500") << ScriptedHttpServer::Response{.status = 500, .body = "oops"}
                             << u"O servidor respondeu 500 para "_s;
        QTest::newRow("connection cut in the body")
            << ScriptedHttpServer::Response{.status = 200,
                                            .headers = tagged,
                                            .body = body,
                                            .cutAfter = body.size() / 2}
            << u"*"_s;
        // An eighth of the body plus one byte gives eight chunks, 60 ms apart, so the transfer
        // takes about half a second. The check on at least four reports leaves room for chunks
        // that reach the client joined together.
        QTest::newRow("slow body") << ScriptedHttpServer::Response{.status = 200,
                                                                   .headers = tagged,
                                                                   .body = body,
                                                                   .chunkSize = body.size() / 8 + 1,
                                                                   .chunkDelay =
                                                                       std::chrono::milliseconds(60)}
                                   << QString();
    }

    void downloadOutcomes() {
        QFETCH(ScriptedHttpServer::Response, response);
        QFETCH(QString, error);

        // HEAD is what the status check sends, so it keeps naming the old version while the
        // download gets the row's response. The weak form W/"old-tag" matches a marker that holds
        // old-tag, which shows that prefix and quotes do not count in the comparison.
        startScripted([response](const ScriptedHttpServer::Request& request) {
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", "W/\"old-tag\""}}};
            return response;
        });
        const Game neon = game(gameId, scriptedUrl());
        const QString folder = gameFolder(gameId);
        // An earlier installation laid out by hand: one file and the marker. Tests use this short
        // form where only the survival of the old version matters.
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "old-tag"));
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::installed);

        QList<double> downloads;
        const QString failure = failureOf(service()->downloadAndInstallGame(
            neon, StageFractions::split([&](double f) { downloads.append(f); })));
        // A body cut off by the network is kept, under the server's tag, to be continued.
        const auto tagHeader =
            std::find_if(response.headers.cbegin(), response.headers.cend(),
                         [](const ScriptedHttpServer::Header& h) { return h.first == "ETag"; });
        // Left null when the response has no tag, as in the row with status 500. The value matters
        // only where the body is cut.
        const QByteArray tag = tagHeader == response.headers.cend() ? QByteArray() : tagHeader->second;
        // A partial file is named after the game and the hexadecimal form of the tag, quotes
        // included: a tag "a" gives 226122, hence neon-run.zip.226122.part. This keeps quotes and
        // slashes out of the file name and ties the bytes to one version of the archive. Error
        // pages leave no such file.
        QCOMPARE(treeOf(m_tmp),
                 response.cutAfter > 0
                     ? QStringList{gameId + u".zip."_s + QString::fromLatin1(tag.toHex()) + u".part"_s}
                     : QStringList());
        if (error.isEmpty()) {
            QCOMPARE(failure, QString());
            QVERIFY(downloads.size() >= 4);
            QCOMPARE(downloads.last(), 1.0);
            QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u".manifest"_s, u"game.exe"_s, u"v2.txt"_s}));
            QCOMPARE(readFile(folder + u"/.etag"_s), QByteArray("new-tag"));
            return;
        }

        // From here on the row is one that fails. The old folder has to be exactly as it was
        // written above, marker included, so that the game still counts as installed.
        QVERIFY2(error == u"*"_s ? !failure.isEmpty() : failure.startsWith(error), qPrintable(failure));
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u"game.exe"_s}));
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        QCOMPARE(readFile(folder + u"/.etag"_s), QByteArray("old-tag"));
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::installed);

        // No download_success in between: the failure came before the transfer was complete.
        // Compare the broken archives further down, where that event does appear.
        QCOMPARE(eventNames(3), (QStringList{u"download_started"_s, u"exception"_s, u"Download Failure"_s}));
        const QList<SentEvent> events = sentEvents();
        QCOMPARE(events[1].property("context"), u"installation_failed"_s);
        QCOMPARE(events[1].property("game_id"), gameId);
        // The events and the console line carry the message with "Exception: " in front, while
        // failureOf() gives it bare, so the prefix is added for the comparison.
        QCOMPARE(events[1].property("error"), u"Exception: "_s + failure);
        QCOMPARE(events[2].property("gameId"), gameId);
        QCOMPARE(events[2].property("error"), u"Exception: "_s + failure);
        QVERIFY(m_console->contains(
            u"[Analytics] Erro catastrófico na instalação de %1: Exception: %2"_s.arg(gameId, failure)));
        // The download removed its partial file itself: nothing was left for the clean-up.
        QVERIFY(m_console->lines().filter(u"Arquivo temporário"_s).isEmpty());
    }

    // Hostile or broken archives fail the installation and write nothing outside the game's folder.
    void refusesBadArchives_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("error");

        // An absolute path into the folder that cleanup() inspects, so an extractor that followed
        // it would be caught even when the installation itself reported an error.
        const QString evil = m_outside + u"/evil.txt"_s;
        // A harmless entry comes first. It may already have been extracted when the second one is
        // refused, and it too must not reach the game folder.
        QTest::newRow("parent climb")
            << ZipTestArchive().file(u"ok.txt"_s, "ok").file(u"../evil.txt"_s, "x").toBytes()
            << u"Entrada '../evil.txt' do ZIP recusada"_s;
        QTest::newRow("deep climb") << ZipTestArchive().file(u"a/../../../outside/evil.txt"_s, "x").toBytes()
                                    << u"Entrada 'a/../../../outside/evil.txt' do ZIP recusada"_s;
        QTest::newRow("absolute name")
            << ZipTestArchive().file(evil, "x").toBytes() << u"Entrada '%1' do ZIP recusada"_s.arg(evil);
        // Backslashes are separators on Windows, so they are treated as such everywhere: the
        // message shows the name with forward slashes, the form in which the climb is recognised.
        QTest::newRow("backslash climb") << ZipTestArchive().file(u"..\\..\\evil.txt"_s, "x").toBytes()
                                         << u"Entrada '../../evil.txt' do ZIP recusada"_s;
        // The link itself is refused. Were it created, the next entry, with an innocent name,
        // would be written through it into the outside folder.
        QTest::newRow("link pointing outside")
            << ZipTestArchive().symlink(u"link"_s, m_outside).file(u"link/evil.txt"_s, "x").toBytes()
            << u"Entrada 'link' do ZIP recusada"_s;
        const QByteArray whole =
            (ZipTestArchive().file(u"big.bin"_s, ZipTestArchive::randomBytes(100'000, 5)).file(u"b"_s, "b"))
                .toBytes();
        // A ZIP keeps its directory at the end, so half of the file has entries but nothing that
        // lists them.
        QTest::newRow("truncated archive") << whole.left(whole.size() / 2) << u"*"_s;
        // Eight MiB of one repeated letter pack into very little and declare 1,024 bytes. The
        // extractor has to stop by the declared size, not when the packed data runs out, or a
        // small file could fill the disk.
        QTest::newRow("sizes understated")
            << ZipTestArchive::understatedEntry(u"big.bin"_s, QByteArray(8 * 1024 * 1024, 'z'), 1024)
            << u"Falha ao extrair 'big.bin': a entrada tem mais dados do que os 1024 bytes que declara"_s;
        // A maintenance page sent with status 200: the transfer is a success as far as HTTP goes,
        // and only reading the archive reveals the mistake.
        QTest::newRow("not a ZIP") << QByteArray("<html><body>Servidor em manutenção</body></html>")
                                   << u"*"_s;
    }

    void refusesBadArchives() {
        QFETCH(QByteArray, archive);
        QFETCH(QString, error);
        serveArchive(u"bad.zip"_s, archive);
        const Game neon = game(gameId, nginxUrl(u"bad.zip"_s));
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "old-tag"));
        const QString failure = failureOf(service()->downloadAndInstallGame(neon));
        QVERIFY2(error == u"*"_s ? !failure.isEmpty() : failure.startsWith(error), qPrintable(failure));

        // The old installation is whole; nothing beside it, nothing outside it (checked in cleanup).
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u"game.exe"_s}));
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        QCOMPARE(readFile(folder + u"/.etag"_s), QByteArray("old-tag"));
        // cleanup() looks only into m_outside; these two places are where a relative climb out of
        // the data folder's subfolders could have landed instead.
        QVERIFY(!QFileInfo::exists(m_root->filePath(u"evil.txt"_s)));
        QVERIFY(!QFileInfo::exists(m_data + u"/evil.txt"_s));
        // The stored marker still says old-tag while the server has a tag of its own, so the
        // untouched old version is shown as outdated, not as broken or missing.
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::needsUpdate);
        // Unlike a transfer that was cut, a complete but broken archive leaves nothing to
        // continue: keeping it would make the next attempt fail on the same bytes.
        QVERIFY(treeOf(m_tmp).filter(u".zip"_s).isEmpty());
        QVERIFY(m_console->contains(
            u"Arquivo temporário %1 deletado com sucesso."_s.arg(GameFolders::temporaryArchivePath(neon))));
        QCOMPARE(eventNames(4), (QStringList{u"download_started"_s, u"download_success"_s, u"exception"_s,
                                             u"Download Failure"_s}));
        // The report carries the stack trace of the worker thread, where the failure was raised.
        const QString trace = sentEvents().at(2).property("stack_trace");
        QVERIFY2(trace.contains(u"ZipExtractor"_s), qPrintable(trace));
    }

    // Nothing is requested, created or reported for a game that cannot be installed.
    void refusesBeforeTouchingDisk_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("hasUrl");
        QTest::addColumn<QString>("error");
        QTest::newRow("no address") << gameId << false << u"URL de download não encontrada para Neon Run"_s;
        // Joined to the games folder, an empty id and "." name that folder itself and ".." names
        // its parent. Replacing or removing such a "game" would take all the others with it, so
        // these ids have to be refused before a path is used.
        QTest::newRow("empty id")
            << QString() << true
            << u"O jogo Neon Run não pode ser instalado: o id '' não forma um nome de pasta"_s;
        QTest::newRow("dot")
            << u"."_s << true
            << u"O jogo Neon Run não pode ser instalado: o id '.' não forma um nome de pasta"_s;
        QTest::newRow("two dots")
            << u".."_s << true
            << u"O jogo Neon Run não pode ser instalado: o id '..' não forma um nome de pasta"_s;
        QTest::newRow("NUL") << QString(QChar(u'\0')) << true
                             << u"O jogo Neon Run não pode ser instalado: o id '"_s + QChar(u'\0') +
                                    u"' não forma um nome de pasta"_s;
    }

    void refusesBeforeTouchingDisk() {
        QFETCH(QString, id);
        QFETCH(bool, hasUrl);
        QFETCH(QString, error);
        startScripted([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", "\"t\""}}, .body = "x"};
        });
        // An installation that a bad id would have deleted: the games folder holds a marker.
        const QString games = QDir(m_data).filePath(u"Games"_s);
        QVERIFY(writeFile(games + u"/other/.etag"_s, "t"));
        QVERIFY(writeFile(games + u"/.etag"_s, "t"));
        QVERIFY(writeFile(m_data + u"/.etag"_s, "t"));
        QVERIFY(writeFile(m_tmp + u"/keep.txt"_s, "t"));
        // The snapshot covers the row's whole root, so a folder created in the data, web or
        // temporary area shows up as well as a file that vanished.
        const QStringList before = treeOf(m_root->path());
        const QStringList temporaryBefore = treeOf(m_tmp);

        const Game bad = game(id, hasUrl ? scriptedUrl() : std::optional<QString>());
        QCOMPARE(failureOf(service()->downloadAndInstallGame(bad)), error);
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(bad)), GameStatus::notInstalled);
        // Gives a request that was sent in spite of the refusal time to reach one of the servers,
        // so that the two zero counts below mean something.
        QTest::qWait(50);
        QCOMPARE(m_scripted->requests().size(), 0);
        QCOMPARE(m_events->requests().size(), 0);
        QCOMPARE(treeOf(m_root->path()), before);
        QCOMPARE(treeOf(m_tmp), temporaryBefore);
    }

    // --- Hostile servers and surroundings ----------------------------------------------------------

    // A transfer that looks complete but carries a broken archive fails before the old installation
    // is touched, and leaves no partial files.
    void corruptTransfersKeepTheOldInstallation_data() {
        QTest::addColumn<ScriptedHttpServer::Response>("response");
        const QByteArray body = (ZipTestArchive()
                                     .file(u"game.exe"_s, ZipTestArchive::randomBytes(300'000, 4))
                                     .file(u"v2.txt"_s, "2"))
                                    .toBytes();
        const QByteArray tag = "\"new-tag\"";
        // The header promises half of the bytes that exist. The client stops there and sees a
        // transfer that is complete by HTTP's rules, so the damage can only be found in the
        // archive.
        QTest::newRow("short Content-Length") << ScriptedHttpServer::Response{
            .status = 200,
            .headers = {{"ETag", tag}, {"Content-Length", QByteArray::number(body.size() / 2)}},
            .body = body};
        // Without a length the closing of the connection marks the end of the body, so a cut looks
        // the same as a normal end. This sets the row apart from the cut one in downloadOutcomes,
        // where the announced length gives it away and the part is kept.
        QTest::newRow("cut body without length") << ScriptedHttpServer::Response{.status = 200,
                                                                                 .headers = {{"ETag", tag}},
                                                                                 .body = body,
                                                                                 .contentLength = false,
                                                                                 .cutAfter = body.size() / 2};
        QTest::newRow("compressed although identity was asked") << ScriptedHttpServer::Response{
            .status = 200, .headers = {{"ETag", tag}, {"Content-Encoding", "gzip"}}, .body = gzipped(body)};
    }

    void corruptTransfersKeepTheOldInstallation() {
        QFETCH(ScriptedHttpServer::Response, response);
        startScripted([response](const ScriptedHttpServer::Request& request) {
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", "\"old-tag\""}}};
            return response;
        });
        const Game neon = game(gameId, scriptedUrl());
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "old-tag"));

        // The temporary folder has to be empty afterwards in these rows. The bytes were taken for
        // a whole file and found broken, so continuing them later would only repeat the failure.
        const QString failure = failureOf(service()->downloadAndInstallGame(neon));
        QVERIFY(!failure.isEmpty());
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u"game.exe"_s}));
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
        QCOMPARE(treeOf(m_tmp), QStringList());
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::installed);
        QCOMPARE(eventNames(3).last(), u"Download Failure"_s);
    }

    // Only the web: any other address fails through the failure path, naming the address, before
    // anything is read, written or removed.
    void refusesAddressesOutsideTheWeb_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << u"file://%1/games/neon.zip"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1/neon.zip"_s;
        QTest::newRow("data") << u"data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA=="_s;
        QTest::newRow("no scheme") << u"%1/games/neon.zip"_s;
    }

    void refusesAddressesOutsideTheWeb() {
        QFETCH(QString, url);
        // arg() is called only for rows with a placeholder; on a text without one Qt prints a
        // warning and leaves the text as it is.
        if (url.contains(u"%1"_s))
            url = url.arg(m_www);
        // The archive really is at the local path, so the file address would lead to a working
        // installation if it were followed. The refusal therefore rests on the scheme and not on a
        // missing file.
        QVERIFY(writeFile(m_www + u"/games/neon.zip"_s, ZipTestArchive().file(u"evil.txt"_s, "x").toBytes()));
        const Game neon = game(gameId, url);
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "old-tag"));

        const QString failure = failureOf(service()->downloadAndInstallGame(neon));
        QCOMPARE(failure, u"Endereço de download não suportado (apenas http e https): "_s + url);
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u"game.exe"_s}));
        QCOMPARE(treeOf(m_tmp), QStringList());
        // There is no download_started: the address is judged before the download is announced,
        // and the error is reported all the same.
        QCOMPARE(eventNames(2), (QStringList{u"exception"_s, u"Download Failure"_s}));
        QVERIFY(m_console->contains(
            u"[Analytics] Erro catastrófico na instalação de %1: Exception: %2"_s.arg(gameId, failure)));
        // The status check does not read the file either: the marker alone counts.
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::installed);
    }

    // The marker comes only from the server's entity tag: an archive's own top-level ".etag" (in
    // any case, file or folder) is not extracted.
    void archiveMarkerIsNeverTaken_data() {
        QTest::addColumn<ZipTestArchive>("archive");
        QTest::newRow("file") << ZipTestArchive().file(u".etag"_s, "forged").file(u"game.exe"_s, "v2");
        QTest::newRow("other case") << ZipTestArchive().file(u".ETag"_s, "forged").file(u"game.exe"_s, "v2");
        QTest::newRow("folder") << ZipTestArchive().file(u".etag/x"_s, "forged").file(u"game.exe"_s, "v2");
    }

    void archiveMarkerIsNeverTaken() {
        QFETCH(ZipTestArchive, archive);
        // Each archive also gets an .etag in a subfolder. Only the top-level name is reserved for
        // the marker, so this one is an ordinary file of the game and has to be extracted.
        const QByteArray body = archive.file(u"sub/.etag"_s, "kept").toBytes();
        // The server sends no tag on purpose. A forged marker would then be the only one, and its
        // effect would be visible as a status other than notInstalled.
        startScripted([body](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{.status = 200, .body = body};
        });
        const Game neon = game(gameId, scriptedUrl());
        AWAIT_TASK(service()->downloadAndInstallGame(neon));
        QCOMPARE(treeOf(gameFolder(gameId)), (QStringList{u"game.exe"_s, u"sub/"_s, u"sub/.etag"_s}));
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::notInstalled);
    }

    // A game folder that is a link (to a folder of the player's elsewhere) is replaced or removed as
    // the link; what it points to is left as it was.
    void gameFolderLinkIsNeverFollowed() {
        // Stands in for a folder of the player's: it has a saved game and, so that the status
        // check sees an installation through the link, a marker.
        const QString elsewhere = m_root->filePath(u"elsewhere"_s);
        QVERIFY(writeFile(elsewhere + u"/save.dat"_s, "precious"));
        QVERIFY(writeFile(elsewhere + u"/.etag"_s, "old-tag"));
        const QString folder = gameFolder(gameId);
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QVERIFY(QFile::link(elsewhere, folder));
        serveArchive(u"neon.zip"_s, ZipTestArchive().file(u"game.exe"_s, "v2").toBytes());
        const Game neon = game(gameId, nginxUrl(u"neon.zip"_s));
        // The marker is read through the link, and its old-tag differs from the server's tag.
        // Reading that way is harmless; the checks below are about writing and removing.
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::needsUpdate);

        AWAIT_TASK(service()->downloadAndInstallGame(neon));
        QVERIFY(!QFileInfo(folder).isSymLink());
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u".manifest"_s, u"game.exe"_s}));
        QCOMPARE(treeOf(elsewhere), (QStringList{u".etag"_s, u"save.dat"_s}));
        QCOMPARE(readFile(elsewhere + u"/save.dat"_s), QByteArray("precious"));

        // Uninstalling a linked folder removes the link alone; a link inside is not followed either.
        QVERIFY(QDir().rmdir(folder) || QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere, folder));
        // This link points back to the folder that contains it, so anything that followed links
        // while removing would go round in circles as well as delete the player's files.
        QVERIFY(QFile::link(elsewhere, elsewhere + u"/inner-link"_s));
        AWAIT_TASK(service()->uninstallGame(neon));
        // exists() looks at a link's target and isSymLink() at the link, so a link left dangling
        // would pass the first check and fail the second. Both are needed to show that nothing
        // remains.
        QVERIFY(!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink());
        QCOMPARE(treeOf(elsewhere), (QStringList{u".etag"_s, u"inner-link"_s, u"save.dat"_s}));
        QVERIFY(QFile::remove(elsewhere + u"/inner-link"_s));

        // A real folder holding a link to the player's folder: the link goes, its target stays.
        QVERIFY(writeFile(folder + u"/.etag"_s, "t"));
        QVERIFY(QFile::link(elsewhere, folder + u"/saves"_s));
        AWAIT_TASK(service()->uninstallGame(neon));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(treeOf(elsewhere), (QStringList{u".etag"_s, u"save.dat"_s}));
    }

    // A full disk fails with the system's own words, in the failure and the debug line, keeps the old
    // installation and leaves no partial files. Needs a small tmpfs, which only root may mount.
    void fullDiskNamesItsCause_data() {
        QTest::addColumn<bool>("gamesOnSmallDisk"); // otherwise the temporary folder is
        QTest::newRow("games folder full") << true;
        QTest::newRow("temporary folder full") << false;
    }

    void fullDiskNamesItsCause() {
        QFETCH(bool, gamesOnSmallDisk);
        const QString small = m_root->filePath(u"small"_s);
        QVERIFY(QDir().mkpath(small));
        QProcess mount;
        // Two megabytes cannot hold the archive of a 3 MiB random file, nor the file itself, since
        // random bytes do not compress. The same small disk therefore fills up in either role.
        mount.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=2m"_s, u"tmpfs"_s, small});
        if (!mount.waitForFinished(10'000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0)
            QSKIP(qPrintable(u"a small tmpfs cannot be mounted here: "_s +
                             QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
        // Runs whenever the test returns, also from a failed check, and so before cleanup()
        // removes the folder the disk is mounted in. The lazy form detaches it even while a file
        // on it is still open.
        const auto unmount = qScopeGuard([small] { QProcess::execute(u"umount"_s, {u"-l"_s, small}); });

        // An update in parts needs no temporary archive: a server that ignores Range makes this one
        // download the archive whole.
        m_nginx = std::make_unique<NginxServer>(
            m_www, u"location /whole/ { alias %1/games/; max_ranges 0; }"_s.arg(m_www));
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
        // nginx is already running with the extra location, so serveArchive() only adds the file.
        // The same archive is then reachable with ranges below /games/ and without them below
        // /whole/.
        serveArchive(
            u"big.zip"_s,
            ZipTestArchive().file(u"big.bin"_s, ZipTestArchive::randomBytes(3 * 1024 * 1024, 2)).toBytes());
        // Either the games folder or the temporary folder is put on the small disk, never both, so
        // the failure comes from the step that writes there.
        if (gamesOnSmallDisk)
            setConfigured(small + u"/Games"_s);
        else
            qputenv("TMPDIR", small.toLocal8Bit());
        const Game neon = game(gameId, gamesOnSmallDisk ? nginxUrl(u"big.zip"_s)
                                                        : m_nginx->url(u"/whole/big.zip"_s).toString());
        const QString folder = gamesOnSmallDisk ? small + u"/Games/"_s + gameId : gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "old-tag"));

        // The place where leftovers of the download would be: the ordinary temporary folder in one
        // row, the small disk in the other. It is compared with its state before the attempt
        // because in the second row it is not the usual empty folder.
        const QString otherTemporary = gamesOnSmallDisk ? m_tmp : small;
        const QStringList before = treeOf(otherTemporary);
        const QString failure = failureOf(service()->downloadAndInstallGame(neon));
        QVERIFY2(failure.contains(u"No space left on device"_s), qPrintable(failure));
        QVERIFY(m_console->contains(
            u"[Analytics] Erro catastrófico na instalação de %1: Exception: %2"_s.arg(gameId, failure)));
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u"game.exe"_s}));
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
        QCOMPARE(treeOf(otherTemporary), before);
        // The small disk is about to be unmounted, so nothing may go on using it as the temporary
        // folder.
        qputenv("TMPDIR", m_tmp.toLocal8Bit());
    }

    // A download cut off continues where it stopped, asking for the rest with the entity tag; a file
    // that changed on the server meanwhile is fetched whole.
    void resumesWhereTheDownloadStopped_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("same file") << false;
        QTest::newRow("file changed meanwhile") << true;
    }

    void resumesWhereTheDownloadStopped() {
        QFETCH(bool, changed);
        const QByteArray first = (ZipTestArchive()
                                      .file(u"game.exe"_s, ZipTestArchive::randomBytes(2'000'000, 11))
                                      .file(u"v.txt"_s, "1"))
                                     .toBytes();
        // nginx comes first because its tag is needed for the scripted answer: the part that is
        // kept after the cut has to carry the tag nginx will recognise in the second attempt.
        serveArchive(u"neon.zip"_s, first);
        const QByteArray tag = headOf(nginxUrl(u"neon.zip"_s));
        QVERIFY(!tag.isEmpty());
        // The first attempt: the same bytes, cut off in the middle by the network.
        startScripted([first, tag](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{
                .status = 200, .headers = {{"ETag", tag}}, .body = first, .cutAfter = first.size() / 2};
        });
        // The two attempts use different addresses. The kept part is found by the game's id and
        // the tag, so the change of server does not matter.
        QVERIFY(!failureOf(service()->downloadAndInstallGame(game(gameId, scriptedUrl()))).isEmpty());
        QCOMPARE(treeOf(m_tmp).filter(gameId).size(), 1);

        QByteArray expected = first;
        if (changed) {
            expected = (ZipTestArchive()
                            .file(u"game.exe"_s, ZipTestArchive::randomBytes(1'500'000, 12))
                            .file(u"v.txt"_s, "2"))
                           .toBytes();
            serveArchive(u"neon.zip"_s, expected);
            QVERIFY(headOf(nginxUrl(u"neon.zip"_s)) != tag);
        }
        QList<double> downloads;
        AWAIT_TASK(
            service()->downloadAndInstallGame(game(gameId, nginxUrl(u"neon.zip"_s)),
                                              StageFractions::split([&](double f) { downloads.append(f); })));
        QVERIFY(!downloads.isEmpty());
        QCOMPARE(downloads.last(), 1.0);
        // Progress counts the kept half from the start when the download continues.
        QVERIFY2(changed || downloads.first() >= 0.5, qPrintable(QString::number(downloads.first())));
        // The log is read after the installation and holds one GET also for the changed file:
        // nginx compares the tag sent with the range and answers with the whole new file at once,
        // so no second request is needed.
        const QStringList gets = m_nginx->accessLog().split(u'\n').filter(u"\"GET /games/neon.zip"_s);
        QCOMPARE(gets.size(), 1);
        // The log line goes on with the status and the number of body bytes sent.
        const QStringList answer = gets.first().section(u'"', 2, 2).split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(answer.value(0), changed ? u"200"_s : u"206"_s);
        // Written as a difference rather than as a half so that it also holds for an odd size: of
        // 2,001 bytes 1,000 are kept and 1,001 are still to come.
        QCOMPARE(answer.value(1).toLongLong(), changed ? expected.size() : first.size() - first.size() / 2);
        QCOMPARE(readFile(gameFolder(gameId) + u"/v.txt"_s), changed ? QByteArray("2") : QByteArray("1"));
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
    }

    // A partial answer that does not continue the kept part (another range, another entity tag, no
    // range at all) drops the part and fetches the whole archive at once, instead of failing on
    // every retry or gluing two files together.
    void wrongPartialAnswersFetchTheWholeArchive_data() {
        QTest::addColumn<QByteArray>("contentRange"); // "%1" is the kept part's size, "%2" the total
        QTest::addColumn<QByteArray>("tag");          // of the partial answer; empty: the kept one
        QTest::addColumn<bool>("changedFile");        // the partial answer's bytes come from another file
        // "%3" is the offset of the last byte. For 300,000 bytes kept out of 600,200 the right
        // answer would be "bytes 300000-600199/600200"; each row departs from it in one respect.
        QTest::newRow("range from the start") << QByteArray("bytes 0-%3/%2") << QByteArray() << false;
        QTest::newRow("range starting elsewhere") << QByteArray("bytes 1000-%3/%2") << QByteArray() << false;
        QTest::newRow("range of another length")
            << QByteArray("bytes %1-%3/99999999") << QByteArray() << false;
        QTest::newRow("no Content-Range") << QByteArray() << QByteArray() << false;
        QTest::newRow("malformed Content-Range") << QByteArray("bytes %1-/%2") << QByteArray() << false;
        // The range fits perfectly here and only the tag differs. The bytes belong to another
        // build of the game, so joining them to the kept half would give a file of plausible
        // length and mixed content.
        QTest::newRow("another entity tag")
            << QByteArray("bytes %1-%3/%2") << QByteArray("\"other\"") << true;
    }

    void wrongPartialAnswersFetchTheWholeArchive() {
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, tag);
        QFETCH(bool, changedFile);
        const QByteArray first = (ZipTestArchive()
                                      .file(u"game.exe"_s, ZipTestArchive::randomBytes(600'000, 21))
                                      .file(u"v.txt"_s, "1"))
                                     .toBytes();
        const QByteArray second = (ZipTestArchive()
                                       .file(u"game.exe"_s, ZipTestArchive::randomBytes(600'000, 22))
                                       .file(u"v.txt"_s, "2"))
                                      .toBytes();
        const QByteArray keptTag = "\"kept-tag\"";
        // Only this many bytes are put on disk, and the same number is what the first request has
        // to ask from.
        const qsizetype kept = first.size() / 2;
        // What an earlier download cut off left: the first half, kept under the server's tag. Every
        // range request now gets the wrong partial answer, and a request without a range the whole
        // archive (the changed one when the partial answer came from it).
        QVERIFY(
            writeFile(m_tmp + u'/' + gameId + u".zip."_s + QString::fromLatin1(keptTag.toHex()) + u".part"_s,
                      first.left(kept)));
        const QByteArray whole = changedFile ? second : first;
        const QByteArray wholeTag = changedFile ? tag : keptTag;
        // The handler holds copies of the archives and tags, since it is called later, while the
        // installation runs.
        startScripted([=](const ScriptedHttpServer::Request& request) {
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", wholeTag}}};
            if (!request.hasHeader("Range"))
                return ScriptedHttpServer::Response{
                    .status = 200, .headers = {{"ETag", wholeTag}}, .body = whole};
            // Apart from the row with the changed file, the body is exactly the missing rest. The
            // headers are what is wrong, so it is the headers that the client has to judge by.
            const QByteArray source = changedFile ? second : first;
            QList<ScriptedHttpServer::Header> headers;
            if (!contentRange.isEmpty())
                headers.append({"Content-Range", QByteArray(contentRange)
                                                     .replace("%1", QByteArray::number(kept))
                                                     .replace("%2", QByteArray::number(source.size()))
                                                     .replace("%3", QByteArray::number(source.size() - 1))});
            headers.append({"ETag", tag.isEmpty() ? keptTag : tag});
            return ScriptedHttpServer::Response{.status = 206, .headers = headers, .body = source.mid(kept)};
        });
        const Game neon = game(gameId, scriptedUrl());
        QCOMPARE(failureOf(service()->downloadAndInstallGame(neon)), QString());
        QCOMPARE(readFile(gameFolder(gameId) + u"/v.txt"_s), changedFile ? QByteArray("2") : QByteArray("1"));
        QCOMPARE(readFile(gameFolder(gameId) + u"/.etag"_s),
                 cleanEtag(QString::fromLatin1(wholeTag)).toUtf8());
        QCOMPARE(treeOf(m_tmp), QStringList());
        // The rest of the kept part was asked for, answered wrongly, then the whole archive without a
        // range.
        const QList<ScriptedHttpServer::Request> gets = getRequests();
        // HEAD requests are left out of this list. The first GET tries to continue and the last
        // one asks for everything; what matters is that both happen within one installation, which
        // has already succeeded by now.
        QVERIFY(gets.size() >= 2);
        QCOMPARE(gets.first().header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        QCOMPARE(gets.first().header("If-Range"), keptTag);
        QVERIFY(!gets.last().hasHeader("Range"));
    }

    // A server that goes silent in the middle of a download: after the stall time the installation
    // fails saying so, the old version stays, and what arrived is kept so that the next attempt
    // asks only for the rest.
    void stalledDownloadFailsAndKeepsItsPart() {
        const QByteArray archive = (ZipTestArchive()
                                        .file(u"game.exe"_s, ZipTestArchive::randomBytes(800'000, 31))
                                        .file(u"v.txt"_s, "2"))
                                       .toBytes();
        const QByteArray tag = "\"stalling\"";
        // The server sends a third of the archive and then stays silent without closing the
        // connection, which no socket error would ever report.
        const qsizetype sent = archive.size() / 3;
        startScripted([=](const ScriptedHttpServer::Request& request) {
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", tag}}};
            const QByteArray range = request.header("Range");
            if (range.isEmpty())
                return ScriptedHttpServer::Response{
                    .status = 200, .headers = {{"ETag", tag}}, .body = archive, .stallAfter = sent};
            // The client asks with an open range such as "bytes=1234-". Skipping six characters
            // and taking the length less seven drops the word at the front and the dash at the
            // end, which leaves 1234.
            const qsizetype from = range.mid(6, range.size() - 7).toLongLong();
            return ScriptedHttpServer::Response{
                .status = 206,
                .headers = {{"ETag", tag},
                            {"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                  QByteArray::number(archive.size() - 1) + '/' +
                                                  QByteArray::number(archive.size())}},
                .body = archive.mid(from)};
        });
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        // Shortened from the usual value so that the test does not wait long. The "2 s" in the
        // expected message is this number, so the two have to be changed together.
        operations.downloadStallTimeout = std::chrono::milliseconds(2000);
        makeContainer(operations);
        const Game neon = game(gameId, scriptedUrl());
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "old-tag"));

        QList<double> downloads;
        const QString failure = failureOf(service()->downloadAndInstallGame(
            neon, StageFractions::split([&](double f) { downloads.append(f); })));
        QCOMPARE(failure, u"O download parou: nada foi recebido do servidor em 2 s"_s);
        QVERIFY(!downloads.isEmpty());
        QCOMPARE(treeOf(folder), (QStringList{u".etag"_s, u"game.exe"_s}));
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        const QString part =
            m_tmp + u'/' + gameId + u".zip."_s + QString::fromLatin1(tag.toHex()) + u".part"_s;
        QCOMPARE(treeOf(m_tmp), QStringList{QFileInfo(part).fileName()});
        const qint64 kept = QFileInfo(part).size();
        // How much had been written when the silence began is not fixed, so only the bounds are
        // checked here; the comparison with the archive's beginning then makes sure that these
        // bytes are the right ones.
        QVERIFY2(kept > 0 && kept <= sent, qPrintable(QString::number(kept)));
        QCOMPARE(readFile(part), archive.left(kept));
        QCOMPARE(eventNames(3), (QStringList{u"download_started"_s, u"exception"_s, u"Download Failure"_s}));

        // The next attempt, with the usual stall time, continues the kept part.
        makeContainer();
        // The container is rebuilt without the shortened time, but the scripted server stays.
        // Clearing its list leaves only the second attempt's requests for the check below.
        m_scripted->clearRequests();
        QCOMPARE(failureOf(service()->downloadAndInstallGame(neon)), QString());
        QCOMPARE(readFile(folder + u"/v.txt"_s), QByteArray("2"));
        const QList<ScriptedHttpServer::Request> gets = getRequests();
        QVERIFY(!gets.isEmpty());
        // No GET of the second attempt may start at zero: the part was kept under the tag that
        // HEAD still gives, so nothing received before is fetched again.
        for (const ScriptedHttpServer::Request& get : gets)
            QCOMPARE(get.header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        QCOMPARE(treeOf(m_tmp), QStringList());
    }

    // A game packed the way a publisher on Windows packs it with the system's tar.exe (bsdtar run
    // inside the game's folder: "bsdtar -a -cf game.zip ."), whose first entry is "./", installs.
    void installsArchivesMadeByBsdtar() {
        const QString bsdtar = QStandardPaths::findExecutable(u"bsdtar"_s);
        if (bsdtar.isEmpty())
            QSKIP("bsdtar is not installed");
        const QString source = m_root->filePath(u"packed"_s);
        QVERIFY(writeFile(source + u"/game.exe"_s, "v2"));
        QVERIFY(writeFile(source + u"/data/level.dat"_s, "1"));
        const QString zip = m_root->filePath(u"bsdtar.zip"_s);
        QProcess packer;
        // The tool has to run inside the folder and be given "." so that the names in the archive
        // begin with "./"; packing the folder by its path would give other names and miss the
        // case.
        packer.setWorkingDirectory(source);
        packer.start(bsdtar, {u"-a"_s, u"-cf"_s, zip, u"."_s});
        QVERIFY(packer.waitForFinished(30000));
        QCOMPARE(packer.exitCode(), 0);
        serveArchive(u"neon.zip"_s, readFile(zip));
        const Game neon = game(gameId, nginxUrl(u"neon.zip"_s));

        QCOMPARE(failureOf(service()->downloadAndInstallGame(neon)), QString());
        QCOMPARE(treeOf(gameFolder(gameId)),
                 (QStringList{u".etag"_s, u".manifest"_s, u"data/"_s, u"data/level.dat"_s, u"game.exe"_s}));
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)), GameStatus::installed);
    }

    // An archive's address may redirect to another host and port over http, a few times; never to
    // another scheme, and not for ever.
    void followsRedirectsOnlyOnTheWeb_data() {
        QTest::addColumn<QString>("location"); // "%1": nginx's address, "%2": the folder served
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("installs");
        QTest::newRow("to another host and port") << u"%1/games/neon.zip"_s << 1 << true;
        // The longest chain that is followed. The next row adds one hop to the same target and has
        // to fail, so the pair fixes the limit at five.
        QTest::newRow("five times") << u"%1/games/neon.zip"_s << 5 << true;
        QTest::newRow("six times") << u"%1/games/neon.zip"_s << 6 << false;
        QTest::newRow("to a file address") << u"file://%2/games/neon.zip"_s << 1 << false;
        QTest::newRow("to ftp") << u"ftp://127.0.0.1/games/neon.zip"_s << 1 << false;
    }

    void followsRedirectsOnlyOnTheWeb() {
        QFETCH(QString, location);
        QFETCH(int, redirects);
        QFETCH(bool, installs);
        serveArchive(u"neon.zip"_s, ZipTestArchive().file(u"v.txt"_s, "2").toBytes());
        const QByteArray target = location.arg(m_nginx->baseUrl().toString(), m_www).toUtf8();
        startScripted([target, redirects](const ScriptedHttpServer::Request& request) {
            // "/hop/N" redirects to "/hop/N-1", and "/hop/1" to the target.
            const int hop = request.target.startsWith("/hop/") ? request.target.mid(5).toInt() : redirects;
            const QByteArray next = hop <= 1 ? target : "/hop/" + QByteArray::number(hop - 1);
            return ScriptedHttpServer::Response{.status = 302, .headers = {{"Location", next}}};
        });
        const Game neon = game(gameId, scriptedUrl());
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/v.txt"_s, "1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "old-tag"));
        const QString failure = failureOf(service()->downloadAndInstallGame(neon));
        QCOMPARE(failure.isEmpty(), installs);
        // The file's content tells which version is there: "2" came from nginx at the end of the
        // chain, "1" is the old installation that a refused redirect must leave alone.
        QCOMPARE(readFile(folder + u"/v.txt"_s), installs ? QByteArray("2") : QByteArray("1"));
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
    }

    // --- Installations cut off by the end of the process ------------------------------------------

    // Whatever stage an installation is killed at, a restart finds one complete version, with the
    // status that matches it, and nothing left beside it; the next installation then completes.
    void killedInstallLeavesACompleteVersion_data() {
        QTest::addColumn<QString>("awaited"); // the helper's line after which it is killed
        // With an empty value the helper runs on, and the kill lands somewhere in the stage that
        // the awaited line announced. With a name it stops at exactly that step, so that the short
        // moments around the swap can be hit reliably.
        QTest::addColumn<QString>("stop");    // where the helper hangs until it is killed
        QTest::addColumn<QString>("version"); // the version a restart finds
        QTest::newRow("during the download") << u"DOWNLOAD"_s << QString() << u"v1"_s;
        QTest::newRow("during the extraction") << u"EXTRACT"_s << QString() << u"v1"_s;
        QTest::newRow("just before the swap") << u"STEP before-swap"_s << u"before-swap"_s << u"v1"_s;
        // From this step on the restart is expected to find version 2. The old folder has already
        // been renamed away and the new one is complete, so finishing the swap gives a whole game.
        QTest::newRow("between the swap's renames") << u"STEP mid-swap"_s << u"mid-swap"_s << u"v2"_s;
        QTest::newRow("just after the swap") << u"STEP after-swap"_s << u"after-swap"_s << u"v2"_s;
        QTest::newRow("during the old folder's removal") << u"STEP removing-old"_s << QString() << u"v2"_s;
    }

    void killedInstallLeavesACompleteVersion() {
        QFETCH(QString, awaited);
        QFETCH(QString, stop);
        QFETCH(QString, version);

        // Version 1 on disk, with enough files that removing it takes a while.
        const QString folder = gameFolder(gameId);
        // The markers differ between the two versions: version 1, laid out by hand, has only the
        // tag, as an installation from before manifests and recorded versions would.
        QStringList v1Tree{u".etag"_s, u"old/"_s, u"version.txt"_s};
        for (int i = 0; i < 3000; ++i) {
            const QString name = u"old/%1.txt"_s.arg(i);
            QVERIFY(writeFile(folder + u'/' + name, QByteArray::number(i)));
            v1Tree.append(name);
        }
        QVERIFY(writeFile(folder + u"/version.txt"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "v1-tag"));
        v1Tree.sort();

        // Version 2 on the server, sent slowly enough to be caught downloading.
        ZipTestArchive v2 = ZipTestArchive().file(u"version.txt"_s, "v2");
        // The catalogue's version is recorded with version 2.
        QStringList v2Tree{u".etag"_s, u".installed-version"_s, u".manifest"_s, u"data/"_s, u"version.txt"_s};
        // 200 files of 64 KiB that do not compress make about 12.5 MiB, or some 50 chunks of 256
        // KiB. At 10 ms apart the transfer lasts about half a second, and the extraction has
        // enough entries to be interrupted.
        for (int i = 0; i < 200; ++i) {
            const QString name = u"data/%1.bin"_s.arg(i);
            v2.file(name, ZipTestArchive::randomBytes(64 * 1024, static_cast<quint32>(i)));
            v2Tree.append(name);
        }
        v2Tree.sort();
        const QByteArray body = v2.toBytes();
        startScripted([body](const ScriptedHttpServer::Request& request) {
            const QList<ScriptedHttpServer::Header> tagged{{"ETag", "\"v2-tag\""}};
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = tagged};
            const QByteArray range = request.header("Range");
            // Only a range tied to the current tag is honoured; any other request gets the whole
            // archive. For "bytes=5000-" the dash is at index 10, so four characters from index 6
            // give 5000.
            if (range.startsWith("bytes=") && request.header("If-Range") == "\"v2-tag\"") {
                const qsizetype from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                return ScriptedHttpServer::Response{
                    .status = 206,
                    .headers = {tagged.first(),
                                {"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                      QByteArray::number(body.size() - 1) + '/' +
                                                      QByteArray::number(body.size())}},
                    .body = body.mid(from)};
            }
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = tagged,
                                                .body = body,
                                                .chunkSize = 256 * 1024,
                                                .chunkDelay = std::chrono::milliseconds(10)};
        });

        {
            // The braces end the helper's life before the next one starts, so two processes never
            // work on the same folders.
            InstallHelper killed(m_data, m_tmp,
                                 stop.isEmpty() ? QStringList{u"install"_s, scriptedUrl(), gameId}
                                                : QStringList{u"install"_s, scriptedUrl(), gameId, stop});
            const QString line = killed.waitForLine(awaited);
            QVERIFY2(!line.isNull(), qPrintable(killed.lines().join(u'\n')));
            killed.kill();
            // A kill that came after the work was finished would prove nothing, so the final line
            // must not have been printed.
            QVERIFY2(!killed.lines().contains(u"DONE"_s), qPrintable(killed.lines().join(u'\n')));
        }

        // The restart.
        {
            // Asking for the status is an ordinary start of the launcher's service, and it is this
            // start that clears up after the killed one. The folder may be inspected only once the
            // STATUS line has arrived.
            InstallHelper restarted(m_data, m_tmp, {u"status"_s, scriptedUrl(), gameId});
            const QString status = restarted.waitForLine(u"STATUS"_s);
            QCOMPARE(status, version == u"v1" ? u"STATUS GameStatus.needsUpdate"_s
                                              : u"STATUS GameStatus.installed"_s);
        }
        QCOMPARE(treeOf(folder), version == u"v1" ? v1Tree : v2Tree);
        QCOMPARE(readFile(folder + u"/version.txt"_s), version.toUtf8());
        // Version 1 was installed before versions were recorded: none, rather than version 2's.
        QCOMPARE(InstalledFolder::readNow(folder).version,
                 version == u"v1" ? std::optional<QString>() : std::optional<QString>(u"2.0"_s));
        // Only a partial download stays, to be continued; a complete archive of a cut-off
        // installation goes with the restart.
        const QStringList temporary = treeOf(m_tmp);
        QVERIFY2(temporary.size() <= 1 && temporary.filter(u".part"_s) == temporary,
                 qPrintable(temporary.join(u", "_s)));
        // Only the row killed while downloading has bytes worth keeping. In the others the
        // transfer was complete, so the archive is removed and not offered for continuing.
        QCOMPARE(temporary.size(), awaited == u"DOWNLOAD" ? 1 : 0);
        QCOMPARE(readFile(folder + u"/.etag"_s),
                 version == u"v1" ? QByteArray("v1-tag") : QByteArray("v2-tag"));
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});

        // The next installation completes and leaves nothing behind.
        {
            InstallHelper again(m_data, m_tmp, {u"install"_s, scriptedUrl(), gameId});
            QCOMPARE(again.waitForLine(u"DONE"_s), u"DONE"_s);
        }
        // A download killed midway is continued, not fetched again.
        const QByteArray range = m_scripted->requests().last().header("Range");
        QCOMPARE(range.startsWith("bytes=") && !range.startsWith("bytes=0-"), awaited == u"DOWNLOAD");
        QCOMPARE(treeOf(folder), v2Tree);
        QCOMPARE(InstalledFolder::readNow(folder).version, std::optional<QString>(u"2.0"_s));
        QCOMPARE(treeOf(m_tmp), QStringList());
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
    }

    // --- Extraction while downloading ----------------------------------------------------------
    // The old versions below have no marker, so that the whole archive is downloaded rather than
    // the game updated in parts.

    // The files arrive in the staging folder while the transfer still runs, from a server that
    // answers Range and from one that does not, and the result is the archive's exact content.
    void extractsWhileDownloading_data() {
        QTest::addColumn<bool>("ranges");
        QTest::newRow("nginx") << true;
        QTest::newRow("server without ranges") << false;
    }

    void extractsWhileDownloading() {
        QFETCH(bool, ranges);
        // Forty incompressible files make 2.5 MiB. At nginx's 1 MiB/s that lasts over two seconds
        // and from the scripted server, with 64 KiB every 40 ms, about 1.6 seconds: long enough
        // for files to appear before the end.
        const QMap<QString, QByteArray> files = streamedFiles(40);
        const QByteArray body = archiveOf(files);
        QString url;
        if (ranges) {
            startSlowNginx();
            serveSlowArchive(body);
            url = m_nginx->url(u"/slow/neon.zip"_s).toString();
        } else {
            startScripted([body](const ScriptedHttpServer::Request&) {
                return ScriptedHttpServer::Response{.status = 200,
                                                    .headers = {{"ETag", "\"whole\""}},
                                                    .body = body,
                                                    .chunkSize = 64 * 1024,
                                                    .chunkDelay = std::chrono::milliseconds(40)};
            });
            url = scriptedUrl();
        }
        const QString folder = gameFolder(gameId);
        const QString staging = GameFolders::stagingPath(folder);
        // The largest number of files seen in the staging folder while less than nine tenths had
        // arrived. Reports close to the end are ignored, since files found then would not show
        // that extraction runs alongside the transfer.
        qsizetype filesWhileDownloading = 0;
        // Run with a limit of its own because the transfer is slowed down on purpose.
        AsyncTest::run(service()->downloadAndInstallGame(
                           game(gameId, url), StageFractions::split([&](double f) {
                               if (f < 0.9)
                                   filesWhileDownloading = std::max(filesWhileDownloading, filesIn(staging));
                           })),
                       std::chrono::seconds(60));
        QVERIFY2(filesWhileDownloading > 0, "nothing was extracted before the transfer ended");
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(readFile(folder + u'/' + it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(!QFileInfo::exists(staging));
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
    }

    // A central directory that says something else than the entries it lists (a size, a CRC-32, a
    // name) is refused before the swap, with the old version whole.
    void refusesADirectoryThatDisagrees_data() {
        QTest::addColumn<int>("field");    // offset within the directory record of b.txt
        QTest::addColumn<QString>("what"); // how the message names the disagreement
        // The offsets are those of a central directory record: the CRC-32 at 16, the unpacked size
        // at 24 and the name at 46, after the fixed part. Numbers are little-endian, so the byte
        // at the offset is the lowest one.
        QTest::newRow("size") << 24 << u"bytes escritos"_s;
        QTest::newRow("CRC-32") << 16 << u"CRC-32"_s;
        QTest::newRow("name") << 46 << u"o cabeçalho local diz 'b.txt'"_s;
    }

    void refusesADirectoryThatDisagrees() {
        QFETCH(int, field);
        QFETCH(QString, what);
        // The entry b.txt holds 17 x 100 = 1,700 bytes. That number is even, so flipping the
        // lowest bit makes the directory say 1,701 while the local header and the data stay right.
        // The entries around it are untouched, so the fault is in one record in the middle.
        QByteArray body = ZipTestArchive()
                              .file(u"a.bin"_s, ZipTestArchive::randomBytes(200'000, 3))
                              .file(u"b.txt"_s, QByteArray("the second entry ").repeated(100))
                              .file(u"c.bin"_s, ZipTestArchive::randomBytes(100'000, 4))
                              .toBytes();
        // The record can never be at offset 0, because the entries themselves come before the
        // directory; a result above zero thus means that it was found.
        const qsizetype record = directoryRecordOf(body, "b.txt");
        QVERIFY(record > 0);
        // One byte changed: a size one larger, a CRC-32 with one bit flipped, "b.txt" named "d.txt".
        body[record + field] = static_cast<char>(field == 46 ? 'd' : body[record + field] ^ 0x01);
        serveArchive(u"neon.zip"_s, body);
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));

        const QString failure =
            failureOf(service()->downloadAndInstallGame(game(gameId, nginxUrl(u"neon.zip"_s))));
        QVERIFY2(failure.startsWith(u"O diretório central do ZIP não confere com a entrada"_s) &&
                     failure.contains(what),
                 qPrintable(failure));
        QCOMPARE(treeOf(folder), (QStringList{u"game.exe"_s}));
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
    }

    // Entries that cannot be read in the order they come: stored ones whose sizes follow their data
    // are extracted from the downloaded file instead, and entries that overlap are refused before
    // the swap, with the old version whole.
    void entriesThatCannotBeReadInOrder_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("failure"); // empty: installed
        // Stored without compression, so an entry's data has no end mark of its own. Where the
        // sizes come only after the data, a reader that goes through the stream cannot tell where
        // the entry stops.
        const QList<QPair<QByteArray, QByteArray>> entries{{"a.txt", QByteArray("first ").repeated(300)},
                                                           {"b.txt", QByteArray("second ").repeated(200)}};
        QTest::newRow("stored entries with data descriptors")
            << handMadeZip(entries, true, false) << QString();
        QTest::newRow("overlapping entries")
            << handMadeZip(entries, false, true)
            << u"Diretório central do ZIP inválido: entradas que se sobrepõem"_s;
    }

    void entriesThatCannotBeReadInOrder() {
        QFETCH(QByteArray, archive);
        QFETCH(QString, failure);
        serveArchive(u"neon.zip"_s, archive);
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        const QString failed =
            failureOf(service()->downloadAndInstallGame(game(gameId, nginxUrl(u"neon.zip"_s))));
        // The installed case also has to name the reason for going back to the downloaded file in
        // the console. Otherwise an extraction that never tried to keep up with the download would
        // pass as well.
        if (failure.isEmpty()) {
            QCOMPARE(failed, QString());
            QVERIFY(m_console->contains(
                u"[Analytics] Extração durante o download não foi possível (a entrada "
                "armazenada 'a.txt' não declara o tamanho); extraindo o arquivo baixado."_s));
            QCOMPARE(readFile(folder + u"/a.txt"_s), QByteArray("first ").repeated(300));
            QCOMPARE(readFile(folder + u"/b.txt"_s), QByteArray("second ").repeated(200));
            QVERIFY(!QFileInfo::exists(folder + u"/game.exe"_s));
        } else {
            QVERIFY2(failed.startsWith(failure), qPrintable(failed));
            QCOMPARE(treeOf(folder), (QStringList{u"game.exe"_s}));
            QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        }
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
    }

    // A transfer cut at several points: the next installation asks for the rest with Range and
    // If-Range, extracts what was kept while the rest arrives, and ends byte-identical, the server
    // having sent each byte of the archive once.
    void cutTransferResumesWithRange_data() {
        QTest::addColumn<double>("cutAt");
        QTest::newRow("early") << 0.1;
        QTest::newRow("half way") << 0.5;
        QTest::newRow("near the end") << 0.9;
    }

    void cutTransferResumesWithRange() {
        QFETCH(double, cutAt);
        const QMap<QString, QByteArray> files = streamedFiles(40);
        const QByteArray body = archiveOf(files);
        const auto cut = static_cast<qsizetype>(static_cast<double>(body.size()) * cutAt);
        // Shared with the handler, which adds the body bytes of each answer. It is read at the end
        // to prove that no byte was sent twice.
        const auto served = std::make_shared<qint64>(0);
        // Only the first whole answer is cut. The second installation talks to the same server
        // object and gets its rest undisturbed.
        startScripted(rangeServer(body, served, cut));
        const QString folder = gameFolder(gameId);
        const QString staging = GameFolders::stagingPath(folder);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));

        QVERIFY(!failureOf(service()->downloadAndInstallGame(game(gameId, scriptedUrl()))).isEmpty());
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        QVERIFY(!QFileInfo::exists(staging));

        qsizetype filesWhileDownloading = 0;
        AsyncTest::run(service()->downloadAndInstallGame(
                           game(gameId, scriptedUrl()), StageFractions::split([&](double f) {
                               // The threshold is higher than in the test above because in the
                               // last row the progress starts at 0.9; with 0.9 as the bound no
                               // report would qualify there.
                               if (f < 0.97)
                                   filesWhileDownloading = std::max(filesWhileDownloading, filesIn(staging));
                           })),
                       std::chrono::seconds(60));
        const QList<ScriptedHttpServer::Request> gets = getRequests();
        QCOMPARE(gets.size(), 2);
        // The client has to have kept all the bytes that were sent before the cut, not just the
        // last full entry: the range starts at exactly `cut`.
        QCOMPARE(gets.last().header("Range"), "bytes=" + QByteArray::number(cut) + '-');
        QCOMPARE(gets.last().header("If-Range"), QByteArray("\"v2-tag\""));
        // The first answer counted `cut` bytes and the second one the size less `cut`, so the sum
        // is the archive's size precisely when nothing was sent again.
        QCOMPARE(*served, qint64(body.size()));
        QVERIFY2(filesWhileDownloading > 0, "nothing was extracted before the rest arrived");
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(readFile(folder + u'/' + it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(!QFileInfo::exists(folder + u"/game.exe"_s));
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
    }

    // The launcher killed while the staging folder fills during the download: a plain start finds
    // the old version whole and nothing beside it but the kept bytes, and the next installation
    // continues them into a byte-identical game.
    void killedWhileExtractingDuringTheDownload_data() {
        // Of forty files, so in the second row most of the staging folder exists when the process
        // ends.
        QTest::addColumn<int>("written"); // files in the staging folder when the kill comes
        QTest::newRow("first files written") << 1;
        QTest::newRow("most files written") << 30;
    }

    void killedWhileExtractingDuringTheDownload() {
        QFETCH(int, written);
        const QMap<QString, QByteArray> files = streamedFiles(40);
        const QByteArray body = archiveOf(files);
        const auto served = std::make_shared<qint64>(0);
        // -1 switches the cut off: here it is the death of the client that ends the transfer.
        startScripted(rangeServer(body, served, -1));
        const QString folder = gameFolder(gameId);
        const QString staging = GameFolders::stagingPath(folder);
        QVERIFY(writeFile(folder + u"/game.exe"_s, "v1"));
        {
            InstallHelper killed(m_data, m_tmp, {u"install"_s, scriptedUrl(), gameId});
            // The staging folder is watched from this process instead of waiting for a line, since
            // the helper's output does not say how many files have been written.
            QVERIFY2(
                AsyncTest::waitUntil([&] { return filesIn(staging) >= written; }, std::chrono::seconds(30)),
                qPrintable(killed.lines().join(u'\n')));
            killed.kill();
            QVERIFY2(!killed.lines().contains(u"DONE"_s), qPrintable(killed.lines().join(u'\n')));
            // An EXTRACT line would mean that the download was over. Its absence shows that the
            // files in the staging folder were written while bytes were still arriving.
            QVERIFY(killed.lines().filter(u"EXTRACT"_s).isEmpty());
        }
        {
            InstallHelper restarted(m_data, m_tmp, {u"status"_s, scriptedUrl(), gameId});
            // The old version has no marker, so notInstalled is the right status both before and
            // after. What the restart has to show is in the folder checks that follow.
            QCOMPARE(restarted.waitForLine(u"STATUS"_s), u"STATUS GameStatus.notInstalled"_s);
        }
        QCOMPARE(treeOf(folder), (QStringList{u"game.exe"_s}));
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
        const QStringList kept = treeOf(m_tmp);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().endsWith(u".part"_s));
        // Measured after the restart, so the next request has to start where the start-up work
        // left the file, whatever the killed process had last written.
        const qint64 keptBytes = QFileInfo(m_tmp + u'/' + kept.first()).size();
        {
            InstallHelper again(m_data, m_tmp, {u"install"_s, scriptedUrl(), gameId});
            QCOMPARE(again.waitForLine(u"DONE"_s, std::chrono::seconds(60)), u"DONE"_s);
        }
        QCOMPARE(getRequests().last().header("Range"), "bytes=" + QByteArray::number(keptBytes) + '-');
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(readFile(folder + u'/' + it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(!QFileInfo::exists(folder + u"/game.exe"_s));
        QCOMPARE(treeOf(m_tmp), QStringList());
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
    }

    // --- Pause, resume and the speed limit ------------------------------------------------------

    void pausedDownloadResumesWhereItStopped_data() {
        QTest::addColumn<QString>("server"); // "nginx", "nginx, file changed", "no ranges"
        QTest::newRow("same file") << u"nginx"_s;
        QTest::newRow("file changed while paused") << u"nginx, file changed"_s;
        QTest::newRow("server without ranges") << u"no ranges"_s;
    }

    void pausedDownloadResumesWhereItStopped() {
        QFETCH(QString, server);
        const QByteArray first = (ZipTestArchive()
                                      .file(u"game.exe"_s, ZipTestArchive::randomBytes(3'000'000, 41))
                                      .file(u"v.txt"_s, "1"))
                                     .toBytes();
        // The server without ranges is the scripted one; the other two kinds run nginx with the
        // slow location and differ only in whether the file is replaced during the pause.
        const bool scripted = server == u"no ranges";
        if (scripted) {
            // The whole file every time, whatever the request asks for, slowly enough to pause.
            startScripted([first](const ScriptedHttpServer::Request&) {
                return ScriptedHttpServer::Response{.status = 200,
                                                    .headers = {{"ETag", "\"whole\""}},
                                                    .body = first,
                                                    .chunkSize = 64 * 1024,
                                                    .chunkDelay = std::chrono::milliseconds(20)};
            });
        } else {
            startSlowNginx();
            serveSlowArchive(first);
        }
        const QString url = scripted ? scriptedUrl() : m_nginx->url(u"/slow/neon.zip"_s).toString();
        const Game neon = game(gameId, url);
        const QString folder = gameFolder(gameId);
        QVERIFY(writeFile(folder + u"/v.txt"_s, "0"));

        // Set once the pause has been accepted, so that it is asked for a single time. If the
        // service refuses it, the flag stays false and the next report tries again.
        bool asked = false;
        QList<double> downloads;
        const QString paused =
            failureOf(service()->downloadAndInstallGame(neon, StageFractions::split([&](double f) {
                                                            downloads.append(f);
                                                            if (!asked && f >= 0.2)
                                                                asked = service()->pauseInstallation(gameId);
                                                        })));
        QVERIFY(asked);
        // The awaiting caller learns of a pause through an exception with this fixed message, so a
        // caller has to tell it apart from real failures by comparing the text.
        QCOMPARE(paused, GameInstallationService::pausedMessage);
        // The old version is untouched, and nothing of the pause is reported as a failure.
        QCOMPARE(readFile(folder + u"/v.txt"_s), QByteArray("0"));
        // A count of 0 is met at once, so this only waits the grace time for late events and then
        // looks through those that did arrive.
        QVERIFY(!eventNames(0).contains(u"Download Failure"_s));
        QVERIFY(downloads.last() < 1.0);
        // The sizes come from the service, not from the test's own progress, because this list is
        // what a restarted launcher has to show a paused download with.
        const QList<PausedDownloads::Entry> found = AWAIT_TASK(service()->pausedDownloads());
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().gameId, gameId);
        QCOMPARE(found.first().totalBytes, qint64(first.size()));
        const qint64 kept = found.first().receivedBytes;
        QVERIFY2(kept > 0 && kept < first.size(), qPrintable(QString::number(kept)));
        // Only bytes the server sent, at their place.
        const QStringList parts = treeOf(m_tmp).filter(u".part"_s);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(readFile(m_tmp + u'/' + parts.first()), first.left(kept));

        QByteArray expected = first;
        if (server == u"nginx, file changed") {
            expected = (ZipTestArchive()
                            .file(u"game.exe"_s, ZipTestArchive::randomBytes(2'500'000, 42))
                            .file(u"v.txt"_s, "2"))
                           .toBytes();
            serveSlowArchive(expected);
        }
        QList<double> resumed;
        AsyncTest::run(service()->downloadAndInstallGame(
                           neon, StageFractions::split([&](double f) { resumed.append(f); })),
                       std::chrono::seconds(30));
        QCOMPARE(readFile(folder + u"/v.txt"_s),
                 server == u"nginx, file changed" ? QByteArray("2") : QByteArray("1"));
        // randomBytes() gives the same bytes for the same size and seed, so the expected content
        // is made anew instead of being kept. Comparing the complete file rules out a mixture of
        // the old part and the new archive.
        QCOMPARE(readFile(folder + u"/game.exe"_s),
                 ZipTestArchive::randomBytes(server == u"nginx, file changed" ? 2'500'000 : 3'000'000,
                                             server == u"nginx, file changed" ? 42 : 41));
        if (server == u"nginx") {
            // Only the rest was sent, and the progress counts the kept part from the start.
            const QStringList gets = m_nginx->accessLog().split(u'\n').filter(u"\"GET /slow/neon.zip"_s);
            QCOMPARE(gets.size(), 2);
            const QStringList answer = gets.last().section(u'"', 2, 2).split(u' ', Qt::SkipEmptyParts);
            QCOMPARE(answer.value(0), u"206"_s);
            QCOMPARE(answer.value(1).toLongLong(), first.size() - kept);
            // The small allowance is for rounding in the two divisions; a progress that started
            // again from zero would be far below it.
            QVERIFY(resumed.first() >= static_cast<double>(kept) / static_cast<double>(first.size()) - 1e-9);
        } else if (server == u"no ranges") {
            // The client does ask for the rest, and this server answers with everything. That
            // game.exe came out right above shows that the whole answer replaced the kept part and
            // was not added to it.
            QCOMPARE(getRequests().last().header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        }
        // Nothing of the pause is left.
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
        QCOMPARE(AWAIT_TASK(service()->pausedDownloads()).size(), 0);
    }

    // A cancel of a paused download drops what it kept; a pause of a task that is not downloading
    // changes nothing.
    void cancellingAPausedDownloadDropsItsPart() {
        startSlowNginx();
        const QByteArray archive =
            (ZipTestArchive().file(u"game.exe"_s, ZipTestArchive::randomBytes(3'000'000, 43))).toBytes();
        serveSlowArchive(archive);
        // Nothing is being installed yet, so there is nothing to pause and the call says so by
        // returning false.
        QVERIFY(!service()->pauseInstallation(gameId));
        bool asked = false;
        const Game neon = game(gameId, m_nginx->url(u"/slow/neon.zip"_s).toString());
        QCOMPARE(failureOf(service()->downloadAndInstallGame(neon, StageFractions::split([&](double f) {
                                                                 if (!asked && f >= 0.1)
                                                                     asked =
                                                                         service()->pauseInstallation(gameId);
                                                             }))),
                 GameInstallationService::pausedMessage);
        // A paused download has two files: the part itself and one more that goes with the pause.
        // A cut transfer leaves just the part, which is how the two states differ after a restart.
        // Discarding has to remove both.
        QCOMPARE(treeOf(m_tmp).filter(gameId).size(), 2);
        AWAIT_TASK(service()->discardPausedDownload(gameId));
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
        QCOMPARE(AWAIT_TASK(service()->pausedDownloads()).size(), 0);
    }

    // The launcher killed while downloading, once paused, and while continuing a paused download:
    // a restart finds the pause (with the bytes kept) where there was one, and the next installation
    // continues the kept bytes into a byte-identical game.
    void killedPauseResumesAfterARestart_data() {
        QTest::addColumn<QString>("stage");
        QTest::newRow("during the download") << u"download"_s;
        QTest::newRow("once paused") << u"paused"_s;
        QTest::newRow("continuing after the pause") << u"continuing"_s;
    }

    void killedPauseResumesAfterARestart() {
        QFETCH(QString, stage);
        startSlowNginx();
        // 24 files of 128 KiB make 3 MiB, about three seconds at the slow location's rate, which
        // leaves time to reach the fractions awaited below before the transfer ends.
        ZipTestArchive built;
        for (int i = 0; i < 24; ++i)
            built.file(u"data/%1.bin"_s.arg(i),
                       ZipTestArchive::randomBytes(128 * 1024, static_cast<quint32>(i)));
        const QByteArray archive = built.file(u"v.txt"_s, "2").toBytes();
        serveSlowArchive(archive);
        const QString url = m_nginx->url(u"/slow/neon.zip"_s).toString();

        {
            // In the first stage the helper is killed during a plain installation; in the other
            // two it pauses itself at 0.2 and is killed only after it has said that the pause is
            // complete.
            InstallHelper first(m_data, m_tmp,
                                stage == u"download" ? QStringList{u"install"_s, url, gameId}
                                                     : QStringList{u"pause"_s, url, gameId, u"0.2"_s});
            const QString line = stage == u"download" ? first.waitForDownloadAtLeast(0.3)
                                                      : first.waitForLine(u"STEP PAUSED"_s);
            QVERIFY2(!line.isNull(), qPrintable(first.lines().join(u'\n')));
            first.kill();
        }
        if (stage == u"continuing") {
            InstallHelper continuing(m_data, m_tmp, {u"install"_s, url, gameId});
            // The continued download starts near 0.2, so waiting for 0.6 makes sure that the part
            // has grown since the pause and that its new size is what gets counted below.
            const QString line = continuing.waitForDownloadAtLeast(0.6);
            QVERIFY2(!line.isNull(), qPrintable(continuing.lines().join(u'\n')));
            continuing.kill();
        }
        // value(0) gives an empty string where nothing is found, so the next check fails cleanly
        // instead of reading past the end of the list.
        const QString part = treeOf(m_tmp).filter(u".part"_s).value(0);
        QVERIFY(!part.isEmpty());
        const qint64 kept = QFileInfo(m_tmp + u'/' + part).size();
        QCOMPARE(readFile(m_tmp + u'/' + part), archive.left(kept));
        {
            InstallHelper restarted(m_data, m_tmp, {u"paused"_s, url, gameId});
            QCOMPARE(restarted.waitForLine(u"END"_s), u"END"_s);
            // The line gives the id, the bytes kept and the full size. A part without a pause is
            // not listed: the player did not pause it, although the next installation continues it
            // just the same.
            const QStringList entries = restarted.lines().filter(u"PAUSED-ENTRY"_s);
            if (stage == u"download")
                QCOMPARE(entries, QStringList());
            else
                QCOMPARE(entries,
                         QStringList{u"PAUSED-ENTRY %1 %2 %3"_s.arg(gameId).arg(kept).arg(archive.size())});
        }
        {
            InstallHelper again(m_data, m_tmp, {u"install"_s, url, gameId});
            QCOMPARE(again.waitForLine(u"DONE"_s, std::chrono::seconds(60)), u"DONE"_s);
        }
        // The last GET in the log is that of the final installation. It was sent only what the
        // part on disk lacked, which ties the file's size to the request.
        const QStringList gets = m_nginx->accessLog().split(u'\n').filter(u"\"GET /slow/neon.zip"_s);
        const QStringList answer = gets.last().section(u'"', 2, 2).split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(answer.value(0), u"206"_s);
        QCOMPARE(answer.value(1).toLongLong(), archive.size() - kept);
        for (int i = 0; i < 24; ++i)
            QCOMPARE(readFile(gameFolder(gameId) + u"/data/%1.bin"_s.arg(i)),
                     ZipTestArchive::randomBytes(128 * 1024, static_cast<quint32>(i)));
        QCOMPARE(readFile(gameFolder(gameId) + u"/v.txt"_s), QByteArray("2"));
        QCOMPARE(treeOf(m_tmp).filter(gameId), QStringList());
    }

    // The speed limit, measured by what the server handed to the connection over time once the
    // buffers on the way are full: set before the download, lowered while it runs, lifted while it
    // runs.
    // Whatever stage an uninstallation is killed at, a restart finds the game complete or gone, and
    // nothing of it left behind.
    void killedUninstallLeavesTheGameOrNothing_data() {
        QTest::addColumn<QString>("awaited"); // the helper's line after which it is killed
        // Empty in the last row: there the removal is already running and the kill may fall on any
        // of its files.
        QTest::addColumn<QString>("stop");    // where the helper hangs until it is killed
        QTest::addColumn<bool>("kept");       // whether a restart finds the game installed
        QTest::newRow("just before the folder moves aside")
            << u"STEP before-aside"_s << u"before-aside"_s << true;
        QTest::newRow("just after the folder moved aside")
            << u"STEP after-aside"_s << u"after-aside"_s << false;
        QTest::newRow("during the removal") << u"STEP removing-aside"_s << QString() << false;
    }

    void killedUninstallLeavesTheGameOrNothing() {
        QFETCH(QString, awaited);
        QFETCH(QString, stop);
        QFETCH(bool, kept);

        // An installed game with enough files that removing it takes a while.
        const QString folder = gameFolder(gameId);
        QStringList tree{u".etag"_s, u"data/"_s, u"version.txt"_s};
        // Three thousand small files keep the removal busy long enough for the kill to arrive in
        // the middle of it.
        for (int i = 0; i < 3000; ++i) {
            const QString name = u"data/%1.txt"_s.arg(i);
            QVERIFY(writeFile(folder + u'/' + name, QByteArray::number(i)));
            tree.append(name);
        }
        QVERIFY(writeFile(folder + u"/version.txt"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "v1-tag"));
        tree.sort();
        // Answers any request with the tag the game was installed with, so that a game that is
        // still there counts as installed and not as outdated.
        startScripted([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{.status = 200, .headers = {{"ETag", "\"v1-tag\""}}};
        });

        {
            QStringList arguments{u"uninstall"_s, scriptedUrl(), gameId};
            if (!stop.isEmpty())
                arguments.append(stop);
            InstallHelper killed(m_data, m_tmp, arguments);
            const QString line = killed.waitForLine(awaited);
            QVERIFY2(!line.isNull(), qPrintable(killed.lines().join(u'\n')));
            killed.kill();
            QVERIFY2(!killed.lines().contains(u"DONE"_s), qPrintable(killed.lines().join(u'\n')));
        }
        {
            InstallHelper restarted(m_data, m_tmp, {u"status"_s, scriptedUrl(), gameId});
            QCOMPARE(restarted.waitForLine(u"STATUS"_s),
                     kept ? u"STATUS GameStatus.installed"_s : u"STATUS GameStatus.notInstalled"_s);
        }
        // Lists the games folder itself, so a folder that was moved aside and not removed by the
        // restart would be found here under whatever name it has.
        const QStringList games =
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (kept) {
            QCOMPARE(games, QStringList{gameId});
            QCOMPARE(treeOf(folder), tree);
        } else {
            QCOMPARE(games, QStringList());
        }
    }

    // A game whose files Windows refuses to move (one is held open, the game is running) is neither
    // updated nor uninstalled half-way: the failure says so, and the old version stays whole.
    void fileInUseKeepsTheOldVersion_data() {
        QTest::addColumn<bool>("update"); // otherwise an uninstallation
        QTest::newRow("update") << true;
        QTest::newRow("uninstallation") << false;
    }

    void fileInUseKeepsTheOldVersion() {
        QFETCH(bool, update);
        serveArchive(u"neon.zip"_s,
                     ZipTestArchive().file(u"game.exe"_s, "v1").file(u"data/a.txt"_s, "a").toBytes());
        const Game neon = game(gameId, nginxUrl(u"neon.zip"_s));
        // Installed with the ordinary operations first; the refusal is put in place only
        // afterwards, so it applies to the update or the removal alone.
        AWAIT_TASK(service()->downloadAndInstallGame(neon));
        const QString folder = gameFolder(gameId);
        const QStringList tree = treeOf(folder);
        const QByteArray tag = readFile(folder + u"/.etag"_s);

        // The system's refusal, as Windows gives it for the game's folder.
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        const GameInstallationService::Operations platform = operations;
        // Refuses to move the game's own folder and passes other renames on to the platform, so
        // the work gets as far as it would on a real system. The copy `platform` is taken before
        // the member is replaced; calling through `operations` would lead back into this function.
        operations.renamePath = [platform, folder](QString from, QString to) -> QCoro::Task<> {
            // Both sides are cleaned because a trailing or doubled slash would otherwise let the
            // rename through.
            if (QDir::cleanPath(from) == QDir::cleanPath(folder))
                throw Exception(u"O jogo está em execução ou um arquivo está em uso: %1"_s.arg(from),
                                ErrorKind::fileInUse);
            QCoro::Task<> renaming = platform.renamePath(from, to);
            co_await renaming;
        };
        makeContainer(operations);

        // Kept as a pointer because errorKind() takes one, and because a check inside the handler
        // would not notice that no exception was thrown at all.
        std::exception_ptr failure;
        try {
            if (update) {
                serveArchive(u"neon.zip"_s, ZipTestArchive().file(u"game.exe"_s, "version two").toBytes());
                AWAIT_TASK(service()->downloadAndInstallGame(neon));
            } else {
                AWAIT_TASK(service()->uninstallGame(neon));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QCOMPARE(errorKind(failure), ErrorKind::fileInUse);
        QCOMPARE(treeOf(folder), tree);
        QCOMPARE(readFile(folder + u"/.etag"_s), tag);
        QCOMPARE(readFile(folder + u"/game.exe"_s), QByteArray("v1"));
        // Nothing of the refused work waits beside the game for a later start.
        QCOMPARE(
            QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{gameId});
        // In the update row the server already has the newer archive, so the old version is
        // outdated; in the other row nothing changed on the server and the game is installed as
        // before.
        QCOMPARE(AWAIT_TASK(service()->getInstallationStatus(neon)),
                 update ? GameStatus::needsUpdate : GameStatus::installed);
    }

    // --- Free space -------------------------------------------------------------------------------

    void checksDiskSpace_data() {
        QTest::addColumn<QByteArray>("contentLength"); // null: no header
        QTest::addColumn<double>("freeMiB");           // negative: none
        QTest::addColumn<bool>("enough");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("reported");

        // A placeholder, since the rows are built before init() has made the folders of the row
        // that will use them. The body puts the real games folder in its place.
        const QString parent = u"%GAMES%"_s;
        // 1,048,576 bytes are 1 MiB. This server gives nothing but a length, and the check then
        // asks for twice that: 2.00 MiB. Free space equal to the need is enough.
        QTest::newRow("exactly enough")
            << QByteArray("1048576") << 2.0 << true
            << u"Space check for neon-run: Required: 2.00 MiB (0.00 GiB), Available: 2.00 MiB (0.00 GiB). Enough space: true"_s
            << false;
        QTest::newRow("a little less")
            << QByteArray("1048576") << 1.99 << false
            << u"Space check for neon-run: Required: 2.00 MiB (0.00 GiB), Available: 1.99 MiB (0.00 GiB). Enough space: false"_s
            << true;
        // 3,221,225,472 bytes are 3 GiB, so 6 GiB or 6,144 MiB are required. 10,240.5 MiB are
        // 10.0005 GiB and print as 10.00, which shows that the rounding is only in the text.
        QTest::newRow("gigabytes")
            << QByteArray("3221225472") << 10240.5 << true
            << u"Space check for neon-run: Required: 6144.00 MiB (6.00 GiB), Available: 10240.50 MiB (10.00 GiB). Enough space: true"_s
            << false;
        // In this row and the next three the length cannot be used. The check is skipped with a
        // warning and the download allowed, since a doubtful header is no proof of a full disk.
        QTest::newRow("length 0") << QByteArray("0") << 1.0 << true
                                  << u"Warning: Invalid content length for neon-run. Space check skipped."_s
                                  << false;
        QTest::newRow("negative length")
            << QByteArray("-5") << 1.0 << true
            << u"Warning: Invalid content length for neon-run. Space check skipped."_s << false;
        QTest::newRow("non-numeric length")
            << QByteArray("lots") << 1.0 << true
            << u"Warning: Invalid content length for neon-run. Space check skipped."_s << false;
        QTest::newRow("no length")
            << QByteArray() << 1.0 << true
            << u"Warning: Content-Length header not found for neon-run. Space check skipped."_s << false;
        // A negative number stands for a platform that cannot tell the free space; the body turns
        // it into an empty optional.
        QTest::newRow("free space unknown")
            << QByteArray("1048576") << -1.0 << true
            << u"Warning: Could not get free disk space for %1. Space check skipped."_s.arg(parent) << false;
    }

    void checksDiskSpace() {
        QFETCH(QByteArray, contentLength);
        QFETCH(double, freeMiB);
        QFETCH(bool, enough);
        QFETCH(QString, line);
        QFETCH(bool, reported);

        auto askedFor = std::make_shared<QStringList>();
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        // The outer lambda is no coroutine. It calls an inner one and hands it the number as a
        // parameter, which is copied into the coroutine's frame, so the task does not depend on
        // the lambda's captures staying alive.
        operations.freeSpaceMiB = [askedFor, freeMiB](QString path) -> QCoro::Task<std::optional<double>> {
            askedFor->append(path);
            return [](double value) -> QCoro::Task<std::optional<double>> {
                if (value < 0)
                    co_return std::nullopt;
                co_return value;
            }(freeMiB);
        };
        makeContainer(operations);
        startScripted([contentLength](const ScriptedHttpServer::Request&) {
            // The server's own length is switched off so that the row decides about the header. A
            // null array means no header at all, which isNull() tells apart from an empty one.
            ScriptedHttpServer::Response response{.status = 200, .contentLength = false};
            if (!contentLength.isNull())
                response.headers.append({"Content-Length", contentLength});
            return response;
        });

        const Game neon = game(gameId, scriptedUrl());
        QCOMPARE(AWAIT_TASK(service()->checkDiskSpaceForGame(neon)), enough);
        const QString games = QDir(m_data).filePath(u"Games"_s);
        QCOMPARE(consoleLines(), QStringList{QString(line).replace(u"%GAMES%"_s, games)});
        // One HEAD request and no download: the check must not cost the player any traffic worth
        // speaking of. Its target is the plain address, without the "?t=" part that downloads add.
        QCOMPARE(m_scripted->requests().size(), 1);
        QCOMPARE(m_scripted->requests().first().method, QByteArray("HEAD"));
        QCOMPARE(m_scripted->requests().first().target, QByteArray("/games/neon.zip"));
        // Free space is looked up only when there is a usable length to compare it with, and for
        // the games folder, where the files will end up.
        if (contentLength.toLongLong() > 0)
            QCOMPARE(*askedFor, QStringList{games});

        // Only a check that fails is reported. The numbers travel as JSON numbers, so 2.0 reads
        // back as "2". In the other rows a short wait gives an unwanted event time to arrive
        // before the count.
        if (reported) {
            QCOMPARE(eventNames(1), QStringList{u"disk_space_check_failed"_s});
            const SentEvent event = sentEvents().first();
            QCOMPARE(event.property("game_id"), gameId);
            QCOMPARE(event.property("required_mib"), u"2"_s);
            QCOMPARE(event.property("free_mib"), u"1.99"_s);
        } else {
            QTest::qWait(50);
            QCOMPARE(m_events->requests().size(), 0);
        }
    }

    // The check asks for what the installation writes: the archive and the files it unpacks to,
    // as its central directory (read with a Range request) counts them, not twice the archive.
    void checksDiskSpaceForTheUnpackedFiles_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<double>("spareMiB"); // free space beyond the archive and its files
        QTest::addColumn<bool>("enough");
        // Five MiB of two repeated letters pack into a few kilobytes. Twice the archive would be a
        // tiny figure here, so only a check that counts the unpacked sizes can find the room too
        // small.
        const QByteArray packed = ZipTestArchive()
                                      .file(u"a.dat"_s, QByteArray(3 * 1024 * 1024, 'a'))
                                      .file(u"b.dat"_s, QByteArray(2 * 1024 * 1024, 'b'))
                                      .folder(u"c/"_s)
                                      .toBytes();
        QTest::newRow("files far larger than the archive, too little room") << packed << -0.5 << false;
        QTest::newRow("files far larger than the archive, room enough") << packed << 0.5 << true;
        const QByteArray random =
            ZipTestArchive().file(u"r.bin"_s, ZipTestArchive::randomBytes(1 << 20, 9)).toBytes();
        // The opposite case: the archive is about as large as its file, and both have to fit, so
        // roughly 2 MiB are needed and a shortage of a hundredth of one is enough to refuse.
        QTest::newRow("incompressible, too little room") << random << -0.01 << false;
    }

    void checksDiskSpaceForTheUnpackedFiles() {
        QFETCH(QByteArray, archive);
        QFETCH(double, spareMiB);
        QFETCH(bool, enough);
        serveArchive(u"neon.zip"_s, archive);
        // The directory is found from the end of the archive, as the service does from a range of
        // it. An archive shorter than the tail is passed whole with a start offset of 0; for a
        // longer one the offset is the size less the tail's length.
        ZipCentralDirectory::Location location = ZipCentralDirectory::locate(
            QByteArrayView(archive).last(
                std::min<qsizetype>(archive.size(), ZipCentralDirectory::tailLength)),
            std::max<qint64>(0, archive.size() - ZipCentralDirectory::tailLength), archive.size());
        // The sum of the unpacked sizes from the directory; the folder entry has no data and adds
        // nothing.
        qint64 unpacked = 0;
        for (const ZipCentralDirectory::Entry& entry : ZipCentralDirectory::parse(
                 QByteArrayView(archive).sliced(location.offset, location.size), location))
            unpacked += entry.uncompressedSize;
        const double requiredMiB = static_cast<double>(archive.size() + unpacked) / 1048576.0;
        const double freeMiB = requiredMiB + spareMiB;
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        operations.freeSpaceMiB = [freeMiB](QString) -> QCoro::Task<std::optional<double>> {
            return [](double value) -> QCoro::Task<std::optional<double>> { co_return value; }(freeMiB);
        };
        makeContainer(operations);

        QCOMPARE(AWAIT_TASK(service()->checkDiskSpaceForGame(game(gameId, nginxUrl(u"neon.zip"_s)))), enough);
        const auto twoDecimals = [](double value) { return QString::number(value, 'f', 2); };
        QCOMPARE(
            consoleLines(),
            QStringList{u"Space check for neon-run: Required: %1 MiB (%2 GiB), Available: %3 MiB (%4 GiB). "
                        "Enough space: %5"_s.arg(twoDecimals(requiredMiB), twoDecimals(requiredMiB / 1024),
                                                 twoDecimals(freeMiB), twoDecimals(freeMiB / 1024),
                                                 enough ? u"true"_s : u"false"_s)});
        if (!enough) {
            QCOMPARE(eventNames(1), QStringList{u"disk_space_check_failed"_s});
            // The event carries the unrounded number, which survives the way through JSON, whereas
            // the console line has two decimals.
            QCOMPARE(sentEvents().first().property("required_mib").toDouble(), requiredMiB);
        }
    }

    void diskSpaceCheckLetsDownloadsGoOnDoubt() {
        // No address: at once, with nothing asked and nothing written.
        QVERIFY(AWAIT_TASK(service()->checkDiskSpaceForGame(game(gameId))));
        QCOMPARE(consoleLines(), QStringList());

        // A server that cannot be reached.
        const QString url = u"http://127.0.0.1:%1/games/neon.zip"_s.arg(Loopback::closedPort());
        // The port is closed, so the failure is immediate. It is logged with its cause and the
        // download allowed, because the installation will meet the same server and give a proper
        // error of its own.
        QVERIFY(AWAIT_TASK(service()->checkDiskSpaceForGame(game(gameId, url))));
        QCOMPARE(
            consoleLines(),
            QStringList{u"Error checking disk space for neon-run: Exception: Connection refused. Allowing "
                        u"download as precaution."_s});
    }

private:
    // Builds the service as the application does, through the providers, with only its
    // surroundings replaced. Tests that need other operations call it again; the old container
    // goes first, so two services never exist on the same folders through this member.
    void makeContainer(std::optional<GameInstallationService::Operations> operations = std::nullopt) {
        m_container.reset();
        std::vector<state::Override> overrides{
            analyticsServiceProvider.overrideWithValue(m_analytics),
            playtimeTrackerProvider.overrideWithValue(nullptr),
            installationPathProvider.overrideWith(
                [path = m_configured](state::Ref) { return configuredPath(path); }),
        };
        if (!operations) {
            // This system's own operations, with the Store's tools the fake ones put on PATH.
            operations = GameInstallationService::Operations::platform();
            // Changed only in the default operations. A test that passes its own set has started
            // from platform() and keeps exactly what it put there.
            operations->storeAvailable = [] { return true; };
        }
        // The operations are captured by value because the factory runs when the service is first
        // read, after this function has returned.
        overrides.push_back(gameInstallationServiceProvider.overrideWith([operations](state::Ref& ref) {
            return std::make_shared<GameInstallationService>(
                analyticsFrom(ref), configuredInstallationPath(ref), nullptr, *operations);
        }));
        m_container = std::make_unique<state::Container>(std::move(overrides));
    }

    void setConfigured(const QString& path) {
        *m_configured = path;
        // The string alone is not enough: the provider may already hold the earlier path.
        // Invalidating it makes the next read run configuredPath() again.
        m_container->invalidate(installationPathProvider);
    }

    // Read from the container at each call rather than stored, so that after makeContainer() or
    // setConfigured() a test gets the service that belongs to the new state.
    std::shared_ptr<GameInstallationService> service() {
        return m_container->read(gameInstallationServiceProvider);
    }

    static Game game(const QString& id, std::optional<QString> url = std::nullopt) {
        return Game(Game::Data{.id = id, .title = gameTitle, .downloadUrl = std::move(url)});
    }

    // The debug lines, without the analytics service's own lines about its requests.
    QStringList consoleLines() const {
        // Those lines appear when the event server's answers come in, at no fixed point, so they
        // would make exact comparisons of the console depend on timing.
        QStringList lines = m_console->lines();
        lines.removeIf([](const QString& line) { return line.startsWith(u"[Analytics] PostHog"_s); });
        return lines;
    }

    // The default place below the data folder, used as long as m_configured is empty. Tests that
    // set another path have to build the folder's name themselves.
    QString gameFolder(const QString& id) const { return QDir(m_data).filePath(u"Games/"_s + id); }

    void serveArchive(const QString& name, const QByteArray& bytes) {
        QVERIFY(!bytes.isEmpty());
        QVERIFY(writeFile(m_www + u"/games/"_s + name, bytes));
        // A server that is already running is kept, which matters to tests that started nginx with
        // an extra location. nginx reads the file at each request, so replacing an archive needs
        // no restart.
        if (!m_nginx) {
            m_nginx = std::make_unique<NginxServer>(m_www);
            QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
        }
    }

    QString nginxUrl(const QString& name) const { return m_nginx->url(u"/games/"_s + name).toString(); }

    // nginx sending everything below /slow/ at 1 MiB/s, slowly enough for a pause or a kill to find
    // a download under way.
    void startSlowNginx() {
        // Replaces a server from earlier in the test, and with it the address, so URLs have to be
        // made after this call.
        m_nginx = std::make_unique<NginxServer>(m_www, u"location /slow/ { limit_rate 1m; }"_s);
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
    }

    void serveSlowArchive(const QByteArray& bytes) { QVERIFY(writeFile(m_www + u"/slow/neon.zip"_s, bytes)); }

    // The port is known only once the new server listens, so scriptedUrl() may be used from here
    // on and not before. A second call drops the first server together with its list of requests.
    void startScripted(ScriptedHttpServer::Handler handler) {
        m_scripted = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_scripted->listen());
        m_scripted->setHandler(std::move(handler));
    }

    QString scriptedUrl() const { return m_scripted->url(u"/games/neon.zip"_s).toString(); }

    // The GET requests the scripted server received, in order.
    QList<ScriptedHttpServer::Request> getRequests() const {
        QList<ScriptedHttpServer::Request> gets = m_scripted->requests();
        gets.removeIf([](const ScriptedHttpServer::Request& request) { return request.method != "GET"; });
        return gets;
    }

    QByteArray headOf(const QString& url) {
        QNetworkAccessManager probe;
        // Held in a unique_ptr declared after the manager, so the reply is destroyed before the
        // manager that made it. The tag comes back raw, quotes included; an answer that does not
        // come in time gives an empty array.
        std::unique_ptr<QNetworkReply> reply(probe.head(QNetworkRequest(QUrl(url))));
        if (!AsyncTest::waitUntil([&] { return reply->isFinished(); }))
            return {};
        return reply->rawHeader("ETag");
    }

    // The events received so far, in the order they were sent (their time stamps).
    QList<SentEvent> sentEvents() const {
        QList<SentEvent> events;
        for (const ScriptedHttpServer::Request& request : m_events->requests()) {
            const Json::Document document = Json::parse(request.body);
            // The member lookups are dereferenced without a test: a request to the event server is
            // expected to have both an event name and a time stamp.
            events.append({Json::toString(*Json::member(document, "event")),
                           Json::toString(*Json::member(document, "timestamp")), request.body});
        }
        // The stamps come from the counting clock set up in init(), so sorting by them restores
        // the sending order even when requests on parallel connections overtook one another.
        std::stable_sort(events.begin(), events.end(),
                         [](const SentEvent& a, const SentEvent& b) { return a.timestamp < b.timestamp; });
        return events;
    }

    // Waits for at least `count` events, then for any late ones, and names them all in order.
    QStringList eventNames(int count) {
        AsyncTest::waitUntil([&] { return m_events->requests().size() >= count; });
        // The extra wait is for events beyond the expected number. Without it a surplus event
        // could arrive after the comparison and go unnoticed.
        QTest::qWait(100);
        QStringList names;
        for (const SentEvent& event : sentEvents())
            names.append(event.name);
        return names;
    }

    // A `powershell` first on the search path that answers like Get-AppxPackage for
    // "Pavlora.Known", fails for "Pavlora.Broken" and records its arguments, one a line.
    QString installFakePowershell() {
        const QString bin = m_root->filePath(u"bin"_s);
        const QString record = m_root->filePath(u"powershell-arguments.txt"_s);
        QDir().mkpath(bin);
        const QString script =
            u"#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > '"_s +
            record +
            u"'\n"
            "case \"$3\" in\n"
            "  *\"-Name 'Pavlora.Known'\"*|*\"-Name 'Pavlora.Kn*'\"*) printf "
            "'\\r\\nPavlora.Known_8wekyb3d8bbwe\\r\\n' ;;\n"
            "  *\"-Name 'Pavlora.Broken'\"*) echo 'Get-AppxPackage: falhou' >&2; exit 3 ;;\n"
            "esac\n"
            "exit 0\n"_s;
        const QString program = bin + u"/powershell"_s;
        if (!writeFile(program, script.toUtf8()))
            return {};
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_systemPath);
        return record;
    }

    // `count` incompressible files of 64 KiB below data/.
    static QMap<QString, QByteArray> streamedFiles(int count) {
        // The number is padded to three digits, data/007.bin, so the map's alphabetical order is
        // also the numerical one and the archive's entries follow it. The seeds start at 1,000,
        // one per file, so no two files are alike and a mix-up would show.
        QMap<QString, QByteArray> files;
        for (int i = 0; i < count; ++i)
            files.insert(u"data/%1.bin"_s.arg(i, 3, 10, QChar(u'0')),
                         ZipTestArchive::randomBytes(64 * 1024, static_cast<quint32>(1000 + i)));
        return files;
    }

    static QByteArray archiveOf(const QMap<QString, QByteArray>& files) {
        ZipTestArchive archive;
        // The folder has an entry of its own ahead of the files, so reading the archive in order
        // creates it first.
        archive.folder(u"data/"_s);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            archive.file(it.key(), it.value());
        return archive.toBytes();
    }

    // Regular files below `folder`, none when it does not exist.
    static qsizetype filesIn(const QString& folder) {
        qsizetype count = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    // A ZIP of stored entries written byte by byte: with `descriptors`, each local header declares
    // no sizes and a data descriptor follows the data; with `overlapping`, the directory places the
    // last entry where the first one starts.
    static QByteArray handMadeZip(const QList<QPair<QByteArray, QByteArray>>& entries, bool descriptors,
                                  bool overlapping) {
        // Appends the lowest byte first, as ZIP wants its numbers: 0x04034b50 in four bytes
        // becomes 50 4b 03 04, which begins with the letters PK.
        const auto le = [](QByteArray& out, quint64 value, int width) {
            for (int i = 0; i < width; ++i)
                out.append(static_cast<char>((value >> (8 * i)) & 0xff));
        };
        QByteArray zip;
        QByteArray directory;
        QList<qint64> offsets;
        for (const auto& [name, data] : entries) {
            const auto crc = static_cast<quint32>(
                ::crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
            // Taken before the header is written, because the directory has to point at the start
            // of the local header and not at the data.
            offsets.append(zip.size());
            le(zip, 0x04034b50, 4);
            le(zip, 20, 2);
            // Bit 3 of the flags says that CRC-32 and sizes follow the data. The three fields
            // below are then written as zero, and the real values go into the descriptor after the
            // data.
            le(zip, descriptors ? 0x0008 : 0, 2);
            le(zip, 0, 2); // stored
            le(zip, 0, 4); // time and date
            le(zip, descriptors ? 0 : crc, 4);
            le(zip, descriptors ? 0 : data.size(), 4);
            le(zip, descriptors ? 0 : data.size(), 4);
            le(zip, name.size(), 2);
            le(zip, 0, 2);
            zip += name + data;
            if (descriptors) {
                le(zip, 0x08074b50, 4);
                le(zip, crc, 4);
                le(zip, data.size(), 4);
                le(zip, data.size(), 4);
            }
            // For the overlapping archive only the directory lies: the data of both entries is
            // written properly one after the other, but the record of the last one gives offset 0,
            // where the first entry begins.
            const qint64 offset = overlapping && name == entries.last().first ? 0 : offsets.last();
            // The fixed part of this record is 46 bytes, after which the name follows;
            // directoryRecordOf() relies on that distance. CRC-32 and sizes are always the true
            // ones here, also when the local header has none.
            le(directory, 0x02014b50, 4);
            le(directory, 20, 2);
            le(directory, 20, 2);
            le(directory, descriptors ? 0x0008 : 0, 2);
            le(directory, 0, 2);
            le(directory, 0, 4);
            le(directory, crc, 4);
            le(directory, data.size(), 4);
            le(directory, data.size(), 4);
            le(directory, name.size(), 2);
            le(directory, 0, 2);
            le(directory, 0, 2);
            le(directory, 0, 2);
            le(directory, 0, 2);
            le(directory, 0, 4);
            le(directory, offset, 4);
            directory += name;
        }
        // Noted before the directory is appended, since the end record has to give the offset at
        // which the directory starts.
        const qint64 directoryAt = zip.size();
        zip += directory;
        // The end record closes the file with a comment length of zero. Readers look for it from
        // the back and find the number of entries, the directory's size and its offset in it.
        le(zip, 0x06054b50, 4);
        le(zip, 0, 4);
        le(zip, entries.size(), 2);
        le(zip, entries.size(), 2);
        le(zip, directory.size(), 4);
        le(zip, directoryAt, 4);
        le(zip, 0, 2);
        return zip;
    }

    // Where the central directory's record of the entry `name` starts in `zip`; -1 when none.
    static qsizetype directoryRecordOf(const QByteArray& zip, const QByteArray& name) {
        // The four signature bytes could also occur by chance in an entry's data, so a hit counts
        // only when the wanted name follows 46 bytes later. After a miss the search goes on behind
        // the signature.
        for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
            if (zip.mid(at + 46, name.size()) == name)
                return at;
        }
        return -1;
    }

    // A server of `body` under the tag "v2-tag" that answers Range tied to it by If-Range, sends
    // slowly enough for a kill to find the transfer under way, cuts its first whole answer after
    // `cutAfter` bytes (when not negative) and counts in `served` the body bytes it sent.
    static ScriptedHttpServer::Handler rangeServer(QByteArray body, std::shared_ptr<qint64> served,
                                                   qsizetype cutAfter) {
        // Behind a shared pointer so that copies of the handler agree on whether the whole answer
        // has been given, and so that a lambda that is not mutable can change it.
        auto first = std::make_shared<bool>(true);
        return [body, served, cutAfter, first](const ScriptedHttpServer::Request& request) {
            const QList<ScriptedHttpServer::Header> tagged{{"ETag", "\"v2-tag\""}};
            if (request.method == "HEAD")
                return ScriptedHttpServer::Response{.status = 200, .headers = tagged};
            const QByteArray range = request.header("Range");
            // A range without the matching If-Range gets the whole body, as if the file had
            // changed. Answers to a range are never cut, so a resumed transfer always has a chance
            // to finish.
            if (range.startsWith("bytes=") && request.header("If-Range") == "\"v2-tag\"") {
                const qsizetype from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                *served += body.size() - from;
                return ScriptedHttpServer::Response{
                    .status = 206,
                    .headers = {tagged.first(),
                                {"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                      QByteArray::number(body.size() - 1) + '/' +
                                                      QByteArray::number(body.size())}},
                    .body = body.mid(from),
                    .chunkSize = 64 * 1024,
                    .chunkDelay = std::chrono::milliseconds(40)};
            }
            // HEAD and range requests return before this point and do not use up the cut. A cut
            // answer adds only the bytes that will really be sent, which lets a test compare the
            // total with the archive's size.
            const bool cutting = *first && cutAfter >= 0;
            *first = false;
            *served += cutting ? cutAfter : body.size();
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = tagged,
                                                .body = body,
                                                .cutAfter = cutting ? cutAfter : -1,
                                                .chunkSize = 64 * 1024,
                                                .chunkDelay = std::chrono::milliseconds(40)};
        };
    }

    // Lives as long as the test object, unlike m_root, which is made anew for each row.
    QTemporaryDir m_suite;
    QString m_outside;
    QByteArray m_systemPath;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_data;
    QString m_www;
    QString m_tmp;
    std::unique_ptr<ScriptedHttpServer> m_events;
    std::shared_ptr<AnalyticsService> m_analytics;
    // Empty unless a test calls setConfigured(), in which case the games go to that path instead
    // of "Games" below the data folder. It is shared with the container's override, so a new
    // container sees the current value.
    std::shared_ptr<QString> m_configured;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<DebugConsole::Capture> m_console;
    // The two archive servers are created only by the tests that need them, so the address helpers
    // may be called only after the matching server has been started.
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<ScriptedHttpServer> m_scripted;
};

QTEST_GUILESS_MAIN(InstallationTest)
#include "test_installation.moc"
