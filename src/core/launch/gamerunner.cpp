#include "core/launch/gamerunner.h"

#include "base/debugconsole.h"
#include "base/exception.h"

#include <QCoro/QCoroTimer>
#include <QStringDecoder>

#include <chrono>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

GameRunner::GameRunner(StartProcess startProcess, std::shared_ptr<ProcessTerminator> terminator)
    : m_startProcess(std::move(startProcess))
    , m_terminator(std::move(terminator)) {}

GameRunner::StartProcess GameRunner::platformStartProcess() {
    return [](QString executable, QStringList arguments, QString workingDirectory,
              bool runInShell) -> QCoro::Task<QProcess*> {
        // Games are always started directly: a command interpreter would read its own syntax in
        // the catalogue's paths.
        Q_UNUSED(runInShell);
        auto* process = new QProcess();
        process->setProgram(executable);
        process->setArguments(arguments);
        process->setWorkingDirectory(workingDirectory);
#ifdef Q_OS_UNIX
        // A process group of its own: the game and everything it starts can be ended together, and
        // a signal meant for the launcher's terminal does not reach it.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->start();
        // The start itself is quick (fork and exec); its outcome is known at once.
        if (!process->waitForStarted(-1)) {
            const QString reason = process->errorString();
            delete process;
            throw Exception(u"Não foi possível iniciar %1: %2"_s.arg(executable, reason));
        }
        co_return process;
    };
}

QCoro::Task<QProcess*> GameRunner::start(QString executable, QStringList arguments,
                                         QString workingDirectory) {
    QCoro::Task<QProcess*> starting = m_startProcess(executable, arguments, workingDirectory, false);
    co_return co_await starting;
}

void GameRunner::forwardOutput(const QString& id, QProcess* process) {
    struct Stream {
        QProcess::ProcessChannel channel;
        QString format;
    };
    for (const Stream& stream : {Stream{QProcess::StandardOutput, u"[Game %1] %2"_s},
                                 Stream{QProcess::StandardError, u"[Game %1 ERROR] %2"_s}}) {
        // One decoder per stream, so a character split between two pieces still decodes.
        auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
        const auto forward = [process, decoder, id, stream] {
            const QByteArray piece = stream.channel == QProcess::StandardOutput
                                         ? process->readAllStandardOutput()
                                         : process->readAllStandardError();
            const QString text = decoder->decode(piece);
            for (const QString& line : text.split(u'\n')) {
                const QString trimmed = line.trimmed();
                if (!trimmed.isEmpty())
                    debugPrint(stream.format.arg(id, trimmed));
            }
        };
        if (stream.channel == QProcess::StandardOutput)
            QObject::connect(process, &QProcess::readyReadStandardOutput, process, forward);
        else
            QObject::connect(process, &QProcess::readyReadStandardError, process, forward);
        // Output written before the connection waits in the process's buffer.
        forward();
    }
}

QCoro::Task<bool> GameRunner::stop(QPointer<QProcess> process, qint64 pid,
                                   std::optional<QString> executableName) {
    // Held here: the runner may be gone before the waits below are over.
    const std::shared_ptr<ProcessTerminator> terminator = m_terminator;
    if (process) {
#ifdef Q_OS_WIN
        process->kill();
#else
        process->terminate();
#endif
    }
    QCoro::Task<> ending = terminator->forceEnd(pid, executableName);
    co_await ending;
    QCoro::Task<> settling = QCoro::sleepFor(std::chrono::milliseconds(stopSettleMs));
    co_await settling;
    QCoro::Task<bool> listing = terminator->stillListed(pid);
    const bool listed = co_await listing;
    co_return !listed;
}
