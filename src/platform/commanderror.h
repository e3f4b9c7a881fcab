#pragma once

#include "base/exception.h"
#include "platform/commandresult.h"

#include <QString>

#include <optional>

// A command line that could not be started, or whose program ended with a non-zero exit code
// (a program killed by a signal counts as one). The message names the command and the exit code
// or the reason the start failed.
class CommandError : public Exception {
public:
    // The program could not be started at all: not found, not executable, or refused by the system.
    static CommandError startFailed(const QString& command, const QString& reason);
    // The program ran and ended with a non-zero exit code, or was killed (`crashed`).
    static CommandError exitedWithFailure(const QString& command, const CommandResult& result, bool crashed);

    // The program as the command line named it.
    const QString& command() const { return m_command; }
    // The exit code of a program that ran; none when it could not be started.
    std::optional<int> exitCode() const { return m_exitCode; }
    // Why the start failed; empty when the program ran.
    const QString& startFailure() const { return m_startFailure; }
    // Output of a program that ran (empty texts when it could not be started).
    const CommandResult& result() const { return m_result; }

private:
    CommandError(QString message, QString command, std::optional<int> exitCode, QString startFailure,
                 CommandResult result);

    QString m_command;
    std::optional<int> m_exitCode;
    QString m_startFailure;
    CommandResult m_result;
};
