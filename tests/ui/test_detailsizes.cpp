// The sizes and versions of the detail pane's metadata column, as a player meets them: the real
// column in a window under a virtual X server, the download size asked of a private nginx (and of
// a server whose answers are no size), the installed size measured from a games folder on disk,
// the recorded and the catalogue's version, in both languages.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "filetracker.h"
#include "nginxserver.h"
#include "qmlerrors.h"
#include "quickitems.h"
#include "scriptedhttpserver.h"
#include "viewwindow.h"

#include "app/qmlmodules.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/installedfolder.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "state/state.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Gives the installation path provider a ready answer. The path is taken by value so that the
// coroutine owns it; a reference could outlive the caller's string.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

using QuickItems::findItem;

using QuickItems::shown;

// Creates the missing parent folders first. A failing QVERIFY here marks the test as failed but
// returns only from this helper, so the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Counts the plain HEAD requests for Tide's archive. The space before HTTP in the pattern is what
// leaves out "/tide.zip?..." with a query. The server runs across the tests, so callers compare
// with a count taken earlier.
qsizetype sizeRequests(const QString& accessLog) {
    qsizetype count = 0;
    // The size is asked without the cache-bypass query that the status check adds.
    for (const QString& line : accessLog.split(u'\n'))
        count += line.contains(u"\"HEAD /tide.zip HTTP"_s) ? 1 : 0;
    return count;
}

} // namespace

// The two servers live for the whole run, while the data folder, games, tracker, recorder and
// window are made anew for each test and data row. A test calls start() first, then select() to
// choose a game, and waits for the rows to follow.
class DetailSizesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        ViewWindow::useLauncherStyle();
        QVERIFY(m_www.isValid());
        // 2,480,000 bytes read as 2.5 MB in units of 1000; in units of 1024 they would round to
        // 2.4, so the expected text also fixes the unit.
        writeFile(m_www.filePath(u"tide.zip"_s), QByteArray(2'480'000, 'z'));
        m_nginx = std::make_unique<NginxServer>(m_www.path());
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
        QVERIFY(m_hostile.listen());
        // A length that is no size, and a HEAD that is never answered.
        m_hostile.setHandler([](const ScriptedHttpServer::Request& request) {
            if (request.target.startsWith("/never"))
                return ScriptedHttpServer::Response{.held = true};
            // Twenty nines are more than a 64-bit integer can hold (about 1.8e19 unsigned), so the
            // header is present but gives no usable number.
            return ScriptedHttpServer::Response{
                .headers = {{"Content-Length", "99999999999999999999"}, {"Connection", "close"}},
                .contentLength = false};
        });
    }

    // Runs before each data row as well, so the uninstall in one test cannot reach the next. The
    // data folder is in place before the tracker is built on it.
    void init() {
        failOnQmlErrors();
        m_root = std::make_unique<QTemporaryDir>();
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"data"_s)));
        // Tide is installed: 1 234 567 bytes of its own, a link to a large file outside that does
        // not count, its marker and the version recorded when it was installed.
        const QString tide = m_root->filePath(u"Games/tide"_s);
        // Together with the small marker files this is about 1.23 MB, shown as 1.2 MB. Following
        // the link made below would add 5,000,000 bytes and show 6.2 MB instead.
        writeFile(tide + u"/tide.exe"_s, QByteArray(1'200'000, 'x'));
        writeFile(tide + u"/data/levels.pak"_s, QByteArray(34'567 - 3 - 11, 'x'));
        writeFile(m_root->filePath(u"outside.bin"_s), QByteArray(5'000'000, 'x'));
        QVERIFY(QFile::link(m_root->filePath(u"outside.bin"_s), tide + u"/outside.bin"_s));
        writeFile(QDir(tide).filePath(u".etag"_s), "\"v1\"");
        InstalledFolder::writeVersion(tide, u"v1"_s, u"1.0.3"_s);
        // The version file lies inside the measured folder, so a change in its format is noticed
        // here rather than as a shifted total.
        QCOMPARE(QFileInfo(QDir(tide).filePath(InstalledFolder::versionFileName)).size(), 9);
        // Reef was installed before versions were recorded.
        const QString reef = m_root->filePath(u"Games/reef"_s);
        writeFile(reef + u"/reef.exe"_s, QByteArray(900, 'x'));
        // The marker's 4 bytes, quotes included, count too: 900 + 4 is the "904 B" the test
        // expects.
        writeFile(QDir(reef).filePath(u".etag"_s), "\"r1\"");

        // Tide must stay first, since the uninstall test takes m_games.first(). Dune has neither a
        // folder on disk nor a latest version, so no row has anything to show for it.
        m_games = {
            Game({.id = u"tide"_s,
                  .title = u"Tide"_s,
                  .downloadUrl = m_nginx->url(u"/tide.zip"_s).toString(),
                  .latestVersion = u"1.1.0"_s}),
            Game({.id = u"reef"_s,
                  .title = u"Reef"_s,
                  .downloadUrl = m_hostile.url(u"/reef.zip"_s).toString(),
                  .latestVersion = u"2.0"_s}),
            Game({.id = u"dune"_s,
                  .title = u"Dune"_s,
                  .downloadUrl = m_hostile.url(u"/never.zip"_s).toString()}),
        };
        m_recorder = std::make_unique<AnalyticsRecorder>();
        m_tracker = makeFileTracker(m_root->filePath(u"data"_s));
    }

    // The window goes first, because its providers were given the tracker and the recorder's
    // service; the folder they worked on goes last.
    void cleanup() {
        stop();
        m_tracker.reset();
        m_recorder.reset();
        m_root.reset();
    }

    // Both rows expect the same figures, with a decimal point in English and a comma in
    // Portuguese. The version numbers are not columns because they read the same in either
    // language.
    void theColumnShowsSizesAndVersions_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("downloadLabel");
        QTest::addColumn<QString>("downloadSize");
        QTest::addColumn<QString>("installedLabel");
        QTest::addColumn<QString>("installedSize");
        QTest::addColumn<QString>("installedVersionLabel");
        QTest::addColumn<QString>("latestVersionLabel");
        QTest::addRow("en") << u"en"_s << u"Download Size"_s << u"2.5 MB"_s << u"Installed Size"_s
                            << u"1.2 MB"_s << u"Installed Version"_s << u"Latest Version"_s;
        QTest::addRow("pt") << u"pt"_s << u"Tamanho do Download"_s << u"2,5 MB"_s << u"Tamanho Instalado"_s
                            << u"1,2 MB"_s << u"Versão Instalada"_s << u"Versão Mais Recente"_s;
    }

    void theColumnShowsSizesAndVersions() {
        QFETCH(QString, language);
        QFETCH(QString, downloadLabel);
        QFETCH(QString, downloadSize);
        QFETCH(QString, installedLabel);
        QFETCH(QString, installedSize);
        QFETCH(QString, installedVersionLabel);
        QFETCH(QString, latestVersionLabel);
        QVERIFY(start(language));
        // Taken before the first selection, so the final comparison covers both visits to Tide and
        // nothing from an earlier data row.
        const qsizetype asked = sizeRequests(m_nginx->accessLog());
        select(u"tide"_s);

        QVERIFY(waitForRow(u"downloadSizeRow"_s, downloadLabel, downloadSize));
        QVERIFY(waitForRow(u"installedSizeRow"_s, installedLabel, installedSize));
        QVERIFY(waitForRow(u"installedVersionRow"_s, installedVersionLabel, u"1.0.3"_s));
        QVERIFY(waitForRow(u"latestVersionRow"_s, latestVersionLabel, u"1.1.0"_s));
        // The picture is taken once the four rows are right. It is saved beside the test program
        // for a person to look at and compared with nothing.
        if (language == u"pt"_s)
            m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() +
                                             u"/detail-sizes-pt.png"_s);
        else
            m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() +
                                             u"/detail-sizes-en.png"_s);

        // A game whose server gives no usable length, installed before versions were recorded:
        // only what is known is shown, never a wrong figure.
        select(u"reef"_s);
        // Waiting for 2.0 in place of Tide's 1.1.0 shows that the column has moved on to Reef.
        // Without it, the checks for hidden rows could be reading Tide's.
        QVERIFY(waitForRow(u"latestVersionRow"_s, latestVersionLabel, u"2.0"_s));
        QVERIFY(waitForRow(u"installedSizeRow"_s, installedLabel, u"904 B"_s));
        QVERIFY(AsyncTest::waitUntil([&] { return !m_hostile.requests().isEmpty(); }));
        QVERIFY(!shown(item(u"downloadSizeRow"_s)));
        QVERIFY(!shown(item(u"installedVersionRow"_s)));

        // A server that never answers leaves the column as it is, and the window answering.
        select(u"dune"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return m_hostile.waitingHeldAnswers() > 0; }));
        // Dune has no latest version, so this row's going is the sign that Reef has left the
        // column. Only then does it mean something that the other rows are hidden.
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item(u"latestVersionRow"_s)); }));
        for (const QString& row : {u"downloadSizeRow"_s, u"installedSizeRow"_s, u"installedVersionRow"_s})
            QVERIFY2(!shown(item(row)), qPrintable(row));

        // Back to Tide: its size is not asked for again.
        select(u"tide"_s);
        QVERIFY(waitForRow(u"downloadSizeRow"_s, downloadLabel, downloadSize));
        QVERIFY(waitForRow(u"installedSizeRow"_s, installedLabel, installedSize));
        // Exactly one: the first visit asked, and the second was shown without a new request.
        QCOMPARE(sizeRequests(m_nginx->accessLog()) - asked, 1);
    }

    void theInstalledRowsGoWithTheGame() {
        QVERIFY(start(u"en"_s));
        select(u"tide"_s);
        QVERIFY(waitForRow(u"installedSizeRow"_s, u"Installed Size"_s, u"1.2 MB"_s));
        const qsizetype asked = sizeRequests(m_nginx->accessLog());

        // The service is called directly rather than through the window, so the test itself has to
        // invalidate the game's status afterwards for the column to look again.
        AsyncTest::run(
            m_ui->container().read(gameInstallationServiceProvider)->uninstallGame(m_games.first()));
        invalidateGameStatus(m_ui->container(), u"tide"_s);
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item(u"installedSizeRow"_s)); }));
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item(u"installedVersionRow"_s)); }));
        // The archive is asked about again once the game's status changed, and still shown.
        QVERIFY(AsyncTest::waitUntil([&] { return sizeRequests(m_nginx->accessLog()) > asked; }));
        // These two rows do not depend on the game being installed, so they must outlast the
        // uninstall.
        QVERIFY(waitForRow(u"downloadSizeRow"_s, u"Download Size"_s, u"2.5 MB"_s));
        QVERIFY(waitForRow(u"latestVersionRow"_s, u"Latest Version"_s, u"1.1.0"_s));
    }

private:
    // Builds the window from what init() prepared, so it needs the games, tracker and recorder in
    // place. The lambdas capture their own copies of the games and the folder path and do not
    // reach back into the test object.
    bool start(const QString& language) {
        m_ui = std::make_unique<ViewWindow>(ViewWindow::Setup{
            .overrides =
                {
                    playtimeTrackerProvider.overrideWithValue(m_tracker),
                    gamesProvider.overrideWith([games = m_games](state::Ref) { return catalogueOf(games); }),
                    installationPathProvider.overrideWith(
                        [folder = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(folder); }),
                    languageCodeProvider.overrideWithValue(language),
                    analyticsServiceProvider.overrideWithValue(m_recorder->service()),
                },
            .language = language,
            .size = {360, 760}});
        // The column is loaded only if the window could be shown. At 300 wide and 20 from the left
        // it leaves 20 on the right of the 360 wide window.
        return m_ui->show() && m_ui->load(QUrl(u"qrc:/Pavlora/Home/MetadataSection.qml"_s),
                                          {{u"x"_s, 20}, {u"y"_s, 20}, {u"width"_s, 300}});
    }

    void stop() { m_ui.reset(); }

    // An id that is not in m_games leaves the selection as it was, without an error.
    void select(const QString& id) {
        for (const Game& game : std::as_const(m_games)) {
            if (game.id() == id)
                m_ui->container().set(selectedGameProvider, std::optional<Game>(game));
        }
    }

    // The row is on screen with this label and value, as its labels draw them.
    bool waitForRow(const QString& row, const QString& label, const QString& value) {
        // The row is looked up again at each poll, as it may not exist yet. Label and value must
        // match in the same poll, so a row still holding the previous game's value keeps the wait
        // going.
        return AsyncTest::waitUntil([&] {
            QQuickItem* found = item(row);
            if (!shown(found))
                return false;
            QQuickItem* labelItem = findItem(found, u"metadataLabel"_s);
            QQuickItem* valueItem = findItem(found, u"metadataValue"_s);
            return labelItem && valueItem && labelItem->property("text").toString() == label &&
                   valueItem->property("text").toString() == value;
        });
    }

    // Needs a window, so it may be called only between start() and stop().
    QQuickItem* item(const QString& objectName) const { return m_ui->item(objectName); }

    // Declared before the server that serves it: members are destroyed in reverse order, so nginx
    // goes before its folder is removed.
    QTemporaryDir m_www;
    std::unique_ptr<NginxServer> m_nginx;
    ScriptedHttpServer m_hostile;
    QList<Game> m_games;
    std::unique_ptr<QTemporaryDir> m_root;
    std::shared_ptr<PlaytimeTracker> m_tracker;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    // Null outside a test. As the last member it would also be destroyed first, ahead of the
    // tracker and recorder it was given.
    std::unique_ptr<ViewWindow> m_ui;
};

// The variant with a GUI application, which a real Qt Quick window needs.
QTEST_MAIN(DetailSizesTest)
#include "test_detailsizes.moc"
