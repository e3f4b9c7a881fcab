// What the Store tells about a game sold as a package, asked of the Store packages part itself and
// of the folders part that takes a Store title's status from it: the real command runner starts a
// fake `powershell` placed first on the search path, or the command line is caught where the
// installation's operations run it.

#include "asynctest.h"
#include "testfiles.h"

#include "core/installation/archivedownloader.h"
#include "core/installation/gamefolders.h"
#include "core/installation/gamestatus.h"
#include "core/installation/storepackages.h"
#include "platform/commanderror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(GameStatus)

// How QTest shows a status in a failed comparison.
char* toString(GameStatus status) {
    return qstrdup(qPrintable(gameStatusName(status)));
}

namespace {

QCoro::Task<QString> noConfiguredFolder() {
    co_return QString();
}

// The Store packages part and the folders part that asks it, built in the order the installation
// service builds them. Nothing here sends an event.
struct Parts {
    explicit Parts(InstallationOperations chosen)
        : operations(std::move(chosen))
        , downloader(operations.downloadStallTimeout, operations.headTimeout)
        , storePackages(operations)
        , folders(
              operations, [] { return noConfiguredFolder(); },
              [] { return std::shared_ptr<AnalyticsService>(); }, downloader, storePackages) {}

    InstallationOperations operations;
    ArchiveDownloader downloader;
    StorePackages storePackages;
    GameFolders folders;
};

// This system's own operations, with the Store's tools the fake ones put on PATH.
InstallationOperations withStore() {
    InstallationOperations operations = InstallationOperations::platform();
    operations.storeAvailable = [] { return true; };
    return operations;
}

const QString gameId = u"neon-run"_s;
const QString gameTitle = u"Neon Run"_s;

} // namespace

class StorePackagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_systemPath = qgetenv("PATH"); }

    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_data = m_root->filePath(u"data"_s);
        qputenv("PAVLORA_DATA_DIR", m_data.toLocal8Bit());
        qputenv("PATH", m_systemPath);
        m_parts = std::make_unique<Parts>(withStore());
    }

    void cleanup() {
        m_parts.reset();
        m_root.reset();
        qputenv("PATH", m_systemPath);
    }

    void storeTitles_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("family");
        QTest::newRow("installed") << u"Pavlora.Known"_s << true << u"Pavlora.Known_8wekyb3d8bbwe"_s;
        QTest::newRow("installed, wildcard") << u"Pavlora.Kn*"_s << true << u"Pavlora.Known_8wekyb3d8bbwe"_s;
        QTest::newRow("not installed") << u"Pavlora.Missing"_s << true << QString();
        QTest::newRow("quote") << u"Pavlora.Known'; Remove-Item x; '"_s << false << QString();
        QTest::newRow("single quote only") << u"Pav'lora"_s << false << QString();
        QTest::newRow("blank") << u"Pavlora Known"_s << false << QString();
        QTest::newRow("double quote") << u"Pavlora\"Known"_s << false << QString();
        QTest::newRow("non-ASCII letter") << u"Pavlorá"_s << false << QString();
    }

    void storeTitles() {
        QFETCH(QString, package);
        QFETCH(bool, started);
        QFETCH(QString, family);
        const QString record = installFakePowershell();

        Game::Data data{.id = gameId, .title = gameTitle, .downloadUrl = u"http://127.0.0.1:1/never.zip"_s};
        data.windowsStorePackage = package;
        const Game title{data};
        QCOMPARE(AWAIT_TASK(m_parts->folders.getInstallationStatus(title)),
                 family.isEmpty() ? GameStatus::notInstalled : GameStatus::installed);
        QCOMPARE(QFileInfo::exists(record), started);
        if (started) {
            const QByteArray arguments = TestFiles::read(record);
            QCOMPARE(arguments,
                     (u"-NoProfile\n-Command\nGet-AppxPackage -Name '%1' | Select-Object -ExpandProperty "
                      u"PackageFamilyName\n"_s.arg(package))
                         .toUtf8());
            QVERIFY(QFile::remove(record));
        }
        const std::optional<QString> found =
            AWAIT_TASK(m_parts->storePackages.findStorePackageFamily(package));
        QCOMPARE(found.value_or(QString()), family);
        QCOMPARE(QFileInfo::exists(record), started);
        // A Store title never asks the content server and never resolves a folder.
        QVERIFY(!QFileInfo::exists(QDir(m_data).filePath(u"Games"_s)));
    }

    void storeLookupFailuresReachTheCaller() {
        installFakePowershell();
        Game::Data data{.id = gameId, .title = gameTitle};
        data.windowsStorePackage = u"Pavlora.Broken"_s;
        try {
            AWAIT_TASK(m_parts->folders.getInstallationStatus(Game(data)));
            QFAIL("the status check should fail");
        } catch (const CommandError& failure) {
            QCOMPARE(failure.exitCode(), std::optional<int>(3));
            QVERIFY2(failure.message().contains(u"powershell"_s), qPrintable(failure.message()));
        }
    }

    void storeLookupRunsOneCommandLine() {
        auto lines = std::make_shared<QStringList>();
        InstallationOperations operations = InstallationOperations::platform();
        operations.runCommandLine = [lines](QString line,
                                            std::optional<QString>) -> QCoro::Task<QList<CommandResult>> {
            lines->append(line);
            return []() -> QCoro::Task<QList<CommandResult>> {
                co_return QList<CommandResult>{{0, u"\r\n  \r\n"_s, QString()},
                                               {0, u"\r\nFamily_1\r\nFamily_2\r\n"_s, QString()}};
            }();
        };
        operations.storeAvailable = [] { return true; };
        m_parts = std::make_unique<Parts>(operations);
        const std::optional<QString> found =
            AWAIT_TASK(m_parts->storePackages.findStorePackageFamily(u"A.B-c_d*"_s));
        QCOMPARE(found, std::optional<QString>(u"Family_1"_s));
        QCOMPARE(*lines, QStringList{u"powershell -NoProfile -Command \"Get-AppxPackage -Name 'A.B-c_d*' | "
                                     u"Select-Object -ExpandProperty PackageFamilyName\""_s});

        // Without the Store nothing is run and the title is not installed.
        lines->clear();
        operations.storeAvailable = [] { return false; };
        m_parts.reset();
        m_parts = std::make_unique<Parts>(operations);
        QCOMPARE(AWAIT_TASK(m_parts->storePackages.findStorePackageFamily(u"A.B-c_d*"_s)),
                 std::optional<QString>());
        const Game storeTitle(Game::Data{.id = u"store-title"_s, .windowsStorePackage = u"Pavlora.Title"_s});
        QCOMPARE(AWAIT_TASK(m_parts->folders.getInstallationStatus(storeTitle)), GameStatus::notInstalled);
        QCOMPARE(*lines, QStringList());
    }

private:
    // A `powershell` first on the search path that answers like Get-AppxPackage for
    // "Pavlora.Known", fails for "Pavlora.Broken" and records its arguments, one a line.
    QString installFakePowershell() {
        const QString bin = m_root->filePath(u"bin"_s);
        const QString record = m_root->filePath(u"powershell-arguments.txt"_s);
        QDir().mkpath(bin);
        const QString script =
            u"#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > '"_s +
            record +
            u"'\n"
            "case \"$3\" in\n"
            "  *\"-Name 'Pavlora.Known'\"*|*\"-Name 'Pavlora.Kn*'\"*) printf "
            "'\\r\\nPavlora.Known_8wekyb3d8bbwe\\r\\n' ;;\n"
            "  *\"-Name 'Pavlora.Broken'\"*) echo 'Get-AppxPackage: falhou' >&2; exit 3 ;;\n"
            "esac\n"
            "exit 0\n"_s;
        const QString program = bin + u"/powershell"_s;
        if (!TestFiles::write(program, script.toUtf8()))
            return {};
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_systemPath);
        return record;
    }

    QByteArray m_systemPath;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_data;
    std::unique_ptr<Parts> m_parts;
};

QTEST_GUILESS_MAIN(StorePackagesTest)
#include "test_storepackages.moc"
