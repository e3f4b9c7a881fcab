// Starting the launcher at log-in on Linux: the desktop entry in a private configuration home,
// written and removed, read back as the switch shows it, and read by GLib itself (through
// `gio launch`) for awkward executable paths.

#include "asynctest.h"

#include "platform/autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A stand-in for the launcher: writes the path it was started as and its arguments to $FAKE_LAUNCHED.
const QByteArray fakeLauncher = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >\"$FAKE_LAUNCHED\"\n";

bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class AutostartEntryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_environment = QProcessEnvironment();
        m_environment.insert(u"HOME"_s, m_root->filePath(u"home"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, m_root->filePath(u"config"_s));
        m_entry = m_root->filePath(u"config/autostart/pavlora-launcher.desktop"_s);
    }

    // The entry starts exactly the executable, whatever its path holds, and goes away when
    // turned off; the state is read back from the file each time.
    void theEntryStartsTheExecutable_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expectedExecFolder");
        QTest::addColumn<bool>("glibReadsIt");
        QTest::newRow("plain") << u"bin"_s << u"bin"_s << true;
        QTest::newRow("blanks") << u"My Games/Pavlora Launcher"_s << u"My Games/Pavlora Launcher"_s << true;
        QTest::newRow("double quote") << u"say \"hi\""_s << u"say \\\\\"hi\\\\\""_s << true;
        QTest::newRow("dollar and backtick")
            << u"$HOME `id` $(id)"_s << u"\\\\$HOME \\\\`id\\\\` \\\\$(id)"_s << true;
        QTest::newRow("backslash") << u"back\\slash"_s << u"back\\\\\\\\slash"_s << true;
        QTest::newRow("quote, semicolon, ampersand, pipe")
            << u"it's; a & b | c"_s << u"it's; a & b | c"_s << true;
        QTest::newRow("newline and tab") << u"two\nlines\tand tab"_s << u"two\\nlines\\tand tab"_s << true;
        QTest::newRow("non-ASCII") << u"Jogos/ação"_s << u"Jogos/ação"_s << true;
        // GLib refuses a program path holding "%%" (it looks the program up before expanding
        // field codes); the escaping is still the one the format prescribes.
        QTest::newRow("percent") << u"100% fun %u"_s << u"100%% fun %%u"_s << false;
    }
    void theEntryStartsTheExecutable() {
        QFETCH(QString, folder);
        QFETCH(QString, expectedExecFolder);
        QFETCH(bool, glibReadsIt);
        const QString executable = m_root->filePath(folder + u"/pavlora-launcher"_s);
        QVERIFY(writeFile(executable, fakeLauncher, true));

        AutostartEntry entry(executable, m_environment);
        QCOMPARE(entry.entryPath(), m_entry);
        QVERIFY(!AWAIT_TASK(entry.isEnabled()));
        QVERIFY(AWAIT_TASK(entry.setEnabled(true)));
        QVERIFY(AWAIT_TASK(entry.isEnabled()));
        const QString expectedExec =
            u"\""_s + m_root->path() + u'/' + expectedExecFolder + u"/pavlora-launcher\""_s;
        QCOMPARE(readFile(m_entry), AutostartEntry::entryText(expectedExec));
        // Nothing is left beside it from the atomic write.
        QCOMPARE(QDir(QFileInfo(m_entry).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{AutostartEntry::entryName});

        const QString gio = QStandardPaths::findExecutable(u"gio"_s);
        if (!gio.isEmpty() && glibReadsIt) {
            QProcess launch;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            const QString launched = m_root->filePath(u"launched.txt"_s);
            environment.insert(u"FAKE_LAUNCHED"_s, launched);
            launch.setProcessEnvironment(environment);
            launch.start(gio, {u"launch"_s, m_entry});
            QVERIFY(launch.waitForFinished(10000));
            QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
            QVERIFY(AsyncTest::waitUntil([&launched]() { return !readFile(launched).isEmpty(); }));
            // The program itself, with no argument at all.
            QCOMPARE(QString::fromUtf8(readFile(launched)), executable + u'\n');
        }

        QVERIFY(AWAIT_TASK(entry.setEnabled(false)));
        QVERIFY(!QFileInfo::exists(m_entry));
        QVERIFY(!AWAIT_TASK(entry.isEnabled()));
        // Turning off what is already off succeeds.
        QVERIFY(AWAIT_TASK(entry.setEnabled(false)));
    }

    // The configuration home comes from XDG_CONFIG_HOME when it is absolute, else from HOME.
    void theConfigurationHome_data() {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << u"/tmp/elsewhere"_s << true
                                  << u"/tmp/elsewhere/autostart/pavlora-launcher.desktop"_s;
        QTest::newRow("unset") << QString() << true << u"HOME/.config/autostart/pavlora-launcher.desktop"_s;
        QTest::newRow("relative") << u"conf"_s << true
                                  << u"HOME/.config/autostart/pavlora-launcher.desktop"_s;
        QTest::newRow("nothing") << QString() << false << QString();
    }
    void theConfigurationHome() {
        QFETCH(QString, configHome);
        QFETCH(bool, withHome);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        if (!configHome.isNull())
            environment.insert(u"XDG_CONFIG_HOME"_s, configHome);
        const QString home = m_root->filePath(u"home"_s);
        if (withHome)
            environment.insert(u"HOME"_s, home);
        AutostartEntry entry(m_root->filePath(u"pavlora-launcher"_s), environment);
        QCOMPARE(entry.entryPath(), QString(expected).replace(u"HOME"_s, home));
        if (expected.isEmpty())
            QVERIFY(!AWAIT_TASK(entry.setEnabled(true)));
    }

    // An entry that starts another program (an older installation, another tool's) reads as off
    // and is replaced when the player turns the switch on.
    void anEntryForAnotherProgramReadsAsOff() {
        QVERIFY(writeFile(m_entry, AutostartEntry::entryText(u"\"/opt/old/pavlora-launcher\""_s)));
        AutostartEntry entry(m_root->filePath(u"bin/pavlora-launcher"_s), m_environment);
        QVERIFY(!AWAIT_TASK(entry.isEnabled()));
        QVERIFY(AWAIT_TASK(entry.setEnabled(true)));
        QVERIFY(AWAIT_TASK(entry.isEnabled()));
        QVERIFY(readFile(m_entry).contains(QFile::encodeName(m_root->filePath(u"bin/pavlora-launcher"_s))));
    }

    // A path the format cannot hold is refused, and nothing is written.
    void aControlCharacterIsRefused() {
        AutostartEntry entry(m_root->filePath(u"bad\x01name/pavlora-launcher"_s), m_environment);
        QVERIFY(!AWAIT_TASK(entry.setEnabled(true)));
        QVERIFY(!QFileInfo::exists(m_entry));
        QVERIFY(!AWAIT_TASK(entry.isEnabled()));
    }

    // A process killed at any point of turning the entry on or off leaves either no entry or a
    // whole one for one of the two executables, and nothing else that the desktop would start; the
    // next process reads it back and changes it as usual.
    void aProcessKilledWhileWritingLeavesAWholeEntry_data() {
        QTest::addColumn<int>("rounds");
        for (const int rounds : {1, 2, 3, 5, 8, 13, 21, 34})
            QTest::addRow("after %d rounds", rounds) << rounds;
    }
    void aProcessKilledWhileWritingLeavesAWholeEntry() {
        QFETCH(int, rounds);
        const QString first = m_root->filePath(u"one/pavlora-launcher"_s);
        const QString second = m_root->filePath(u"two words/pavlora-launcher"_s);
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, m_root->filePath(u"config"_s));
        writer.setProcessEnvironment(environment);
        writer.start(QCoreApplication::applicationDirPath() + u"/autostartwriter"_s, {first, second});
        QVERIFY(writer.waitForStarted());
        QByteArray output;
        const QByteArray wanted = "round " + QByteArray::number(rounds - 1) + '\n';
        QVERIFY(AsyncTest::waitUntil([&] {
            output += writer.readAllStandardOutput();
            return output.contains(wanted);
        }));
        writer.kill();
        QVERIFY(writer.waitForFinished());

        const QByteArray left = readFile(m_entry);
        const QList<QByteArray> whole{QByteArray(), AutostartEntry::entryText(u'"' + first + u'"'),
                                      AutostartEntry::entryText(u'"' + second + u'"')};
        QVERIFY2(whole.contains(left), left.constData());
        const QStringList entries = QDir(m_root->filePath(u"config/autostart"_s))
                                        .entryList({u"*.desktop"_s}, QDir::Files | QDir::Hidden);
        QVERIFY2(entries.isEmpty() || entries == QStringList{AutostartEntry::entryName},
                 qPrintable(entries.join(u' ')));

        AutostartEntry again(second, m_environment);
        QCOMPARE(AWAIT_TASK(again.isEnabled()), left == whole.at(2));
        QVERIFY(AWAIT_TASK(again.setEnabled(true)));
        QCOMPARE(readFile(m_entry), whole.at(2));
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QProcessEnvironment m_environment;
    QString m_entry;
};

QTEST_GUILESS_MAIN(AutostartEntryTest)
#include "test_autostartentry.moc"
