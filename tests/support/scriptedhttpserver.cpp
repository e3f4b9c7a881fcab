#include "scriptedhttpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// An unlisted status still gets a well-formed status line: 418 becomes "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool hasHeaderIn(const QList<ScriptedHttpServer::Header>& headers, QByteArrayView name) {
    for (const auto& header : headers) {
        if (QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What is still to be written for one answer: pieces, each after its pause.
struct Outgoing {
    std::shared_ptr<bool> holdBody;
    QList<QPair<std::chrono::milliseconds, QByteArray>> pieces;
    bool closeAfter = false;
    // Stays silent after the pieces, with the connection open.
    bool stallAfter = false;
};

// One accepted connection: bytes received but not yet read as a request, and whether an answer
// is still being written (requests that arrive meanwhile wait for it).
struct ConnectionState {
    // May hold part of a request, or several requests sent in one go.
    QByteArray buffer;
    // Stays true once the connection is to be closed, so later requests on it are not read.
    bool answering = false;
};

// Takes one complete request off the front of `buffer`; false while it is incomplete.
bool takeRequest(QByteArray& buffer, ScriptedHttpServer::Request& request) {
    // Nothing is removed from the buffer until the request is whole, so each call parses again
    // from the front.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Splitting at '\n' leaves a '\r' on each line but the last, whose line end is part of the
    // blank-line marker; hence the check in the loop.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    ScriptedHttpServer::Request parsed;
    // value() gives an empty array for a missing part, so a malformed request line yields an empty
    // method or target instead of an assertion.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon and lines with an empty name.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        parsed.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    // With "Content-Length: 5" and only "hel" received, 3 < 5: the request waits for more bytes.
    if (buffer.size() - bodyStart < contentLength)
        return false;
    parsed.body = buffer.mid(bodyStart, contentLength);
    // What remains is the start of the next request, if the client sent one early.
    buffer.remove(0, bodyStart + contentLength);
    request = std::move(parsed);
    return true;
}

Outgoing plan(const ScriptedHttpServer::Request& request, const ScriptedHttpServer::Response& response) {
    Outgoing out;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.contentLength && !hasHeaderIn(response.headers, "Content-Length"))
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "\r\n";
    out.pieces.append({response.delay, head});
    out.holdBody = response.holdBody;

    const bool cut = response.cutAfter >= 0 && response.cutAfter < response.body.size();
    out.stallAfter = response.stallAfter >= 0;
    bool explicitClose = false;
    for (const auto& [name, value] : response.headers) {
        if (name.compare("Connection", Qt::CaseInsensitive) == 0 &&
            value.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            explicitClose = true;
    }
    out.closeAfter = cut || !response.contentLength || explicitClose;

    if (request.method == "HEAD")
        return out;
    QByteArray body = cut ? response.body.left(response.cutAfter) : response.body;
    if (out.stallAfter)
        body = body.left(response.stallAfter);
    if (response.chunkSize <= 0) {
        if (!body.isEmpty())
            out.pieces.append({response.chunkDelay, body});
    } else {
        for (qsizetype at = 0; at < body.size(); at += response.chunkSize)
            out.pieces.append({response.chunkDelay, body.mid(at, response.chunkSize)});
    }
    return out;
}

} // namespace

QByteArray ScriptedHttpServer::Request::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool ScriptedHttpServer::Request::hasHeader(QByteArrayView name) const {
    return hasHeaderIn(headers, name);
}

// An answer that waits for releaseHeldAnswers(), with the connection it goes to.
struct ScriptedHttpServer::HeldAnswer {
    QPointer<QTcpSocket> socket;
    std::function<void()> send;

    bool isWaiting() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }
};

qsizetype ScriptedHttpServer::waitingHeldAnswers() const {
    return std::count_if(m_held.cbegin(), m_held.cend(),
                         [](const std::shared_ptr<HeldAnswer>& held) { return held->isWaiting(); });
}

void ScriptedHttpServer::releaseHeldAnswers() {
    const QList<std::shared_ptr<HeldAnswer>> held = std::exchange(m_held, {});
    for (const std::shared_ptr<HeldAnswer>& answer : held) {
        if (answer->isWaiting())
            answer->send();
    }
}

ScriptedHttpServer::ScriptedHttpServer()
    : m_server(std::make_unique<QTcpServer>())
    , m_handler([](const Request&) { return Response{}; }) {
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // The sockets are the server's children; silence them before they go, while the handler and
    // the record still exist.
    for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>())
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
    // Members are destroyed in reverse order of declaration, so without this reset the server and
    // its sockets would outlive the handler and the record.
    m_server.reset();
}

bool ScriptedHttpServer::listen() {
    return m_server->listen(QHostAddress::LocalHost, 0);
}

// Gives 0 until listen() has succeeded, so URLs must be built after it.
quint16 ScriptedHttpServer::port() const {
    return m_server->serverPort();
}

QUrl ScriptedHttpServer::baseUrl() const {
    return QUrl(u"http://127.0.0.1:%1"_s.arg(port()));
}

QUrl ScriptedHttpServer::url(const QString& target) const {
    return QUrl(baseUrl().toString() + target);
}

void ScriptedHttpServer::setResponse(Response response) {
    // Both setters replace the same handler, so the later call wins. An answer already being
    // written keeps its own pieces.
    m_handler = [response = std::move(response)](const Request&) { return response; };
}

void ScriptedHttpServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
}

QList<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const {
    return m_requests;
}

void ScriptedHttpServer::clearRequests() {
    m_requests.clear();
}

void ScriptedHttpServer::serve(QTcpSocket* socket) {
    auto state = std::make_shared<ConnectionState>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                     [sent = m_bytesSent](qint64 bytes) { *sent += bytes; });

    // Writes the pieces of one answer in order, each after its pause, then reads the next
    // request or closes the connection.
    auto writeFrom = std::make_shared<std::function<void(std::shared_ptr<Outgoing>, qsizetype)>>();
    const auto readRequests = std::make_shared<std::function<void()>>();

    *writeFrom = [socket, state, weakRead = std::weak_ptr(readRequests),
                  weakWrite = std::weak_ptr(writeFrom)](std::shared_ptr<Outgoing> out, qsizetype index) {
        while (index < out->pieces.size()) {
            if (index > 0 && out->holdBody && *out->holdBody) {
                // Looked at again shortly: the test lets the body go by clearing the flag.
                QTimer::singleShot(std::chrono::milliseconds(20), socket,
                                   [next = weakWrite.lock(), out, index] { (*next)(out, index); });
                return;
            }
            const std::chrono::milliseconds pause = out->pieces.at(index).first;
            if (pause.count() > 0) {
                // Once the timer fires the pause is over: the piece goes out without waiting again.
                out->pieces[index].first = std::chrono::milliseconds(0);
                QTimer::singleShot(pause, socket,
                                   [next = weakWrite.lock(), out, index] { (*next)(out, index); });
                return;
            }
            socket->write(out->pieces.at(index).second);
            ++index;
        }
        // Still answering: nothing more is read or written on this connection.
        if (out->stallAfter)
            return;
        if (out->closeAfter) {
            socket->disconnectFromHost();
            return;
        }
        state->answering = false;
        if (const auto readNext = weakRead.lock())
            (*readNext)();
    };

    *readRequests = [this, socket, state, writeFrom] {
        if (state->answering)
            return;
        Request request;
        if (!takeRequest(state->buffer, request))
            return;
        m_requests.append(request);
        state->answering = true;
        const Response response = m_handler(request);
        if (response.sendBufferSize > 0)
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, response.sendBufferSize);
        auto out = std::make_shared<Outgoing>(plan(request, response));
        if (response.held) {
            m_held.append(std::make_shared<HeldAnswer>(
                HeldAnswer{QPointer<QTcpSocket>(socket), [writeFrom, out] { (*writeFrom)(out, 0); }}));
            return;
        }
        (*writeFrom)(out, 0);
    };

    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, state, readRequests] {
        state->buffer += socket->readAll();
        (*readRequests)();
    });
}
