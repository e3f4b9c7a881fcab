/*
 * Runs nginx as a child process on a configuration filled in from a template. start() checks the
 * requirements, prepares the temporary prefix folder and calls startOnce() with fresh ports until
 * one works or the failure has another cause. A non-zero m_port marks a server that came up;
 * stop() clears it along with the process. The prefix folder outlives stop(), so the logs can
 * still be read and a later start() uses it again.
 */
#include "nginxserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPortAttempts = 5;
constexpr int kStartLimitMs = 15000;
constexpr int kStopLimitMs = 5000;

QString templatePath() {
    return QStringLiteral(PAVLORA_SOURCE_DIR "/demo/nginx.conf.in");
}

// Binds an ephemeral port and lets it go again. Another process may grab it before nginx does;
// start() then tries another one.
quint16 pickFreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

bool acceptsConnections(quint16 port) {
    QTcpSocket socket;
    // Connects directly even when the application has a proxy configured.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

} // namespace

// The root is made absolute because nginx resolves relative paths in its configuration against its
// own prefix, not against the test's working folder.
NginxServer::NginxServer(const QString& documentRoot, const QString& extraConfig)
    : m_documentRoot(QFileInfo(documentRoot).absoluteFilePath())
    , m_extraConfig(extraConfig) {}

NginxServer::~NginxServer() {
    stop();
}

QString NginxServer::executable() {
    QString found = QStandardPaths::findExecutable(u"nginx"_s);
    if (found.isEmpty())
        found =
            QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s, u"/sbin"_s});
    return found;
}

// Does nothing when nginx is already running, so the port and the URLs handed out stay valid.
bool NginxServer::start() {
    if (isRunning())
        return true;
    m_errorString.clear();

    if (executable().isEmpty()) {
        m_errorString = u"nginx is not installed (run scripts/setup)"_s;
        return false;
    }
    if (!QFileInfo(m_documentRoot).isDir()) {
        m_errorString = u"document root %1 is not a folder"_s.arg(m_documentRoot);
        return false;
    }

    if (!m_prefix) {
        m_prefix = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/pavlora-nginx-XXXXXX"_s);
        if (!m_prefix->isValid()) {
            m_errorString = u"cannot create a temporary folder: %1"_s.arg(m_prefix->errorString());
            m_prefix.reset();
            return false;
        }
        QDir dir(m_prefix->path());
        for (const QString& sub : {u"conf"_s, u"logs"_s, u"tmp"_s}) {
            if (!dir.mkpath(sub)) {
                m_errorString = u"cannot create %1 in %2"_s.arg(sub, m_prefix->path());
                return false;
            }
        }
    }

    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const quint16 candidate = pickFreePort();
        if (candidate == 0) {
            m_errorString = u"no free port on 127.0.0.1"_s;
            return false;
        }
        bool portTaken = false;
        if (startOnce(candidate, portTaken))
            return true;
        // Only a lost race for the port is worth another try; other causes would not go away with
        // a different port, and startOnce() has already set the error text.
        if (!portTaken)
            return false;
    }
    m_errorString = u"nginx could not bind a port in %1 attempts"_s.arg(kPortAttempts);
    return false;
}

// Makes one attempt on the given port. portTaken becomes true only when nginx itself reported the
// address as in use; m_port is set only on success.
bool NginxServer::startOnce(quint16 port, bool& portTaken) {
    portTaken = false;

    QFile templateFile(templatePath());
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_errorString = u"cannot read %1: %2"_s.arg(templateFile.fileName(), templateFile.errorString());
        return false;
    }
    QString config = QString::fromUtf8(templateFile.readAll());

    QString userLine;
#ifdef Q_OS_UNIX
    // Only matters when nginx runs a master process; harmless otherwise.
    if (::geteuid() == 0)
        userLine = u"user root;"_s;
#endif
    // The extra directives go in last, so text in them that looks like a placeholder is left
    // alone. The user line stays empty unless the tests run as root.
    config.replace(u"@USER@"_s, userLine);
    config.replace(u"@LISTEN@"_s, u"127.0.0.1:%1"_s.arg(port));
    config.replace(u"@ROOT@"_s, m_documentRoot);
    config.replace(u"@EXTRA@"_s, m_extraConfig);

    const QString prefix = m_prefix->path();
    QFile configFile(prefix + u"/conf/nginx.conf"_s);
    if (!configFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        configFile.write(config.toUtf8()) < 0) {
        m_errorString = u"cannot write %1: %2"_s.arg(configFile.fileName(), configFile.errorString());
        return false;
    }
    // Closing flushes the text to disk before nginx reads it.
    configFile.close();

    const QString pidFile = prefix + u"/logs/nginx.pid"_s;
    // A pid file left by an earlier run in this prefix would make the wait below believe that the
    // new process is up.
    QFile::remove(pidFile);

    m_process = std::make_unique<QProcess>();
    // The relative paths among the arguments are resolved against the folder given with -p, so
    // configuration and logs stay inside the prefix.
    m_process->setProgram(executable());
    // One process, so a kill never leaves workers behind.
    m_process->setArguments({u"-p"_s, prefix + u'/', u"-c"_s, u"conf/nginx.conf"_s, u"-e"_s,
                             u"logs/error.log"_s, u"-g"_s, u"daemon off; master_process off;"_s});
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Both streams go to a file, so nginx can't block on a full pipe. Appending keeps the output
    // of earlier attempts.
    m_process->setStandardOutputFile(prefix + u"/logs/nginx.out"_s, QIODevice::Append);
    m_process->setStandardErrorFile(prefix + u"/logs/nginx.out"_s, QIODevice::Append);
    m_process->start();
    if (!m_process->waitForStarted(5000)) {
        m_errorString = u"cannot start %1: %2"_s.arg(executable(), m_process->errorString());
        m_process.reset();
        return false;
    }

    // nginx writes its pid file only after it bound the port, which tells our server apart from
    // another one that may have taken the port meanwhile.
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        // Doubles as a short sleep that notices an early exit.
        if (m_process->waitForFinished(25) || m_process->state() == QProcess::NotRunning) {
            const QString log = errorLog();
            // The logs may still hold messages from earlier attempts, so the address with this
            // port is looked for as well.
            portTaken =
                log.contains(u"Address already in use"_s) && log.contains(u"127.0.0.1:%1"_s.arg(port));
            // Quotes the last three lines of the log. The exit code has to be read before the
            // process object is dropped.
            m_errorString = u"nginx exited with code %1 during start-up: %2"_s.arg(m_process->exitCode())
                                .arg(log.trimmed().section(u'\n', -3));
            m_process.reset();
            return false;
        }
        // The size is checked because the file may exist before the number is written into it. The
        // connection test then confirms that the port really answers.
        if (QFileInfo(pidFile).size() > 0 && acceptsConnections(port)) {
            m_port = port;
            return true;
        }
    }
    m_errorString =
        u"nginx did not accept connections on port %1 within %2 ms"_s.arg(port).arg(kStartLimitMs);
    // The process is still alive here, so it is ended before reporting failure; stop() leaves the
    // error text untouched.
    stop();
    return false;
}

// Has no effect without a process. Otherwise it may block for up to 5 seconds after the polite
// request and 5 more after the kill.
void NginxServer::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopLimitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopLimitMs);
        }
    }
    m_process.reset();
    m_port = 0;
}

// The port is part of the test, so a process that is still starting up doesn't count as running.
bool NginxServer::isRunning() const {
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QUrl NginxServer::baseUrl() const {
    if (m_port == 0)
        return {};
    return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port));
}

// Splits the path at the first question mark, because setPath() would encode that character as
// part of the path. "/a.json?v=2" becomes the path "/a.json" and the query "v=2". The result is
// empty while no port is set.
QUrl NginxServer::url(const QString& path) const {
    QUrl result = baseUrl();
    if (result.isEmpty())
        return result;
    const qsizetype query = path.indexOf(u'?');
    result.setPath(query < 0 ? path : path.left(query));
    if (query >= 0)
        result.setQuery(path.mid(query + 1));
    return result;
}

quint16 NginxServer::port() const {
    return m_port;
}

// Joins nginx's log with its captured output, since early failures may appear in only one of them.
QString NginxServer::errorLog() const {
    return readPrefixFile(u"logs/error.log"_s) + readPrefixFile(u"logs/nginx.out"_s);
}

QString NginxServer::accessLog() const {
    return readPrefixFile(u"logs/access.log"_s);
}

QString NginxServer::errorString() const {
    return m_errorString;
}

QString NginxServer::prefixPath() const {
    return m_prefix ? m_prefix->path() : QString();
}

// A missing prefix or unreadable file gives an empty text, so the logs can be asked for at any
// time.
QString NginxServer::readPrefixFile(const QString& relative) const {
    if (!m_prefix)
        return {};
    QFile file(m_prefix->path() + u'/' + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
