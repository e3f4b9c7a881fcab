/*
 * Tests how a command line is split into words and how the resulting program is run, without a
 * shell in between. The splitter is checked on its own against a table. The other tests start a
 * small helper program that echoes its arguments, so its output shows exactly what reached it.
 * Success gives a result with exit code and both output streams, while a failing, crashing or
 * unstartable program arrives as a CommandError. The setup must run first, because it extends the
 * search path and creates the folder and files that the tables refer to.
 */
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

using namespace Qt::StringLiterals;

namespace {

// A bare name without a folder, so each run also goes through the lookup on the search path.
const QString fakeProgram = u"pavlora-fake-program"_s;

// A start failure must be reported at once, not after QProcess's 30-second start wait.
constexpr std::chrono::seconds startFailureLimit(10);

// Turns output into lines. The text "a\n" splits into "a" and an empty rest, which is dropped;
// only one such rest goes, so an empty last argument would still show. An empty text gives no
// lines.
QStringList outputLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The tables hold plain texts, so an empty one stands for "no folder given" and becomes an empty
// optional.
std::optional<QString> optionalFolder(const QString& folder) {
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

} // namespace

class CommandRunnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other tests and their tables, which is why the tables can
    // use the paths set here.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The stand-in program is built next to this test; it is found through the search path.
        const QByteArray path = qgetenv("PATH");
        // The test's own folder goes in front of the old search path, so its helper is found
        // before any other program of that name. This must come before the lookup further down.
        qputenv("PATH", QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toLocal8Bit() +
                            QDir::listSeparator().toLatin1() + path);
        // Encoded as the system encodes its environment, since the helper inherits the value and
        // prints it back; the blank and the accent show that it arrives whole.
        qputenv("PAVLORA_FAKE_VALUE", u"valor com espaço"_s.toLocal8Bit());

        m_work = m_dir.filePath(u"work"_s);
        QVERIFY(QDir().mkpath(m_work));
        const QString spaced = m_dir.filePath(u"with space"_s);
        QVERIFY(QDir().mkpath(spaced));
        // Windows starts only a file whose name ends in .exe.
#ifdef Q_OS_WIN
        m_spacedProgram = spaced + u"/fake program.exe"_s;
#else
        m_spacedProgram = spaced + u"/fake program"_s;
#endif
        // The copy puts a working program under a path with blanks in both folder and file name,
        // so only a correctly quoted command line can start it.
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(fakeProgram), m_spacedProgram));

        QFile plain(m_dir.filePath(u"plain.txt"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("just text\n");
        plain.close();
        // Readable but without execute permission, for the case where the system refuses to run an
        // existing file.
        QVERIFY(plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

        QFile garbage(m_dir.filePath(u"garbage"_s));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(64, '\x01'));
        garbage.close();
        // This one has the permission, but its content is no program, so the start fails at a
        // later point than for the plain file.
        QVERIFY(garbage.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // In these literals each backslash pair stands for one backslash and an escaped quote for one
    // quote. The first word follows simpler rules than the arguments, so most rows begin with a
    // plain "prog" to test the argument rules alone.
    void splitsLikeTheWindowsRuntime_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");

        QTest::newRow("plain words") << u"prog a b c"_s << QStringList{u"prog"_s, u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("blanks and tabs") << u"  prog\t a   b \t"_s << QStringList{u"prog"_s, u"a"_s, u"b"_s};
        QTest::newRow("empty line") << QString() << QStringList();
        QTest::newRow("only blanks") << u" \t "_s << QStringList();
        QTest::newRow("quotes group and vanish")
            << u"prog \"a b\" c"_s << QStringList{u"prog"_s, u"a b"_s, u"c"_s};
        QTest::newRow("quotes inside a word") << u"prog a\"b c\"d"_s << QStringList{u"prog"_s, u"ab cd"_s};
        // Quotes with nothing between them still make a word; dropping it would shift the
        // arguments that follow.
        QTest::newRow("empty quoted argument")
            << u"prog \"\" x"_s << QStringList{u"prog"_s, QString(), u"x"_s};
        QTest::newRow("unclosed quote runs to the end")
            << u"prog \"a  b"_s << QStringList{u"prog"_s, u"a  b"_s};
        QTest::newRow("backslashes are literal")
            << u"prog C:\\dir\\file.txt a\\\\b"_s
            << QStringList{u"prog"_s, u"C:\\dir\\file.txt"_s, u"a\\\\b"_s};
        QTest::newRow("trailing backslashes") << u"prog a\\\\"_s << QStringList{u"prog"_s, u"a\\\\"_s};
        QTest::newRow("backslash quote is a quote") << u"prog a\\\"b"_s << QStringList{u"prog"_s, u"a\"b"_s};
        // The line is prog "a\\" b. The two backslashes before the quote become one and the quote
        // closes the group, so b is a word of its own.
        QTest::newRow("2n backslashes then quote: n backslashes, quote toggles")
            << u"prog \"a\\\\\" b"_s << QStringList{u"prog"_s, u"a\\"_s, u"b"_s};
        // Three backslashes before a quote give one backslash and a literal quote. That quote
        // opens no group, so the blank after b still separates c.
        QTest::newRow("2n+1 backslashes then quote: n backslashes and a quote")
            << u"prog a\\\\\\\"b c"_s << QStringList{u"prog"_s, u"a\\\"b"_s, u"c"_s};
        QTest::newRow("doubled quote inside quotes")
            << u"prog \"a\"\"b\" c"_s << QStringList{u"prog"_s, u"a\"b"_s, u"c"_s};
        // The first quote opens a group, the next two stand for one literal quote and the fourth
        // closes the group, which leaves a single quote character.
        QTest::newRow("four quotes") << u"prog \"\"\"\""_s << QStringList{u"prog"_s, u"\""_s};
        QTest::newRow("quoted program with blanks")
            << u"\"C:\\Program Files\\App\\app.exe\" -x"_s
            << QStringList{u"C:\\Program Files\\App\\app.exe"_s, u"-x"_s};
        // In the program's word a backslash before a quote is an ordinary character, so the quote
        // ends the path. Under the argument rules it would be escaped, and "arg" would be drawn
        // into the path.
        QTest::newRow("program knows no escapes")
            << u"\"C:\\dir\\\" arg"_s << QStringList{u"C:\\dir\\"_s, u"arg"_s};
        QTest::newRow("quote in the middle of the program")
            << u"pro\"g x\"y z"_s << QStringList{u"prog xy"_s, u"z"_s};
        // The single quotes and the bar mean nothing to the splitter; the double quotes alone keep
        // the whole expression together as one argument.
        QTest::newRow("package lookup")
            << u"powershell -NoProfile -Command \"Get-AppxPackage -Name 'Pub.Game_1' | Select-Object "
               "-ExpandProperty PackageFamilyName\""_s
            << QStringList{u"powershell"_s, u"-NoProfile"_s, u"-Command"_s,
                           u"Get-AppxPackage -Name 'Pub.Game_1' | Select-Object -ExpandProperty "
                           "PackageFamilyName"_s};
        QTest::newRow("shell address")
            << u"explorer.exe \"shell:AppsFolder\\Pub.Game_abc!App\""_s
            << QStringList{u"explorer.exe"_s, u"shell:AppsFolder\\Pub.Game_abc!App"_s};
    }

    // Splitting starts no program, so these rows give the same words on every platform.
    void splitsLikeTheWindowsRuntime() {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QCOMPARE(CommandRunner::splitWindowsCommandLine(line), words);
    }

    void runsTheProgramDirectly_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QStringList>("lines");

        // The helper prints each argument on its own line, so the expected lines are the arguments
        // themselves, followed by whatever an option adds.
        const QString work = m_work;
        QTest::newRow("plain arguments") << fakeProgram + u" a b"_s << work << QStringList{u"a"_s, u"b"_s};
        // The two blanks between the groups make no empty argument, while the tab inside the
        // second group is kept.
        QTest::newRow("quoted blanks")
            << fakeProgram + u" \"a b\"  \"c\td\""_s << work << QStringList{u"a b"_s, u"c\td"_s};
        QTest::newRow("quotes removed") << fakeProgram + u" x\"y z\"w"_s << work << QStringList{u"xy zw"_s};
        QTest::newRow("escaped quotes")
            << fakeProgram + u" say\\\"hi\\\" \"a\"\"b\""_s << work << QStringList{u"say\"hi\""_s, u"a\"b"_s};
        QTest::newRow("empty argument")
            << fakeProgram + u" \"\" end"_s << work << QStringList{QString(), u"end"_s};
        // Would a shell read this line, it would delete "keep" and create "touched" and
        // "created.txt" in the working folder. Here each piece must arrive as an argument, and the
        // test checks the folder afterwards.
        QTest::newRow("shell syntax stays literal")
            << fakeProgram +
                   u" ; rm -rf %1/keep $(touch %1/touched) | cat && echo hi > created.txt"_s.arg(work)
            << work << QStringList{u";"_s,          u"rm"_s,
                                   u"-rf"_s,        work + u"/keep"_s,
                                   u"$(touch"_s,    work + u"/touched)"_s,
                                   u"|"_s,          u"cat"_s,
                                   u"&&"_s,         u"echo"_s,
                                   u"hi"_s,         u">"_s,
                                   u"created.txt"_s};
        QTest::newRow("quoted shell syntax stays literal")
            << fakeProgram + u" \"; rm -rf /tmp/x\" \"$(touch created.txt)\" \"a|b\" `id` * ~"_s << work
            << QStringList{
                   u"; rm -rf /tmp/x"_s, u"$(touch created.txt)"_s, u"a|b"_s, u"`id`"_s, u"*"_s, u"~"_s};
        QTest::newRow("non-ASCII arguments")
            << fakeProgram + u" olá \"ação x\""_s << work << QStringList{u"olá"_s, u"ação x"_s};
#ifdef Q_OS_WIN
        // Windows programs write in the system's code page, which has no check mark.
        const QString decoded = u"Olá, ação"_s;
#else
        const QString decoded = u"Olá, ação ✓"_s;
#endif
        QTest::newRow("output decoded")
            << fakeProgram + u" --utf8"_s << work << QStringList{u"--utf8"_s, decoded};
        QTest::newRow("launcher's environment")
            << fakeProgram + u" --env=PAVLORA_FAKE_VALUE"_s << work
            << QStringList{u"--env=PAVLORA_FAKE_VALUE"_s, u"env=valor com espaço"_s};
        // The expected path is the canonical one, since the helper reports its folder with
        // symbolic links resolved, and a temporary folder may lie behind such a link.
        QTest::newRow("working directory given")
            << fakeProgram + u" --pwd"_s << work
            << QStringList{u"--pwd"_s,
                           u"pwd="_s + QDir::toNativeSeparators(QFileInfo(work).canonicalFilePath())};
        // The empty text means that no folder is given, so the helper must report the folder the
        // test itself runs in.
        QTest::newRow("working directory inherited")
            << fakeProgram + u" --pwd"_s << QString()
            << QStringList{u"--pwd"_s, u"pwd="_s + QDir::toNativeSeparators(QDir::current().canonicalPath())};
        QTest::newRow("quoted program path with blanks")
            << u"\"%1\" \"b c\""_s.arg(m_spacedProgram) << work << QStringList{u"b c"_s};
    }

    // Runs one row and checks the result, both output streams and finally the working folder,
    // where side effects of a shell would show.
    void runsTheProgramDirectly() {
        QFETCH(QString, commandLine);
        QFETCH(QString, workingDirectory);
        QFETCH(QStringList, lines);

        // Made again for each row, so a deletion in one row can't carry over into the next, and
        // the folder's expected content is the same every time.
        QFile keep(m_work + u"/keep"_s);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();

        const QList<CommandResult> results =
            AWAIT_TASK(CommandRunner::run(commandLine, optionalFolder(workingDirectory)));
        // A single command line gives a list with a single result.
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().exitCode, 0);
        QCOMPARE(outputLines(results.first().stdoutText), lines);
        QCOMPARE(results.first().stderrText, u"fake stderr\n"_s);
        // No shell ran: nothing was created, redirected or removed in the working folder.
        QCOMPARE(
            QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{u"keep"_s});
    }

    // The error must carry the output gathered before the failure, not just the code.
    void nonZeroExitCodeFails() {
        try {
            AWAIT_TASK(CommandRunner::run(fakeProgram + u" one --exit=3"_s));
            QFAIL("the command did not fail");
        } catch (const CommandError& error) {
            // Only the program's name is reported as the command; the arguments are left out.
            QCOMPARE(error.command(), fakeProgram);
            QCOMPARE(error.exitCode(), std::optional<int>(3));
            QCOMPARE(error.startFailure(), QString());
            // The message shows the error output without its line end, while the stored result
            // keeps it unchanged.
            QCOMPARE(error.message(),
                     u"Command 'pavlora-fake-program' failed with exit code 3: fake stderr"_s);
            QCOMPARE(error.result().exitCode, 3);
            QCOMPARE(error.result().stdoutText, u"one\n--exit=3\n"_s);
            QCOMPARE(error.result().stderrText, u"fake stderr\n"_s);
        }
    }

    // A crash must differ from an ordinary failure in the message's wording, although both carry
    // an exit code.
    void programKilledBySignalFails() {
        try {
            AWAIT_TASK(CommandRunner::run(fakeProgram + u" --crash"_s));
            QFAIL("the command did not fail");
        } catch (const CommandError& error) {
            QCOMPARE(error.command(), fakeProgram);
            // The number differs between platforms, so the test asks only for a code that is
            // present and not zero.
            QVERIFY(error.exitCode().has_value());
            QVERIFY(*error.exitCode() != 0);
            QVERIFY2(error.message().startsWith(u"Command 'pavlora-fake-program' crashed with exit code "_s),
                     qPrintable(error.message()));
            // The helper flushes its output before it kills itself, so the echoed argument must
            // not be lost.
            QCOMPARE(error.result().stdoutText, u"--crash\n"_s);
        }
    }

    // The last column is the command the error should name: the program's word without its quotes,
    // such as the bare path for a quoted path followed by x.
    void startFailuresArriveAtOnce_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("command");

        const QString plain = m_dir.filePath(u"plain.txt"_s);
        const QString garbage = m_dir.filePath(u"garbage"_s);
        QTest::newRow("not on the search path")
            << u"pavlora-no-such-program a b"_s << QString() << u"pavlora-no-such-program"_s;
        QTest::newRow("file without execute permission") << u"\"%1\" x"_s.arg(plain) << QString() << plain;
        QTest::newRow("executable that is no program") << u"\"%1\""_s.arg(garbage) << QString() << garbage;
        QTest::newRow("folder") << u"\"%1\""_s.arg(m_work) << QString() << m_work;
        // An empty first word names no program, so the error shows the command line itself,
        // without its leading blanks.
        QTest::newRow("no program") << u"  \"\" a"_s << QString() << u"\"\" a"_s;
        // The program exists and could run; only the folder it should start in is missing, and
        // that too must count as a start failure.
        QTest::newRow("missing working directory")
            << fakeProgram << m_dir.filePath(u"missing"_s) << fakeProgram;
    }

    void startFailuresArriveAtOnce() {
        QFETCH(QString, commandLine);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, command);
        try {
            // Runs with the short limit defined above, so an error that came only after a long
            // wait for the start would fail the test.
            AsyncTest::run(CommandRunner::run(commandLine, optionalFolder(workingDirectory)),
                           startFailureLimit);
            QFAIL("the command did not fail");
        } catch (const CommandError& error) {
            QCOMPARE(error.command(), command);
            // The program never ran, so there is no exit code; the reason is in the start failure
            // instead.
            QCOMPARE(error.exitCode(), std::nullopt);
            QVERIFY(!error.startFailure().isEmpty());
            // The reason's wording depends on the system, so the expected message is built from
            // the error's own text and only the frame around it is fixed.
            QCOMPARE(error.message(),
                     u"Command '%1' could not be started: %2"_s.arg(command, error.startFailure()));
            QCOMPARE(error.toString(), u"Exception: "_s + error.message());
        }
    }

private:
    // Holds everything the setup creates and is deleted with its content when the test object
    // goes.
    QTemporaryDir m_dir;
    // Working folder of most runs; it must hold nothing but "keep" after each of them.
    QString m_work;
    // Full path of the helper's copy, with blanks in it, so command lines have to put it in
    // quotes.
    QString m_spacedProgram;
};

// Creates an application object without a user interface, which gives the runner the event loop
// its processes report through.
QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "test_commandrunner.moc"
