// Ending a game and finding Store packages through the Windows tools, with the real command runner
// starting fake taskkill.exe, tasklist.exe and powershell.exe (tests/windows/faketool.cpp) that it
// finds first on PATH, as it would find Windows' own.

#include "asynctest.h"

#include "core/installation/installationoperations.h"
#include "core/installation/storepackages.h"
#include "platform/windowsprocessterminator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks both the command lines the launcher's classes send to the tools and what they make of the
// answers. The process environment links the two sides: init names the log file there, and a test
// sets the output or exit code a fake is to give before it makes the call. Each tool run leaves
// one log line, the program and its arguments joined by bars, which logLines reads back. The
// environment outlasts a single test, so init must clear it each time.
class WindowsToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        const QString fakes =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u"/fake-tools"_s);
        // Without the fake, a search of PATH would go on to Windows' own taskkill, and forceEnd
        // would aim it at a real process 4321.
        QVERIFY(QFile::exists(fakes + u"\\taskkill.exe"_s));
        qputenv("PATH", (fakes + u';' + qEnvironmentVariable("PATH")).toLocal8Bit());
    }
    void init() {
        QVERIFY(m_folder.isValid());
        m_log = m_folder.filePath(u"tools.log"_s);
        // The folder serves the whole class, so lines of the previous test would otherwise be
        // counted in this one.
        QFile::remove(m_log);
        qputenv("PAVLORA_FAKE_TOOL_LOG", m_log.toLocal8Bit());
        // noStorePackageWhenPowershellSaysNothing, for one, relies on the output set by earlier
        // tests being gone.
        for (const char* name :
             {"PAVLORA_FAKE_TASKLIST_OUTPUT", "PAVLORA_FAKE_POWERSHELL_OUTPUT", "PAVLORA_FAKE_TASKKILL_EXIT"})
            qunsetenv(name);
    }

    void forceEndEndsTheTreeThenTheName() {
        WindowsProcessTerminator terminator;
        AWAIT_TASK(terminator.forceEnd(4321, u"Star Harvest.exe"_s));
        // The list comparison fixes the order too: first the process with its children, then
        // whatever still runs under that name. The blank in the name must not split the argument.
        QCOMPARE(logLines(),
                 (QStringList{u"taskkill|/PID|4321|/F|/T"_s, u"taskkill|/IM|Star Harvest.exe|/F"_s}));
    }

    void forceEndGoesOnWhenTaskkillFails() {
        // taskkill says 128 when the process is already gone: the name is still tried.
        qputenv("PAVLORA_FAKE_TASKKILL_EXIT", "128");
        WindowsProcessTerminator terminator;
        AWAIT_TASK(terminator.forceEnd(77, u"game.exe"_s));
        QCOMPARE(logLines().size(), 2);
    }

    void stillListed_data() {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("listed");
        QTest::newRow("running")
            << u"game.exe                      4321 Console                    1     10.240 K"_s << true;
        // tasklist answers with text here as well, so output that is merely not empty must not
        // count as running.
        QTest::newRow("gone") << u"INFO: No tasks are running which match the specified criteria."_s << false;
    }
    void stillListed() {
        QFETCH(QString, listing);
        QFETCH(bool, listed);
        qputenv("PAVLORA_FAKE_TASKLIST_OUTPUT", listing.toLocal8Bit());
        WindowsProcessTerminator terminator;
        QCOMPARE(AWAIT_TASK(terminator.stillListed(4321)), listed);
        QCOMPARE(logLines(), QStringList{u"tasklist|/FI|PID eq 4321|/NH"_s});
    }

    void storePackageFamilyFromPowershell() {
        qputenv("PAVLORA_FAKE_POWERSHELL_OUTPUT", "Pavlora.StarHarvest_8wekyb3d8bbwe");
        StorePackages store(InstallationOperations::platform());
        const std::optional<QString> family =
            AWAIT_TASK(store.findStorePackageFamily(u"Pavlora.StarHarvest"_s));
        QCOMPARE(family, std::optional<QString>(u"Pavlora.StarHarvest_8wekyb3d8bbwe"_s));
        // Bars without blanks separate arguments; the one with blanks belongs to the PowerShell
        // pipeline, which travels as a single argument.
        QCOMPARE(logLines(), QStringList{u"powershell|-NoProfile|-Command|Get-AppxPackage -Name "
                                         "'Pavlora.StarHarvest' | Select-Object -ExpandProperty "
                                         "PackageFamilyName"_s});
    }

    void storeAppIdFromTheStartMenu() {
        qputenv("PAVLORA_FAKE_POWERSHELL_OUTPUT", "Pavlora.StarHarvest_8wekyb3d8bbwe!App");
        StorePackages store(InstallationOperations::platform());
        const QString aumid = AWAIT_TASK(
            store.resolveStoreAumid(u"Pavlora.StarHarvest_8wekyb3d8bbwe"_s, u"Pavlora.StarHarvest"_s));
        QCOMPARE(aumid, u"Pavlora.StarHarvest_8wekyb3d8bbwe!App"_s);
        // A single line shows that no second query follows once the first has found an ID.
        QCOMPARE(logLines(), QStringList{u"powershell|-NoProfile|-Command|Get-StartApps | Where-Object { "
                                         "$_.AppID -like 'Pavlora.StarHarvest_8wekyb3d8bbwe*' } | "
                                         "Select-Object -First 1 -ExpandProperty AppID"_s});
    }

    void noStorePackageWhenPowershellSaysNothing() {
        StorePackages store(InstallationOperations::platform());
        // An empty optional differs from one that holds an empty string, so silence must not
        // become a family name.
        QCOMPARE(AWAIT_TASK(store.findStorePackageFamily(u"Pavlora.Missing"_s)), std::optional<QString>());
    }

private:
    QStringList logLines() const {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Dropping the carriage returns and empty parts turns "a\r\nb\r\n" into exactly two
        // entries, a and b.
        return QString::fromLocal8Bit(file.readAll()).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_folder;
    QString m_log;
};

// Creates the QCoreApplication that applicationDirPath in initTestCase depends on.
QTEST_GUILESS_MAIN(WindowsToolsTest)
#include "test_windowstools.moc"
