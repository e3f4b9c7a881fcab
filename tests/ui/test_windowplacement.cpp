// The real launcher's window as the X server shows it, under a virtual X server of its own with a
// screen of 1600×1000: the icon it wears, and the size and position it keeps across restarts,
// refused when what was stored no longer fits or is damaged, and whole after a kill at any moment
// of a move. Each test has its own data folder; the content server answers nothing useful, so the
// window shows its error view.

#include "asynctest.h"
#include "scriptedhttpserver.h"
#include "xwindowdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

const QString windowTitle = u"Pavlora Launcher"_s;
// The first-start placement on this screen: 70 % × 80 % of it, centred (on the middle pixel, 799,499).
const QRect firstStart(239, 99, 1120, 800);
const QByteArray recentGames = R"(["calm","tidewatch"])";

QString sourceFile(const QString& relative) {
    return QStringLiteral(PAVLORA_SOURCE_DIR) + u'/' + relative;
}

QString placementText(const QRect& area, bool maximized = false) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"x"_s, area.x()},
                                                       {u"y"_s, area.y()},
                                                       {u"width"_s, area.width()},
                                                       {u"height"_s, area.height()},
                                                       {u"maximized"_s, maximized}})
                                 .toJson(QJsonDocument::Compact));
}

QString describe(const std::optional<QRect>& area) {
    if (!area)
        return u"none"_s;
    return u"%1,%2 %3x%4"_s.arg(area->x()).arg(area->y()).arg(area->width()).arg(area->height());
}

} // namespace

class WindowPlacementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        QVERIFY(m_driver.isConnected());
        QVERIFY(m_server.listen());
        m_server.setResponse({.status = 404});
    }

    void init() {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        QVERIFY(QDir().mkpath(m_data->filePath(u"data"_s)));
    }

    void cleanup() {
        stop();
        m_data.reset();
    }

    // The window wears the launcher's own icon, the one of its executable on Windows.
    void theWindowWearsTheLaunchersIcon() {
        start();
        std::uint32_t window = 0;
        QVERIFY(waitForWindow(window));
        QImage shown;
        QVERIFY(AsyncTest::waitUntil([&] {
            shown = m_driver.icon(window);
            return !shown.isNull();
        }));
        const QImage expected =
            QImage(sourceFile(u"assets/tray.ico"_s)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!expected.isNull());
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(shown, expected);
    }

    // Moved and resized, then closed: the next start puts the window back where it was, at the
    // same size. The first start has the first-start placement.
    void aRestartKeepsSizeAndPosition_data() {
        QTest::addColumn<QRect>("moved");
        QTest::newRow("moved and resized") << QRect(100, 60, 1000, 700);
        QTest::newRow("the smallest, in a corner") << QRect(0, 0, 896, 504);
        QTest::newRow("the whole screen") << QRect(0, 0, 1600, 1000);
    }
    void aRestartKeepsSizeAndPosition() {
        QFETCH(QRect, moved);
        start();
        std::uint32_t window = 0;
        QVERIFY(waitForWindow(window));
        QVERIFY2(settlesAt(window, firstStart), qPrintable(describe(m_driver.geometry(window))));
        m_driver.setGeometry(window, moved);
        QVERIFY2(settlesAt(window, moved), qPrintable(describe(m_driver.geometry(window))));
        m_driver.requestClose(window);
        QVERIFY2(AsyncTest::waitUntil([&] { return m_launcher->state() == QProcess::NotRunning; },
                                      std::chrono::seconds(30)),
                 qPrintable(output()));

        start();
        QVERIFY(waitForWindow(window));
        QVERIFY2(settlesAt(window, moved), qPrintable(describe(m_driver.geometry(window))));
        QVERIFY(!m_driver.isMaximized(window));
    }

    // Maximised, then closed: the next start shows it maximised, and its normal size and position
    // are the ones it had before.
    void aMaximisedWindowComesBackMaximised() {
        const QRect normal(100, 60, 1000, 700);
        QVERIFY(writePreferences(QJsonObject{{u"window_placement"_s, placementText(normal)}}));
        start();
        std::uint32_t window = 0;
        QVERIFY(waitForWindow(window));
        QVERIFY2(settlesAt(window, normal), qPrintable(describe(m_driver.geometry(window))));
        m_driver.maximize(window, QRect(0, 0, 1600, 1000));
        QVERIFY(settlesAt(window, QRect(0, 0, 1600, 1000)));
        m_driver.requestClose(window);
        QVERIFY2(AsyncTest::waitUntil([&] { return m_launcher->state() == QProcess::NotRunning; },
                                      std::chrono::seconds(30)),
                 qPrintable(output()));
        QCOMPARE(storedPlacement(), placementText(normal, true));

        start();
        QVERIFY(waitForWindow(window));
        QVERIFY(m_driver.isMaximized(window));
        // No window manager here carries out the maximising: the window lies where it goes back to.
        QVERIFY2(settlesAt(window, normal), qPrintable(describe(m_driver.geometry(window))));
    }

    // What the store holds is outside input: a placement that fits is kept (maximised as it was),
    // anything off every screen, smaller than the window may be, larger than the screen, or
    // damaged gives the first-start placement.
    void aStoredPlacementThatDoesNotFitGivesTheFirstStart_data() {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("fits") << QJsonValue(placementText({50, 40, 1000, 600})) << QRect(50, 40, 1000, 600)
                              << false;
        QTest::newRow("maximised") << QJsonValue(placementText({50, 40, 1000, 600}, true)) << QRect() << true;
        QTest::newRow("off every screen")
            << QJsonValue(placementText({1700, 40, 1000, 600})) << firstStart << false;
        QTest::newRow("above every screen")
            << QJsonValue(placementText({100, -900, 1000, 600})) << firstStart << false;
        QTest::newRow("half off the screen")
            << QJsonValue(placementText({1000, 40, 1000, 600})) << firstStart << false;
        QTest::newRow("below the smallest size")
            << QJsonValue(placementText({50, 40, 800, 400})) << firstStart << false;
        QTest::newRow("larger than the screen")
            << QJsonValue(placementText({0, 0, 1700, 1000})) << firstStart << false;
        QTest::newRow("no size") << QJsonValue(placementText({50, 40, 0, 0})) << firstStart << false;
        QTest::newRow("not JSON") << QJsonValue(u"{\"x\": 5"_s) << firstStart << false;
        QTest::newRow("a number") << QJsonValue(u"42"_s) << firstStart << false;
        QTest::newRow("fields missing") << QJsonValue(u"{\"x\":50,\"y\":40}"_s) << firstStart << false;
        QTest::newRow("texts for numbers")
            << QJsonValue(
                   u"{\"x\":\"50\",\"y\":\"40\",\"width\":\"1000\",\"height\":\"600\",\"maximized\":false}"_s)
            << firstStart << false;
        QTest::newRow("fractions")
            << QJsonValue(u"{\"x\":50.5,\"y\":40,\"width\":1000,\"height\":600,\"maximized\":false}"_s)
            << firstStart << false;
        QTest::newRow("beyond any integer")
            << QJsonValue(u"{\"x\":1e300,\"y\":40,\"width\":1e300,\"height\":600,\"maximized\":false}"_s)
            << firstStart << false;
        QTest::newRow("wrapping to a fitting size")
            << QJsonValue(u"{\"x\":50,\"y\":40,\"width\":4294968296,\"height\":600,\"maximized\":false}"_s)
            << firstStart << false;
        QTest::newRow("maximised as a text")
            << QJsonValue(u"{\"x\":50,\"y\":40,\"width\":1000,\"height\":600,\"maximized\":\"yes\"}"_s)
            << firstStart << false;
        QTest::newRow("a megabyte") << QJsonValue(QString(1 << 20, u' ') + placementText({50, 40, 1000, 600}))
                                    << firstStart << false;
        QTest::newRow("an object, not a text")
            << QJsonValue(QJsonObject{{u"x"_s, 50}, {u"y"_s, 40}, {u"width"_s, 1000}, {u"height"_s, 600}})
            << firstStart << false;
    }
    void aStoredPlacementThatDoesNotFitGivesTheFirstStart() {
        QFETCH(QJsonValue, stored);
        QFETCH(QRect, expected);
        QFETCH(bool, maximized);
        QVERIFY(writePreferences(QJsonObject{{u"window_placement"_s, stored}}));
        start();
        std::uint32_t window = 0;
        QVERIFY(waitForWindow(window));
        if (!expected.isNull())
            QVERIFY2(settlesAt(window, expected), qPrintable(describe(m_driver.geometry(window))));
        QCOMPARE(m_driver.isMaximized(window), maximized);
    }

    // The launcher killed at a moment of a move: the stored placement is the one before or one the
    // player gave it, never a broken one, and the rest of the store is whole; the next start places
    // the window there.
    void aKillDuringAMoveLeavesAWholePlacement_data() {
        QTest::addColumn<int>("moves");      // how many moves the player makes, one right after another
        QTest::addColumn<bool>("untilKept"); // whether the kill waits until the last move is on disk
        QTest::newRow("right after a move") << 1 << false;
        QTest::newRow("in a burst of moves") << 40 << false;
        QTest::newRow("once the move is on disk") << 1 << true;
    }
    void aKillDuringAMoveLeavesAWholePlacement() {
        QFETCH(int, moves);
        QFETCH(bool, untilKept);
        const QRect before(100, 60, 1000, 700);
        QVERIFY(writePreferences(QJsonObject{{u"window_placement"_s, placementText(before)},
                                             {u"recent_game_ids"_s, QString::fromUtf8(recentGames)}}));
        start();
        std::uint32_t window = 0;
        QVERIFY(waitForWindow(window));
        QVERIFY2(settlesAt(window, before), qPrintable(describe(m_driver.geometry(window))));

        QList<QRect> allowed{before};
        for (int i = 0; i < moves; ++i) {
            const QRect moved(20 + i * 7, 10 + i * 3, 900 + i * 11, 520 + i * 5);
            allowed.append(moved);
            m_driver.setGeometry(window, moved);
        }
        QVERIFY2(AsyncTest::waitUntil([&] { return m_driver.geometry(window) == allowed.last(); }),
                 qPrintable(describe(m_driver.geometry(window))));
        if (untilKept)
            QVERIFY(AsyncTest::waitUntil([&] { return storedPlacement() == placementText(allowed.last()); }));
        ::kill(static_cast<pid_t>(m_launcher->processId()), SIGKILL);
        QVERIFY(m_launcher->waitForFinished(10'000));

        // The store is whole, the placement one of those the window had.
        QFile file(m_data->filePath(u"data/preferences.json"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject store = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(store.value(u"recent_game_ids"_s).toString(), QString::fromUtf8(recentGames));
        const QString kept = store.value(u"window_placement"_s).toString();
        const auto keptIndex = std::find_if(allowed.cbegin(), allowed.cend(),
                                            [&](const QRect& area) { return placementText(area) == kept; });
        QVERIFY2(keptIndex != allowed.cend(), qPrintable(kept));
        if (untilKept)
            QCOMPARE(kept, placementText(allowed.last()));

        start();
        QVERIFY(waitForWindow(window));
        QVERIFY2(settlesAt(window, *keptIndex), qPrintable(describe(m_driver.geometry(window))));
    }

private:
    void start() {
        stop();
        m_output.clear();
        m_launcher = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_CONTENT_URL"_s, m_server.baseUrl().toString());
        environment.insert(u"PAVLORA_ANALYTICS_URL"_s, m_server.url(u"/capture/"_s).toString());
        environment.insert(u"PAVLORA_DATA_DIR"_s, m_data->filePath(u"data"_s));
        environment.insert(u"TMPDIR"_s, m_data->path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_data->filePath(u"runtime"_s));
        environment.insert(u"XDG_DATA_HOME"_s, m_data->filePath(u"share"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, m_data->filePath(u"cache"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"LIBGL_ALWAYS_SOFTWARE"_s, u"1"_s);
        environment.insert(u"LANG"_s, u"pt_BR.UTF-8"_s);
        // Mesa's shader compiler leaks a few blocks at exit that no suppression can name.
        if (environment.contains(u"ASAN_OPTIONS"_s))
            environment.insert(u"ASAN_OPTIONS"_s,
                               environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        // No password service here: the analytics id falls back to a temporary one at once.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + m_data->filePath(u"no-bus"_s));
        QDir().mkpath(m_data->filePath(u"runtime"_s));
        QFile::setPermissions(m_data->filePath(u"runtime"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_launcher->setProcessEnvironment(environment);
        m_launcher->start(QCoreApplication::applicationDirPath() + u"/pavlora-launcher"_s);
    }

    // Ends a launcher still running, at once, and waits until it is gone.
    void stop() {
        if (m_launcher && m_launcher->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_launcher->processId()), SIGKILL);
            m_launcher->waitForFinished(10'000);
        }
        m_launcher.reset();
    }

    bool waitForWindow(std::uint32_t& window) {
        std::optional<std::uint32_t> found;
        const bool shown = AsyncTest::waitUntil(
            [&] {
                found = m_driver.findWindow(windowTitle);
                return found && m_driver.isViewable(*found);
            },
            std::chrono::seconds(60));
        if (!shown) {
            qWarning("the window never showed: %s", qPrintable(output()));
            return false;
        }
        window = *found;
        return true;
    }

    // Whether the window comes to lie at `area`.
    bool settlesAt(std::uint32_t window, const QRect& area) {
        return AsyncTest::waitUntil([&] { return m_driver.geometry(window) == area; });
    }

    bool writePreferences(const QJsonObject& values) {
        QFile file(m_data->filePath(u"data/preferences.json"_s));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(values).toJson()) > 0;
    }

    QString storedPlacement() const {
        QFile file(m_data->filePath(u"data/preferences.json"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(u"window_placement"_s).toString();
    }

    QString output() {
        if (m_launcher)
            m_output += QString::fromUtf8(m_launcher->readAllStandardError());
        return m_output;
    }

    XWindowDriver m_driver;
    ScriptedHttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QProcess> m_launcher;
    QString m_output;
};

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "test_windowplacement.moc"
