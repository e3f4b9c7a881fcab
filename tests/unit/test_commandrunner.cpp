#include "asynctest.h"

#include "platform/commanderror.h"
#include "platform/commandrunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace {

const QString fakeProgram = QStringLiteral("pavlora-fake-program");

// A start failure must be reported at once, not after QProcess's 30-second start wait.
constexpr std::chrono::seconds startFailureLimit(10);

QStringList outputLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QString> optionalFolder(const QString& folder) {
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

} // namespace

class CommandRunnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The stand-in program is built next to this test; it is found through the search path.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toLocal8Bit() +
                            QDir::listSeparator().toLatin1() + path);
        qputenv("PAVLORA_FAKE_VALUE", QStringLiteral("valor com espaço").toLocal8Bit());

        m_work = m_dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(m_work));
        const QString spaced = m_dir.filePath(QStringLiteral("with space"));
        QVERIFY(QDir().mkpath(spaced));
        m_spacedProgram = spaced + QStringLiteral("/fake program");
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(fakeProgram), m_spacedProgram));

        QFile plain(m_dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("just text\n");
        plain.close();
        QVERIFY(plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

        QFile garbage(m_dir.filePath(QStringLiteral("garbage")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(64, '\x01'));
        garbage.close();
        QVERIFY(garbage.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void splitsLikeTheWindowsRuntime_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");

        QTest::newRow("plain words") << QStringLiteral("prog a b c")
                                     << QStringList{QStringLiteral("prog"), QStringLiteral("a"),
                                                    QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("blanks and tabs")
            << QStringLiteral("  prog\t a   b \t")
            << QStringList{QStringLiteral("prog"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("empty line") << QString() << QStringList();
        QTest::newRow("only blanks") << QStringLiteral(" \t ") << QStringList();
        QTest::newRow("quotes group and vanish")
            << QStringLiteral("prog \"a b\" c")
            << QStringList{QStringLiteral("prog"), QStringLiteral("a b"), QStringLiteral("c")};
        QTest::newRow("quotes inside a word") << QStringLiteral("prog a\"b c\"d")
                                              << QStringList{QStringLiteral("prog"), QStringLiteral("ab cd")};
        QTest::newRow("empty quoted argument")
            << QStringLiteral("prog \"\" x")
            << QStringList{QStringLiteral("prog"), QString(), QStringLiteral("x")};
        QTest::newRow("unclosed quote runs to the end")
            << QStringLiteral("prog \"a  b") << QStringList{QStringLiteral("prog"), QStringLiteral("a  b")};
        QTest::newRow("backslashes are literal")
            << QStringLiteral("prog C:\\dir\\file.txt a\\\\b")
            << QStringList{QStringLiteral("prog"), QStringLiteral("C:\\dir\\file.txt"),
                           QStringLiteral("a\\\\b")};
        QTest::newRow("trailing backslashes")
            << QStringLiteral("prog a\\\\") << QStringList{QStringLiteral("prog"), QStringLiteral("a\\\\")};
        QTest::newRow("backslash quote is a quote")
            << QStringLiteral("prog a\\\"b") << QStringList{QStringLiteral("prog"), QStringLiteral("a\"b")};
        QTest::newRow("2n backslashes then quote: n backslashes, quote toggles")
            << QStringLiteral("prog \"a\\\\\" b")
            << QStringList{QStringLiteral("prog"), QStringLiteral("a\\"), QStringLiteral("b")};
        QTest::newRow("2n+1 backslashes then quote: n backslashes and a quote")
            << QStringLiteral("prog a\\\\\\\"b c")
            << QStringList{QStringLiteral("prog"), QStringLiteral("a\\\"b"), QStringLiteral("c")};
        QTest::newRow("doubled quote inside quotes")
            << QStringLiteral("prog \"a\"\"b\" c")
            << QStringList{QStringLiteral("prog"), QStringLiteral("a\"b"), QStringLiteral("c")};
        QTest::newRow("four quotes") << QStringLiteral("prog \"\"\"\"")
                                     << QStringList{QStringLiteral("prog"), QStringLiteral("\"")};
        QTest::newRow("quoted program with blanks")
            << QStringLiteral("\"C:\\Program Files\\App\\app.exe\" -x")
            << QStringList{QStringLiteral("C:\\Program Files\\App\\app.exe"), QStringLiteral("-x")};
        QTest::newRow("program knows no escapes")
            << QStringLiteral("\"C:\\dir\\\" arg")
            << QStringList{QStringLiteral("C:\\dir\\"), QStringLiteral("arg")};
        QTest::newRow("quote in the middle of the program")
            << QStringLiteral("pro\"g x\"y z") << QStringList{QStringLiteral("prog xy"), QStringLiteral("z")};
        QTest::newRow("package lookup")
            << QStringLiteral(
                   "powershell -NoProfile -Command \"Get-AppxPackage -Name 'Pub.Game_1' | Select-Object "
                   "-ExpandProperty PackageFamilyName\"")
            << QStringList{
                   QStringLiteral("powershell"), QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                   QStringLiteral("Get-AppxPackage -Name 'Pub.Game_1' | Select-Object -ExpandProperty "
                                  "PackageFamilyName")};
        QTest::newRow("shell address")
            << QStringLiteral("explorer.exe \"shell:AppsFolder\\Pub.Game_abc!App\"")
            << QStringList{QStringLiteral("explorer.exe"),
                           QStringLiteral("shell:AppsFolder\\Pub.Game_abc!App")};
    }

    void splitsLikeTheWindowsRuntime() {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QCOMPARE(CommandRunner::splitWindowsCommandLine(line), words);
    }

    void runsTheProgramDirectly_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QStringList>("lines");

        const QString work = m_work;
        QTest::newRow("plain arguments") << fakeProgram + QStringLiteral(" a b") << work
                                         << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("quoted blanks") << fakeProgram + QStringLiteral(" \"a b\"  \"c\td\"") << work
                                       << QStringList{QStringLiteral("a b"), QStringLiteral("c\td")};
        QTest::newRow("quotes removed")
            << fakeProgram + QStringLiteral(" x\"y z\"w") << work << QStringList{QStringLiteral("xy zw")};
        QTest::newRow("escaped quotes") << fakeProgram + QStringLiteral(" say\\\"hi\\\" \"a\"\"b\"") << work
                                        << QStringList{QStringLiteral("say\"hi\""), QStringLiteral("a\"b")};
        QTest::newRow("empty argument") << fakeProgram + QStringLiteral(" \"\" end") << work
                                        << QStringList{QString(), QStringLiteral("end")};
        QTest::newRow("shell syntax stays literal")
            << fakeProgram +
                   QStringLiteral(" ; rm -rf %1/keep $(touch %1/touched) | cat && echo hi > created.txt")
                       .arg(work)
            << work << QStringList{QStringLiteral(";"),          QStringLiteral("rm"),
                                   QStringLiteral("-rf"),        work + QStringLiteral("/keep"),
                                   QStringLiteral("$(touch"),    work + QStringLiteral("/touched)"),
                                   QStringLiteral("|"),          QStringLiteral("cat"),
                                   QStringLiteral("&&"),         QStringLiteral("echo"),
                                   QStringLiteral("hi"),         QStringLiteral(">"),
                                   QStringLiteral("created.txt")};
        QTest::newRow("quoted shell syntax stays literal")
            << fakeProgram + QStringLiteral(" \"; rm -rf /tmp/x\" \"$(touch created.txt)\" \"a|b\" `id` * ~")
            << work
            << QStringList{QStringLiteral("; rm -rf /tmp/x"),
                           QStringLiteral("$(touch created.txt)"),
                           QStringLiteral("a|b"),
                           QStringLiteral("`id`"),
                           QStringLiteral("*"),
                           QStringLiteral("~")};
        QTest::newRow("non-ASCII arguments") << fakeProgram + QStringLiteral(" olá \"ação x\"") << work
                                             << QStringList{QStringLiteral("olá"), QStringLiteral("ação x")};
        QTest::newRow("output decoded")
            << fakeProgram + QStringLiteral(" --utf8") << work
            << QStringList{QStringLiteral("--utf8"), QStringLiteral("Olá, ação ✓")};
        QTest::newRow("launcher's environment")
            << fakeProgram + QStringLiteral(" --env=PAVLORA_FAKE_VALUE") << work
            << QStringList{QStringLiteral("--env=PAVLORA_FAKE_VALUE"),
                           QStringLiteral("env=valor com espaço")};
        QTest::newRow("working directory given")
            << fakeProgram + QStringLiteral(" --pwd") << work
            << QStringList{QStringLiteral("--pwd"),
                           QStringLiteral("pwd=") + QFileInfo(work).canonicalFilePath()};
        QTest::newRow("working directory inherited")
            << fakeProgram + QStringLiteral(" --pwd") << QString()
            << QStringList{QStringLiteral("--pwd"), QStringLiteral("pwd=") + QDir::current().canonicalPath()};
        QTest::newRow("quoted program path with blanks")
            << QStringLiteral("\"%1\" \"b c\"").arg(m_spacedProgram) << work
            << QStringList{QStringLiteral("b c")};
    }

    void runsTheProgramDirectly() {
        QFETCH(QString, commandLine);
        QFETCH(QString, workingDirectory);
        QFETCH(QStringList, lines);

        QFile keep(m_work + QStringLiteral("/keep"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();

        const QList<CommandResult> results =
            AWAIT_TASK(CommandRunner::run(commandLine, optionalFolder(workingDirectory)));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().exitCode, 0);
        QCOMPARE(outputLines(results.first().stdoutText), lines);
        QCOMPARE(results.first().stderrText, QStringLiteral("fake stderr\n"));
        // No shell ran: nothing was created, redirected or removed in the working folder.
        QCOMPARE(
            QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("keep")});
    }

    void nonZeroExitCodeFails() {
        try {
            AWAIT_TASK(CommandRunner::run(fakeProgram + QStringLiteral(" one --exit=3")));
            QFAIL("the command did not fail");
        } catch (const CommandError& error) {
            QCOMPARE(error.command(), fakeProgram);
            QCOMPARE(error.exitCode(), std::optional<int>(3));
            QCOMPARE(error.startFailure(), QString());
            QCOMPARE(error.message(),
                     QStringLiteral("Command 'pavlora-fake-program' failed with exit code 3: fake stderr"));
            QCOMPARE(error.result().exitCode, 3);
            QCOMPARE(error.result().stdoutText, QStringLiteral("one\n--exit=3\n"));
            QCOMPARE(error.result().stderrText, QStringLiteral("fake stderr\n"));
        }
    }

    void programKilledBySignalFails() {
        try {
            AWAIT_TASK(CommandRunner::run(fakeProgram + QStringLiteral(" --crash")));
            QFAIL("the command did not fail");
        } catch (const CommandError& error) {
            QCOMPARE(error.command(), fakeProgram);
            QVERIFY(error.exitCode().has_value());
            QVERIFY(*error.exitCode() != 0);
            QVERIFY2(error.message().startsWith(
                         QStringLiteral("Command 'pavlora-fake-program' crashed with exit code ")),
                     qPrintable(error.message()));
            QCOMPARE(error.result().stdoutText, QStringLiteral("--crash\n"));
        }
    }

    void startFailuresArriveAtOnce_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("command");

        const QString plain = m_dir.filePath(QStringLiteral("plain.txt"));
        const QString garbage = m_dir.filePath(QStringLiteral("garbage"));
        QTest::newRow("not on the search path") << QStringLiteral("pavlora-no-such-program a b") << QString()
                                                << QStringLiteral("pavlora-no-such-program");
        QTest::newRow("file without execute permission")
            << QStringLiteral("\"%1\" x").arg(plain) << QString() << plain;
        QTest::newRow("executable that is no program")
            << QStringLiteral("\"%1\"").arg(garbage) << QString() << garbage;
        QTest::newRow("folder") << QStringLiteral("\"%1\"").arg(m_work) << QString() << m_work;
        QTest::newRow("no program") << QStringLiteral("  \"\" a") << QString() << QStringLiteral("\"\" a");
        QTest::newRow("missing working directory")
            << fakeProgram << m_dir.filePath(QStringLiteral("missing")) << fakeProgram;
    }

    void startFailuresArriveAtOnce() {
        QFETCH(QString, commandLine);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, command);
        try {
            AsyncTest::run(CommandRunner::run(commandLine, optionalFolder(workingDirectory)),
                           startFailureLimit);
            QFAIL("the command did not fail");
        } catch (const CommandError& error) {
            QCOMPARE(error.command(), command);
            QCOMPARE(error.exitCode(), std::nullopt);
            QVERIFY(!error.startFailure().isEmpty());
            QCOMPARE(
                error.message(),
                QStringLiteral("Command '%1' could not be started: %2").arg(command, error.startFailure()));
            QCOMPARE(error.toString(), QStringLiteral("Exception: ") + error.message());
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_work;
    QString m_spacedProgram;
};

QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "test_commandrunner.moc"
