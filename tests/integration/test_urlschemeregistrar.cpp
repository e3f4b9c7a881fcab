// Registering the launcher's URL scheme on Linux: the desktop entry in a private data home, fake
// `xdg-mime` and `update-desktop-database` programs first on the search path that record their
// arguments, and GLib's own reading of the entry (through `gio launch`) for awkward paths.

#include "asynctest.h"

#include "base/debugconsole.h"
#include "platform/urlschemeregistrar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each fake appends one line to $FAKE_TOOL_LOG: its name and its arguments in brackets.
// `xdg-mime default` writes the entry into $XDG_CONFIG_HOME/mimeapps.list, as the real one does on a
// desktop of no particular kind; with $FAKE_XDG_MIME_FAIL set it fails with exit code 4.
const QByteArray fakeXdgMime =
    "#!/bin/sh\n"
    "{ printf 'xdg-mime'; printf ' [%s]' \"$@\"; printf '\\n'; } >>\"$FAKE_TOOL_LOG\"\n"
    "case \"$1\" in\n"
    "default) [ -n \"$FAKE_XDG_MIME_FAIL\" ] && { echo 'no can do' >&2; exit 4; }\n"
    "  printf '[Default Applications]\\n%s=%s\\n' \"$3\" \"$2\" >\"$XDG_CONFIG_HOME/mimeapps.list\" ;;\n"
    "esac\n";
// Only records the call. Both tool scripts get by with shell built-ins such as printf and echo,
// because the PATH set in init() holds nothing but the fakes.
const QByteArray fakeUpdateDatabase =
    "#!/bin/sh\n"
    "{ printf 'update-desktop-database'; printf ' [%s]' \"$@\"; printf '\\n'; } >>\"$FAKE_TOOL_LOG\"\n";
// A stand-in for the launcher: writes its arguments, one a line, to $FAKE_LAUNCHED.
const QByteArray fakeLauncher = "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$FAKE_LAUNCHED\"\n";

bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    // The result goes unchecked because open() below fails anyway when the folder is not there.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // Closed before the mode changes: this flushes the bytes, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// A file that cannot be opened reads as empty. The tests lean on this: a tool log that was never
// created counts as "no tool ran", and a result file can be polled before it exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The complete entry, compared as a whole, so a key added, dropped or moved in the registrar's
// output has to be matched here. `exec` goes in as given and must already be quoted and escaped.
QString entryText(const QString& exec) {
    return u"[Desktop Entry]\nType=Application\nName=Pavlora Launcher\nExec="_s + exec +
           u"\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/pavlora;\n"_s;
}

} // namespace

class UrlSchemeRegistrarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with a new folder, no log and no entry. Assigning m_root also deletes the folder of
    // the row before.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_tools = m_root->filePath(u"tools"_s);
        QVERIFY(writeFile(m_tools + u"/xdg-mime"_s, fakeXdgMime, true));
        QVERIFY(writeFile(m_tools + u"/update-desktop-database"_s, fakeUpdateDatabase, true));
        m_log = m_root->filePath(u"tools.log"_s);
        // Starts empty instead of copying the session's environment, so a variable such as
        // XDG_CURRENT_DESKTOP is present only when a test inserts it.
        m_environment = QProcessEnvironment();
        m_environment.insert(u"HOME"_s, m_root->filePath(u"home"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, m_root->filePath(u"data"_s));
        // The fakes are the entire search path, which keeps a lookup through it from reaching the
        // real xdg-mime and changing the defaults of whoever runs the tests.
        m_environment.insert(u"PATH"_s, m_tools);
        m_environment.insert(u"FAKE_TOOL_LOG"_s, m_log);
        m_environment.insert(u"XDG_CONFIG_HOME"_s, m_root->filePath(u"config"_s));
        // The fake xdg-mime writes mimeapps.list by shell redirection, which creates the file but
        // not its folder.
        QVERIFY(QDir().mkpath(m_root->filePath(u"config"_s)));
        // Neither system folder is created here. Pointing at them keeps the machine's own defaults
        // out, and rows of theDesktopsOrderDecides put files into them when needed.
        m_environment.insert(u"XDG_CONFIG_DIRS"_s, m_root->filePath(u"system-config"_s));
        m_environment.insert(u"XDG_DATA_DIRS"_s, m_root->filePath(u"system-data"_s));
        m_applications = m_root->filePath(u"data/applications"_s);
        m_entry = m_applications + u"/pavlora-launcher-url-pavlora.desktop"_s;
    }

    // The expected folder is escaped twice: quoting puts a backslash before a double quote,
    // backtick, dollar sign or backslash, then the entry's string format doubles every backslash.
    // So one backslash in the path becomes two, then four in the file, which the C++ literal
    // spells as eight; a dollar sign ends up behind two backslashes.
    void entryQuotesThePath_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expectedExecFolder");
        QTest::addColumn<bool>("glibReadsIt");
        QTest::newRow("plain") << u"bin"_s << u"bin"_s << true;
        QTest::newRow("blanks") << u"My Games/Pavlora Launcher"_s << u"My Games/Pavlora Launcher"_s << true;
        QTest::newRow("double quote") << u"say \"hi\""_s << u"say \\\\\"hi\\\\\""_s << true;
        QTest::newRow("dollar and backtick") << u"$HOME `id`"_s << u"\\\\$HOME \\\\`id\\\\`"_s << true;
        QTest::newRow("backslash") << u"back\\slash"_s << u"back\\\\\\\\slash"_s << true;
        // Inside double quotes these characters have no special meaning, so they are expected to
        // come through unchanged.
        QTest::newRow("single quote, semicolon, ampersand") << u"it's; a & b"_s << u"it's; a & b"_s << true;
        QTest::newRow("non-ASCII") << u"Jogos/ação"_s << u"Jogos/ação"_s << true;
        // GLib refuses an entry whose program path holds "%%" (it looks the program up before
        // expanding field codes); the escaping is still the one the format prescribes.
        QTest::newRow("percent") << u"100% fun %u"_s << u"100%% fun %%u"_s << false;
    }
    void entryQuotesThePath() {
        QFETCH(QString, folder);
        QFETCH(QString, expectedExecFolder);
        QFETCH(bool, glibReadsIt);
        // Unlike in the other tests, the executable has to exist here and be runnable, since gio
        // starts it at the end.
        const QString executable = m_root->filePath(folder + u"/pavlora-launcher"_s);
        QVERIFY(writeFile(executable, fakeLauncher, true));

        UrlSchemeRegistrar registrar(m_environment);
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"pavlora"_s, executable)));
        // The temporary root is put in unescaped, so the comparison holds only while its path has
        // no character that needs escaping. The field code %u stays outside the quotes, as a
        // separate argument.
        const QString expectedExec =
            u"\""_s + m_root->path() + u'/' + expectedExecFolder + u"/pavlora-launcher\" %u"_s;
        QCOMPARE(UrlSchemeRegistrar::desktopExecValue(executable), std::optional<QString>(expectedExec));
        QCOMPARE(QString::fromUtf8(readFile(m_entry)), entryText(expectedExec));

        // GLib reads the entry back into the same path and hands the link over as one argument.
        const QString gio = QStandardPaths::findExecutable(u"gio"_s);
        // The text of the entry has been checked by now, so without gio the row still passes on
        // that alone.
        if (gio.isEmpty() || !glibReadsIt)
            return;
        QProcess launch;
        // gio runs in the session's real environment, as m_environment has a PATH with only the
        // fakes. The program it launches inherits FAKE_LAUNCHED from here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString launched = m_root->filePath(u"launched.txt"_s);
        environment.insert(u"FAKE_LAUNCHED"_s, launched);
        launch.setProcessEnvironment(environment);
        launch.start(gio, {u"launch"_s, m_entry, u"pavlora://install/star-harvest"_s});
        QVERIFY(launch.waitForFinished(10000));
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        // gio may exit before the launched program has written anything. The wait is for content,
        // not for the file, because the shell's redirection creates it empty first.
        QVERIFY(AsyncTest::waitUntil([&launched]() { return !readFile(launched).isEmpty(); }));
        QCOMPARE(readFile(launched), QByteArray("pavlora://install/star-harvest\n"));
    }

    // The steps build on each other: each call finds the entry, mimeapps.list and log left by the
    // one before, so their order cannot be changed freely.
    void registersOnceThenLeavesItAlone() {
        const QString executable = m_root->filePath(u"app-0.1.0/pavlora-launcher"_s);
        UrlSchemeRegistrar registrar(m_environment);
        // Given with a capital letter, while the expected file name and MIME type are lower case;
        // the later calls use the lower-case form and must find the same entry. The executable is
        // never created, and registering succeeds without it.
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"Pavlora"_s, executable)));
        const QStringList firstRun{
            u"xdg-mime [default] [pavlora-launcher-url-pavlora.desktop] [x-scheme-handler/pavlora]"_s,
            u"update-desktop-database ["_s + m_applications + u']'};
        QCOMPARE(QString::fromUtf8(readFile(m_log)).split(u'\n', Qt::SkipEmptyParts), firstRun);

        // Marked with an old time: a rewrite would give it a new one.
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
        {
            QFile entry(m_entry);
            // ReadWrite opens the file without truncating it, and setFileTime() needs an open
            // file. The enclosing block closes it before the registrar looks at the entry again.
            QVERIFY(entry.open(QIODevice::ReadWrite));
            QVERIFY(entry.setFileTime(old, QFileDevice::FileModificationTime));
        }
        const QByteArray before = readFile(m_entry);
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"pavlora"_s, executable)));
        QCOMPARE(QFileInfo(m_entry).lastModified(), old);
        QCOMPARE(readFile(m_entry), before);
        // The handler is still in place: no tool runs at all.
        QCOMPARE(QString::fromUtf8(readFile(m_log)).split(u'\n', Qt::SkipEmptyParts), firstRun);

        // Another program took the scheme over meanwhile: the entry is made the handler again.
        QVERIFY(
            writeFile(m_root->filePath(u"config/mimeapps.list"_s),
                      "[Added Associations]\nx-scheme-handler/pavlora=pavlora-launcher-url-pavlora.desktop;\n"
                      "[Default Applications]\nx-scheme-handler/pavlora=other.desktop;\n"));
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"pavlora"_s, executable)));
        const QString setDefault =
            u"xdg-mime [default] [pavlora-launcher-url-pavlora.desktop] [x-scheme-handler/pavlora]"_s;
        // mid() skips the two lines of the first run. Only xdg-mime is expected after them: the
        // entry itself did not change, so the desktop database needs no update.
        QCOMPARE(QString::fromUtf8(readFile(m_log)).split(u'\n', Qt::SkipEmptyParts).mid(firstRun.size()),
                 QStringList{setDefault});

        // The executable moved: the entry is rewritten.
        const QString moved = m_root->filePath(u"app-0.2.0/pavlora-launcher"_s);
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"pavlora"_s, moved)));
        QCOMPARE(QString::fromUtf8(readFile(m_entry)), entryText(u'"' + moved + u"\" %u"_s));
        QVERIFY(QFileInfo(m_entry).lastModified() != old);
    }

    // Files as "relative path=default" pairs; whether the entry is made the handler again.
    void theDesktopsOrderDecides_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("setsDefault");
        const QString ours = u"pavlora-launcher-url-pavlora.desktop"_s;
        // The desktop variable is a colon-separated list, and its names are lower-cased for the
        // file name: "ubuntu:GNOME" leads to gnome-mimeapps.list. That file names another program,
        // so it outweighs mimeapps.list, which names ours.
        QTest::newRow("the desktop's own file comes first")
            << u"ubuntu:GNOME"_s
            << QStringList{u"config/gnome-mimeapps.list=other.desktop"_s, u"config/mimeapps.list="_s + ours}
            << true;
        QTest::newRow("the user's file over the system's")
            << QString()
            << QStringList{u"config/mimeapps.list="_s + ours, u"system-config/mimeapps.list=other.desktop"_s}
            << false;
        QTest::newRow("a system default that names the entry")
            << QString() << QStringList{u"system-data/applications/mimeapps.list="_s + ours} << false;
        // Only the first name in the semicolon-separated list counts as the current default, so
        // being second is not enough.
        QTest::newRow("the entry only second in the list")
            << QString() << QStringList{u"config/mimeapps.list=other.desktop;"_s + ours} << true;
        QTest::newRow("no file names a default") << QString() << QStringList{} << true;
    }
    // A first registration writes the entry, then the row's files replace the default it set. A
    // second registrar runs over that state, and the log shows whether it called xdg-mime.
    void theDesktopsOrderDecides() {
        QFETCH(QString, desktop);
        QFETCH(QStringList, files);
        QFETCH(bool, setsDefault);
        const QString executable = m_root->filePath(u"bin/pavlora-launcher"_s);
        UrlSchemeRegistrar registrar(m_environment);
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"pavlora"_s, executable)));
        // The fake xdg-mime has just named our entry in this file; left in place, it would decide
        // the rows that bring no mimeapps.list of their own.
        QVERIFY(QFile::remove(m_root->filePath(u"config/mimeapps.list"_s)));
        for (const QString& file : files) {
            // Split at the first equals sign: "config/mimeapps.list=other.desktop" gives the path
            // "config/mimeapps.list" and the default "other.desktop".
            const qsizetype equals = file.indexOf(u'=');
            QVERIFY(writeFile(
                m_root->filePath(file.first(equals)),
                "[Default Applications]\nx-scheme-handler/other=x.desktop\nx-scheme-handler/pavlora=" +
                    file.sliced(equals + 1).toUtf8() + "\n"));
        }
        // Drops the lines of the first registration. If the second one runs no tool, the log stays
        // missing and reads as an empty list.
        QVERIFY(QFile::remove(m_log));
        QProcessEnvironment environment = m_environment;
        environment.insert(u"XDG_CURRENT_DESKTOP"_s, desktop);
        UrlSchemeRegistrar again(environment);
        QVERIFY(AWAIT_TASK(again.registerHandler(u"pavlora"_s, executable)));
        const QStringList runs = QString::fromUtf8(readFile(m_log)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(runs, setsDefault ? QStringList{u"xdg-mime [default] [pavlora-launcher-url-pavlora.desktop] "
                                                 "[x-scheme-handler/pavlora]"_s}
                                   : QStringList{});
    }

    void dataHome_data() {
        QTest::addColumn<QString>("xdgDataHome");
        QTest::addColumn<QString>("expectedFolder");
        QTest::newRow("set") << u"custom"_s << u"custom/applications"_s;
        QTest::newRow("unset") << QString() << u"home/.local/share/applications"_s;
        QTest::newRow("relative is ignored") << u"relative/data"_s << u"home/.local/share/applications"_s;
    }
    void dataHome() {
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expectedFolder);
        QProcessEnvironment environment = m_environment;
        // Taken out first so that the "unset" row really runs without the variable, not with the
        // value from init().
        environment.remove(u"XDG_DATA_HOME"_s);
        // Only "custom" is turned into an absolute path under the root. The relative value is
        // passed as it stands and must lead to the same folder under HOME as no value at all.
        if (xdgDataHome == u"custom")
            environment.insert(u"XDG_DATA_HOME"_s, m_root->filePath(xdgDataHome));
        else if (!xdgDataHome.isEmpty())
            environment.insert(u"XDG_DATA_HOME"_s, xdgDataHome);
        UrlSchemeRegistrar registrar(environment);
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"pavlora"_s, u"/opt/pavlora/pavlora-launcher"_s)));
        QVERIFY(
            QFileInfo::exists(m_root->filePath(expectedFolder + u"/pavlora-launcher-url-pavlora.desktop"_s)));
    }

    void withoutTheToolsTheEntryStillCounts() {
        // This folder is never created, so neither tool can be found. Registration must still
        // succeed, with the entry written and no log.
        m_environment.insert(u"PATH"_s, m_root->filePath(u"empty"_s));
        UrlSchemeRegistrar registrar(m_environment);
        QVERIFY(AWAIT_TASK(registrar.registerHandler(u"pavlora"_s, u"/opt/pavlora/pavlora-launcher"_s)));
        QVERIFY(QFileInfo::exists(m_entry));
        QVERIFY(!QFileInfo::exists(m_log));
    }

    void failuresAreReported_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expectedLine");
        QTest::addColumn<bool>("entryWritten");
        const QString exe = u"/opt/pavlora/pavlora-launcher"_s;
        // The entry is written before xdg-mime runs, so it stays on disk although the registration
        // as a whole fails.
        QTest::newRow("xdg-mime fails")
            << u"pavlora"_s << exe << u"fail xdg-mime"_s
            << u"URL scheme pavlora not registered: xdg-mime default pavlora-launcher-url-pavlora.desktop "
               "x-scheme-handler/pavlora failed with exit code 4: no can do"_s
            << true;
        // The expected text stops before the folder's path, which differs on each run; the test
        // compares only the start of the line.
        QTest::newRow("data home is a file")
            << u"pavlora"_s << exe << u"data home is a file"_s
            << u"URL scheme pavlora not registered: cannot create the folder "_s << false;
        // An empty scheme leaves two blanks in a row in the message.
        QTest::newRow("empty scheme")
            << QString() << exe << QString()
            << u"URL scheme  not registered: \"\" is not a valid scheme name"_s << false;
        QTest::newRow("scheme with a blank")
            << u"pav lora"_s << exe << QString()
            << u"URL scheme pav lora not registered: \"pav lora\" is not a valid scheme name"_s << false;
        QTest::newRow("scheme starting with a digit")
            << u"1pavlora"_s << exe << QString()
            << u"URL scheme 1pavlora not registered: \"1pavlora\" is not a valid scheme name"_s << false;
        QTest::newRow("relative executable")
            << u"pavlora"_s << u"bin/pavlora-launcher"_s << QString()
            << u"URL scheme pavlora not registered: the executable path \"bin/pavlora-launcher\" is not absolute"_s
            << false;
        QTest::newRow("control character")
            << u"pavlora"_s << u"/opt/bell\u0007/pavlora-launcher"_s << QString()
            << u"URL scheme pavlora not registered: the executable path holds a control character"_s << false;
    }
    void failuresAreReported() {
        QFETCH(QString, scheme);
        QFETCH(QString, executable);
        QFETCH(QString, setup);
        QFETCH(QString, expectedLine);
        QFETCH(bool, entryWritten);
        if (setup == u"fail xdg-mime")
            m_environment.insert(u"FAKE_XDG_MIME_FAIL"_s, u"1"_s);
        // With a plain file where the data home should be, the applications folder below it cannot
        // be created.
        if (setup == u"data home is a file")
            QVERIFY(writeFile(m_root->filePath(u"data"_s), "not a folder"));
        // Set up before the registrar runs so that its output is caught. A failure must give
        // exactly one line, so reporting the same error at two levels would fail the test.
        DebugConsole::Capture console;
        UrlSchemeRegistrar registrar(m_environment);
        QVERIFY(!AWAIT_TASK(registrar.registerHandler(scheme, executable)));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(console.lines().first().startsWith(expectedLine), qPrintable(console.lines().first()));
        QCOMPARE(QFileInfo::exists(m_entry), entryWritten);
    }

private:
    // Owns the folder that every path below lies in; destroying or replacing it removes the folder
    // with its contents.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_tools;
    QString m_log;
    QString m_applications;
    // Valid for the XDG_DATA_HOME set in init(); dataHome() changes that variable and so builds
    // the expected path itself.
    QString m_entry;
    // Some tests change this directly and others work on a copy; both are fine because init()
    // builds it anew for each row.
    QProcessEnvironment m_environment;
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(UrlSchemeRegistrarTest)
#include "test_urlschemeregistrar.moc"
