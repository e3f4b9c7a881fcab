// The message at the end of an installation, against a notification service of the test's own on a
// private session bus (the test runs under dbus-run-session): what it is asked to show, when, and
// what a click on it does.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "core/catalogue/catalogueproviders.h"
#include "core/installation/installnotifications.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "platform/desktopnotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// A notification service that records what it is asked to show.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Only the three arguments that the tests compare; Notify drops the rest.
    struct Shown {
        QString summary;
        QString body;
        QStringList actions;
    };
    // In order of arrival. init() empties it before each test and data row, so a size of 1 means
    // one message in the current run, and the ids given out by Notify start again.
    QList<Shown> shown;
    QStringList capabilities{u"body"_s, u"body-markup"_s};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // Qt matches a D-Bus call to a slot by its parameter types, so the unnamed parameters have to
    // stay although nothing reads them: without them a call with the protocol's full argument list
    // would find no slot.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        shown.append({summary, body, actions});
        // The size is taken after the append, so the first message of a test gets 1 + 40 = 41, the
        // second 42. The click test relies on that 41.
        return static_cast<uint>(shown.size()) + 40;
    }

Q_SIGNALS:
    // Emitting this is enough to send it over the bus, because the object is registered with
    // ExportAllSignals.
    void ActionInvoked(uint id, const QString& action);
};

namespace {

// The path is taken by value so that the coroutine's frame owns it. The provider's lambda calls
// this function instead of being a coroutine itself, since captures live in the lambda object and
// not in the coroutine's frame.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

} // namespace

// The notification service is registered once and shared by all the tests, while the directory,
// recorder, server and container are built anew for each test and each data row.
class InstallNotificationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // A skip in initTestCase() skips every test of the class, so no test needs a check of its
        // own.
        if (!bus.isConnected())
            QSKIP("no session bus (the test runs under dbus-run-session)");
        // The object is exported before the name is claimed, so a caller that sees the name on the
        // bus already finds the object behind it.
        QVERIFY(bus.registerObject(DesktopNotifications::objectPath, &m_service,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(DesktopNotifications::serviceName));
    }

    void init() {
        m_service.shown.clear();
        m_root = std::make_unique<QTemporaryDir>();
        // Both variables point into the test's own directory and are set before the container
        // exists, so that what is created later and reads them stays inside that directory, which
        // goes away with m_root.
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        qputenv("TMPDIR", QFile::encodeName(m_root->path()));
        m_recorder = std::make_unique<AnalyticsRecorder>();
        // The service is initialised before the container hands it out.
        AWAIT_TASK(m_recorder->service()->init());
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        // The language is fixed because the tests compare whole English sentences, and the games
        // go to a folder under m_root through the installation path.
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(nullptr),
            installationPathProvider.overrideWith(
                [games = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(games); }),
            languageCodeProvider.overrideWithValue(u"en"_s),
        });
    }

    void cleanup() {
        // The reverse of init(): the container goes first because it was given the recorder's
        // service and a path inside the directory, and the directory goes last.
        m_container.reset();
        m_server.reset();
        m_recorder.reset();
        m_root.reset();
    }

    // Success and failure are told while the window is away, nothing while it is in front; a click
    // on the message shows the window on that game.
    void anInstallEndingWhileTheWindowIsAwayIsTold_data() {
        QTest::addColumn<bool>("inFront");
        QTest::addColumn<int>("status");
        // An empty body stands for no message expected; the test branches on it.
        QTest::addColumn<QString>("body");
        QTest::newRow("installed, window away")
            << false << 200 << u"Neon Run is installed and ready to play."_s;
        QTest::newRow("failed, window away") << false << 404 << u"The installation of Neon Run failed."_s;
        QTest::newRow("installed, window in front") << true << 200 << QString();
    }

    void anInstallEndingWhileTheWindowIsAwayIsTold() {
        QFETCH(bool, inFront);
        QFETCH(int, status);
        QFETCH(QString, body);
        // The archive is sent with status 404 too, so the status alone separates the failing row
        // from the others.
        m_server->setResponse({.status = status,
                               .headers = {{"ETag", "\"t1\""}},
                               .body = ZipTestArchive().file(u"a.txt"_s, "a").toBytes()});
        QStringList shownGames;
        // The second callback writes to a local list by reference, so the list has to outlive any
        // click delivered during this test.
        m_container->read(installNotificationsProvider)
            ->attachWindow([inFront] { return inFront; }, [&](QString id) { shownGames.append(id); });

        const Game neon(Game::Data{.id = u"neon"_s,
                                   .title = u"Neon Run"_s,
                                   .downloadUrl = m_server->url(u"/neon.zip"_s).toString()});
        // The download may end in an exception, as with the 404 row. It is swallowed because the
        // test judges only the message that follows.
        try {
            AWAIT_TASK(m_container->notifier(gameDownloadProvider).downloadGame(neon));
        } catch (...) {
        }
        if (body.isEmpty()) {
            // There is no event to wait for when nothing should come, so a stray message gets 200
            // ms to turn up before the count is checked.
            QTest::qWait(200);
            QCOMPARE(m_service.shown.size(), 0);
            return;
        }
        QVERIFY(AsyncTest::waitUntil([&] { return m_service.shown.size() == 1; }));
        QCOMPARE(m_service.shown.first().summary, u"Installation finished"_s);
        QCOMPARE(m_service.shown.first().body, body);
        // The protocol lists actions as pairs of key and label, so index 0 is the first key.
        // value(0) gives an empty string for an empty list, which fails the comparison instead of
        // stopping the program.
        QCOMPARE(m_service.shown.first().actions.value(0), u"default"_s);

        // Give the reply with the message's id time to arrive, then click it.
        QTest::qWait(100);
        // 41 is the id that Notify returned for the first message of this test.
        Q_EMIT m_service.ActionInvoked(41, u"default"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return !shownGames.isEmpty(); }));
        QCOMPARE(shownGames, QStringList{u"neon"_s});
    }

    // A title made to be markup, to turn the text around and to fill the screen: the message shows
    // it as the plain text it is, without the marks that reorder text, and a few lines long.
    void aMessageShowsTheTitleAsPlainText_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString shown =
            u"<b>Neon</b> <a href=\"http://x.invalid/\">Run</a> <img src=\"file:///etc/passwd\">"_s;
        // The cut leaves maxTitleLength - 1 characters and the ellipsis takes the last place, so
        // the title has exactly maxTitleLength characters.
        const QString title =
            (shown + QString(10'000, u'x')).left(InstallNotifications::maxTitleLength - 1) + QChar(0x2026);
        // Escaping comes after the cut, so the limit counts characters of the title and not of its
        // escapes: "<b>" counts as 3 although it is sent as "&lt;b&gt;".
        QTest::newRow("a service that reads markup")
            << QStringList{u"body"_s, u"body-markup"_s}
            << (u"The installation of "_s + title + u" failed."_s).toHtmlEscaped();
        QTest::newRow("a service that shows the body as it is")
            << QStringList{u"body"_s} << u"The installation of "_s + title + u" failed."_s;
    }

    void aMessageShowsTheTitleAsPlainText() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        // Set before the download starts, so that the row's list is in place when the message is
        // prepared.
        m_service.capabilities = capabilities;
        m_server->setResponse({.status = 404});
        m_container->read(installNotificationsProvider)->attachWindow([] { return false; }, [](QString) {});
        // Compared with the expected text, this has U+202E, U+2066 and a line break more. All
        // three have to vanish without a space in their place: the x's follow the img tag
        // directly.
        const QString title = u"<b>Neon</b>\u202E <a href=\"http://x.invalid/\">Run</a>\u2066 "
                              "<img src=\"file:///etc/passwd\">\n"_s +
                              QString(10'000, u'x');
        const Game neon(Game::Data{
            .id = u"neon"_s, .title = title, .downloadUrl = m_server->url(u"/neon.zip"_s).toString()});
        try {
            AWAIT_TASK(m_container->notifier(gameDownloadProvider).downloadGame(neon));
        } catch (...) {
        }
        QVERIFY(AsyncTest::waitUntil([&] { return m_service.shown.size() == 1; }));
        QCOMPARE(m_service.shown.first().body, body);
        QCOMPARE(m_service.shown.first().summary, u"Installation finished"_s);
    }

    void aTrayThatShowsMessagesIsUsedFirst() {
        // Built directly and not read from the container, as installEnded() can be called without
        // any download.
        InstallNotifications notifications;
        QStringList shownGames;
        notifications.attachWindow([] { return false; }, [&](QString id) { shownGames.append(id); });
        QStringList trayMessages;
        bool trayShowsMessages = true;
        // The return value tells whether the tray took the message; false passes it on to the
        // notification service.
        notifications.attachTray([&](const QString& title, const QString& body) {
            if (trayShowsMessages)
                trayMessages.append(title + u": "_s + body);
            return trayShowsMessages;
        });
        QVERIFY(notifications.installEnded(u"neon"_s, u"Installation finished"_s, u"Neon Run is ready."_s));
        QCOMPARE(trayMessages, QStringList{u"Installation finished: Neon Run is ready."_s});
        // The click carries no id, so the game has to be the one remembered from the last message
        // given to the tray.
        notifications.trayMessageClicked();
        QCOMPARE(shownGames, QStringList{u"neon"_s});
        QTest::qWait(100);
        QCOMPARE(m_service.shown.size(), 0);

        // An icon that cannot show messages leaves it to the desktop's service.
        trayShowsMessages = false;
        // Still true although the tray refused, since the message found another way. Another
        // game's name makes sure that the body checked below belongs to this call.
        QVERIFY(notifications.installEnded(u"salt"_s, u"Installation finished"_s, u"Salt is ready."_s));
        QVERIFY(AsyncTest::waitUntil([&] { return m_service.shown.size() == 1; }));
        QCOMPARE(m_service.shown.first().body, u"Salt is ready."_s);
    }

private:
    // A member and not a local, because the bus keeps pointing at it from initTestCase() on.
    FakeNotificationService m_service;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<state::Container> m_container;
};

QTEST_GUILESS_MAIN(InstallNotificationsTest)
#include "test_installnotifications.moc"
