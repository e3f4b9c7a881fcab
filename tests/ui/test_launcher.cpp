// The real launcher executable under a virtual X server, against the demo content served by a
// private nginx and a local analytics endpoint, with private data, runtime and desktop folders:
// a normal start, a second start that hands its arguments over, an installer hook start, and a
// start whose update feed answers late.

#include "asynctest.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"

#include "base/buildsettings.h"
#include "base/json.h"
#include "platform/releasestatement.h"
#include "ziptestarchive.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using namespace Qt::StringLiterals;

namespace {

QString sourceFile(const QString& relative) {
    return QStringLiteral(PAVLORA_SOURCE_DIR) + u'/' + relative;
}

// The stand-in for a newer version: it writes down that it was started, beside its folder.
const QByteArray newerVersion = "#!/bin/sh\n"
                                "touch \"$(dirname \"$0\")/../started.txt\"\n";

} // namespace

class LauncherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(m_root.filePath(u"www"_s)));
        m_server = std::make_unique<NginxServer>(m_root.filePath(u"www"_s));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        QProcess generator;
        generator.setProcessChannelMode(QProcess::MergedChannels);
        generator.start(u"bash"_s, {sourceFile(u"demo/generate"_s), u"--out"_s, m_root.filePath(u"www"_s),
                                    u"--base-url"_s, m_server->baseUrl().toString(), u"--minimal"_s});
        QVERIFY(generator.waitForFinished(120000));
        QVERIFY2(generator.exitCode() == 0, generator.readAll().constData());
        m_analytics = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_analytics->listen());
        // The desktop's tools, first on the search path, only note that they ran: in a log, and
        // in the launcher's own error stream, so the test sees where they came among its lines.
        m_toolLog = m_root.filePath(u"tools.log"_s);
        for (const QString& tool : {u"xdg-mime"_s, u"update-desktop-database"_s}) {
            QFile fake(m_root.filePath(u"tools/"_s + tool));
            QVERIFY(QDir().mkpath(m_root.filePath(u"tools"_s)));
            QVERIFY(fake.open(QIODevice::WriteOnly));
            fake.write("#!/bin/sh\necho \"$0 $*\" >>\"" + m_toolLog.toUtf8() +
                       "\"\necho \"tool-ran $0\" >>/proc/$PPID/fd/2\n");
            fake.close();
            QVERIFY(fake.setPermissions(fake.permissions() | QFile::ExeOwner));
        }
    }

    void cleanupTestCase() {
        if (m_first) {
            m_first->kill();
            m_first->waitForFinished();
        }
    }

    void aFirstStartOpensTheWindowAndReportsTheStart() {
        m_first = start({});
        QVERIFY(waitForLine(*m_first, m_firstOutput, u"[Analytics] Primeira instância iniciando..."_s));
        QVERIFY(waitForEvent(u"app_open"_s));
        QVERIFY(waitForEvent(u"home View"_s));
        // Nothing was started before the first frame, and the video library is not loaded for it.
        QVERIFY(waitForLine(*m_first, m_firstOutput, u"tool-ran "_s + m_root.filePath(u"tools/xdg-mime"_s)));
        const qsizetype firstFrame = m_firstOutput.indexOf(u"frame-report first-frame "_s);
        QVERIFY2(firstFrame >= 0 && firstFrame < m_firstOutput.indexOf(u"tool-ran "_s),
                 qPrintable(m_firstOutput));
        QVERIFY(!readAll(u"/proc/%1/maps"_s.arg(m_first->processId())).contains("libmpv"));
        QVERIFY(readAll(m_toolLog).contains("xdg-mime default"));
        const QStringList lines = m_firstOutput.split(u'\n');
        QCOMPARE(lines.value(0), u"--- APP STARTING ---"_s);
        QCOMPARE(lines.value(1), u"Args: []"_s);
        for (const QString& line : {u"Configurando Service Locator..."_s, u"Service Locator pronto."_s,
                                    u"Processando argumentos iniciais: []"_s})
            QVERIFY2(waitForLine(*m_first, m_firstOutput, line), qPrintable(line));
        // The window as the X server shows it, drawn by the real renderer, for a person to look at.
        QTest::qWait(1500);
        QProcess capture;
        capture.start(u"import"_s, {u"-window"_s, u"root"_s,
                                    QCoreApplication::applicationDirPath() + u"/launcher-home.png"_s});
        QVERIFY(capture.waitForFinished(30000));
        // A plain virtual X server has no notification area; the window works without it.
        QVERIFY(m_firstOutput.contains(u"Failed to initialize system tray: "_s));
        QCOMPARE(m_first->state(), QProcess::Running);
        // Local time with milliseconds, and the microseconds where they are not zero.
        const QString timestamp = eventProperty(u"app_open"_s, "timestamp");
        QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"_s)
                     .match(timestamp)
                     .hasMatch(),
                 qPrintable(timestamp));
    }

    void aSecondStartHandsItsArgumentsToTheFirst() {
        QVERIFY(m_first && m_first->state() == QProcess::Running);
        QString output;
        auto second = start({u"pavlora://install/missing-game"_s});
        QVERIFY(finishes(*second));
        output += QString::fromUtf8(second->readAllStandardError());
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(output.contains(u"App já está rodando. Enviando argumentos e focando."_s),
                 qPrintable(output));
        QVERIFY(waitForLine(*m_first, m_firstOutput,
                            u"Protocolo 'pavlora' detectado via onFocus: pavlora://install/missing-game"_s));
        QVERIFY(waitForEvent(u"protocol_link_received"_s));
        // The game is not in the catalogue: the failure is reported.
        const bool reported =
            waitForLine(*m_first, m_firstOutput,
                        u"[Analytics] Erro ao processar protocolo para missing-game: Exception: "
                        "Jogo com ID 'missing-game' não encontrado."_s);
        QVERIFY2(reported, qPrintable(m_firstOutput));
    }

    void aSecondStartThatCannotHandOverSaysSoAndFails() {
#ifdef Q_OS_UNIX
        // The first instance lives but cannot answer (stopped): the later start gives up after its
        // time limit, says why, and ends with an error instead of dropping the link silently.
        QVERIFY(m_first && m_first->state() == QProcess::Running);
        const auto pid = static_cast<pid_t>(m_first->processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto second = start({u"pavlora://install/while-stopped"_s});
        const bool finished = finishes(*second);
        ::kill(pid, SIGCONT);
        QVERIFY(finished);
        const QString output = QString::fromUtf8(second->readAllStandardError());
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        QVERIFY2(output.contains(u"Could not send the arguments to the running instance: Exception: "
                                 "The running instance did not confirm the request in time"_s),
                 qPrintable(output));
#else
        QSKIP("stops the first instance with SIGSTOP");
#endif
    }

    void anInstallerHookSendsItsEventAndEnds() {
        const qsizetype before = m_analytics->requests().size();
        auto hook = start({u"/some/path"_s, u"--veloapp-install"_s});
        QVERIFY(finishes(*hook));
        const QString output = QString::fromUtf8(hook->readAllStandardError());
        QCOMPARE(hook->exitCode(), 0);
        QVERIFY(!output.contains(u"Primeira instância iniciando..."_s));
        QVERIFY(!output.contains(u"App já está rodando"_s));
        QVERIFY(m_analytics->requests().size() > before);
        QCOMPARE(eventProperty(u"Velopack"_s, "action"), u"Install"_s);
    }

    void aSlowUpdateFeedDoesNotKeepTheWindowAwayAndItsUpdateStartsNextTime() {
#ifdef Q_OS_UNIX
        // An installation of its own: this very launcher as the running version's folder, a content
        // server whose feed answers only when the test says so, an update key of the test's.
        QVERIFY(sodium_init() >= 0);
        QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
        QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
        const QString install = m_root.filePath(u"install"_s);
        const QString running = install + u"/app-"_s + BuildSettings::applicationVersion();
        QVERIFY(QDir().mkpath(running));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + u"/pavlora-launcher"_s,
                            running + u"/pavlora-launcher"_s));

        const QByteArray package = ZipTestArchive().file(u"pavlora-launcher"_s, newerVersion, 0755).toBytes();
        const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
        const QByteArray statement = ReleaseStatement::text(u"stable"_s, u"99.0.0"_s, package.size(), digest);
        const QByteArray feed =
            QJsonDocument(
                QJsonObject{{u"version"_s, u"99.0.0"_s},
                            {u"channel"_s, u"stable"_s},
                            {u"url"_s, u"new.zip"_s},
                            {u"size"_s, static_cast<double>(package.size())},
                            {u"sha256"_s, QString::fromLatin1(digest.toHex())},
                            { u"signature_v2"_s,
                              QString::fromLatin1(ReleaseStatement::sign(statement, secretKey).toBase64()) }})
                .toJson();
        ScriptedHttpServer content;
        QVERIFY(content.listen());
        content.setHandler([feed, package](const ScriptedHttpServer::Request& request) {
            if (request.target == "/launcher/setup/feed.json")
                return ScriptedHttpServer::Response{.body = feed, .held = true};
            if (request.target == "/launcher/setup/new.zip")
                return ScriptedHttpServer::Response{.body = package};
            return ScriptedHttpServer::Response{.status = 404};
        });
        ScriptedHttpServer analytics;
        QVERIFY(analytics.listen());
        const QMap<QString, QString> environment{
            {u"PAVLORA_CONTENT_URL"_s, content.baseUrl().toString()},
            {u"PAVLORA_ANALYTICS_URL"_s, analytics.url(u"/capture/"_s).toString()},
            {u"PAVLORA_UPDATE_PUBLIC_KEY"_s, QString::fromLatin1(publicKey.toBase64())},
            {u"PAVLORA_UPDATE_CHANNEL"_s, u"stable"_s},
            {u"PAVLORA_DATA_DIR"_s, m_root.filePath(u"data-update"_s)},
            { u"XDG_RUNTIME_DIR"_s,
              m_root.filePath(u"runtime-update"_s) }};

        auto launcher = start({}, environment, running + u"/pavlora-launcher"_s);
        QString output;
        // The home screen is up while the feed is still awaited: the window did not wait for it.
        QVERIFY2(AsyncTest::waitUntil(
                     [&] {
                         output += QString::fromUtf8(launcher->readAllStandardError());
                         return hasEvent(analytics, u"home View"_s);
                     },
                     std::chrono::seconds(40)),
                 qPrintable(output));
        QCOMPARE(content.waitingHeldAnswers(), 1);
        QVERIFY2(
            output.contains(u"[Analytics] Falha ao verificar ou aplicar atualização: Exception: The update "
                            "check was not ready within 1000 ms"_s),
            qPrintable(output));

        // The feed answers: the newer version is installed while this one goes on running.
        content.releaseHeldAnswers();
        QVERIFY2(AsyncTest::waitUntil([&] { return QFileInfo::exists(install + u"/app-99.0.0/.complete"_s); },
                                      std::chrono::seconds(40)),
                 qPrintable(output + QString::fromUtf8(launcher->readAllStandardError())));
        QCOMPARE(launcher->state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(install + u"/started.txt"_s));
        launcher->kill();
        launcher->waitForFinished();

        // The next start hands over to it.
        auto next = start({}, environment, running + u"/pavlora-launcher"_s);
        QVERIFY(finishes(*next));
        QCOMPARE(next->exitCode(), 0);
        // The newer version runs on its own after this one ended.
        QVERIFY(AsyncTest::waitUntil([&] { return QFileInfo::exists(install + u"/started.txt"_s); },
                                     std::chrono::seconds(40)));
#else
        QSKIP("the stand-in for the newer version is a shell script");
#endif
    }

    // The first game of the catalogue has a synopsis of quotes nested fourteen deep and a long
    // unbroken line, shapes whose rich text takes hours to lay out: the window is not held by it,
    // so a second start is still handed over.
    void aSecondStartIsHandedOverWhileAHostileSynopsisIsShown() {
        if (m_first) {
            m_first->kill();
            m_first->waitForFinished();
        }
        const QString synopsis = QString(14, u'>') + u" deep\n\n"_s + QString(90'000, u'x');
        QFile catalogue(m_root.filePath(u"www/content/data/projects.json"_s));
        QVERIFY(catalogue.open(QIODevice::WriteOnly | QIODevice::Truncate));
        catalogue.write("{\"projects\":[{\"slug\":\"deep\",\"type\":\"game\",\"translations\":{\"en\":{"
                        "\"title\":\"Deep\",\"synopsis\":" +
                        Json::quote(synopsis) + "}}}]}");
        catalogue.close();

        m_firstOutput.clear();
        m_first = start({});
        QVERIFY(waitForLine(*m_first, m_firstOutput, u"Nova lista de jogos baixada."_s));
        auto second = start({u"pavlora://install/deep"_s});
        QVERIFY(finishes(*second));
        const QString output = QString::fromUtf8(second->readAllStandardError());
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(output.contains(u"App já está rodando. Enviando argumentos e focando."_s),
                 qPrintable(output));
        QVERIFY2(waitForLine(*m_first, m_firstOutput,
                             u"Protocolo 'pavlora' detectado via onFocus: pavlora://install/deep"_s),
                 qPrintable(m_firstOutput));
    }

    // The interface language chosen on the settings page is the one a new start speaks, whatever
    // the system's; System, or a name the program does not know, follows the system.
    void aChosenLanguageIsSpokenFromTheStart_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("language");
        QTest::newRow("English chosen, system Portuguese") << u"en"_s << u"pt_BR.UTF-8"_s << u"en"_s;
        QTest::newRow("Portuguese chosen, system English") << u"pt"_s << u"en_US.UTF-8"_s << u"pt"_s;
        QTest::newRow("System, system Portuguese") << u"system"_s << u"pt_BR.UTF-8"_s << u"pt"_s;
        QTest::newRow("unknown, system English") << u"tlh"_s << u"en_US.UTF-8"_s << u"en"_s;
    }
    void aChosenLanguageIsSpokenFromTheStart() {
        QFETCH(QString, stored);
        QFETCH(QString, lang);
        QFETCH(QString, language);
        if (m_first) {
            m_first->kill();
            m_first->waitForFinished();
        }
        QTemporaryDir data;
        QFile preferences(data.filePath(u"preferences.json"_s));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write(u"{\"interface_language\": \"%1\"}"_s.arg(stored).toUtf8());
        preferences.close();
        QString output;
        auto launcher = start({}, {{u"PAVLORA_DATA_DIR"_s, data.path()},
                                   {u"LANG"_s, lang},
                                   {u"LANGUAGE"_s, QString()},
                                   {u"LC_ALL"_s, QString()},
                                   {u"LC_MESSAGES"_s, QString()},
                                   {u"XDG_RUNTIME_DIR"_s, data.filePath(u"runtime"_s)}});
        QVERIFY2(waitForLine(*launcher, output, u"Interface language: "_s + language), qPrintable(output));
        launcher->kill();
        launcher->waitForFinished();
    }

private:
    static bool hasEvent(const ScriptedHttpServer& server, const QString& name) {
        for (const ScriptedHttpServer::Request& request : server.requests()) {
            const Json::Document document = Json::parse(request.body);
            const Json::Value* event = Json::member(document, "event");
            if (event && Json::toString(*event) == name)
                return true;
        }
        return false;
    }

    std::unique_ptr<QProcess> start(const QStringList& args, const QMap<QString, QString>& overrides = {},
                                    const QString& program = QString()) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_CONTENT_URL"_s, m_server->baseUrl().toString());
        environment.insert(u"PAVLORA_ANALYTICS_URL"_s, m_analytics->url(u"/capture/"_s).toString());
        environment.insert(u"PAVLORA_DATA_DIR"_s, m_root.filePath(u"data"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_root.filePath(u"runtime"_s));
        environment.insert(u"XDG_DATA_HOME"_s, m_root.filePath(u"share"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, m_root.filePath(u"cache"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"LIBGL_ALWAYS_SOFTWARE"_s, u"1"_s);
        environment.insert(u"LANG"_s, u"pt_BR.UTF-8"_s);
        environment.insert(u"PAVLORA_REPORT_FRAMES"_s, u"1"_s);
        environment.insert(u"PATH"_s, m_root.filePath(u"tools"_s) + u':' + environment.value(u"PATH"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, m_root.filePath(u"config"_s));
        // No password service here: the analytics id falls back to a temporary one at once.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + m_root.filePath(u"no-bus"_s));
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            environment.insert(it.key(), it.value());
        const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_s);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process->setProcessEnvironment(environment);
        process->start(program.isEmpty() ? QCoreApplication::applicationDirPath() + u"/pavlora-launcher"_s
                                         : program,
                       args);
        return process;
    }

    // Waits with the event loop running: the analytics endpoint lives in this process.
    static bool finishes(QProcess& process) {
        return AsyncTest::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                                    std::chrono::seconds(40));
    }

    bool waitForLine(QProcess& process, QString& output, const QString& line) {
        return AsyncTest::waitUntil(
            [&] {
                output += QString::fromUtf8(process.readAllStandardError());
                return output.split(u'\n').contains(line);
            },
            std::chrono::seconds(40));
    }

    bool waitForEvent(const QString& name) {
        return AsyncTest::waitUntil([&] { return !eventProperty(name, "event").isNull(); },
                                    std::chrono::seconds(40));
    }

    // A property of the last event of that name ("event" gives the name); null when none came.
    QString eventProperty(const QString& name, const char* key) const {
        QString found;
        for (const ScriptedHttpServer::Request& request : m_analytics->requests()) {
            const Json::Document document = Json::parse(request.body);
            if (Json::toString(*Json::member(document, "event")) != name)
                continue;
            if (qstrcmp(key, "event") == 0) {
                found = name;
                continue;
            }
            const Json::Value* properties = Json::member(document, "properties");
            const Json::Value* value = properties ? Json::member(*properties, key) : nullptr;
            found = value && value->IsString() ? Json::toString(*value) : u"<absent>"_s;
        }
        return found;
    }

    static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_root;
    QString m_toolLog;
    std::unique_ptr<NginxServer> m_server;
    std::unique_ptr<ScriptedHttpServer> m_analytics;
    std::unique_ptr<QProcess> m_first;
    QString m_firstOutput;
};

QTEST_GUILESS_MAIN(LauncherTest)
#include "test_launcher.moc"
