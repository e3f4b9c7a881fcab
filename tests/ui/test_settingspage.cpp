// The settings page as a player meets it: the real page in a window under a virtual X server, its
// texts following the language cell as the launcher's window does, every control reached and used
// with the keyboard. Starting with the system writes into a private configuration home; the image
// cache is a fixture folder and real images served by a local server; "Check for updates" asks a
// local feed.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "qmlerrors.h"
#include "quickitems.h"
#include "scriptedhttpserver.h"
#include "viewwindow.h"

#include "app/qmlmodules.h"
#include "base/buildsettings.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/network/cachingnetworkaccessmanagerfactory.h"
#include "core/providers/launcheroptionsnotifier.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/providers/updateproviders.h"
#include "features/settings/sections/imagecachesectionstate.h"
#include "l10n/applocalizations.h"
#include "l10n/localeresolution.h"
#include "platform/autostartentry.h"
#include "platform/filesharedpreferences.h"
#include "state/state.h"
#include "ui/interfacelanguage.h"
#include "ui/texts.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

QCoro::Task<std::shared_ptr<FileSharedPreferences>> freshStore(QString path) {
    std::shared_ptr<FileSharedPreferences> store = co_await FileSharedPreferences::open(path);
    co_return store;
}

QCoro::Task<std::shared_ptr<SharedPreferences>> storeOf(std::shared_ptr<SharedPreferences> store) {
    co_return store;
}

using QuickItems::shown;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// A feed naming `version`; a newer one carries the package members a release needs.
QByteArray feedNaming(const QString& version, const QString& channel = u"stable"_s) {
    return u"{\"version\": \"%1\", \"url\": \"pavlora-launcher-%1.zip\", \"channel\": \"%2\", \"size\": "
           u"4096, "
           "\"sha256\": \"%3\", \"signature_v2\": \"%4\"}"_s
               .arg(version, channel, QString::fromLatin1(QByteArray(32, 'h').toHex()),
                    QString::fromLatin1(QByteArray(64, 's').toBase64()))
               .toUtf8();
}

QByteArray pngImage() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const AppLocalizations& textsOf(const QString& language) {
    return lookupAppLocalizations(language);
}

} // namespace

class SettingsPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        // The window's look, as the launcher's window sets it, so the screenshot shows it.
        ViewWindow::useLauncherStyle();
        QVERIFY(m_feed.listen());
        QVERIFY(m_images.listen());
        // Images the window may keep for an hour without asking again.
        m_images.setResponse({.status = 200,
                              .headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=3600"}},
                              .body = pngImage()});
    }

    void init() {
        failOnQmlErrors();
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(m_root->filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root->filePath(u"config"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"data"_s)));
        QVERIFY(QDir().mkpath(m_root->filePath(u"Games"_s)));
        m_feed.clearRequests();
        m_feed.setResponse({.status = 200, .body = feedNaming(currentVersion)});
        m_images.clearRequests();
        m_recorder = std::make_unique<AnalyticsRecorder>();
        m_tray = true;
    }

    void cleanup() {
        stop();
        m_recorder.reset();
        m_root.reset();
    }

    // The language box, reached with Tab and changed with the arrows, redraws every label of the
    // page at once in the chosen language, stores the choice and shows it again after a restart;
    // System follows the system's language (English in this test's environment).
    void theLanguageChangesTheLabelsAtOnce_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("shownIndex");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<int>("afterIndex");
        QTest::addRow("system to Portuguese") << QString() << 0 << 2 << u"pt"_s << u"pt"_s << 2;
        QTest::addRow("Portuguese to English") << u"pt"_s << 2 << -1 << u"en"_s << u"en"_s << 1;
        QTest::addRow("English to Portuguese") << u"en"_s << 1 << 1 << u"pt"_s << u"pt"_s << 2;
        QTest::addRow("Portuguese to System") << u"pt"_s << 2 << -2 << u"en"_s << u"system"_s << 0;
        QTest::addRow("an unknown name reads as System") << u"klingon"_s << 0 << 2 << u"pt"_s << u"pt"_s << 2;
    }
    void theLanguageChangesTheLabelsAtOnce() {
        QFETCH(QString, stored);
        QFETCH(int, shownIndex);
        QFETCH(int, downs);
        QFETCH(QString, language);
        QFETCH(QString, storedName);
        QFETCH(int, afterIndex);
        if (!stored.isNull())
            QVERIFY(writeFile(preferencesPath(), u"{\"interface_language\": \"%1\"}"_s.arg(stored).toUtf8()));
        QVERIFY(start());
        QQuickItem* box = item(u"languageBox"_s);
        QTRY_COMPARE(box->property("currentIndex").toInt(), shownIndex);
        const AppLocalizations& before = textsOf(m_ui->container().read(languageCodeProvider));

        focusByTab(box);
        for (int i = 1; i <= std::abs(downs); ++i) {
            QTest::keyClick(&m_ui->window(), downs > 0 ? Qt::Key_Down : Qt::Key_Up);
            QTRY_COMPARE(box->property("currentIndex").toInt(), shownIndex + (downs > 0 ? i : -i));
        }

        const AppLocalizations& after = textsOf(language);
        QTRY_COMPARE(m_ui->container().read(languageCodeProvider), language);
        // Drawn at once, without a restart: the title, the headings, the buttons and the choices.
        QCOMPARE(label(u"settingsTitle"_s), after.settingsTitle());
        QCOMPARE(label(u"languageHeading"_s), after.languageHeading());
        QCOMPARE(label(u"folderHeading"_s), after.gameInstallationFolder());
        QCOMPARE(label(u"changeFolderButton"_s), after.changeFolder());
        QCOMPARE(label(u"checkUpdatesButton"_s), after.checkForUpdates());
        QCOMPARE(label(u"autostartSwitch"_s), after.startWithSystem());
        QCOMPARE(label(u"launcherVersion"_s), after.launcherVersion(BuildSettings::applicationVersion()));
        QCOMPARE(label(u"updateChannelLabel"_s), after.updateChannel(BuildSettings::updateChannel()));
        QCOMPARE(label(u"updateStatus"_s), after.updateNotChecked());
        QTRY_COMPARE(label(u"imageCacheSize"_s), after.imageCacheSize(after.byteSize(0)));
        QCOMPARE(box->property("displayText").toString(),
                 (QStringList{after.languageSystem(), after.languageEnglish(), after.languagePortuguese()})
                     .at(box->property("currentIndex").toInt()));
        if (&before != &after)
            QVERIFY(label(u"settingsTitle"_s) != before.settingsTitle());
        // The toolkit's own texts follow too.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 language == u"pt"_s ? u"Cancelar"_s : u"Cancel"_s);
        if (downs == 2 && language == u"pt"_s && stored.isNull())
            screenshot(u"pt"_s);

        QVERIFY(AsyncTest::waitUntil(
            [&] { return readFile(preferencesPath()).contains(u"\"%1\""_s.arg(storedName).toUtf8()); }));
        restart();
        QTRY_COMPARE(item(u"languageBox"_s)->property("currentIndex").toInt(), afterIndex);
        QCOMPARE(label(u"settingsTitle"_s), after.settingsTitle());
    }

    // The switch writes the autostart entry and removes it, each time showing what the system
    // reads back; an entry already there shows as on when the page opens, and a failure to write
    // says so and leaves the switch off.
    void startWithTheSystemWritesAndRemovesTheEntry_data() {
        QTest::addColumn<QString>("language");
        QTest::addRow("en") << u"en"_s;
        QTest::addRow("pt") << u"pt"_s;
    }
    void startWithTheSystemWritesAndRemovesTheEntry() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        QQuickItem* toggle = item(u"autostartSwitch"_s);
        QCOMPARE(label(u"autostartSwitch"_s), textsOf(language).startWithSystem());
        QVERIFY(!toggle->property("checked").toBool());
        QVERIFY(!QFileInfo::exists(entryPath()));

        focusByTab(toggle);
        QTest::keyClick(&m_ui->window(), Qt::Key_Space);
        QVERIFY(AsyncTest::waitUntil([&] { return QFileInfo::exists(entryPath()); }));
        QTRY_VERIFY(toggle->property("checked").toBool() && toggle->isEnabled());
        QVERIFY(readFile(entryPath()).contains(QFile::encodeName(AutostartEntry::launcherExecutable())));

        // Opened again, the page reads the entry back.
        restart(language);
        toggle = item(u"autostartSwitch"_s);
        QTRY_VERIFY(toggle->property("checked").toBool());
        focusByTab(toggle);
        QTest::keyClick(&m_ui->window(), Qt::Key_Space);
        QVERIFY(AsyncTest::waitUntil([&] { return !QFileInfo::exists(entryPath()); }));
        QTRY_VERIFY(!toggle->property("checked").toBool() && toggle->isEnabled());

        // A file where the autostart folder should be: nothing can be written.
        QVERIFY(QDir(m_root->filePath(u"config/autostart"_s)).removeRecursively());
        QVERIFY(writeFile(m_root->filePath(u"config/autostart"_s), "not a folder"));
        QTest::keyClick(&m_ui->window(), Qt::Key_Space);
        QTRY_VERIFY(toggle->isEnabled() && !toggle->property("checked").toBool());
        QTRY_COMPARE(m_ui->messages().property("text").toString(), textsOf(language).startWithSystemFailed());
    }

    // What closing the window does is chosen with the keyboard and stored; without a tray the
    // choice cannot be made and the page says that closing quits.
    void theCloseChoiceIsStored_data() {
        QTest::addColumn<QString>("language");
        QTest::addRow("en") << u"en"_s;
        QTest::addRow("pt") << u"pt"_s;
    }
    void theCloseChoiceIsStored() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        QQuickItem* box = item(u"closeBox"_s);
        QCOMPARE(box->property("currentIndex").toInt(), 1);
        QCOMPARE(box->property("displayText").toString(), textsOf(language).closeQuit());
        QVERIFY(!shown(item(u"closeWithoutTray"_s)));
        focusByTab(box);
        QTest::keyClick(&m_ui->window(), Qt::Key_Up);
        QTRY_COMPARE(m_ui->container().read(launcherOptionsProvider).close,
                     LauncherOptions::Close::hideToTray);
        QCOMPARE(box->property("displayText").toString(), textsOf(language).closeHideToTray());
        QVERIFY(AsyncTest::waitUntil([&] { return readFile(preferencesPath()).contains("\"tray\""); }));
        if (language == u"en"_s)
            screenshot(u"en"_s);

        m_tray = false;
        restart(language);
        box = item(u"closeBox"_s);
        QTRY_COMPARE(box->property("currentIndex").toInt(), 0);
        QVERIFY(!box->isEnabled());
        QVERIFY(shown(item(u"closeWithoutTray"_s)));
        QCOMPARE(label(u"closeWithoutTray"_s), textsOf(language).closeWithoutTray());
    }

    // The page shows the cache's size, counted off the window's thread; clearing asks first, and
    // after it the size reads 0 and an image the cache held is fetched from the server again.
    void clearingTheImageCache_data() {
        QTest::addColumn<QString>("language");
        QTest::addRow("en") << u"en"_s;
        QTest::addRow("pt") << u"pt"_s;
    }
    void clearingTheImageCache() {
        QFETCH(QString, language);
        const AppLocalizations& texts = textsOf(language);
        const QString folder = CachingNetworkAccessManagerFactory::cacheDirectory();
        QVERIFY(writeFile(folder + u"/data8/a/one.d"_s, QByteArray(1500, 'a')));
        QVERIFY(writeFile(folder + u"/data8/b/two.d"_s, QByteArray(2500, 'b')));
        QVERIFY(writeFile(folder + u"/prepared/three"_s, QByteArray(1000, 'c')));
        // A link inside the cache to a folder elsewhere: neither counted nor followed when clearing.
        const QString elsewhere = m_root->filePath(u"elsewhere/keep.bin"_s);
        QVERIFY(writeFile(elsewhere, QByteArray(100000, 'k')));
        QVERIFY(QFile::link(m_root->filePath(u"elsewhere"_s), folder + u"/data8/link"_s));
        QVERIFY(start(language));

        // An image through the window's own network access, kept in the cache.
        QVERIFY(showImage());
        QCOMPARE(m_images.requests().size(), 1);
        // Shown again while it is fresh: the cache serves it without asking.
        QVERIFY(showImage());
        QCOMPARE(m_images.requests().size(), 1);

        // Counted again, the fixture and the image.
        ImageCacheSectionState* settings = page()->findChild<ImageCacheSectionState*>();
        settings->countImageCache();
        QTRY_VERIFY(settings->imageCacheBytes() > 5000);
        const auto counted = static_cast<qint64>(settings->imageCacheBytes());
        QVERIFY2(counted < 100000, qPrintable(QString::number(counted)));
        QCOMPARE(label(u"imageCacheSize"_s), texts.imageCacheSize(texts.byteSize(counted)));

        // Escape answers no: nothing is removed.
        QQuickItem* button = item(u"clearImageCacheButton"_s);
        QCOMPARE(label(u"clearImageCacheButton"_s), texts.clearImageCache());
        focusByTab(button);
        QTest::keyClick(&m_ui->window(), Qt::Key_Return);
        QVERIFY(AsyncTest::waitUntil([&] { return shown(item(u"clearImageCacheQuestion"_s)); }));
        QCOMPARE(label(u"clearImageCacheQuestion"_s), texts.clearImageCacheQuestion());
        QVERIFY(AsyncTest::waitUntil([&] { return item(u"clearImageCacheCancel"_s)->hasActiveFocus(); }));
        // Escape closes the question, not the page.
        QSignalSpy leaving(page(), SIGNAL(back()));
        QTest::keyClick(&m_ui->window(), Qt::Key_Escape);
        QVERIFY(AsyncTest::waitUntil([&] { return !shown(item(u"clearImageCacheQuestion"_s)); }));
        QCOMPARE(leaving.count(), 0);
        QVERIFY(QFileInfo::exists(folder + u"/data8/a/one.d"_s));

        // Tab to the answer that clears, and Return.
        button->forceActiveFocus();
        QTest::keyClick(&m_ui->window(), Qt::Key_Return);
        QVERIFY(AsyncTest::waitUntil([&] { return item(u"clearImageCacheCancel"_s)->hasActiveFocus(); }));
        QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
        QVERIFY(AsyncTest::waitUntil([&] { return item(u"clearImageCacheConfirm"_s)->hasActiveFocus(); }));
        QCOMPARE(label(u"clearImageCacheConfirm"_s), texts.clearImageCacheConfirm());
        QTest::keyClick(&m_ui->window(), Qt::Key_Return);
        QTRY_COMPARE(filesBelow(folder), QStringList());
        QVERIFY(QFileInfo::exists(elsewhere));
        QTRY_COMPARE(label(u"imageCacheSize"_s), texts.imageCacheSize(texts.byteSize(0)));
        QVERIFY(!button->isEnabled());
        QTRY_COMPARE(m_ui->messages().property("text").toString(), texts.imageCacheCleared());

        // The image comes from the server again.
        QVERIFY(showImage());
        QCOMPARE(m_images.requests().size(), 2);
    }

    // "Check for updates", pressed with the keyboard, asks the feed and says what it found in the
    // player's language; a feed that never answers ends at the deadline.
    void checkForUpdatesShowsTheResult_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("latest");
        QTest::addRow("en, up to date") << u"en"_s << feedNaming(currentVersion) << false << 2 << QString();
        QTest::addRow("pt, up to date") << u"pt"_s << feedNaming(currentVersion) << false << 2 << QString();
        QTest::addRow("en, newer") << u"en"_s << feedNaming(u"2.0.1"_s) << false << 3 << u"2.0.1"_s;
        QTest::addRow("pt, newer") << u"pt"_s << feedNaming(u"2.0.1"_s) << false << 3 << u"2.0.1"_s;
        QTest::addRow("en, newer on another channel")
            << u"en"_s << feedNaming(u"2.0.1"_s, u"beta"_s) << false << 2 << QString();
        QTest::addRow("en, damaged") << u"en"_s << QByteArray("{\"version\": \"2.0") << false << 4
                                     << QString();
        QTest::addRow("pt, damaged") << u"pt"_s << QByteArray("\x89PNG\r\n\x1a\n garbage") << false << 4
                                     << QString();
        QTest::addRow("en, huge") << u"en"_s << QByteArray(1 << 20, ' ') << false << 4 << QString();
        QTest::addRow("en, trickles past the deadline")
            << u"en"_s << feedNaming(u"2.0.1"_s) << false << 4 << QString();
        QTest::addRow("en, never answers") << u"en"_s << QByteArray() << true << 4 << QString();
        QTest::addRow("pt, never answers") << u"pt"_s << QByteArray() << true << 4 << QString();
    }
    void checkForUpdatesShowsTheResult() {
        QFETCH(QString, language);
        QFETCH(QByteArray, feed);
        QFETCH(bool, silent);
        QFETCH(int, state);
        QFETCH(QString, latest);
        const AppLocalizations& texts = textsOf(language);
        ScriptedHttpServer::Response response{.status = 200, .body = feed};
        response.held = silent;
        if (QByteArray(QTest::currentDataTag()).contains("trickles")) {
            // A byte every 100 ms: the whole feed would take many times the deadline.
            response.chunkSize = 1;
            response.chunkDelay = std::chrono::milliseconds(100);
        }
        m_feed.setResponse(response);
        QVERIFY(start(language));
        QCOMPARE(label(u"launcherVersion"_s), texts.launcherVersion(BuildSettings::applicationVersion()));
        QCOMPARE(label(u"updateChannelLabel"_s), texts.updateChannel(BuildSettings::updateChannel()));
        QCOMPARE(label(u"updateStatus"_s), texts.updateNotChecked());

        QQuickItem* button = item(u"checkUpdatesButton"_s);
        focusByTab(button);
        QTest::keyClick(&m_ui->window(), Qt::Key_Return);
        QTRY_COMPARE(label(u"updateStatus"_s), texts.updateChecking());
        QVERIFY(!button->isEnabled());
        QVERIFY(AsyncTest::waitUntil([&] { return label(u"updateStatus"_s) != texts.updateChecking(); },
                                     std::chrono::seconds(10)));
        const QStringList expected{texts.updateNotChecked(), texts.updateChecking(), texts.updateUpToDate(),
                                   texts.launcherUpdateAvailable(latest), texts.updateCheckFailed()};
        QCOMPARE(label(u"updateStatus"_s), expected.at(state));
        QCOMPARE(
            m_ui->container().read(updateStatusProvider).latestVersion, state == 4 ? QString() : [&] {
                return latest.isEmpty() ? (feed.contains("beta") ? u"2.0.1"_s : currentVersion) : latest;
            }());
        QVERIFY(button->isEnabled());
        QCOMPARE(m_feed.requests().size(), 1);
        QCOMPARE(shown(item(u"updateError"_s)), state == 4);
        if (silent || response.chunkSize > 0)
            QVERIFY2(label(u"updateError"_s).contains(u"did not arrive"_s),
                     qPrintable(label(u"updateError"_s)));
        m_feed.releaseHeldAnswers();
    }

    // Every control of the page is reached with Tab in order, carries a focus ring, is scrolled
    // into view and has a name for screen readers.
    void everyControlIsReachedWithTheKeyboard() {
        QAccessible::setActive(true);
        QVERIFY(start(u"en"_s, QSize(720, 420)));
        QVERIFY(AsyncTest::waitUntil([&] { return item(u"changeFolderButton"_s)->hasActiveFocus(); }));
        const QStringList order{u"speedLimitChoice"_s,  u"languageBox"_s,        u"autostartSwitch"_s,
                                u"closeBox"_s,          u"checkUpdatesButton"_s, u"backButton"_s,
                                u"changeFolderButton"_s};
        QQuickItem* flick = item(u"settingsScroller"_s);
        for (const QString& name : order) {
            QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
            QQuickItem* control = item(name);
            QVERIFY2(AsyncTest::waitUntil([&] { return control->hasActiveFocus(); }),
                     qPrintable(name + u" after Tab"_s));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(), qPrintable(name));
            const QList<QQuickItem*> rings = control->childItems();
            QVERIFY2(std::any_of(rings.cbegin(), rings.cend(),
                                 [](QQuickItem* child) {
                                     return QString::fromLatin1(child->metaObject()->className())
                                         .startsWith(u"FocusRing"_s);
                                 }),
                     qPrintable(name + u" has no focus ring"_s));
            // The focused control lies within the visible part of the page.
            if (name != u"backButton"_s) {
                const QRectF inView =
                    control->mapRectToItem(flick, QRectF(0, 0, control->width(), control->height()));
                QVERIFY2(inView.top() >= 0 && inView.bottom() <= flick->height(),
                         qPrintable(name + u" out of view"_s));
            }
        }
        QAccessible::setActive(false);
    }

private:
    static inline const QString currentVersion = u"1.4.0"_s;

    QString preferencesPath() const { return m_root->filePath(u"data/preferences.json"_s); }
    QString entryPath() const { return m_root->filePath(u"config/autostart/pavlora-launcher.desktop"_s); }

    // The page in a window, its texts following the language cell; `language` none: as stored.
    bool start(const QString& language = QString(), QSize size = QSize(900, 1000)) {
        // The store is read from its file at each start, as a new process reads it.
        m_store = AsyncTest::run(freshStore(preferencesPath()));
        const std::shared_ptr<SharedPreferences> store = m_store;
        const QString code =
            language.isEmpty() ? LauncherOptions::languageCode(LauncherOptionsNotifier::read(*store).language,
                                                               LocaleResolution::platformLocale())
                               : language;
        UpdateCheck::Source source;
        source.feedUrl = m_feed.url(u"/launcher/setup/feed.json"_s);
        source.currentVersion = currentVersion;
        source.channel = u"stable"_s;
        source.deadline = std::chrono::milliseconds(1500);
        m_ui = std::make_unique<ViewWindow>(ViewWindow::Setup{
            .overrides =
                {
                    installationPathProvider.overrideWith(
                        [folder = m_root->filePath(u"Games"_s)](state::Ref) { return fixedPath(folder); }),
                    languageCodeProvider.overrideWithValue(code),
                    launcherOptionsProvider.overrideWith([store](state::Ref&) {
                        return std::make_shared<LauncherOptionsNotifier>([store] { return storeOf(store); });
                    }),
                    trayAvailableProvider.overrideWithValue(m_tray),
                    updateSourceProvider.overrideWithValue(source),
                    analyticsServiceProvider.overrideWithValue(m_recorder->service()),
                },
            .size = size});
        // Images come through the launcher's network cache, and the texts follow the language cell.
        CachingNetworkAccessManagerFactory::install(m_ui->engine());
        m_language =
            std::make_unique<InterfaceLanguage>(m_ui->container(), *m_ui->scope().texts(), m_ui->engine());
        if (!m_ui->show() ||
            !m_ui->load(
                "import QtQuick\nimport Pavlora.Settings\nimport Pavlora.Ui\n"
                "FocusScope { SettingsScreen { objectName: \"page\"; anchors.fill: parent; focus: true }\n"
                "TransientMessageHost { anchors.fill: parent } }",
                QUrl(u"qrc:/settingspagetest.qml"_s)))
            return false;
        m_ui->view()->setSize(m_ui->window().size());
        m_ui->view()->forceActiveFocus();
        if (!m_ui->activate())
            return false;
        // The page opens with the keyboard on its first control.
        return AsyncTest::waitUntil([&] { return item(u"changeFolderButton"_s)->hasActiveFocus(); });
    }

    void stop() {
        m_feed.releaseHeldAnswers();
        m_language.reset();
        m_ui.reset();
        // A choice still being stored holds the store until its write is done.
        QVERIFY(AsyncTest::waitUntil([&] { return m_store.use_count() <= 1; }));
        m_store.reset();
    }

    void restart(const QString& language = QString()) {
        stop();
        QVERIFY(start(language));
    }

    // Tabs from wherever the keyboard is until `control` has it.
    void focusByTab(QQuickItem* control) {
        for (int i = 0; i < 12 && !control->hasActiveFocus(); ++i) {
            QTest::keyClick(&m_ui->window(), Qt::Key_Tab);
            AsyncTest::waitUntil([&] { return control->hasActiveFocus(); }, std::chrono::milliseconds(300));
        }
        QVERIFY2(control->hasActiveFocus(), qPrintable(control->objectName()));
    }

    // Shows the image the server holds in a new element of the window, without the engine's own
    // memory of images, and waits until it is drawn.
    bool showImage() {
        QQmlComponent component(&m_ui->engine());
        component.setData("import QtQuick\nImage { cache: false; asynchronous: true }", QUrl());
        std::unique_ptr<QQuickItem> image(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{u"source"_s, m_images.url(u"/cover.png"_s)}})));
        if (!image)
            return false;
        image->setParentItem(m_ui->window().contentItem());
        // Ready, or Error: the test's comparisons of requests say which.
        return AsyncTest::waitUntil([&] { return image->property("status").toInt() == 1; });
    }

    void screenshot(const QString& language) {
        QTest::qWait(100);
        m_ui->window().grabWindow().save(QCoreApplication::applicationDirPath() + u"/settings-page-"_s +
                                         language + u".png"_s);
    }

    QQuickItem* item(const QString& objectName) const { return m_ui->item(objectName); }
    QQuickItem* page() const { return item(u"page"_s); }
    QString label(const QString& objectName) const {
        QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : u"<no %1>"_s.arg(objectName);
    }

    ScriptedHttpServer m_feed;
    ScriptedHttpServer m_images;
    bool m_tray = true;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::shared_ptr<SharedPreferences> m_store;
    std::unique_ptr<ViewWindow> m_ui;
    std::unique_ptr<InterfaceLanguage> m_language;
};

int main(int argc, char** argv) {
    // The system speaks British English here, whatever the machine running the test does.
    qputenv("LC_ALL", "en_GB.UTF-8");
    qputenv("LANGUAGE", "en_GB");
    QApplication app(argc, argv);
    SettingsPageTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_settingspage.moc"
