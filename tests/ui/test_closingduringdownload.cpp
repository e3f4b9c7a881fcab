// Closing the real launcher's window during a download, under a virtual X server, the way a
// player does it: the close button (the window manager's message), a second start that shows the
// window again, and the keyboard on the shutdown overlay's way back. The demo content is served
// by a server of the test's own that holds a game's archive until the test lets it go.

#include "asynctest.h"
#include "scriptedhttpserver.h"
#include "xwindowdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString sourceFile(const QString& relative) {
    return QStringLiteral(PAVLORA_SOURCE_DIR) + u'/' + relative;
}

const QString gameId = u"aurora-drift"_s;
const QString windowTitle = u"Pavlora Launcher"_s;
constexpr std::uint32_t returnKey = 0xff0d;

} // namespace

class ClosingDuringDownloadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        QVERIFY(m_driver.isConnected());
        QVERIFY(m_content.isValid());
        QVERIFY(m_server.listen());
        QProcess generator;
        generator.setProcessChannelMode(QProcess::MergedChannels);
        generator.start(u"bash"_s, {sourceFile(u"demo/generate"_s), u"--out"_s, m_content.path(),
                                    u"--base-url"_s, m_server.baseUrl().toString(), u"--minimal"_s});
        QVERIFY(generator.waitForFinished(120000));
        QVERIFY2(generator.exitCode() == 0, generator.readAll().constData());
        m_server.setHandler([this](const ScriptedHttpServer::Request& request) { return answer(request); });
    }

    void init() {
        m_data = std::make_unique<QTemporaryDir>();
        *m_holdArchive = true;
        m_output.clear();
        m_server.clearRequests();
    }

    void cleanup() {
        *m_holdArchive = false;
        if (m_launcher && m_launcher->state() != QProcess::NotRunning) {
            m_launcher->kill();
            m_launcher->waitForFinished();
        }
        m_launcher.reset();
    }

    // The close waits for the download and its installation, then ends the program by itself:
    // also when the window was shown again meanwhile and nobody took the close back.
    void closingDuringADownloadEndsTheProgramWithTheTask_data() {
        QTest::addColumn<bool>("shownAgain");
        QTest::newRow("stays hidden") << false;
        QTest::newRow("shown again by a second start") << true;
    }
    void closingDuringADownloadEndsTheProgramWithTheTask() {
        QFETCH(bool, shownAgain);
        std::uint32_t window = 0;
        QVERIFY(startDownloadingAndClose(window));
        if (shownAgain) {
            QVERIFY(showAgain(window));
            capture(u"closing-overlay"_s);
        }

        *m_holdArchive = false;
        QVERIFY2(AsyncTest::waitUntil([&] { return m_launcher->state() == QProcess::NotRunning; },
                                      std::chrono::seconds(60)),
                 qPrintable(output()));
        QVERIFY2(m_launcher->exitStatus() == QProcess::NormalExit && m_launcher->exitCode() == 0,
                 qPrintable(output()));
        QVERIFY2(output().contains(u"Tarefa concluída e fechamento solicitado. Destruindo janela."_s),
                 qPrintable(output()));
        // The installation was finished before the end.
        QVERIFY(QFileInfo::exists(m_data->filePath(u"data/Games/%1/.etag"_s.arg(gameId))));
    }

    // Shown again, the overlay's way back takes the close back: the screen with the download's
    // progress is there again, and the end of the download does not end the program; a close
    // after it ends it at once.
    void theOverlaysWayBackKeepsTheLauncherOpen() {
        std::uint32_t window = 0;
        QVERIFY(startDownloadingAndClose(window));
        QVERIFY(showAgain(window));
        // The overlay's button has the keyboard once the window shown again has drawn it.
        QVERIFY2(AsyncTest::waitUntil(
                     [&] {
                         m_driver.typeKey(window, returnKey);
                         return waitForLine(u"Fechamento pendente cancelado. Janela mantida aberta."_s,
                                            std::chrono::milliseconds(500));
                     },
                     std::chrono::seconds(60)),
                 qPrintable(output()));

        *m_holdArchive = false;
        QVERIFY(AsyncTest::waitUntil(
            [&] { return QFileInfo::exists(m_data->filePath(u"data/Games/%1/.etag"_s.arg(gameId))); },
            std::chrono::seconds(60)));
        QVERIFY(!AsyncTest::waitUntil([&] { return m_launcher->state() == QProcess::NotRunning; },
                                      std::chrono::seconds(2)));
        QVERIFY(m_driver.isViewable(window));
        QVERIFY(!output().contains(u"Destruindo janela."_s));
        capture(u"closing-kept-open"_s);

        m_driver.requestClose(window);
        QVERIFY(waitForLine(u"Nenhuma tarefa em execução. Destruindo janela."_s));
        QVERIFY(AsyncTest::waitUntil([&] { return m_launcher->state() == QProcess::NotRunning; },
                                     std::chrono::seconds(30)));
        QCOMPARE(m_launcher->exitCode(), 0);
    }

private:
    // Starts the launcher with an install link for the game, waits until its archive is being
    // fetched (and held), then closes the window with the close button's message.
    bool startDownloadingAndClose(std::uint32_t& window) {
        m_launcher = start({u"pavlora://install/"_s + gameId});
        const bool fetching = AsyncTest::waitUntil(
            [&] {
                output();
                for (const ScriptedHttpServer::Request& request : m_server.requests())
                    if (request.method == "GET" &&
                        request.target.contains("/games/" + gameId.toUtf8() + ".zip"))
                        return true;
                return false;
            },
            std::chrono::seconds(60));
        if (!fetching) {
            qWarning("the archive was never asked for: %s", qPrintable(output()));
            return false;
        }
        std::optional<std::uint32_t> found;
        if (!AsyncTest::waitUntil([&] {
                found = m_driver.findWindow(windowTitle);
                return found && m_driver.isViewable(*found);
            })) {
            qWarning("the window never showed");
            return false;
        }
        window = *found;
        m_driver.requestClose(window);
        if (!waitForLine(u"[Analytics] Tarefa em execução. Janela escondida, fechamento pendente."_s)) {
            qWarning("the close did not wait for the download: %s", qPrintable(output()));
            return false;
        }
        return AsyncTest::waitUntil([&] { return !m_driver.isViewable(window); });
    }

    // A second start of the program brings the hidden window back.
    bool showAgain(std::uint32_t window) {
        auto second = start({});
        const bool ended = AsyncTest::waitUntil([&] { return second->state() == QProcess::NotRunning; },
                                                std::chrono::seconds(40));
        if (!ended || second->exitCode() != 0)
            return false;
        return AsyncTest::waitUntil([&] { return m_driver.isViewable(window); });
    }

    ScriptedHttpServer::Response answer(const ScriptedHttpServer::Request& request) {
        const QString path = QString::fromUtf8(request.target.split('?').constFirst());
        QFile file(m_content.path() + path);
        if (path.contains(u".."_s) || !file.open(QIODevice::ReadOnly))
            return {.status = 404};
        ScriptedHttpServer::Response response;
        response.body = file.readAll();
        const QByteArray tag = "\"" + QByteArray::number(response.body.size()) + "\"";
        response.headers = {{"ETag", tag}};
        if (path.endsWith(u".json"_s))
            response.headers.append(ScriptedHttpServer::Header("Content-Type", "application/json"));
        if (path.endsWith(u".zip"_s))
            response.holdBody = m_holdArchive;
        return response;
    }

    std::unique_ptr<QProcess> start(const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_CONTENT_URL"_s, m_server.baseUrl().toString());
        environment.insert(u"PAVLORA_ANALYTICS_URL"_s, m_server.url(u"/capture/"_s).toString());
        environment.insert(u"PAVLORA_DATA_DIR"_s, m_data->filePath(u"data"_s));
        environment.insert(u"TMPDIR"_s, m_data->path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_data->filePath(u"runtime"_s));
        environment.insert(u"XDG_DATA_HOME"_s, m_data->filePath(u"share"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, m_data->filePath(u"cache"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"LIBGL_ALWAYS_SOFTWARE"_s, u"1"_s);
        environment.insert(u"LANG"_s, u"pt_BR.UTF-8"_s);
        // Under the sanitizers the launcher's exit code is what this test reads, and Mesa's shader
        // compiler leaks a few blocks at exit that no suppression can name: this process still
        // checks its own leaks.
        if (environment.contains(u"ASAN_OPTIONS"_s))
            environment.insert(u"ASAN_OPTIONS"_s,
                               environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        // No password service here: the analytics id falls back to a temporary one at once.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + m_data->filePath(u"no-bus"_s));
        QDir().mkpath(m_data->filePath(u"runtime"_s));
        QFile::setPermissions(m_data->filePath(u"runtime"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process->setProcessEnvironment(environment);
        process->start(QCoreApplication::applicationDirPath() + u"/pavlora-launcher"_s, args);
        return process;
    }

    // What the launcher wrote so far.
    QString output() {
        if (m_launcher)
            m_output += QString::fromUtf8(m_launcher->readAllStandardError());
        return m_output;
    }

    bool waitForLine(const QString& line, std::chrono::milliseconds limit = std::chrono::seconds(40)) {
        return AsyncTest::waitUntil([&] { return output().split(u'\n').contains(line); }, limit);
    }

    // The screen as the X server shows it, for a person to look at.
    static void capture(const QString& name) {
        QProcess import;
        import.start(u"import"_s, {u"-window"_s, u"root"_s,
                                   QCoreApplication::applicationDirPath() + u'/' + name + u".png"_s});
        import.waitForFinished(30000);
    }

    XWindowDriver m_driver;
    QTemporaryDir m_content;
    ScriptedHttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_data;
    std::shared_ptr<bool> m_holdArchive = std::make_shared<bool>(true);
    std::unique_ptr<QProcess> m_launcher;
    QString m_output;
};

QTEST_GUILESS_MAIN(ClosingDuringDownloadTest)
#include "test_closingduringdownload.moc"
