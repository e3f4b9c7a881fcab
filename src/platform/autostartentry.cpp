#include "platform/autostartentry.h"

#include "base/debugconsole.h"
#include "platform/atomicfile.h"
#include "platform/urlschemeregistrar.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

void report(const QString& problem) {
    debugPrint(u"Could not change the start with the system: %1"_s.arg(problem));
}

#ifdef Q_OS_WIN
const QString runKey = u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"_s;

QString runCommand(const QString& executablePath) {
    return u"\"%1\""_s.arg(QDir::toNativeSeparators(executablePath));
}
#endif

} // namespace

AutostartEntry::AutostartEntry(QString executablePath, QProcessEnvironment environment)
    : m_executablePath(std::move(executablePath))
    , m_environment(std::move(environment)) {}

QString AutostartEntry::entryPath() const {
    // XDG_CONFIG_HOME: an unset, empty or relative value means the default folder.
    QString home = m_environment.value(u"XDG_CONFIG_HOME"_s);
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        const QString user = m_environment.value(u"HOME"_s);
        if (user.isEmpty())
            return QString();
        home = QDir(user).filePath(u".config"_s);
    }
    return QDir(home).filePath(u"autostart/"_s + entryName);
}

QByteArray AutostartEntry::entryText(const QString& exec) {
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pavlora Launcher\n"
           "Exec=%1\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"_s.arg(exec)
               .toUtf8();
}

QString AutostartEntry::launcherExecutable() {
    const QFileInfo running(QCoreApplication::applicationFilePath());
    const QDir folder = running.absoluteDir();
    if (folder.dirName().startsWith(u"app-"_s)) {
        const QFileInfo stable(folder.absoluteFilePath(u"../"_s + running.fileName()));
        if (stable.exists())
            return QDir::cleanPath(stable.absoluteFilePath());
    }
    return running.absoluteFilePath();
}

QCoro::Task<bool> AutostartEntry::isEnabled() const {
#ifdef Q_OS_WIN
    const QString expected = runCommand(m_executablePath);
    QFuture<bool> reading = QtConcurrent::run([expected]() {
        const QSettings run(runKey, QSettings::NativeFormat);
        return run.value(AutostartEntry::runValueName).toString() == expected;
    });
#else
    const QString path = entryPath();
    const std::optional<QString> exec = UrlSchemeRegistrar::desktopExecProgram(m_executablePath);
    if (path.isEmpty() || !exec)
        co_return false;
    const QByteArray expected = entryText(*exec);
    QFuture<bool> reading = QtConcurrent::run([path, expected]() {
        QFile file(path);
        // Anything much longer than the entry is not ours.
        return file.open(QIODevice::ReadOnly) && file.read(expected.size() + 1) == expected;
    });
#endif
    const bool enabled = co_await reading;
    co_return enabled;
}

QCoro::Task<bool> AutostartEntry::setEnabled(bool enabled) {
#ifdef Q_OS_WIN
    const QString command = runCommand(m_executablePath);
    QFuture<bool> writing = QtConcurrent::run([enabled, command]() {
        QSettings run(runKey, QSettings::NativeFormat);
        if (enabled)
            run.setValue(AutostartEntry::runValueName, command);
        else
            run.remove(AutostartEntry::runValueName);
        run.sync();
        if (run.status() != QSettings::NoError) {
            report(u"cannot write the registry key %1"_s.arg(runKey));
            return false;
        }
        return true;
    });
#else
    const QString path = entryPath();
    if (path.isEmpty()) {
        report(u"neither XDG_CONFIG_HOME nor HOME is set"_s);
        co_return false;
    }
    const std::optional<QString> exec = UrlSchemeRegistrar::desktopExecProgram(m_executablePath);
    if (enabled && !exec) {
        report(u"the executable path holds a control character"_s);
        co_return false;
    }
    const QByteArray text = exec ? entryText(*exec) : QByteArray();
    QFuture<bool> writing = QtConcurrent::run([enabled, path, text]() {
        if (enabled)
            return AtomicFile::write(path, text, u"the autostart entry"_s);
        if (QFile::remove(path) || !QFileInfo::exists(path))
            return true;
        report(u"cannot remove %1"_s.arg(path));
        return false;
    });
#endif
    const bool done = co_await writing;
    co_return done;
}
