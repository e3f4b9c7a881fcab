#include "platform/commandrunner.h"

#include "platform/commanderror.h"
#include "platform/processrun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Decodes the whole output in one go, so a multi-byte character cannot be split between two
// chunks.
QString decodeSystemText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::System);
    return decoder.decode(bytes);
}

} // namespace

// A line of blanks gives an empty list. The first word can itself be empty, as in `"" x`, which
// run rejects.
QStringList CommandRunner::splitWindowsCommandLine(QStringView line) {
    QStringList words;
    const qsizetype size = line.size();
    qsizetype i = 0;
    while (i < size && isBlank(line[i]))
        ++i;
    if (i == size)
        return words;

    // The program name: quotes toggle grouping and are dropped, backslashes are plain characters.
    QString program;
    bool quoted = false;
    for (; i < size; ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && isBlank(c))
            break;
        program += c;
    }
    words.append(program);

    // The arguments.
    for (;;) {
        while (i < size && isBlank(line[i]))
            ++i;
        if (i == size)
            break;
        QString word;
        quoted = false;
        while (i < size) {
            qsizetype backslashes = 0;
            while (i < size && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < size && line[i] == u'"') {
                // Backslashes are halved only in front of a quote: `a\\"b c"` gives the single
                // word `a\b c`.
                word += QString(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    word += u'"';
                    ++i;
                } else if (quoted && i + 1 < size && line[i + 1] == u'"') {
                    // The doubled quote leaves grouping on: `"a""b"` gives `a"b`.
                    word += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            // No quote follows, so the backslashes counted above are kept as they are, as in
            // `C:\dir` or at the end of the line.
            word += QString(backslashes, u'\\');
            if (i == size || (!quoted && isBlank(line[i])))
                break;
            word += line[i];
            ++i;
        }
        // Appended even when empty, so `""` still reaches the program as an argument.
        words.append(word);
    }
    return words;
}

QString CommandRunner::findProgram(const QString& program) {
    if (program.isEmpty())
        return QString();
#ifdef Q_OS_WIN
    // The colon makes a drive-relative name such as `C:tool` count as a path.
    const bool hasFolder = program.contains(u'/') || program.contains(u'\\') || program.contains(u':');
#else
    const bool hasFolder = program.contains(u'/');
#endif
    if (!hasFolder)
        return QStandardPaths::findExecutable(program);
    // A path, relative ones taken from the launcher's own current folder.
    const QFileInfo info(program);
    // Searching just this one folder leaves the check for an executable file, and the Windows
    // extensions, to Qt.
    return QStandardPaths::findExecutable(info.fileName(), {info.absolutePath()});
}

QCoro::Task<QList<CommandResult>> CommandRunner::run(QString commandLine,
                                                     std::optional<QString> workingDirectory) {
    QStringList arguments = splitWindowsCommandLine(commandLine);
    if (arguments.isEmpty() || arguments.first().isEmpty())
        throw CommandError::startFailed(commandLine.trimmed(), u"the command line names no program"_s);
    const QString command = arguments.takeFirst();

    // Looked up here rather than left to QProcess: a start that fails inside QProcess is only noticed
    // through its events, and a failed lookup can be told at once.
    const QString program = findProgram(command);
    if (program.isEmpty())
        throw CommandError::startFailed(command, u"no executable program of that name was found"_s);
#ifdef Q_OS_WIN
    // Windows starts batch files through the command interpreter, which would read the arguments
    // as its own syntax.
    const QString suffix = QFileInfo(program).suffix().toLower();
    if (suffix == u"bat" || suffix == u"cmd")
        throw CommandError::startFailed(command,
                                        u"%1 is a batch file, which needs the command interpreter"_s.arg(
                                            QDir::toNativeSeparators(program)));
#endif

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (workingDirectory)
        process.setWorkingDirectory(*workingDirectory);
    QCoro::Task<ProcessRun::Outcome> running = ProcessRun::toEnd(process);
    if (co_await running == ProcessRun::Outcome::failedToStart) {
        const QString reason = process.errorString();
        throw CommandError::startFailed(command, reason);
    }

    CommandResult result;
    result.exitCode = process.exitCode();
    result.stdoutText = decodeSystemText(process.readAllStandardOutput());
    result.stderrText = decodeSystemText(process.readAllStandardError());
    if (process.exitStatus() == QProcess::CrashExit) {
        if (result.exitCode == 0)
            result.exitCode = -1;
        throw CommandError::exitedWithFailure(command, result, true);
    }
    if (result.exitCode != 0)
        throw CommandError::exitedWithFailure(command, result, false);
    co_return QList<CommandResult>{result};
}
