// The secure storage when the system's password store answers late or never, on a private session
// bus (the test runs under dbus-run-session): each start is a process of its own
// (securestorehelper.cpp); a password service of the test's own takes its requests and holds them
// past the deadline, and a real gnome-keyring, started and stopped by the test with its files in a
// temporary home, keeps the stored id between starts.

#include "asynctest.h"

#include <QCoreApplication>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString secretsName = u"org.freedesktop.secrets"_s;
const QString secretsPath = u"/org/freedesktop/secrets"_s;
constexpr int deadlineMs = 1500;

} // namespace

// A password service that takes every request of the password protocol and answers none of them
// until told to; from then on it answers each, held or new, with the error of a dismissed prompt.
// The bus's own housekeeping (properties, introspection) is refused at once.
class HoldingPasswordService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            !message.interface().startsWith(u"org.freedesktop.Secret."_s))
            return false;
        ++m_requests;
        m_held.append({message, connection});
        if (m_answering)
            answerAll();
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    int requests() const { return m_requests; }

    void answerAll() {
        m_answering = true;
        for (auto& [message, connection] : std::exchange(m_held, {}))
            connection.send(message.createErrorReply(u"org.freedesktop.Secret.Error.IsLocked"_s,
                                                     u"The prompt was dismissed"_s));
    }

private:
    QList<std::pair<QDBusMessage, QDBusConnection>> m_held;
    int m_requests = 0;
    bool m_answering = false;
};

class LatePasswordStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the test runs under dbus-run-session)");
        QVERIFY(m_home.isValid());
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(name, QFile::encodeName(m_home.path()));
        m_serviceName = u"Pavlora Launcher Test %1"_s.arg(QUuid::createUuid().toString(QUuid::Id128));
    }

    void cleanupTestCase() { stopKeyring(); }

    // A first start with a working password store keeps its new id there.
    void aFirstStartStoresItsId() {
        QVERIFY(startKeyring());
        auto start = startHelper(false);
        QVERIFY(finishesWell(*start));
        m_storedId = idOf(*start);
        QVERIFY2(isVersion4Uuid(m_storedId), qPrintable(m_storedId));
        QVERIFY(!m_output.contains(u"Using temporary ID"_s));
        stopKeyring();
    }

    void aLateOrMissingAnswerLeavesATemporaryIdAndNoHarm_data() {
        QTest::addColumn<bool>("answersLate");
        QTest::newRow("answers after the deadline") << true;
        QTest::newRow("never answers") << false;
    }
    void aLateOrMissingAnswerLeavesATemporaryIdAndNoHarm() {
        QFETCH(bool, answersLate);
        QVERIFY(!m_storedId.isEmpty());
        HoldingPasswordService service;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerVirtualObject(secretsPath, &service, QDBusConnection::SubPath));
        QVERIFY(bus.registerService(secretsName));
        const auto leave = qScopeGuard([&] {
            bus.unregisterService(secretsName);
            bus.unregisterObject(secretsPath, QDBusConnection::UnregisterTree);
            service.answerAll();
        });

        auto start = startHelper(true);
        // The program goes on with an id for this run only, once the deadline has passed.
        QVERIFY2(AsyncTest::waitUntil([&] { return !idOf(*start).isEmpty(); }, std::chrono::seconds(30)),
                 qPrintable(m_output));
        const QString id = idOf(*start);
        QVERIFY(isVersion4Uuid(id));
        QVERIFY(id != m_storedId);
        QVERIFY2(m_output.contains(u"[Analytics] Error reading/writing distinct_id: Exception: "_s),
                 qPrintable(m_output));
        QVERIFY(m_output.contains(u". Using temporary ID."_s));
        QVERIFY(service.requests() > 0);

        // The answer reaches the request that gave up on it (the bus gives up on a request that is
        // never answered after its own time limit), and the process lives on to its normal end.
        if (answersLate)
            service.answerAll();
        QVERIFY2(finishesWell(*start, std::chrono::seconds(60)), qPrintable(m_output));
        QVERIFY(m_output.contains(u"\nLATE\n"_s));
    }

    // A later start with the password store back reads the id stored before, untouched by the
    // temporary ones.
    void aLaterStartReadsTheStoredId() {
        QVERIFY(!m_storedId.isEmpty());
        QVERIFY(startKeyring());
        auto start = startHelper(false);
        QVERIFY(finishesWell(*start));
        QCOMPARE(idOf(*start), m_storedId);
        QVERIFY(!m_output.contains(u"Using temporary ID"_s));
        stopKeyring();
    }

private:
    // gnome-keyring in this session, its login keyring unlocked with an empty password.
    bool startKeyring() {
        m_keyring = std::make_unique<QProcess>();
        m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring->start(u"gnome-keyring-daemon"_s,
                         {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!m_keyring->waitForStarted())
            return false;
        m_keyring->write("\n");
        m_keyring->closeWriteChannel();
        return AsyncTest::waitUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(secretsName).value();
            },
            std::chrono::seconds(30));
    }

    void stopKeyring() {
        if (!m_keyring)
            return;
        m_keyring->terminate();
        if (!m_keyring->waitForFinished(10000))
            m_keyring->kill();
        m_keyring->waitForFinished();
        m_keyring.reset();
        AsyncTest::waitUntil([] {
            return !QDBusConnection::sessionBus().interface()->isServiceRegistered(secretsName).value();
        });
    }

    std::unique_ptr<QProcess> startHelper(bool waitLate) {
        m_output.clear();
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{m_serviceName, QString::number(deadlineMs)};
        if (waitLate)
            args.append(u"wait-late"_s);
        process->start(QCoreApplication::applicationDirPath() + u"/pavlora-securestore-helper"_s, args);
        return process;
    }

    // The id the start printed, once it has; empty before. Keeps the output for later checks.
    QString idOf(QProcess& process) {
        m_output += QString::fromUtf8(process.readAll());
        static const QRegularExpression line(u"^ID (.*)$"_s, QRegularExpression::MultilineOption);
        return line.match(m_output).captured(1);
    }

    // The start ended by itself, without a crash, and said it was content.
    bool finishesWell(QProcess& process, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const bool ended =
            AsyncTest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
        idOf(process);
        if (!ended) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        m_output += u"\n(ended %1 with %2)"_s.arg(
            process.exitStatus() == QProcess::CrashExit ? u"by a crash"_s : u"normally"_s,
            QString::number(process.exitCode()));
        return false;
    }

    static bool isVersion4Uuid(const QString& text) {
        static const QRegularExpression form(
            u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        return form.match(text).hasMatch();
    }

    QTemporaryDir m_home;
    QString m_serviceName;
    QString m_storedId;
    QString m_output;
    std::unique_ptr<QProcess> m_keyring;
};

QTEST_GUILESS_MAIN(LatePasswordStoreTest)
#include "test_latepasswordstore.moc"
