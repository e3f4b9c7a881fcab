#include "platform/urlschemeregistrar.h"

#include "base/debugconsole.h"
#include "base/nextsignal.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

#include <chrono>

namespace {

constexpr std::chrono::seconds toolTimeLimit{30};

bool isValidScheme(const QString& scheme) {
    if (scheme.isEmpty())
        return false;
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        const QChar c = scheme.at(i);
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

void report(const QString& scheme, const QString& problem) {
    debugPrint(QStringLiteral("URL scheme %1 not registered: %2").arg(scheme, problem));
}

#ifndef Q_OS_WIN

struct ToolRun {
    bool ran = false; // started and ended by itself with exit code 0
    QString problem;  // otherwise why not
    QString output;   // its standard output
};

QString findTool(const QString& name, const QProcessEnvironment& environment) {
    const QStringList folders =
        environment.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    if (folders.isEmpty())
        return QString();
    return QStandardPaths::findExecutable(name, folders);
}

// Runs a program directly (no shell) with the given environment and waits for its end.
QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, QProcessEnvironment environment) {
    ToolRun run;
    const QString command = QStringLiteral("%1 %2").arg(QFileInfo(program).fileName(), arguments.join(u' '));
    QProcess process;
    std::optional<QProcess::ProcessError> processError;
    QObject::connect(&process, &QProcess::errorOccurred, &process,
                     [&processError](QProcess::ProcessError error) {
                         if (!processError)
                             processError = error;
                     });
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    while (process.state() == QProcess::Starting) {
        NextSignal stateChange(&process, &QProcess::stateChanged);
        co_await stateChange;
    }
    if (processError == QProcess::FailedToStart) {
        run.problem = QStringLiteral("%1 could not be started: %2").arg(command, process.errorString());
        co_return run;
    }
    if (process.state() != QProcess::NotRunning) {
        auto finishing = qCoro(&process, &QProcess::finished, toolTimeLimit);
        const auto finished = co_await finishing;
        if (!finished) {
            process.kill();
            process.waitForFinished(1000);
            run.problem =
                QStringLiteral("%1 did not finish within %2 s").arg(command).arg(toolTimeLimit.count());
            co_return run;
        }
    }
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.problem =
            process.exitStatus() != QProcess::NormalExit
                ? QStringLiteral("%1 crashed").arg(command)
                : QStringLiteral("%1 failed with exit code %2").arg(command).arg(process.exitCode());
        if (!errors.isEmpty())
            run.problem += QStringLiteral(": ") + errors;
        co_return run;
    }
    run.ran = true;
    co_return run;
}

QString dataHome(const QProcessEnvironment& environment) {
    // XDG_DATA_HOME: an unset, empty or relative value means the default folder.
    const QString configured = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    const QString home = environment.value(QStringLiteral("HOME"));
    if (home.isEmpty())
        return QString();
    return QDir(home).filePath(QStringLiteral(".local/share"));
}

#endif

} // namespace

UrlSchemeRegistrar::UrlSchemeRegistrar(QProcessEnvironment environment)
    : m_environment(std::move(environment)) {}

QCoro::Task<bool> UrlSchemeRegistrar::registerScheme(QString scheme, QString executablePath) {
    UrlSchemeRegistrar registrar;
    QCoro::Task<bool> registering = registrar.registerHandler(scheme, executablePath);
    const bool registered = co_await registering;
    co_return registered;
}

QString UrlSchemeRegistrar::desktopEntryName(const QString& scheme) {
    return entryPrefix + scheme.toLower() + QStringLiteral(".desktop");
}

std::optional<QString> UrlSchemeRegistrar::desktopExecValue(const QString& executablePath) {
    // Quoting of the Exec key: inside double quotes, '"', '`', '$' and '\' take a backslash;
    // a literal '%' is written "%%" (it would start a field code).
    QString quoted = QStringLiteral("\"");
    for (const QChar c : executablePath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // Then the escapes of every string value of the file format, applied before the quoting
    // rule when the file is read.
    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        else
            value += c;
    }
    return value + QStringLiteral(" %u");
}

QCoro::Task<bool> UrlSchemeRegistrar::registerHandler(QString scheme, QString executablePath) {
    if (!isValidScheme(scheme)) {
        report(scheme, QStringLiteral("\"%1\" is not a valid scheme name").arg(scheme));
        co_return false;
    }
    scheme = scheme.toLower();
    if (executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath)) {
        report(scheme, QStringLiteral("the executable path \"%1\" is not absolute").arg(executablePath));
        co_return false;
    }
#ifdef Q_OS_WIN
    QCoro::Task<bool> registering = registerWindowsClasses(scheme, executablePath);
#else
    QCoro::Task<bool> registering = registerDesktopEntry(scheme, executablePath);
#endif
    const bool registered = co_await registering;
    co_return registered;
}

#ifdef Q_OS_WIN

QCoro::Task<bool> UrlSchemeRegistrar::registerWindowsClasses(QString scheme, QString executablePath) {
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + scheme,
                      QSettings::NativeFormat);
    const QString command =
        QStringLiteral("\"%1\" \"%2\"").arg(QDir::toNativeSeparators(executablePath), QStringLiteral("%1"));
    // "Default" stands for a key's default value.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("Default"), QStringLiteral("URL:%1 Protocol").arg(scheme)},
        {QStringLiteral("URL Protocol"), QString()},
        {QStringLiteral("shell/open/command/Default"), command},
    };
    bool changed = false;
    for (const auto& [key, value] : values) {
        if (classes.contains(key) && classes.value(key).toString() == value)
            continue;
        classes.setValue(key, value);
        changed = true;
    }
    if (changed)
        classes.sync();
    if (classes.status() != QSettings::NoError) {
        report(scheme,
               QStringLiteral("cannot write the registry key HKEY_CURRENT_USER\\Software\\Classes\\%1")
                   .arg(scheme));
        co_return false;
    }
    co_return true;
}

#else

QCoro::Task<bool> UrlSchemeRegistrar::registerDesktopEntry(QString scheme, QString executablePath) {
    const std::optional<QString> exec = desktopExecValue(executablePath);
    if (!exec) {
        report(scheme, QStringLiteral("the executable path holds a control character"));
        co_return false;
    }
    const QString home = dataHome(m_environment);
    if (home.isEmpty()) {
        report(scheme, QStringLiteral("neither XDG_DATA_HOME nor HOME is set"));
        co_return false;
    }
    const QString folder = QDir(home).filePath(QStringLiteral("applications"));
    const QString entryName = desktopEntryName(scheme);
    const QString entryPath = QDir(folder).filePath(entryName);
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;

    const QByteArray text = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Pavlora Launcher\n"
                                           "Exec=%1\n"
                                           "Terminal=false\n"
                                           "NoDisplay=true\n"
                                           "MimeType=%2;\n")
                                .arg(*exec, mimeType)
                                .toUtf8();

    bool written = false;
    QFile existing(entryPath);
    const bool unchanged = existing.open(QIODevice::ReadOnly) && existing.readAll() == text;
    existing.close();
    if (!unchanged) {
        if (!QDir().mkpath(folder)) {
            report(scheme, QStringLiteral("cannot create the folder %1").arg(folder));
            co_return false;
        }
        QSaveFile file(entryPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            report(scheme, QStringLiteral("cannot write %1: %2").arg(entryPath, file.errorString()));
            co_return false;
        }
        written = true;
    }

    bool registered = true;
    const QString xdgMime = findTool(QStringLiteral("xdg-mime"), m_environment);
    if (!xdgMime.isEmpty()) {
        bool alreadyDefault = false;
        if (!written) {
            QCoro::Task<ToolRun> querying = runTool(
                xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType}, m_environment);
            const ToolRun query = co_await querying;
            alreadyDefault = query.ran && query.output == entryName;
        }
        if (!alreadyDefault) {
            QCoro::Task<ToolRun> setting =
                runTool(xdgMime, {QStringLiteral("default"), entryName, mimeType}, m_environment);
            const ToolRun set = co_await setting;
            if (!set.ran) {
                report(scheme, set.problem);
                registered = false;
            }
        }
    }
    const QString updateDatabase = findTool(QStringLiteral("update-desktop-database"), m_environment);
    if (written && !updateDatabase.isEmpty()) {
        QCoro::Task<ToolRun> updating = runTool(updateDatabase, {folder}, m_environment);
        const ToolRun update = co_await updating;
        if (!update.ran) {
            report(scheme, update.problem);
            registered = false;
        }
    }
    co_return registered;
}

#endif
