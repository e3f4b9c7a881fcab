#include "platform/urlschemeregistrar.h"

#include "base/debugconsole.h"
#include "platform/processrun.h"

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

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::seconds toolTimeLimit{30};

// Accepts a letter followed by letters, digits, '+', '-' or '.', so "x-a" passes and "3d" does
// not. As '/' and '\' are refused, the scheme cannot add a path level to the file name or registry
// key built from it.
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
    debugPrint(u"URL scheme %1 not registered: %2"_s.arg(scheme, problem));
}

#ifndef Q_OS_WIN

struct ToolRun {
    bool ran = false; // started and ended by itself with exit code 0
    QString problem;  // otherwise why not
};

// Searches the PATH of the given environment. The early return matters because findExecutable()
// with an empty folder list would search this process's own PATH instead.
QString findTool(const QString& name, const QProcessEnvironment& environment) {
    const QStringList folders = environment.value(u"PATH"_s).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    if (folders.isEmpty())
        return QString();
    return QStandardPaths::findExecutable(name, folders);
}

// Runs a program directly (no shell) with the given environment and waits for its end.
QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, QProcessEnvironment environment) {
    ToolRun run;
    const QString command = u"%1 %2"_s.arg(QFileInfo(program).fileName(), arguments.join(u' '));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    QCoro::Task<ProcessRun::Outcome> running = ProcessRun::toEnd(process, toolTimeLimit);
    const ProcessRun::Outcome outcome = co_await running;
    if (outcome == ProcessRun::Outcome::failedToStart) {
        run.problem = u"%1 could not be started: %2"_s.arg(command, process.errorString());
        co_return run;
    }
    if (outcome == ProcessRun::Outcome::overTime) {
        run.problem = u"%1 did not finish within %2 s"_s.arg(command).arg(toolTimeLimit.count());
        co_return run;
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.problem = process.exitStatus() != QProcess::NormalExit
                          ? u"%1 crashed"_s.arg(command)
                          : u"%1 failed with exit code %2"_s.arg(command).arg(process.exitCode());
        if (!errors.isEmpty())
            run.problem += u": "_s + errors;
        co_return run;
    }
    run.ran = true;
    co_return run;
}

QString dataHome(const QProcessEnvironment& environment) {
    // XDG_DATA_HOME: an unset, empty or relative value means the default folder.
    const QString configured = environment.value(u"XDG_DATA_HOME"_s);
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    const QString home = environment.value(u"HOME"_s);
    if (home.isEmpty())
        return QString();
    return QDir(home).filePath(u".local/share"_s);
}

// The folders that hold mimeapps.list files, most important first: the configuration home and
// folders, then the data home and folders (their "applications" sub-folder).
QStringList mimeAppsFolders(const QProcessEnvironment& environment) {
    QStringList folders;
    const auto absoluteList = [&environment](const QString& name, const QString& fallback) {
        QStringList list;
        const QString value = environment.value(name);
        for (const QString& folder : (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts))
            if (QDir::isAbsolutePath(folder))
                list.append(folder);
        return list;
    };
    const QString home = environment.value(u"HOME"_s);
    const QString configHome = environment.value(u"XDG_CONFIG_HOME"_s);
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        folders.append(configHome);
    else if (!home.isEmpty())
        folders.append(QDir(home).filePath(u".config"_s));
    folders += absoluteList(u"XDG_CONFIG_DIRS"_s, u"/etc/xdg"_s);
    const QString data = dataHome(environment);
    if (!data.isEmpty())
        folders.append(QDir(data).filePath(u"applications"_s));
    for (const QString& folder : absoluteList(u"XDG_DATA_DIRS"_s, u"/usr/local/share:/usr/share"_s))
        folders.append(QDir(folder).filePath(u"applications"_s));
    return folders;
}

// The defaults a mimeapps.list gives a type, in order; empty when it names none. The file is read
// only up to a size no real one reaches.
QStringList defaultsInFile(const QString& path, const QString& mimeType) {
    constexpr qint64 largestFile = 1 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.read(largestFile));
    bool inDefaults = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inDefaults = line == u"[Default Applications]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inDefaults || equals < 0 || line.first(equals).trimmed() != mimeType)
            continue;
        QStringList entries;
        for (QStringView entry : line.sliced(equals + 1).split(u';', Qt::SkipEmptyParts))
            if (!entry.trimmed().isEmpty())
                entries.append(entry.trimmed().toString());
        if (!entries.isEmpty())
            return entries;
    }
    return {};
}

// Whether the first mimeapps.list that names a default for the type names the entry, read the
// way the desktop reads them ("<desktop>-mimeapps.list" before "mimeapps.list" in each folder),
// so that asking the desktop's tool, which starts dozens of processes, is not needed.
bool isDefaultHandler(const QProcessEnvironment& environment, const QString& mimeType,
                      const QString& entryName) {
    QStringList fileNames;
    for (const QString& desktop : environment.value(u"XDG_CURRENT_DESKTOP"_s).split(u':', Qt::SkipEmptyParts))
        fileNames.append(desktop.toLower() + u"-mimeapps.list"_s);
    fileNames.append(u"mimeapps.list"_s);
    for (const QString& folder : mimeAppsFolders(environment)) {
        for (const QString& fileName : fileNames) {
            const QStringList defaults = defaultsInFile(QDir(folder).filePath(fileName), mimeType);
            if (!defaults.isEmpty())
                return defaults.first() == entryName;
        }
    }
    return false;
}

#endif

} // namespace

UrlSchemeRegistrar::UrlSchemeRegistrar(QProcessEnvironment environment)
    : m_environment(std::move(environment)) {}

QCoro::Task<bool> UrlSchemeRegistrar::registerScheme(QString scheme, QString executablePath) {
    UrlSchemeRegistrar registrar;
    // The registrar lives in this coroutine's frame, so its environment stays valid until the
    // awaited registration has ended.
    QCoro::Task<bool> registering = registrar.registerHandler(scheme, executablePath);
    const bool registered = co_await registering;
    co_return registered;
}

QString UrlSchemeRegistrar::desktopEntryName(const QString& scheme) {
    return entryPrefix + scheme.toLower() + u".desktop"_s;
}

std::optional<QString> UrlSchemeRegistrar::desktopExecValue(const QString& executablePath) {
    const std::optional<QString> program = desktopExecProgram(executablePath);
    if (!program)
        return std::nullopt;
    return *program + u" %u"_s;
}

std::optional<QString> UrlSchemeRegistrar::desktopExecProgram(const QString& executablePath) {
    // Quoting of the Exec key: inside double quotes, '"', '`', '$' and '\' take a backslash;
    // a literal '%' is written "%%" (it would start a field code).
    QString quoted = u"\""_s;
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
            value += u"\\\\"_s;
        else if (c == u'\n')
            value += u"\\n"_s;
        else if (c == u'\t')
            value += u"\\t"_s;
        else if (c == u'\r')
            value += u"\\r"_s;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        else
            value += c;
    }
    return value;
}

QCoro::Task<bool> UrlSchemeRegistrar::registerHandler(QString scheme, QString executablePath) {
    if (!isValidScheme(scheme)) {
        report(scheme, u"\"%1\" is not a valid scheme name"_s.arg(scheme));
        co_return false;
    }
    // Schemes are case-insensitive, so one spelling gives the same entry name, MIME type and
    // registry key for every caller.
    scheme = scheme.toLower();
    if (executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath)) {
        report(scheme, u"the executable path \"%1\" is not absolute"_s.arg(executablePath));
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
    QSettings classes(u"HKEY_CURRENT_USER\\Software\\Classes\\"_s + scheme, QSettings::NativeFormat);
    // The two-argument arg() substitutes in a single pass, so the "%1" put in for "%2" stays
    // literal, as the placeholder Windows replaces with the link.
    const QString command = u"\"%1\" \"%2\""_s.arg(QDir::toNativeSeparators(executablePath), u"%1"_s);
    // "Default" stands for a key's default value.
    const QList<QPair<QString, QString>> values = {
        {u"Default"_s, u"URL:%1 Protocol"_s.arg(scheme)},
        {u"URL Protocol"_s, QString()},
        {u"shell/open/command/Default"_s, command},
    };
    bool changed = false;
    for (const auto& [key, value] : values) {
        // The contains() test is needed for "URL Protocol": a missing value also reads as an empty
        // string and would otherwise count as already written.
        if (classes.contains(key) && classes.value(key).toString() == value)
            continue;
        classes.setValue(key, value);
        changed = true;
    }
    // Writes the pending values now, so that the status checked next covers them.
    if (changed)
        classes.sync();
    if (classes.status() != QSettings::NoError) {
        report(scheme,
               u"cannot write the registry key HKEY_CURRENT_USER\\Software\\Classes\\%1"_s.arg(scheme));
        co_return false;
    }
    co_return true;
}

#else

QCoro::Task<bool> UrlSchemeRegistrar::registerDesktopEntry(QString scheme, QString executablePath) {
    const std::optional<QString> exec = desktopExecValue(executablePath);
    if (!exec) {
        report(scheme, u"the executable path holds a control character"_s);
        co_return false;
    }
    const QString home = dataHome(m_environment);
    if (home.isEmpty()) {
        report(scheme, u"neither XDG_DATA_HOME nor HOME is set"_s);
        co_return false;
    }
    const QString folder = QDir(home).filePath(u"applications"_s);
    const QString entryName = desktopEntryName(scheme);
    const QString entryPath = QDir(folder).filePath(entryName);
    const QString mimeType = u"x-scheme-handler/"_s + scheme;

    const QByteArray text = u"[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Pavlora Launcher\n"
                            "Exec=%1\n"
                            "Terminal=false\n"
                            "NoDisplay=true\n"
                            "MimeType=%2;\n"_s.arg(*exec, mimeType)
                                .toUtf8();

    bool written = false;
    QFile existing(entryPath);
    const bool unchanged = existing.open(QIODevice::ReadOnly) && existing.readAll() == text;
    existing.close();
    if (!unchanged) {
        if (!QDir().mkpath(folder)) {
            report(scheme, u"cannot create the folder %1"_s.arg(folder));
            co_return false;
        }
        QSaveFile file(entryPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            report(scheme, u"cannot write %1: %2"_s.arg(entryPath, file.errorString()));
            co_return false;
        }
        written = true;
    }

    bool registered = true;
    const QString xdgMime = findTool(u"xdg-mime"_s, m_environment);
    if (!xdgMime.isEmpty()) {
        if (written || !isDefaultHandler(m_environment, mimeType, entryName)) {
            QCoro::Task<ToolRun> setting =
                runTool(xdgMime, {u"default"_s, entryName, mimeType}, m_environment);
            const ToolRun set = co_await setting;
            if (!set.ran) {
                report(scheme, set.problem);
                registered = false;
            }
        }
    }
    const QString updateDatabase = findTool(u"update-desktop-database"_s, m_environment);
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
