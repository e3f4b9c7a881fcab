#pragma once

#include "platform/commandresult.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Runs a command line to its end without a command interpreter: the line is split by the Windows
// command-line rules, the program is looked up on the search path and started directly with the
// launcher's environment, and its output is collected without blocking the event loop.
class CommandRunner {
public:
    // Runs one command line, optionally in a working directory, and yields one result for it.
    // Fails with CommandError when the program cannot be started or ends with a non-zero exit code.
    static QCoro::Task<QList<CommandResult>> run(QString commandLine,
                                                 std::optional<QString> workingDirectory = std::nullopt);

    // Splits a command line the way the Microsoft C runtime builds argv: blanks and tabs separate
    // words, double quotes group and are removed; in arguments, 2n backslashes before a quote give n
    // backslashes and the quote toggles grouping, 2n+1 give n backslashes and a literal quote, other
    // backslashes are literal, and "" inside a quoted part gives a literal quote. The program name
    // (the first word) knows no escapes: its quotes only toggle grouping.
    static QStringList splitWindowsCommandLine(QStringView commandLine);

    // The full path of the program a command line names: a name with a folder part is taken as a
    // path, a bare name is looked up on the search path (with the executable extensions on Windows).
    // Empty when there is no such executable.
    static QString findProgram(const QString& program);
};
