// What the real launcher executable leaves on disk when what it reads or what an earlier process
// left is hostile: a catalogue id holding a NUL, reached by a plain start and by a link; an update
// and a games folder move killed at each stage by the real installation and move in helper
// processes, then a plain start. Each test has its own data, temporary, working and runtime folders;
// the catalogue is served by a private nginx.

#include "asynctest.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "core/installation/movejournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every path below `folder`, relative and sorted, folders marked with a trailing "/".
QStringList treeOf(const QString& folder) {
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        paths.append(base.relativeFilePath(info.filePath()) +
                     (info.isDir() && !info.isSymLink() ? u"/"_s : QString()));
    }
    paths.sort();
    return paths;
}

QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

QJsonObject entry(const QString& slug, const QString& download) {
    QJsonObject translation{{u"title"_s, slug.isEmpty() || slug.at(0).isPrint() ? slug : u"Nul"_s}};
    QJsonObject object{{u"slug"_s, slug},
                       {u"type"_s, u"game"_s},
                       {u"translations"_s, QJsonObject{{u"en"_s, translation}, {u"pt"_s, translation}}}};
    if (!download.isEmpty())
        object.insert(u"links"_s, QJsonObject{{u"download"_s, download}});
    return object;
}

// A program of the test's own, with its output lines collected as they come and SIGKILL at the end.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
          const QString& workingDirectory = {}) {
        m_process.setProcessEnvironment(environment);
        if (!workingDirectory.isEmpty())
            m_process.setWorkingDirectory(workingDirectory);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start(program, arguments);
    }
    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether a line holding `text` came before the limit; each line is looked at once.
    bool waitForLine(const QString& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        qsizetype looked = 0;
        return AsyncTest::waitUntil(
            [&] {
                for (; looked < m_lines.size(); ++looked)
                    if (m_lines.at(looked).contains(text))
                        return true;
                return false;
            },
            limit);
    }

    // Whether it ended by itself before the limit.
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return AsyncTest::waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, limit);
    }

    // Ends the process at once, as a crash or a power cut would, and waits until it is gone.
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10'000);
    }

    // Its lines, a NUL shown as "\0" so that the text survives being printed.
    QString output() const { return m_lines.join(u'\n').replace(QChar(u'\0'), u"\\0"_s); }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

class LauncherRecoveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        QVERIFY(m_www.isValid());
        // Below /whole/ nginx answers no Range, so that an update downloads the archive whole.
        m_server = std::make_unique<NginxServer>(
            m_www.path(), u"location /whole/ { alias %1/games/; max_ranges 0; }"_s.arg(m_www.path()));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        m_analytics = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_analytics->listen());
    }

    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        for (const char* folder : {"data", "tmp", "cwd", "runtime"})
            QVERIFY(QDir().mkpath(m_home->filePath(QString::fromLatin1(folder))));
        QFile::setPermissions(m_home->filePath(u"runtime"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A catalogue entry whose id is a NUL, seen at a plain start and installed through the link
    // pavlora://install/%00: nothing of the games folder, the temporary folder or the working
    // folder goes, and the entry is refused as a game that cannot be installed.
    void aNulIdRemovesNothing() {
        const QString games = m_home->filePath(u"data/Games"_s);
        QVERIFY(writeFile(games + u"/calm/calm.exe"_s, "game"));
        QVERIFY(writeFile(games + u"/calm/.etag"_s, "calm-tag"));
        QVERIFY(writeFile(games + u"/my notes.txt"_s, "mine"));
        QVERIFY(writeFile(m_home->filePath(u"tmp/keep.txt"_s), "temporary"));
        QVERIFY(writeFile(m_home->filePath(u"cwd/keep.txt"_s), "working"));
        QVERIFY(
            writeFile(m_www.filePath(u"games/nul.zip"_s), ZipTestArchive().file(u"x.txt"_s, "x").toBytes()));
        serveCatalogue({entry(QString(QChar(u'\0')), m_server->url(u"/games/nul.zip"_s).toString()),
                        entry(u"calm"_s, {})});
        const QStringList before = treeOf(m_home->path());

        Child launcher(launcherPath(), {u"pavlora://install/%00"_s}, environment(),
                       m_home->filePath(u"cwd"_s));
        QVERIFY2(launcher.waitForLine(u"Protocolo 'pavlora' detectado nos argumentos iniciais"_s),
                 qPrintable(launcher.output().right(900)));
        QVERIFY2(launcher.waitForLine(u"Comando de download para"_s),
                 qPrintable(launcher.output().right(900)));
        // The task ends: refused (its failure line is cut at the NUL), or without a guard after its
        // download and extraction.
        const bool ended = AsyncTest::waitUntil(
            [&] {
                const QString output = launcher.output();
                return output.contains(u"pavlora.tasks: the download of"_s) ||
                       output.contains(u"Erro catastrófico"_s) || output.contains(u"Extração concluída"_s);
            },
            std::chrono::seconds(60));
        QVERIFY2(ended, qPrintable(launcher.output().right(800)));
        launcher.kill();

        const QStringList after = treeOf(m_home->path());
        for (const QString& path : before)
            QVERIFY2(after.contains(path), qPrintable(u"removed: "_s + path));
        QCOMPARE(readFile(games + u"/calm/calm.exe"_s), QByteArray("game"));
        QCOMPARE(readFile(games + u"/my notes.txt"_s), QByteArray("mine"));
        QCOMPARE(readFile(m_home->filePath(u"tmp/keep.txt"_s)), QByteArray("temporary"));
        QCOMPARE(readFile(m_home->filePath(u"cwd/keep.txt"_s)), QByteArray("working"));
    }

    // An update of a game with many files killed while it is extracted, or while the old version
    // is removed: a plain start, whose catalogue does not even hold the game, finishes or rolls back
    // the swap before anything else and leaves nothing beside the game's folder or in the temporary
    // folder.
    void aKilledUpdateIsPutRightByAPlainStart_data() {
        QTest::addColumn<QString>("awaited"); // the helper's line after which it is killed
        QTest::addColumn<QString>("stop");    // where the helper hangs until it is killed
        QTest::addColumn<QString>("version"); // the version the start keeps
        QTest::addColumn<bool>("inParts");    // the server answers Range: no temporary archive
        QTest::newRow("during the extraction") << u"EXTRACT"_s << QString() << u"v1"_s << false;
        QTest::newRow("just before the swap") << u"STEP before-swap"_s << u"before-swap"_s << u"v1"_s << true;
        QTest::newRow("between the swap's renames") << u"STEP mid-swap"_s << u"mid-swap"_s << u"v2"_s << true;
        QTest::newRow("during the old folder's removal")
            << u"STEP removing-old"_s << QString() << u"v2"_s << false;
    }

    void aKilledUpdateIsPutRightByAPlainStart() {
        QFETCH(QString, awaited);
        QFETCH(QString, stop);
        QFETCH(QString, version);
        QFETCH(bool, inParts);
        const QString games = m_home->filePath(u"data/Games"_s);
        const QString folder = games + u"/big"_s;
        constexpr int files = 20000;
        for (int i = 0; i < files; ++i)
            QVERIFY(writeFile(folder + u"/old/%1.txt"_s.arg(i), QByteArray::number(i)));
        QVERIFY(writeFile(folder + u"/version.txt"_s, "v1"));
        QVERIFY(writeFile(folder + u"/.etag"_s, "v1-tag"));
        const QStringList v1Tree = treeOf(folder);
        ZipTestArchive v2;
        v2.file(u"version.txt"_s, "v2");
        for (int i = 0; i < files; ++i)
            v2.file(u"new/%1.txt"_s.arg(i), QByteArray::number(i));
        QVERIFY(writeFile(m_www.filePath(u"games/big.zip"_s), v2.toBytes()));
        serveCatalogue({entry(u"calm"_s, {})});

        {
            QStringList arguments{
                u"install"_s, m_server->url(inParts ? u"/games/big.zip"_s : u"/whole/big.zip"_s).toString(),
                u"big"_s};
            if (!stop.isEmpty())
                arguments.append(stop);
            Child update(helperPath(u"pavlora-install-helper"_s), arguments, environment());
            QVERIFY2(update.waitForLine(awaited), qPrintable(update.output().right(900)));
            update.kill();
            QVERIFY2(!update.output().contains(u"DONE"_s), qPrintable(update.output().right(900)));
        }
        // The kill left work for the start. An update in parts has no temporary archive, and a
        // whole one's archive goes once its files are checked, before the swap begins.
        if (inParts || !stop.isEmpty() || awaited == u"STEP removing-old")
            QCOMPARE(namesIn(m_home->filePath(u"tmp"_s)), QStringList());
        QVERIFY(namesIn(games) != QStringList{u"big"_s});

        Child launcher(launcherPath(), {}, environment(), m_home->filePath(u"cwd"_s));
        const bool settled = AsyncTest::waitUntil(
            [&] {
                return namesIn(games) == QStringList{u"big"_s} &&
                       namesIn(m_home->filePath(u"tmp"_s)).isEmpty();
            },
            std::chrono::seconds(60));
        QVERIFY2(settled,
                 qPrintable(namesIn(games).join(u", "_s) + u" | "_s +
                            namesIn(m_home->filePath(u"tmp"_s)).join(u", "_s) + u"\n"_s + launcher.output()));
        launcher.kill();
        QCOMPARE(readFile(folder + u"/version.txt"_s), version.toUtf8());
        const QByteArray marker = readFile(folder + u"/.etag"_s);
        QVERIFY2(version == u"v1" ? marker == "v1-tag"
                                  : !marker.isEmpty() && marker != "v1-tag" && marker != "<missing>",
                 marker.constData());
        if (version == u"v1")
            QCOMPARE(treeOf(folder), v1Tree);
        else
            QCOMPARE(treeOf(folder).size(), files + 4); // .etag, .manifest, version.txt, new/ and its files
    }

    // A move of three games killed while the second is copied, or once the new folder is stored:
    // after a plain start every game is complete in the folder the setting names, nothing of them
    // is left in the other folder, and the journal is gone.
    void aKilledMoveIsPutRightByAPlainStart_data() {
        QTest::addColumn<QString>("awaited"); // the helper's line after which it is killed
        QTest::addColumn<bool>("moved");      // whether the new folder is the games folder afterwards
        QTest::newRow("while the first game is copied") << u"GAME 1"_s << false;
        QTest::newRow("while the second game is copied") << u"GAME 2"_s << false;
        QTest::newRow("while the last game is copied") << u"GAME 3"_s << false;
        QTest::newRow("once the new folder is stored") << u"STORED"_s << true;
    }

    void aKilledMoveIsPutRightByAPlainStart() {
        QFETCH(QString, awaited);
        QFETCH(bool, moved);
        const QString oldGames = m_home->filePath(u"data/Games"_s);
        const QString newGames = m_home->filePath(u"elsewhere/Games"_s);
        const QStringList ids{u"one"_s, u"two"_s, u"three"_s};
        QMap<QString, QStringList> trees;
        for (const QString& id : ids) {
            for (int i = 0; i < 4000; ++i)
                QVERIFY(writeFile(oldGames + u'/' + id + u"/data/%1.bin"_s.arg(i), QByteArray(2048, 'x')));
            QVERIFY(writeFile(oldGames + u'/' + id + u"/.etag"_s, id.toUtf8()));
            trees.insert(id, treeOf(oldGames + u'/' + id));
        }
        QVERIFY(writeFile(oldGames + u"/my notes.txt"_s, "mine"));
        serveCatalogue({entry(u"calm"_s, {})});

        {
            Child move(helperPath(u"pavlora-move-helper"_s), QStringList{u"move"_s, newGames} + ids,
                       environment());
            QVERIFY2(move.waitForLine(awaited), qPrintable(move.output().right(900)));
            move.kill();
            QVERIFY2(!move.output().contains(u"DONE"_s), qPrintable(move.output().right(900)));
        }

        Child launcher(launcherPath(), {}, environment(), m_home->filePath(u"cwd"_s));
        const QString journal = MoveJournal::filePath(m_home->filePath(u"data"_s));
        const bool settled =
            AsyncTest::waitUntil([&] { return !QFileInfo::exists(journal); }, std::chrono::seconds(60));
        QVERIFY2(settled, qPrintable(launcher.output().right(900)));
        launcher.kill();

        Child where(helperPath(u"pavlora-move-helper"_s), {u"where"_s}, environment());
        QVERIFY(where.waitForEnd());
        const QString setting = moved ? newGames : oldGames;
        QVERIFY2(where.output().contains(u"PATH "_s + setting), qPrintable(where.output()));
        const QString other = moved ? oldGames : newGames;
        for (const QString& id : ids) {
            QCOMPARE(treeOf(setting + u'/' + id), trees.value(id));
            QVERIFY2(!QFileInfo::exists(other + u'/' + id), qPrintable(other + u'/' + id));
        }
        QCOMPARE(readFile(oldGames + u"/my notes.txt"_s), QByteArray("mine"));
    }

private:
    void serveCatalogue(const QList<QJsonObject>& entries) {
        QJsonArray projects;
        for (const QJsonObject& object : entries)
            projects.append(object);
        QVERIFY(writeFile(m_www.filePath(u"content/data/projects.json"_s),
                          QJsonDocument(QJsonObject{{u"projects"_s, projects}}).toJson()));
    }

    static QString launcherPath() { return QCoreApplication::applicationDirPath() + u"/pavlora-launcher"_s; }
    static QString helperPath(const QString& name) {
        return QCoreApplication::applicationDirPath() + u'/' + name;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_CONTENT_URL"_s, m_server->baseUrl().toString());
        environment.insert(u"PAVLORA_ANALYTICS_URL"_s, m_analytics->url(u"/capture/"_s).toString());
        environment.insert(u"PAVLORA_DATA_DIR"_s, m_home->filePath(u"data"_s));
        environment.insert(u"TMPDIR"_s, m_home->filePath(u"tmp"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_home->filePath(u"runtime"_s));
        environment.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"share"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, m_home->filePath(u"cache"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"LIBGL_ALWAYS_SOFTWARE"_s, u"1"_s);
        environment.insert(u"LANG"_s, u"pt_BR.UTF-8"_s);
        // The failure of a download that nobody waits for is written out.
        environment.insert(u"QT_LOGGING_RULES"_s, u"pavlora.tasks.warning=true"_s);
        // No password service here: the analytics id falls back to a temporary one at once.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + m_home->filePath(u"no-bus"_s));
        return environment;
    }

    QTemporaryDir m_www;
    std::unique_ptr<NginxServer> m_server;
    std::unique_ptr<ScriptedHttpServer> m_analytics;
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(LauncherRecoveryTest)
#include "test_launcherrecovery.moc"
