// The link scheme's registration in the Windows registry, read back with Windows' own reg.exe: the
// key under HKEY_CURRENT_USER\Software\Classes that makes Windows start the launcher with a link;
// and the Run value that starts it when the player logs in.

#include "asynctest.h"

#include "platform/autostartentry.h"
#include "platform/urlschemeregistrar.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What `reg query KEY ARGS...` prints; empty when the key is missing.
QString regQuery(const QString& key, const QStringList& arguments = {}) {
    QProcess reg;
    reg.start(u"reg"_s, QStringList{u"query"_s, key} + arguments);
    if (!reg.waitForFinished(30000) || reg.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(reg.readAllStandardOutput()).remove(u'\r');
}

} // namespace

class WindowsRegistryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // A scheme of this run's own, so that the real "pavlora" key of the machine is not touched.
        m_scheme = u"pavloratest%1"_s.arg(QRandomGenerator::global()->generate());
        m_key = u"HKEY_CURRENT_USER\\Software\\Classes\\"_s + m_scheme;
    }
    void cleanup() { QSettings(m_key, QSettings::NativeFormat).remove(QString()); }

    void writesTheClassesKey_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("command");
        QTest::newRow("forward slashes")
            << u"C:/Games/pavlora-launcher.exe"_s << u"\"C:\\Games\\pavlora-launcher.exe\" \"%1\""_s;
        QTest::newRow("blanks") << u"C:\\Program Files\\Pavlora Launcher\\pavlora-launcher.exe"_s
                                << u"\"C:\\Program Files\\Pavlora Launcher\\pavlora-launcher.exe\" \"%1\""_s;
        QTest::newRow("non-ASCII") << u"D:\\Jogos\\ação\\pavlora-launcher.exe"_s
                                   << u"\"D:\\Jogos\\ação\\pavlora-launcher.exe\" \"%1\""_s;
    }
    void writesTheClassesKey() {
        QFETCH(QString, executable);
        QFETCH(QString, command);
        UrlSchemeRegistrar registrar;
        QVERIFY(AWAIT_TASK(registrar.registerHandler(m_scheme, executable)));

        const QString scheme = regQuery(m_key);
        QVERIFY2(scheme.contains(u"(Default)    REG_SZ    URL:%1 Protocol"_s.arg(m_scheme)),
                 qPrintable(scheme));
        QVERIFY2(scheme.contains(u"URL Protocol    REG_SZ"_s), qPrintable(scheme));
        // The registry's own reading of the command; reg.exe prints in the console's code page,
        // which keeps only ASCII exact.
        QCOMPARE(QSettings(m_key + u"\\shell\\open\\command"_s, QSettings::NativeFormat)
                     .value(u"Default"_s)
                     .toString(),
                 command);
        const bool ascii =
            std::all_of(command.begin(), command.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            const QString open = regQuery(m_key + u"\\shell\\open\\command"_s, {u"/ve"_s});
            QVERIFY2(open.contains(u"(Default)    REG_SZ    "_s + command), qPrintable(open));
        }
    }

    void aSecondRegistrationMovesTheCommand() {
        UrlSchemeRegistrar registrar;
        QVERIFY(AWAIT_TASK(registrar.registerHandler(m_scheme, u"C:\\Old\\pavlora-launcher.exe"_s)));
        QVERIFY(AWAIT_TASK(registrar.registerHandler(m_scheme, u"C:\\New\\pavlora-launcher.exe"_s)));
        const QString open = regQuery(m_key + u"\\shell\\open\\command"_s, {u"/ve"_s});
        QVERIFY2(open.contains(u"\"C:\\New\\pavlora-launcher.exe\" \"%1\""_s), qPrintable(open));
        QVERIFY2(!open.contains(u"Old"_s), qPrintable(open));
    }

    // Turned on, the Run value holds the quoted executable; turned off, it is gone. The machine's
    // own value, if any, is put back afterwards.
    void theRunValueStartsTheLauncher_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("command");
        QTest::newRow("forward slashes")
            << u"C:/Games/pavlora-launcher.exe"_s << u"\"C:\\Games\\pavlora-launcher.exe\""_s;
        QTest::newRow("blanks") << u"C:\\Program Files\\Pavlora Launcher\\pavlora-launcher.exe"_s
                                << u"\"C:\\Program Files\\Pavlora Launcher\\pavlora-launcher.exe\""_s;
        QTest::newRow("non-ASCII") << u"D:\\Jogos\\ação\\pavlora-launcher.exe"_s
                                   << u"\"D:\\Jogos\\ação\\pavlora-launcher.exe\""_s;
    }
    void theRunValueStartsTheLauncher() {
        QFETCH(QString, executable);
        QFETCH(QString, command);
        const QString run = u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"_s;
        const QVariant before = QSettings(run, QSettings::NativeFormat).value(AutostartEntry::runValueName);
        const auto restore = qScopeGuard([&] {
            QSettings settings(run, QSettings::NativeFormat);
            if (before.isValid())
                settings.setValue(AutostartEntry::runValueName, before);
            else
                settings.remove(AutostartEntry::runValueName);
        });
        QSettings(run, QSettings::NativeFormat).remove(AutostartEntry::runValueName);

        AutostartEntry entry(executable);
        QVERIFY(!AWAIT_TASK(entry.isEnabled()));
        QVERIFY(AWAIT_TASK(entry.setEnabled(true)));
        QVERIFY(AWAIT_TASK(entry.isEnabled()));
        QCOMPARE(QSettings(run, QSettings::NativeFormat).value(AutostartEntry::runValueName).toString(),
                 command);
        const bool ascii =
            std::all_of(command.begin(), command.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            const QString value = regQuery(run, {u"/v"_s, AutostartEntry::runValueName});
            QVERIFY2(value.contains(u"REG_SZ    "_s + command), qPrintable(value));
        }
        // Another executable's value reads as off.
        QVERIFY(!AWAIT_TASK(AutostartEntry(u"C:\\Other\\pavlora-launcher.exe"_s).isEnabled()));

        QVERIFY(AWAIT_TASK(entry.setEnabled(false)));
        QVERIFY(!AWAIT_TASK(entry.isEnabled()));
        QVERIFY(regQuery(run, {u"/v"_s, AutostartEntry::runValueName}).isEmpty());
    }

private:
    QString m_scheme;
    QString m_key;
};

QTEST_GUILESS_MAIN(WindowsRegistryTest)
#include "test_windowsregistry.moc"
