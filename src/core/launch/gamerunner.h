#pragma once

#include "platform/processterminator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Runs the processes of games: starts a game's executable, forwards what it writes to the debug
// console as "[Game {id}] …" lines, and ends it with everything it started. Knows nothing of
// sessions or playtime; the playtime tracker asks it.
class GameRunner {
public:
    // Starts a program directly (never through a command interpreter) with its arguments in a
    // working folder, and yields the process once it runs; fails when it cannot be started. The
    // process owns itself: it is deleted after it ends.
    using StartProcess = std::function<QCoro::Task<QProcess*>(QString executable, QStringList arguments,
                                                              QString workingDirectory, bool runInShell)>;

    GameRunner(StartProcess startProcess, std::shared_ptr<ProcessTerminator> terminator);

    // Starts a game's executable; fails as the start fails.
    QCoro::Task<QProcess*> start(QString executable, QStringList arguments, QString workingDirectory);
    // Writes each line the game `id` writes to the debug console, what it wrote so far first.
    static void forwardOutput(const QString& id, QProcess* process);
    // Ends the game's process (through its object when this run started it) and its children, by
    // its id and executable name; true once the process table no longer lists the id.
    QCoro::Task<bool> stop(QPointer<QProcess> process, qint64 pid, std::optional<QString> executableName);

    // The platform's way to start a program.
    static StartProcess platformStartProcess();

    // How long `stop` waits after the forced end before it looks at the process table.
    static constexpr int stopSettleMs = 500;

private:
    StartProcess m_startProcess;
    std::shared_ptr<ProcessTerminator> m_terminator;
};
