#include "installhelperprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>

#include <csignal>

using namespace Qt::StringLiterals;

InstallHelperProcess::InstallHelperProcess(const QString& data, const QString& tmp,
                                           const QStringList& arguments, const QStringList& environment) {
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(u"PAVLORA_DATA_DIR"_s, data);
    variables.insert(u"TMPDIR"_s, tmp);
    variables.insert(u"PAVLORA_ANALYTICS_URL"_s, u"http://127.0.0.1:9/capture"_s);
    for (const QString& entry : environment)
        variables.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    m_process.setProcessEnvironment(variables);
    m_process.setProgram(QCoreApplication::applicationDirPath() + u"/pavlora-install-helper"_s);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
}

InstallHelperProcess::~InstallHelperProcess() {
    kill();
}

QString InstallHelperProcess::finish() {
    m_process.waitForFinished(60'000);
    return output();
}

QString InstallHelperProcess::output() {
    m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_output;
}

bool InstallHelperProcess::waitForLine(const QString& line, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // Taken before the output is read, so that nothing it printed before it ended is missed.
        const bool ended = m_process.state() == QProcess::NotRunning;
        if (output().split(u'\n').contains(line))
            return true;
        if (ended || deadline.hasExpired())
            return false;
        // Returns as soon as output arrives or the process ends.
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

void InstallHelperProcess::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    m_process.waitForFinished(10'000);
}

bool InstallHelperProcess::running() const {
    return m_process.state() != QProcess::NotRunning;
}
