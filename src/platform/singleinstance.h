#pragma once

#include "platform/instancechannel.h"

#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

// The single-instance channel over a local socket of this user (a Unix socket in the user's
// runtime folder, a named pipe on Windows), reachable only by the same user.
//
// Who is first is decided by a lock file beside the socket, held for as long as the object lives:
// the process that takes the lock removes whatever socket a crashed instance left and listens;
// a lock left by a dead process is taken over. Two processes starting at once cannot both win.
//
// A request is one frame: a 4-byte big-endian length, then that many bytes of a UTF-8 JSON
// object. The first instance answers a well-formed request with one byte (0x06) and then emits
// focusRequested(); anything else (too long, not a JSON object, cut off, silent for longer than
// the time limit) is dropped without an answer.
//
// The first instance keeps its socket: when the local server fails (a flood of connections at
// the descriptor limit makes it close and remove the socket), it says so on the debug console and
// listens again as soon as it can.
class SingleInstance : public InstanceChannel {
    Q_OBJECT

public:
    // The launcher's channel for the user running it (defaultServerName()).
    explicit SingleInstance(QObject* parent = nullptr);
    // A channel under another name: a plain name (put in the system's socket place) or, on Unix,
    // the full path of the socket.
    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    QCoro::Task<bool> isFirstInstance() override;
    QCoro::Task<> sendFocusRequest(QVariantMap metadata) override;

    // How long sendFocusRequest() waits for the running instance to accept and confirm (also how
    // long the first instance waits for a request's bytes). 5 s unless set.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    const QString& serverName() const { return m_serverName; }
    // The lock file that decides who is first.
    QString lockFilePath() const;

    // "pavlora-launcher-<user id>" in the user's runtime folder on Unix; on Windows a pipe name
    // with a digest of the user's domain and name.
    static QString defaultServerName();

    static constexpr quint32 maxMessageSize = 1024 * 1024;
    // How often the first instance checks that it still listens: seldom enough that a launcher
    // waiting in the tray hardly ever wakes, often enough that a later start finds it again soon.
    static constexpr std::chrono::milliseconds listenCheckInterval{1000};
    static constexpr char acknowledgement = 0x06;

private:
    bool listen();
    // Whether an instance accepts a connection on the socket within the time limit.
    QCoro::Task<bool> someoneAnswers();
    // Starts the check that brings the socket back after the server failed.
    void keepListening();
    void checkListening();
    void acceptConnections();
    void serve(QLocalSocket* socket);

    QString m_serverName;
    std::chrono::milliseconds m_timeout{5000};
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QTimer* m_listenCheck = nullptr;
    bool m_outage = false; // the failure was reported and the socket is not back yet
};
