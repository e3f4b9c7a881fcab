// Asks the native forced end to end one process id while a canary runs beside it, and says whether
// the canary survived:
//
//     pavlora-terminator-probe PID
//
// Meant to run as the first process of a process namespace of its own (unshare --pid), where the
// group -1 holds only the canary: a forced end that reaches every process kills the canary there
// instead of the machine's processes.

#include "platform/unixprocessterminator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace {

void leaveAlive(int) {
    _exit(7);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: pavlora-terminator-probe PID\n", stderr);
        return 64;
    }
    const qint64 pid = std::strtoll(argv[1], nullptr, 10);
    int ready[2];
    if (::pipe(ready) != 0)
        return 70;
    const pid_t canary = ::fork();
    if (canary == 0) {
        std::signal(SIGUSR1, leaveAlive);
        const char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1)
            _exit(70);
        for (;;)
            ::pause();
    }
    char byte = 0;
    if (canary < 0 || ::read(ready[0], &byte, 1) != 1)
        return 70;

    UnixProcessTerminator terminator;
    // Runs to its end at once: nothing in it waits.
    QCoro::Task<> ending = terminator.forceEnd(pid, std::nullopt);
    Q_UNUSED(ending);

    // A canary that was signalled dies of SIGKILL before it can see this one; a living one leaves.
    ::kill(canary, SIGUSR1);
    int status = 0;
    if (::waitpid(canary, &status, 0) != canary)
        return 70;
    std::puts(WIFEXITED(status) && WEXITSTATUS(status) == 7 ? "canary alive" : "canary killed");
    return 0;
}
