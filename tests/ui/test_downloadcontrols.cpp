// The controls a player has over downloads, in a window under a virtual X server, in both
// languages: Pause and Resume beside Cancel on a running download (the real installation against a
// private nginx that sends slowly), the queue's places and its arrows when several games are
// started, and the download speed limit in the settings, stored and read again by a new start.
// Controls are reached with Tab and pressed with the keyboard.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "nginxserver.h"
#include "qmlerrors.h"
#include "quickitems.h"
#include "viewwindow.h"
#include "ziptestarchive.h"

#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "state/state.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {

// The path is taken by value, so the coroutine's frame keeps its own copy and the task stays valid
// after the caller's string is gone.
QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    const QList<Game> copy = games;
    co_return copy;
}

using QuickItems::shown;

QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : u"<none>"_s;
}

// The texts expected on screen in one language. wordsFor() fills the fields by position, so a
// change of order here must be made in both of its lists.
struct Words {
    QString downloading;
    QString paused;
    QString pause;
    QString resume;
    // Places count from 1 and leave out the running game: with alpha downloading, beta shows place
    // 1 and gamma place 2.
    QString queuedFirst;
    QString queuedSecond;
    QString noLimit;
    QString limitLabel;
};

// Any code other than "pt" gets the English words.
Words wordsFor(const QString& language) {
    if (language == u"pt")
        return {u"Baixando..."_s,
                u"Pausado"_s,
                u"Pausar"_s,
                u"Continuar"_s,
                u"Na fila · posição 1"_s,
                u"Na fila · posição 2"_s,
                u"Sem limite"_s,
                u"Limite de velocidade de download"_s};
    return {u"Downloading..."_s,   u"Paused"_s,           u"Pause"_s,    u"Resume"_s,
            u"Queued · place 1"_s, u"Queued · place 2"_s, u"No limit"_s, u"Download speed limit"_s};
}

} // namespace

class DownloadControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        ViewWindow::useLauncherStyle();
        QVERIFY(m_www.isValid());
        ZipTestArchive archive;
        // Twelve files of 256 KiB make 3 MiB, and random bytes do not shrink noticeably, so the
        // transfer time follows from the server's rate. The index is also the seed, which lets a
        // test make the bytes of one file again and compare them with the installed copy.
        for (int i = 0; i < 12; ++i)
            archive.file(u"data/%1.bin"_s.arg(i),
                         ZipTestArchive::randomBytes(256 * 1024, static_cast<quint32>(i)));
        m_archive = archive.toBytes();
        for (const QString& id : {u"alpha"_s, u"beta"_s, u"gamma"_s}) {
            QFile file(m_www.filePath(u"slow/%1.zip"_s.arg(id)));
            // Opening a file for writing does not create its folder, so the folder comes first;
            // mkpath also succeeds when it already exists.
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(m_archive);
        }
        // About three seconds for a whole archive: time enough to press the controls.
        m_server = std::make_unique<NginxServer>(m_www.path(), u"location /slow/ { limit_rate 1m; }"_s);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // The addresses come from the server, so the games are built after it has started. The
        // tests rely on this order: 0 is alpha, 1 beta, 2 gamma.
        for (const QString& id : {u"alpha"_s, u"beta"_s, u"gamma"_s})
            m_games.append(Game(Game::Data{
                .id = id, .title = id, .downloadUrl = m_server->url(u"/slow/%1.zip"_s.arg(id)).toString()}));
    }

    // Runs before each data row, so a stored setting or queue of the English row cannot reach the
    // Portuguese one. The environment is set before start() creates the window.
    void init() {
        failOnQmlErrors();
        // Inside the suite's folder: the temporary folder a test sets is gone when the next starts.
        m_root = std::make_unique<QTemporaryDir>(m_www.filePath(u"run-XXXXXX"_s));
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        qputenv("TMPDIR", QFile::encodeName(m_root->filePath(u"tmp"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"data"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"tmp"_s)));
        m_recorder = std::make_unique<AnalyticsRecorder>();
    }

    // Also runs after a failed check, when a window may still be open. The window goes before the
    // recorder because it was given the recorder's service.
    void cleanup() {
        stop();
        m_recorder.reset();
        // The queue's file is written on a worker; the folder goes once nothing writes there.
        QThreadPool::globalInstance()->waitForDone();
        m_root.reset();
    }

    // Pause shows "Paused" and the share kept, the button turns into Resume, and Resume takes the
    // download on to the end.
    void pauseAndResumeFromTheKeyboard_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("pt") << u"pt"_s;
    }
    void pauseAndResumeFromTheKeyboard() {
        QFETCH(QString, language);
        const Words words = wordsFor(language);
        QVERIFY(start(language, u"qrc:/Pavlora/Home/DownloadProgress.qml"_s, {{u"gameId"_s, u"alpha"_s}}));
        GameDownloadNotifier& downloads = m_ui->container().notifier(gameDownloadProvider);
        // A QCoro task begins running when it is called, so the download proceeds while the test
        // works the window. The task is kept so that its end can be awaited after the pause.
        QCoro::Task<> task = downloads.downloadGame(m_games.at(0));
        QQuickItem* text = item(u"progressText"_s);
        QQuickItem* pause = item(u"pauseDownloadButton"_s);
        QVERIFY(
            AsyncTest::waitUntil([&] { return textOf(text).startsWith(words.downloading) && shown(pause); }));
        QCOMPARE(textOf(pause), words.pause);

        // Tab from Cancel reaches Pause; Space presses it.
        item(u"cancelDownloadButton"_s)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
        QVERIFY(AsyncTest::waitUntil([&] { return pause->hasActiveFocus(); }));
        // Progress runs from 0 to 1. Waiting for a tenth leaves a share worth keeping, so the
        // paused text has a percentage above zero to show.
        QVERIFY(AsyncTest::waitUntil([&] { return downloads.state().value(u"alpha"_s).progress >= 0.1; },
                                     std::chrono::seconds(20)));
        QTest::keyClick(&m_ui->window(), Qt::Key_Space);
        // Pausing ends the task started above. Awaiting it first means the progress read next no
        // longer moves while it is compared with the text.
        AsyncTest::run(std::move(task), std::chrono::seconds(20));
        const InstallationState paused = downloads.state().value(u"alpha"_s);
        QCOMPARE(paused.stage, InstallStage::paused);
        // Rounded to a whole number, as the view must do too: a progress of 0.346 is 34.6 and
        // reads "Paused 35%".
        const QString percent = QString::number(paused.progress * 100.0, 'f', 0);
        QTRY_COMPARE(textOf(text), words.paused + u' ' + percent + u'%');
        QTRY_COMPARE(textOf(pause), words.resume);
        QVERIFY(shown(pause));
        m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() +
                                         u"/downloadcontrols-paused-"_s + language + u".png"_s);

        // Pause and Resume are one item with a changing text. It must keep the focus, since the
        // next Space is sent without another Tab.
        QVERIFY(pause->hasActiveFocus());
        QTest::keyClick(&m_ui->window(), Qt::Key_Space);
        // The button started this download, so there is no task to await and the state is watched
        // instead. Idle alone does not prove an installation, as a cancelled game is idle too; the
        // files checked below do.
        QVERIFY(AsyncTest::waitUntil(
            [&] { return downloads.state().value(u"alpha"_s).stage == InstallStage::idle; },
            std::chrono::seconds(30)));
        QVERIFY(QFile::exists(m_root->filePath(u"Games/alpha/.etag"_s)));
        // This file was added to the archive last. Seed 11 gives its expected bytes, so a wrongly
        // joined download would show here.
        QFile installed(m_root->filePath(u"Games/alpha/data/11.bin"_s));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), ZipTestArchive::randomBytes(256 * 1024, 11));
    }

    // Games started while one downloads wait with their place; the arrows change the order, the
    // first has no way up and the last none down.
    void theQueueShowsAndChangesItsOrder_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("pt") << u"pt"_s;
    }
    void theQueueShowsAndChangesItsOrder() {
        QFETCH(QString, language);
        const Words words = wordsFor(language);
        QVERIFY(start(language, u"qrc:/Pavlora/Home/DownloadProgress.qml"_s, {{u"gameId"_s, u"gamma"_s}}));
        GameDownloadNotifier& downloads = m_ui->container().notifier(gameDownloadProvider);
        // Alpha has to be still downloading when its stage is checked near the end, so the steps
        // between must fit in its roughly three seconds.
        QCoro::Task<> running = downloads.downloadGame(m_games.at(0));
        // For a game that has to wait, the task ends once it is queued, not once it is installed.
        // Awaiting each in turn fixes the order as beta, gamma.
        AsyncTest::run(downloads.downloadGame(m_games.at(1)));
        AsyncTest::run(downloads.downloadGame(m_games.at(2)));
        QQuickItem* text = item(u"progressText"_s);
        QQuickItem* up = item(u"moveUpInQueueButton"_s);
        QQuickItem* down = item(u"moveDownInQueueButton"_s);
        QTRY_COMPARE(textOf(text), words.queuedSecond);
        QVERIFY(shown(up) && shown(down));
        QVERIFY(!shown(item(u"pauseDownloadButton"_s)));
        QCOMPARE(up->property("enabled").toBool(), true);
        QCOMPARE(down->property("enabled").toBool(), false);

        item(u"cancelDownloadButton"_s)->forceActiveFocus(Qt::TabFocusReason);
        // Pause is hidden for a waiting game, so one Tab from Cancel lands on the up arrow.
        QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
        QVERIFY(AsyncTest::waitUntil([&] { return up->hasActiveFocus(); }));
        QTest::keyClick(&m_ui->window(), Qt::Key_Space);
        QTRY_COMPARE(textOf(text), words.queuedFirst);
        QCOMPARE(downloads.queue(), (QStringList{u"gamma"_s, u"beta"_s}));
        QTRY_COMPARE(up->property("enabled").toBool(), false);
        QCOMPARE(down->property("enabled").toBool(), true);
        m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() +
                                         u"/downloadcontrols-queued-"_s + language + u".png"_s);

        // Cancel takes the game out of the queue; the one running goes on.
        item(u"cancelDownloadButton"_s)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&m_ui->window(), Qt::Key_Space);
        QTRY_COMPARE(downloads.queue(), QStringList{u"beta"_s});
        QCOMPARE(downloads.state().value(u"gamma"_s).stage, InstallStage::idle);
        QCOMPARE(downloads.state().value(u"alpha"_s).stage, InstallStage::downloading);
        // Beta leaves the queue before alpha is cancelled, so the end of alpha finds no waiting
        // game to start.
        downloads.cancelDownload(u"beta"_s);
        downloads.cancelDownload(u"alpha"_s);
        // The download must have ended before cleanup() destroys the window and the container
        // whose notifier it uses.
        AsyncTest::run(std::move(running), std::chrono::seconds(20));
    }

    // The section offers no limit first and speeds after; a choice made with the keyboard holds
    // for the downloads at once and is read again by a new start.
    void theSpeedLimitIsChosenAndKept_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("pt") << u"pt"_s;
    }
    void theSpeedLimitIsChosenAndKept() {
        QFETCH(QString, language);
        const Words words = wordsFor(language);
        QVERIFY(start(language, u"qrc:/Pavlora/Settings/DownloadSpeedSection.qml"_s, {}));
        QQuickItem* choice = item(u"speedLimitChoice"_s);
        QVERIFY(choice);
        QTRY_COMPARE(choice->property("displayText").toString(), words.noLimit);
        QCOMPARE(textOf(item(u"speedLimitLabel"_s)), words.limitLabel);
        QCOMPARE(service()->downloadSpeedLimit(), qint64(0));
        choice->forceActiveFocus(Qt::TabFocusReason);
        // Two steps down from index 0, no limit, reach index 2: 500,000 bytes a second, shown as
        // 500 KB/s with 1,000 bytes to the KB.
        QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QTest::keyClick(&m_ui->window(), Qt::Key_Down);
        QTRY_COMPARE(service()->downloadSpeedLimit(), qint64(500'000));
        QCOMPARE(choice->property("displayText").toString(), u"500 KB/s"_s);
        m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() +
                                         u"/downloadcontrols-settings-"_s + language + u".png"_s);
        // The service can hold the new limit before it is on disk, so the test waits for the key
        // to appear in a file. Only the key is looked for; the new start below checks the value.
        QVERIFY(AsyncTest::waitUntil([&] {
            QDir data(m_root->filePath(u"data"_s));
            for (const QString& name : data.entryList(QDir::Files)) {
                QFile file(data.filePath(name));
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains("download_speed_limit"))
                    return true;
            }
            return false;
        }));

        // The old window goes first, because assigning a new one in start() would build it while
        // the old still lived. The data folder stays, so the choice can only come back from disk.
        stop();
        QVERIFY(start(language, u"qrc:/Pavlora/Settings/DownloadSpeedSection.qml"_s, {}));
        QTRY_COMPARE(item(u"speedLimitChoice"_s)->property("currentIndex").toInt(), 2);
    }

private:
    // Returns false instead of checking here, since QVERIFY would leave only this function and let
    // the test go on. The window is activated last, once the view is loaded, so that it can
    // receive keys.
    bool start(const QString& language, const QString& view, const QVariantMap& properties) {
        m_ui = std::make_unique<ViewWindow>(ViewWindow::Setup{
            .overrides =
                {
                    playtimeTrackerProvider.overrideWithValue(nullptr),
                    gamesProvider.overrideWith([games = m_games](state::Ref) { return catalogueOf(games); }),
                    installationPathProvider.overrideWith(
                        [folder = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(folder); }),
                    languageCodeProvider.overrideWithValue(language),
                    analyticsServiceProvider.overrideWithValue(m_recorder->service()),
                },
            .language = language,
            .size = {720, 240}});
        if (!m_ui->show() || !m_ui->load(QUrl(view), properties))
            return false;
        m_ui->view()->setPosition(QPointF(24, 24));
        return m_ui->activate();
    }

    // Items and notifier references taken from the window are invalid after this.
    void stop() { m_ui.reset(); }

    std::shared_ptr<GameInstallationService> service() const {
        return m_ui->container().read(gameInstallationServiceProvider);
    }
    QQuickItem* item(const QString& objectName) const { return m_ui->item(objectName); }

    // Members are destroyed in reverse order, so this folder, declared first, outlasts the server
    // that reads from it and the run folders inside it.
    QTemporaryDir m_www;
    QByteArray m_archive;
    std::unique_ptr<NginxServer> m_server;
    QList<Game> m_games;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::unique_ptr<ViewWindow> m_ui;
};

QTEST_MAIN(DownloadControlsTest)
#include "test_downloadcontrols.moc"
