#pragma once

#include <QString>

// What one command line left behind when it ran to its end: its exit code and its two output
// streams, decoded from the system code page.
struct CommandResult {
    int exitCode = 0;
    QString stdoutText;
    QString stderrText;
};
