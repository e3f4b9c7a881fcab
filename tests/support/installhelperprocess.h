#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// The launcher's real installation service in a child process (tests/integration/installhelper.cpp)
// with its games folder under `data` and its temporary folder `tmp`, to be killed with SIGKILL at
// any point; the destructor kills it if it still runs.
class InstallHelperProcess {
public:
    // `environment` entries ("NAME=value") are added to the helper's environment.
    InstallHelperProcess(const QString& data, const QString& tmp, const QStringList& arguments,
                         const QStringList& environment = {});
    ~InstallHelperProcess();
    InstallHelperProcess(const InstallHelperProcess&) = delete;
    InstallHelperProcess& operator=(const InstallHelperProcess&) = delete;

    // Its whole output once it ended by itself.
    QString finish();
    // Waits until a line of its output is `line`; false when it ended or the time ran out first.
    bool waitForLine(const QString& line, std::chrono::milliseconds limit = std::chrono::seconds(60));
    void kill();
    bool running() const;
    // What it printed so far.
    QString output();

private:
    QProcess m_process;
    QString m_output;
};
