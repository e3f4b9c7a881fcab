#pragma once

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>

// Starts the launcher when the player logs in. The state shown to the player is always read back
// from the system, never assumed from what was last asked.
//
// Linux: the desktop entry "<config home>/autostart/pavlora-launcher.desktop" ($XDG_CONFIG_HOME, by
// default ~/.config), written atomically, whose Exec value quotes the executable by the Desktop
// Entry rules; turning it off removes the file. An entry there that starts another executable
// counts as off, and turning it on replaces it.
//
// Windows: the value "Pavlora Launcher" of HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run,
// the quoted executable path; turning it off removes the value.
class AutostartEntry {
public:
    // The environment decides the configuration home (Linux).
    explicit AutostartEntry(QString executablePath,
                            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // Whether the system starts this executable at log-in. Reads on a worker thread.
    QCoro::Task<bool> isEnabled() const;
    // Writes or removes the entry on a worker thread; true when the system now is as asked. A
    // failure is written to the debug console.
    QCoro::Task<bool> setEnabled(bool enabled);

    // The desktop entry's path; empty when neither XDG_CONFIG_HOME nor HOME gives a folder.
    QString entryPath() const;
    // The desktop entry's text for an Exec value.
    static QByteArray entryText(const QString& exec);

    // What log-in should start: the stable link above the version folders when the program runs
    // from one of them (it survives updates), otherwise the running executable.
    static QString launcherExecutable();

    static inline const QString entryName = QStringLiteral("pavlora-launcher.desktop");
    static inline const QString runValueName = QStringLiteral("Pavlora Launcher");

private:
    QString m_executablePath;
    QProcessEnvironment m_environment;
};
