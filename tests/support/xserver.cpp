/*
 * Forks a child that becomes Xvfb and learns from a pipe which display the server picked; the
 * destructor stops that child and reaps it.
 */
#include "xserver.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

XServer::~XServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

QByteArray XServer::start(QSize size) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const QByteArray fd = QByteArray::number(fds[1]);
    const QByteArray screen =
        QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + QByteArrayLiteral("x24");
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The server goes with the program, even when the program crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl() took effect, no signal would ever come; a changed
        // parent id shows that.
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", screen.constData(), "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must go, or a child that dies early would never cause an
    // end of file here.
    close(fds[1]);
    QByteArray display;
    pollfd reader{fds[0], POLLIN, 0};
    char c = 0;
    // Reads digits up to the newline, waiting at most ten seconds for each: "99\n" gives ":99".
    while (m_pid > 0 && poll(&reader, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        display.append(c);
    close(fds[0]);
    return display.isEmpty() ? QByteArray() : ':' + display;
}
