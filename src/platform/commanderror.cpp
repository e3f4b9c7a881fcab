/*
 * Builds the two kinds of command failure through factories that keep the fields consistent:
 * either a start reason without an exit code, or an exit code with an empty start reason.
 */
#include "platform/commanderror.h"

using namespace Qt::StringLiterals;

CommandError::CommandError(QString message, QString command, std::optional<int> exitCode,
                           QString startFailure, CommandResult result)
    : Exception(std::move(message))
    , m_command(std::move(command))
    , m_exitCode(exitCode)
    , m_startFailure(std::move(startFailure))
    , m_result(std::move(result)) {}

CommandError CommandError::startFailed(const QString& command, const QString& reason) {
    return CommandError(u"Command '%1' could not be started: %2"_s.arg(command, reason), command,
                        std::nullopt, reason, CommandResult{});
}

// `crashed` changes the wording alone. Exit code 2 with "no such file\n" on standard error gives
// "Command 'x' failed with exit code 2: no such file"; blank error output adds no colon.
CommandError CommandError::exitedWithFailure(const QString& command, const CommandResult& result,
                                             bool crashed) {
    QString message = crashed ? u"Command '%1' crashed with exit code %2"_s.arg(command).arg(result.exitCode)
                              : u"Command '%1' failed with exit code %2"_s.arg(command).arg(result.exitCode);
    const QString errorOutput = result.stderrText.trimmed();
    if (!errorOutput.isEmpty())
        message += u": "_s + errorOutput;
    return CommandError(message, command, result.exitCode, QString(), result);
}
