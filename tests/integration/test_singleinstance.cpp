// The single-instance channel between real processes: a first instance in this test process (or
// in a helper process), later starts in helper processes that hand over their arguments, several
// starts at once, an instance killed without cleaning up, and requests that are not well formed.

#include "asynctest.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A helper process (tests/integration/singleinstancehelper.cpp) with its output collected.
class Helper {
public:
    // Output is gathered by signal handlers, so it only arrives while this process runs its event
    // loop. The tests pass as expected the number of requests the helper should receive if it
    // becomes the first instance; helpers that only hand over get 0. A maxFiles of 0 leaves the
    // helper with the environment it inherits.
    Helper(const QString& server, int expected, const QStringList& arguments, int maxFiles = 0) {
        if (maxFiles > 0) {
            // Start from the system environment, because setProcessEnvironment replaces the whole
            // set: a lone variable would drop everything else the helper inherits. This process's
            // own environment is not touched.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"PAVLORA_HELPER_MAX_FILES"_s, QString::number(maxFiles));
            m_process.setProcessEnvironment(environment);
        }
        m_process.setProgram(QCoreApplication::applicationDirPath() + u"/pavlora-single-instance-helper"_s);
        m_process.setArguments(QStringList{server, QString::number(expected)} + arguments);
        // Both handlers are connected before start(), so no early output is missed. They capture
        // this, so a Helper has to stay at one address; the tests that need several hold them
        // through unique_ptr.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this]() { m_output += QString::fromUtf8(m_process.readAllStandardOutput()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this]() { m_errors += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.start();
    }
    // A failed QVERIFY returns from the test early, so the helper may still be running here.
    // Ending it in the destructor body matters: the output strings are destroyed before m_process,
    // and the handlers may still append to them while the process winds down.
    ~Helper() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The lines printed so far (Windows ends them with a carriage return too).
    QStringList lines() const { return QString(m_output).remove(u'\r').split(u'\n', Qt::SkipEmptyParts); }
    bool waitForLine(const QString& line) {
        return AsyncTest::waitUntil([this, &line]() { return lines().contains(line); });
    }
    // Waits for the end without blocking the event loop (the first instance may be this process).
    bool waitForExit() {
        return AsyncTest::waitUntil([this]() { return m_process.state() == QProcess::NotRunning; },
                                    std::chrono::seconds(20));
    }
    int exitCode() const {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString errors() {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    bool waitForError(const QString& text) {
        return AsyncTest::waitUntil([this, &text]() { return errors().contains(text); });
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
    QString m_errors;
};

// Builds a well-framed message: a 4-byte big-endian length, then the payload. For "args=1" the
// length bytes are 00 00 00 06 and the result has 10 bytes.
QByteArray frame(const QByteArray& payload) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), bytes.data());
    return bytes + payload;
}

// A length prefix without its payload, for announcing sizes that are out of range or never
// fulfilled.
QByteArray lengthOnly(quint32 length) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(length, bytes.data());
    return bytes;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so each gets a server name in a fresh
    // folder and no socket or lock file carries over. Assigning the new folder deletes the
    // previous one.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_server = m_folder->filePath(u"instance"_s);
    }

    void secondProcessHandsOverItsArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList();
        QTest::newRow("link") << QStringList{u"pavlora://install/star-harvest"_s};
        // Texts that quoting, encoding or option parsing could damage on the way: an empty
        // argument, spaces, quotes and backslashes, non-ASCII letters, something that looks like
        // an option, and something that looks like JSON.
        QTest::newRow("awkward texts") << QStringList{u""_s,
                                                      u"two words"_s,
                                                      u"quote \" and \\ back"_s,
                                                      u"ação ✓ 中文"_s,
                                                      u"--veloapp-install"_s,
                                                      u"{\"a\":1}"_s};
    }
    void secondProcessHandsOverItsArguments() {
        QFETCH(QStringList, arguments);
        SingleInstance first(m_server);
        // The spy is attached before the instance starts serving, so no request can slip past it.
        QSignalSpy requests(&first, &InstanceChannel::focusRequested);
        QVERIFY(AWAIT_TASK(first.isFirstInstance()));

        Helper second(m_server, 0, arguments);
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.lines(), QStringList{u"sent"_s});
        // The request arrived before the second process was told it was delivered.
        QCOMPARE(requests.size(), 1);
        const QVariantMap metadata = requests.at(0).at(0).toMap();
        QCOMPARE(metadata.keys(), QStringList{u"args"_s});
        // The type is checked apart from the value, since toStringList() would also convert a
        // QVariantList and hide the difference. This matters for the row without arguments too,
        // where the list is empty.
        QCOMPARE(metadata.value(u"args"_s).typeId(), QMetaType::QStringList);
        QCOMPARE(metadata.value(u"args"_s).toStringList(), arguments);
    }

    void mapsKeepTheirShape_data() {
        QTest::addColumn<QVariantMap>("sent");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap strings{{u"args"_s, QStringList{u"a"_s, u"b"_s}}, {u"source"_s, u"tray"_s}};
        QTest::newRow("string list and string") << strings << strings;
        QTest::newRow("empty list") << QVariantMap{{u"args"_s, QStringList()}}
                                    << QVariantMap{{u"args"_s, QStringList()}};
        // Only lists made up entirely of strings are expected back as QStringList; one with a bool
        // among the strings must remain a QVariantList with its element types intact.
        QTest::newRow("mixed list stays a list") << QVariantMap{{u"mixed"_s, QVariantList{u"a"_s, true}}}
                                                 << QVariantMap{{u"mixed"_s, QVariantList{u"a"_s, true}}};
        QTest::newRow("nested") << QVariantMap{{u"inner"_s, QVariantMap{{u"args"_s, QStringList{u"x"_s}}}}}
                                << QVariantMap{{u"inner"_s, QVariantMap{{u"args"_s, QStringList{u"x"_s}}}}};
    }
    // Both ends live in this process. The order of the two isFirstInstance() calls decides the
    // roles: the first one awaited takes the name, the other becomes the sender.
    void mapsKeepTheirShape() {
        QFETCH(QVariantMap, sent);
        QFETCH(QVariantMap, expected);
        SingleInstance first(m_server);
        SingleInstance second(m_server);
        QSignalSpy requests(&first, &InstanceChannel::focusRequested);
        QVERIFY(AWAIT_TASK(first.isFirstInstance()));
        QVERIFY(!AWAIT_TASK(second.isFirstInstance()));
        AWAIT_TASK(second.sendFocusRequest(sent));
        QCOMPARE(requests.size(), 1);
        const QVariantMap received = requests.at(0).at(0).toMap();
        QCOMPARE(received, expected);
        // Pins the type of each top-level value; nested maps are covered by the comparison of the
        // whole map above.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(received.value(it.key()).typeId(), it.value().typeId());
    }

    void socketIsTheUsersAlone() {
#ifdef Q_OS_UNIX
        SingleInstance first(m_server);
        QVERIFY(AWAIT_TASK(first.isFirstInstance()));
        // On Unix the server name is the path of the socket file, so its permissions can be read
        // directly.
        const QFileInfo socket(m_server);
        QVERIFY(socket.exists());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
#else
        QSKIP("socket files exist only on Unix");
#endif
    }

    void defaultNameIsPerUser() {
        const QString name = SingleInstance::defaultServerName();
        QVERIFY(name.contains(u"pavlora-launcher-"_s));
#ifdef Q_OS_UNIX
        QVERIFY(QFileInfo(name).isAbsolute());
        QVERIFY(name.endsWith(QString::number(::getuid())));
#endif
    }

    void simultaneousStartsElectOne() {
        // Four starts at the same moment: exactly one becomes the first instance and receives the
        // other three's requests.
        const int starts = 4;
        std::vector<std::unique_ptr<Helper>> helpers;
        // Any of the four may win, so each is told to expect the other three requests. All are
        // started before the first wait, which makes them compete.
        for (int i = 0; i < starts; ++i)
            helpers.push_back(
                std::make_unique<Helper>(m_server, starts - 1, QStringList{u"start-%1"_s.arg(i)}));
        QStringList firsts;
        QStringList received;
        for (int i = 0; i < starts; ++i) {
            Helper& helper = *helpers[i];
            QVERIFY(helper.waitForExit());
            QVERIFY2(helper.exitCode() == 0, qPrintable(helper.errors()));
            const QStringList lines = helper.lines();
            if (lines.value(0) == u"first") {
                firsts << u"start-%1"_s.arg(i);
                received << lines.mid(1);
            } else {
                QCOMPARE(lines, QStringList{u"sent"_s});
            }
        }
        QCOMPARE(firsts.size(), 1);
        QStringList expected;
        // If start-2 wins, this lists start-0, start-1 and start-3. The loop yields them in text
        // order, which is what the sorted received list is compared with; from eleven starts on,
        // "start-10" would sort before "start-2" and the comparison would need sorting on both
        // sides.
        for (int i = 0; i < starts; ++i)
            if (u"start-%1"_s.arg(i) != firsts.first())
                expected << u"request {\"args\":[\"start-%1\"]}"_s.arg(i);
        received.sort();
        QCOMPARE(received, expected);
    }

    void killedInstanceDoesNotBlock() {
        {
            Helper crashed(m_server, 1000, {});
            QVERIFY(crashed.waitForLine(u"first"_s));
            // A hard kill (SIGKILL, or TerminateProcess on Windows): nothing is cleaned up.
            crashed.process().kill();
            QVERIFY(crashed.waitForExit());
        }
        // What the killed instance left behind: its lock file (and on Unix its socket file).
        SingleInstance next(m_server);
        QVERIFY(QFileInfo::exists(next.lockFilePath()));
#ifdef Q_OS_UNIX
        QVERIFY(QFileInfo::exists(m_server));
#endif

        QSignalSpy requests(&next, &InstanceChannel::focusRequested);
        QVERIFY(AWAIT_TASK(next.isFirstInstance()));
        Helper later(m_server, 0, {u"after the crash"_s});
        QVERIFY(later.waitForExit());
        QVERIFY2(later.exitCode() == 0, qPrintable(later.errors()));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).at(0).toMap().value(u"args"_s).toStringList(),
                 QStringList{u"after the crash"_s});
    }

    void killedInstanceWhoseProcessNumberCameBack() {
        // Process numbers are handed out again (Wine gives a new process the number of one just
        // killed at once): the lock a killed instance left then names the next start itself.
        const QString lockPath = SingleInstance(m_server).lockFilePath();
        {
            QLockFile mine(lockPath + u".mine"_s);
            QVERIFY(mine.tryLock(0));
            QFile written(lockPath + u".mine"_s);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QFile left(lockPath);
            QVERIFY(left.open(QIODevice::WriteOnly));
            QVERIFY(left.write(written.readAll()) > 0);
        }
        SingleInstance next(m_server);
        QVERIFY(AWAIT_TASK(next.isFirstInstance()));
        // Still one first instance per process: a second channel of this process is no first.
        SingleInstance again(m_server);
        QVERIFY(!AWAIT_TASK(again.isFirstInstance()));
    }

    void killedInstanceWhoseProcessNumberAnotherProgramGot() {
        // The lock names a running program of the same name that is no instance on this name (here
        // a helper that is the first instance elsewhere): nobody answers, so the lock is a dead one's.
        Helper elsewhere(m_server + u"-elsewhere"_s, 1000, {});
        QVERIFY(elsewhere.waitForLine(u"first"_s));
        const QString lockPath = SingleInstance(m_server).lockFilePath();
        QFile written(SingleInstance(m_server + u"-elsewhere"_s).lockFilePath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QFile left(lockPath);
        QVERIFY(left.open(QIODevice::WriteOnly));
        QVERIFY(left.write(written.readAll()) > 0);
        left.close();

        SingleInstance next(m_server);
        next.setTimeout(std::chrono::milliseconds(500));
        QVERIFY(AWAIT_TASK(next.isFirstInstance()));
        Helper later(m_server, 0, {u"after the crash"_s});
        QVERIFY(later.waitForExit());
        QVERIFY2(later.exitCode() == 0, qPrintable(later.errors()));
    }

    // Both instances live in one process, so the name must be released by the destructor at the
    // end of the inner scope; the end of a process plays no part.
    void instanceEndingNormallyFreesTheName() {
        {
            SingleInstance first(m_server);
            QVERIFY(AWAIT_TASK(first.isFirstInstance()));
        }
        SingleInstance next(m_server);
        QVERIFY(AWAIT_TASK(next.isFirstInstance()));
    }

    void aFloodAtTheDescriptorLimitDoesNotSilenceTheChannel() {
#ifdef Q_OS_UNIX
        // A first instance with few descriptors to spare, and far more silent connections than it
        // can accept: accepting fails, the server closes and its socket goes.
        const int maxFiles = 32;
        // Expecting one request lets this helper end by itself after the later start has handed
        // over. The silent connections must not count towards it, or the wait for its exit and the
        // last line checked below would not fit.
        Helper first(m_server, 1, {}, maxFiles);
        QVERIFY(first.waitForLine(u"first"_s));
        std::vector<std::unique_ptr<QLocalSocket>> flood;
        // 96 connections against a limit of 32. The sockets are kept in the vector so that they
        // stay open and hold on to the helper's descriptors.
        for (int i = 0; i < 3 * maxFiles; ++i) {
            flood.push_back(std::make_unique<QLocalSocket>());
            flood.back()->connectToServer(m_server);
        }
        QVERIFY2(first.waitForError(u"Single instance: the channel stopped listening ("_s),
                 qPrintable(first.errors()));

        // Once the flood is over the socket comes back, and a later start hands over as usual.
        for (const auto& socket : flood)
            socket->abort();
        flood.clear();
        // Wait for this message before starting the next helper; until then there may be no socket
        // to connect to.
        QVERIFY2(first.waitForError(u"Single instance: listening again on "_s + m_server),
                 qPrintable(first.errors()));
        QVERIFY(QFileInfo::exists(m_server));
        Helper later(m_server, 0, {u"after the flood"_s});
        QVERIFY(later.waitForExit());
        QVERIFY2(later.exitCode() == 0, qPrintable(later.errors()));
        QVERIFY(first.waitForExit());
        QVERIFY2(first.exitCode() == 0, qPrintable(first.errors()));
        QCOMPARE(first.lines().last(), u"request {\"args\":[\"after the flood\"]}"_s);
#else
        QSKIP("descriptor limits are set this way on Unix only");
#endif
    }

    void malformedRequestsAreIgnored_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<QString>("expectedLine");
        const QString prefix = u"Single instance: ignored a request ("_s;
        QTest::newRow("not JSON") << frame("args=1") << false << prefix + u"illegal value)"_s;
        QTest::newRow("JSON array") << frame("[\"args\"]") << false << prefix + u"not a JSON object)"_s;
        QTest::newRow("zero length") << lengthOnly(0) << false << prefix + u"announced length 0)"_s;
        QTest::newRow("over the limit") << lengthOnly(SingleInstance::maxMessageSize + 1) << false
                                        << prefix + u"announced length 1048577)"_s;
        QTest::newRow("silent") << QByteArray() << false << prefix + u"incomplete within the time limit)"_s;
        QTest::newRow("cut off") << lengthOnly(100) + "{\"args\"" << true << QString();
    }
    void malformedRequestsAreIgnored() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, hangUp);
        QFETCH(QString, expectedLine);
        DebugConsole::Capture console;
        SingleInstance first(m_server);
        // A peer that hangs up is let go when the hang-up is seen, however long that takes on a
        // loaded machine: its limit is far away, so that only a fault would log anything.
        first.setTimeout(hangUp ? std::chrono::milliseconds(30'000) : std::chrono::milliseconds(500));
        QSignalSpy requests(&first, &InstanceChannel::focusRequested);
        QVERIFY(AWAIT_TASK(first.isFirstInstance()));

        QLocalSocket raw;
        raw.connectToServer(m_server);
        QVERIFY(raw.waitForConnected(5000));
        raw.write(bytes);
        raw.flush();
        if (hangUp) {
            raw.disconnectFromServer();
        } else {
            // The instance drops the connection without an answer.
            QVERIFY(AsyncTest::waitUntil([&raw]() { return raw.state() == QLocalSocket::UnconnectedState; }));
            QCOMPARE(raw.readAll(), QByteArray());
        }
        QCOMPARE(requests.size(), 0);

        // And it still serves well-formed requests; the connection before was taken and let go first.
        Helper later(m_server, 0, {u"still here"_s});
        QVERIFY(later.waitForExit());
        QVERIFY2(later.exitCode() == 0, qPrintable(later.errors()));
        QCOMPARE(requests.size(), 1);
        QVERIFY(AsyncTest::waitUntil([&first]() { return first.findChildren<QLocalSocket*>().isEmpty(); },
                                     std::chrono::seconds(20)));
        const QStringList ignored = console.lines().filter(u"Single instance: ignored"_s);
        QCOMPARE(ignored, expectedLine.isEmpty() ? QStringList() : QStringList{expectedLine});
    }

    void nobodyToHandOverTo() {
        SingleInstance lonely(m_server);
        // With no instance at this name, the attempt has to run out; a short limit keeps the test
        // fast.
        lonely.setTimeout(std::chrono::milliseconds(300));
        try {
            AWAIT_TASK(lonely.sendFocusRequest({{u"args"_s, QStringList()}}));
            QFAIL("the request was taken");
        } catch (const Exception& error) {
            QVERIFY2(error.message().startsWith(u"No running instance answered at "_s + m_server),
                     qPrintable(error.message()));
        }
    }

private:
    // Owns the folder that m_server points into. The instances and helpers are locals of the test
    // functions, so they are gone before init() replaces it.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_server;
};

// Provides a QCoreApplication without a GUI, which the event loop, the sockets and
// applicationDirPath() in Helper rely on.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_singleinstance.moc"
