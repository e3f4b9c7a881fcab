#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A programmable HTTP/1.1 server on 127.0.0.1 for the fault cases a static file server cannot
// produce: any status and header list (in order, byte for byte), a missing Content-Length, a
// connection cut in the middle of the body, a slow answer. It records every request it received.
// It runs on the thread that created it and serves while that thread's event loop runs.
//
//     ScriptedHttpServer server;
//     QVERIFY(server.listen());
//     server.setResponse({.status = 200, .headers = {{"Content-Type", "application/json"}},
//                         .body = "{}"});
//     ... code under test talks to server.url(u"/content/data/projects.json"_s) ...
//     QCOMPARE(server.requests().at(0).header("If-None-Match"), "W/\"abc\"");
//
// Requests may carry a body with Content-Length (chunked request bodies are not read). A
// connection stays open for further requests unless the answer has no Content-Length, is cut,
// or names "Connection: close". A HEAD request gets the headers without the body.
class ScriptedHttpServer {
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request {
        QByteArray method;
        QByteArray target;     // path with query, as sent
        QList<Header> headers; // in the order received; names as sent, values without outer blanks
        QByteArray body;

        // The first header of that name (names compare without regard to case); null if none.
        QByteArray header(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
    };

    struct Response {
        int status = 200;
        QList<Header> headers{}; // sent in this order, exactly as given
        QByteArray body{};
        // Adds "Content-Length" after the given headers (unless they hold one already). Without
        // it the end of the body is marked by closing the connection.
        bool contentLength = true;
        // Closes the connection after this many bytes of the body (< 0: send it all).
        qsizetype cutAfter = -1;
        // Sends this many bytes of the body, then nothing more, keeping the connection open: a
        // stalled transfer (< 0: send it all).
        qsizetype stallAfter = -1;
        // Sends nothing at all, not even the status line, until releaseHeldAnswers().
        bool held = false;
        // Waits this long before the status line.
        std::chrono::milliseconds delay{0};
        // Sends the body in pieces of this many bytes (0: at once), waiting chunkDelay before each.
        qsizetype chunkSize = 0;
        std::chrono::milliseconds chunkDelay{0};
        // While set and true, the body waits after the head has gone out: a transfer that the
        // test lets finish when it chooses.
        std::shared_ptr<bool> holdBody{};
        // The system's send buffer for the connection, in bytes (0: the system's own, which grows
        // to megabytes on loopback): small, it keeps what the server has sent close to what the
        // client has read.
        int sendBufferSize = 0;
    };

    using Handler = std::function<Response(const Request&)>;

    ScriptedHttpServer();
    ~ScriptedHttpServer();

    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // Binds 127.0.0.1 on a free port.
    bool listen();
    quint16 port() const;
    QUrl baseUrl() const;                  // http://127.0.0.1:PORT
    QUrl url(const QString& target) const; // baseUrl() with a path (and query), e.g. "/a?b=1"

    // The same answer to every request (the default is an empty 200).
    void setResponse(Response response);
    // An answer computed from each request; replaces setResponse().
    void setHandler(Handler handler);

    QList<Request> requests() const;
    void clearRequests();
    // Every byte the connections have handed to the system so far, heads and bodies: what a
    // client can have received at most.
    qint64 bytesSent() const { return *m_bytesSent; }

    // Held answers whose client is still connected, waiting: the client has not given up on them.
    qsizetype waitingHeldAnswers() const;
    // Sends every held answer whose client is still connected.
    void releaseHeldAnswers();

private:
    void serve(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> m_server;
    Handler m_handler;
    QList<Request> m_requests;
    struct HeldAnswer;
    QList<std::shared_ptr<HeldAnswer>> m_held;
    std::shared_ptr<qint64> m_bytesSent = std::make_shared<qint64>(0);
};
