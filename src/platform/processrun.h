#pragma once

#include <QCoro/QCoroTask>
#include <QProcess>

#include <chrono>
#include <optional>

// Runs a program to its end without a command interpreter and without blocking the event loop:
// the one start-and-wait loop that the command runner and the tools of the URL scheme registrar
// share. The program gets no input, so one that reads standard input sees its end at once.
class ProcessRun {
public:
    enum class Outcome {
        ended,         // started and ended by itself, whatever its exit code or status
        failedToStart, // the system could not start it; the process's errorString() tells why
        overTime,      // still running at the time limit, and killed
    };

    // Starts `process` with the program, arguments, folder and environment its caller set, read
    // only, and waits until the start is decided (not with QProcess's blocking start wait) and then
    // until the program ends; one still running after `timeLimit` is killed.
    static QCoro::Task<Outcome> toEnd(QProcess& process,
                                      std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
};
