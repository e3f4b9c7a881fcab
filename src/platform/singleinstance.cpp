#include "platform/singleinstance.h"

#include "base/debugconsole.h"
#include "base/exception.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QtEndian>

#include <coroutine>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Resumes the awaiting coroutine at the socket's next change (data, state) or when the limit has
// passed, whichever comes first. Keep it in a variable and `co_await` that. Copies share one wait.
class SocketActivity {
public:
    SocketActivity(QLocalSocket* socket, std::chrono::milliseconds limit)
        : m_socket(socket)
        , m_limit(std::max(limit, std::chrono::milliseconds(0)))
        , m_wait(std::make_shared<Wait>()) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        Wait* wait = m_wait.get();
        const auto wake = [wait, socket = m_socket, handle]() {
            wait->stop();
            // Resumed once the emission is over, from the event loop.
            QMetaObject::invokeMethod(
                socket, [handle]() { handle.resume(); }, Qt::QueuedConnection);
        };
        wait->connections = {QObject::connect(m_socket, &QLocalSocket::readyRead, m_socket, wake),
                             QObject::connect(m_socket, &QLocalSocket::stateChanged, m_socket, wake),
                             QObject::connect(&wait->timer, &QTimer::timeout, m_socket, wake)};
        wait->timer.setSingleShot(true);
        wait->timer.start(m_limit);
    }
    void await_resume() const noexcept {}

private:
    struct Wait {
        ~Wait() { stop(); }
        void stop() {
            for (const QMetaObject::Connection& connection : connections)
                QObject::disconnect(connection);
            connections.clear();
            timer.stop();
        }
        QTimer timer;
        QList<QMetaObject::Connection> connections;
    };

    QLocalSocket* m_socket;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<Wait> m_wait;
};

std::chrono::milliseconds remainingOf(const QDeadlineTimer& deadline) {
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

// JSON values as QVariants, with arrays of strings (the empty one included) as QStringList.
QVariant toVariant(const QJsonValue& value) {
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (std::all_of(array.begin(), array.end(), [](const QJsonValue& item) { return item.isString(); })) {
            QStringList strings;
            strings.reserve(array.size());
            for (const QJsonValue& item : array)
                strings.append(item.toString());
            return strings;
        }
        QVariantList items;
        items.reserve(array.size());
        for (const QJsonValue& item : array)
            items.append(toVariant(item));
        return items;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), toVariant(it.value()));
        return map;
    }
    return value.toVariant();
}

// The lock files that channels of this process hold, so that the lock of a killed instance whose
// process number this process was given is told from one that this process holds itself.
QSet<QString>& locksHeldHere() {
    static QSet<QString> held;
    return held;
}

QByteArray readLockFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void dropRequest(QLocalSocket* socket, const QString& reason) {
    debugPrint(u"Single instance: ignored a request (%1)"_s.arg(reason));
    socket->abort();
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(defaultServerName(), parent) {}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : InstanceChannel(parent)
    , m_serverName(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    // Connections still open are closed first, while their sockets are whole: a socket still
    // connected when it is destroyed signals itself from its own destructor, half destroyed.
    const QList<QLocalSocket*> sockets = findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly);
    for (QLocalSocket* socket : sockets) {
        socket->disconnect();
        socket->abort();
        delete socket;
    }
    // The socket goes before the lock: closing a server removes the socket file by its name, which
    // by then could be the next first instance's.
    delete m_server;
    m_server = nullptr;
    if (m_lock)
        locksHeldHere().remove(m_lock->fileName());
    m_lock.reset();
}

QString SingleInstance::defaultServerName() {
#ifdef Q_OS_UNIX
    // The runtime folder belongs to the user alone (Qt checks its owner and mode), so no other
    // user can put a socket of this name in the way.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(u"pavlora-launcher-%1"_s.arg(::getuid()));
#else
    const QString user = qEnvironmentVariable("USERDOMAIN") + u'\\' + qEnvironmentVariable("USERNAME");
    const QByteArray digest = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256);
    return u"pavlora-launcher-%1"_s.arg(QString::fromLatin1(digest.left(8).toHex()));
#endif
}

QString SingleInstance::lockFilePath() const {
    if (QFileInfo(m_serverName).isAbsolute())
        return m_serverName + u".lock"_s;
    return QDir::temp().filePath(m_serverName + u".lock"_s);
}

bool SingleInstance::listen() {
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    // Only the lock's holder gets here: a socket of this name is what a crashed instance left.
    QLocalServer::removeServer(m_serverName);
    if (m_server->listen(m_serverName))
        return true;
    if (!m_outage)
        debugPrint(u"Single instance: cannot listen on %1: %2"_s.arg(m_serverName, m_server->errorString()));
    return false;
}

void SingleInstance::keepListening() {
    if (m_listenCheck)
        return;
    // QLocalServer has no signal for its own failure: when accepting a connection fails (no
    // descriptor left), it closes and removes the socket, and later starts could never reach
    // this instance again. A cheap look at its state brings the socket back.
    m_listenCheck = new QTimer(this);
    connect(m_listenCheck, &QTimer::timeout, this, &SingleInstance::checkListening);
    m_listenCheck->start(listenCheckInterval);
    m_outage = !m_server->isListening();
}

void SingleInstance::checkListening() {
    if (m_server->isListening())
        return;
    if (!m_outage) {
        m_outage = true;
        debugPrint(u"Single instance: the channel stopped listening (%1); listening again as "
                   "soon as possible"_s.arg(m_server->errorString()));
    }
    // A fresh server: the failed one is done with (it closed itself), and going now, before the
    // new one listens, its own cleanup cannot remove the new socket.
    delete m_server;
    m_server = nullptr;
    if (listen()) {
        m_outage = false;
        debugPrint(u"Single instance: listening again on %1"_s.arg(m_serverName));
    }
}

QCoro::Task<bool> SingleInstance::isFirstInstance() {
    if (m_lock)
        co_return true;

    auto lock = std::make_unique<QLockFile>(lockFilePath());
    // Stale only when its process is gone, however long it has been held.
    lock->setStaleLockTime(0);
    bool locked = lock->tryLock(0);
    qint64 holder = 0;
    if (!locked && lock->error() == QLockFile::LockFailedError &&
        lock->getLockInfo(&holder, nullptr, nullptr) && holder == QCoreApplication::applicationPid() &&
        !locksHeldHere().contains(lock->fileName())) {
        // The lock names this very process, which does not hold it: a killed instance's, whose
        // process number was given to this start (Wine hands numbers out again at once).
        debugPrint(u"Single instance: removing the lock of a killed instance (%1)"_s.arg(lock->fileName()));
        lock->removeStaleLockFile();
        locked = lock->tryLock(0);
    }
    if (!locked && lock->error() == QLockFile::LockFailedError &&
        !locksHeldHere().contains(lock->fileName())) {
        // The lock's process runs, yet it may be another program that got a killed instance's
        // number (Windows cannot always tell its name): an instance answers on the socket, and
        // a lock whose holder never answers, unchanged meanwhile, is a dead one's.
        const QByteArray seen = readLockFile(lock->fileName());
        QCoro::Task<bool> probing = someoneAnswers();
        if (co_await probing)
            co_return false;
        if (!seen.isEmpty() && readLockFile(lock->fileName()) == seen) {
            debugPrint(
                u"Single instance: nobody answered for the lock %1; taking it over"_s.arg(lock->fileName()));
            lock->removeStaleLockFile();
            locked = lock->tryLock(0);
        }
    }
    if (locked) {
        locksHeldHere().insert(lock->fileName());
        m_lock = std::move(lock);
        // Without a listening socket later starts cannot reach this one, yet this one is still the
        // only instance: it goes on (and said why on the console) and tries again.
        listen();
        keepListening();
        co_return true;
    }
    if (lock->error() == QLockFile::LockFailedError)
        co_return false;

    // The lock file cannot be used at all (its folder is not writable): the socket alone decides.
    debugPrint(u"Single instance: lock file %1 unusable (error %2); asking the socket"_s.arg(
        lock->fileName(), QString::number(static_cast<int>(lock->error()))));
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    const QDeadlineTimer deadline(m_timeout);
    while (probe.state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
        SocketActivity activity(&probe, remainingOf(deadline));
        co_await activity;
    }
    if (probe.state() == QLocalSocket::ConnectedState) {
        probe.abort();
        co_return false;
    }
    probe.abort();
    listen();
    keepListening();
    co_return true;
}

QCoro::Task<bool> SingleInstance::someoneAnswers() {
    const QDeadlineTimer deadline(m_timeout);
    QLocalSocket probe;
    for (;;) {
        probe.connectToServer(m_serverName);
        while (probe.state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
            SocketActivity activity(&probe, remainingOf(deadline));
            co_await activity;
        }
        const bool connected = probe.state() == QLocalSocket::ConnectedState;
        probe.abort();
        if (connected)
            co_return true;
        if (deadline.hasExpired())
            co_return false;
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(50));
        co_await pause;
    }
}

QCoro::Task<> SingleInstance::sendFocusRequest(QVariantMap metadata) {
    const QByteArray payload =
        QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Compact);
    if (static_cast<quint64>(payload.size()) > maxMessageSize)
        throw Exception(u"The request for the running instance is too long (%1 bytes)"_s.arg(
            QString::number(payload.size())));
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    frame.append(payload);

    const QDeadlineTimer deadline(m_timeout);
    QLocalSocket socket;
    for (;;) {
        // The running instance may hold the lock but not listen yet (it started a moment ago, or
        // its server is coming back after a failure): try again until the time limit.
        socket.connectToServer(m_serverName);
        while (socket.state() == QLocalSocket::ConnectingState && !deadline.hasExpired()) {
            SocketActivity activity(&socket, remainingOf(deadline));
            co_await activity;
        }
        if (socket.state() != QLocalSocket::ConnectedState) {
            const QString reason = socket.errorString();
            socket.abort();
            if (deadline.hasExpired())
                throw Exception(u"No running instance answered at %1: %2"_s.arg(m_serverName, reason));
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(50));
            co_await pause;
            continue;
        }

        socket.write(frame);
        bool closed = false;
        while (socket.bytesAvailable() < 1) {
            if (socket.state() != QLocalSocket::ConnectedState) {
                closed = true;
                break;
            }
            if (deadline.hasExpired())
                throw Exception(u"The running instance did not confirm the request in time"_s);
            SocketActivity activity(&socket, remainingOf(deadline));
            co_await activity;
        }
        if (!closed)
            break;
        // Closed without an answer: the instance never took the request (it answers before it
        // acts on one). A server failing under load drops the connections waiting for it, so
        // this is worth another try.
        socket.abort();
        if (deadline.hasExpired())
            throw Exception(u"The running instance closed the connection without taking the request"_s);
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(50));
        co_await pause;
    }
    char answer = 0;
    socket.getChar(&answer);
    if (answer != acknowledgement)
        throw Exception(u"The running instance gave an unexpected answer"_s);
    socket.disconnectFromServer();
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection())
        serve(socket);
}

void SingleInstance::serve(QLocalSocket* socket) {
    // The connection belongs to this channel, not to the server: a failed server is replaced
    // without cutting the connections it accepted.
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that stays silent does not keep its connection.
    auto* silence = new QTimer(socket);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, socket,
            [socket]() { dropRequest(socket, u"incomplete within the time limit"_s); });
    silence->start(m_timeout);

    const auto buffer = std::make_shared<QByteArray>();
    const auto answered = std::make_shared<bool>(false);
    const auto receive = [this, socket, buffer, answered, silence]() {
        if (*answered) {
            socket->readAll();
            return;
        }
        buffer->append(socket->readAll());
        if (buffer->size() < 4)
            return;
        const quint32 length = qFromBigEndian<quint32>(buffer->constData());
        if (length == 0 || length > maxMessageSize) {
            *answered = true;
            dropRequest(socket, u"announced length %1"_s.arg(length));
            return;
        }
        if (static_cast<quint64>(buffer->size()) < 4 + quint64(length))
            return;
        *answered = true;
        silence->stop();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(buffer->mid(4, length), &error);
        buffer->clear();
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            dropRequest(socket, error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : u"not a JSON object"_s);
            return;
        }
        const QVariantMap metadata = toVariant(document.object()).toMap();
        // Written out at once: the handler may end this process before the event loop turns again.
        socket->putChar(acknowledgement);
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT focusRequested(metadata);
    };
    connect(socket, &QLocalSocket::readyRead, socket, receive);
    if (socket->bytesAvailable() > 0)
        receive();
}
