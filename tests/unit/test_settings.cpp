/*
 * Tests the preference store on real files and, on top of it, the settings service and the state
 * cells for secret mode and the installation folder. The lower tests write or damage a file
 * directly and open a store on it; the upper ones pass in a function that opens the store, which
 * lets them delay or fail the opening. Many checks open the file a second time, so that they see
 * what was written and not what the first store holds in memory. Each test works on its own file
 * name in one shared temporary folder.
 */
#include "asynctest.h"

#include "base/debugconsole.h"
#include "base/json.h"
#include "core/providers/settingsproviders.h"
#include "core/services/settingsservice.h"
#include "platform/filesharedpreferences.h"
#include "platform/inmemorysharedpreferences.h"
#include "state/state.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;

namespace {

// A file that is missing or can't be opened gives the same empty result as an empty one. The
// polling in togglingTwiceStoresFalse relies on this before the first write has landed.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing cuts off the old content, and the bytes are flushed when the local file
// object is destroyed. A failed QVERIFY marks the test as failed but returns only from this
// helper, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Opens a store on a file of the test's own folder, like the platform store opens its own.
OpenSharedPreferences openerFor(const QString& path) {
    // Every call opens the file anew, so two services given the same path share values only
    // through the file and not through memory.
    return [path]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
        co_return co_await FileSharedPreferences::open(path);
    };
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row. The folder stays the same throughout, so tests that
    // list it must filter by their own file name.
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(u"prefs-%1.json"_s.arg(m_counter++));
        // The default games folder is derived from this variable, so the tests expect it inside
        // the temporary folder and stay off the user's own data.
        qputenv("PAVLORA_DATA_DIR", m_dir.path().toUtf8());
    }

    void storeKeepsValuesAcrossReopening() {
        {
            // The inner block ends the first store's life before the file is opened again, so the
            // values below can only come from the file.
            auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
            QVERIFY(AWAIT_TASK(store->setString(u"name"_s, u"Olá \"mundo\""_s)));
            QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, true)));
            QVERIFY(AWAIT_TASK(store->setString(u"gone"_s, u"x"_s)));
            QVERIFY(AWAIT_TASK(store->remove(u"gone"_s)));
        }
        auto reopened = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(reopened->getString(u"name"_s), std::optional<QString>(u"Olá \"mundo\""_s));
        QCOMPARE(reopened->getBool(u"flag"_s), std::optional<bool>(true));
        QCOMPARE(reopened->getString(u"gone"_s), std::nullopt);
        // A value of the other type is not returned as this one.
        QCOMPARE(reopened->getString(u"flag"_s), std::nullopt);
    }

    // Long texts (the cached catalogue) are read from the file when needed: a file left by an
    // earlier run serves them, writes of other values keep them, and a new one is served from
    // memory until its write has completed.
    void longTextsAreReadFromTheFile() {
        const QString cacheKey = u"projects_json_cache_v2"_s;
        const QString tagKey = u"projects_json_etag_v2"_s;
        // The text passes the length limit by 10 characters before its tail even begins. The tail
        // has quotes, which are escaped in the file, and an accented letter, which takes two
        // bytes, so lengths in the file and in memory differ.
        const auto longText = [](QChar fill) {
            return QString(FileSharedPreferences::kLongText + 10, fill) + u"é \"fim\""_s;
        };
        // Replaces the whole file behind the open store's back, with a short text and a flag
        // beside the long text.
        const auto writeStore = [this, &cacheKey, &tagKey](const QString& cache) {
            QJsonObject values{{tagKey, u"W/\"1\""_s}, {cacheKey, cache}, {u"flag"_s, true}};
            writeFile(m_path, QJsonDocument(values).toJson());
        };
        writeStore(longText(u'a'));
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'a')));
        // Another program changed the file: the store reads what is there now.
        writeStore(longText(u'b'));
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'b')));
        // Read without holding up the caller: the same texts, long or short.
        QCOMPARE(AWAIT_TASK(store->readString(cacheKey)), std::optional(longText(u'b')));
        QCOMPARE(AWAIT_TASK(store->readString(tagKey)), std::optional(u"W/\"1\""_s));

        // Changing a short value rewrites the file, and the long text must be carried over
        // although it isn't being set. The reopened store proves this from the file.
        QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, false)));
        QVERIFY(AWAIT_TASK(store->setString(tagKey, u"W/\"2\""_s)));
        auto reopened = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(reopened->getString(cacheKey), std::optional(longText(u'b')));
        QCOMPARE(reopened->getString(tagKey), std::optional(u"W/\"2\""_s));
        QCOMPARE(reopened->getBool(u"flag"_s), std::optional(false));

        // A QCoro task starts running when it is created, so the write is already under way here
        // but has not been awaited. The read below must return the new text even if the file still
        // holds the old one.
        QCoro::Task<bool> storing = store->setString(cacheKey, longText(u'c'));
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'c')));
        // A task can't be copied, so the named one has to be moved into the wait.
        QVERIFY(AWAIT_TASK(std::move(storing)));
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'c')));
        // Once the long write is complete, another write has to carry over the new text of c's and
        // not the earlier one of b's.
        QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, true)));
        QCOMPARE(AWAIT_TASK(FileSharedPreferences::open(m_path))->getString(cacheKey),
                 std::optional(longText(u'c')));

        // Removing the long text must not disturb the two short values, which are checked in the
        // reopened store.
        QVERIFY(AWAIT_TASK(store->remove(cacheKey)));
        QCOMPARE(store->getString(cacheKey), std::nullopt);
        reopened = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(reopened->getString(cacheKey), std::nullopt);
        QCOMPARE(reopened->getString(tagKey), std::optional(u"W/\"2\""_s));
        QCOMPARE(reopened->getBool(u"flag"_s), std::optional(true));
    }

    // A file written by another program: only the top level's texts and truth values count,
    // escapes are read exactly, long or short, and a byte-order mark is allowed.
    void membersOfAnyKindAreReadAsWritten() {
        const QByteArray longText =
            QByteArray(FileSharedPreferences::kLongText, 'a') + R"( \"fim\" \\ \u00e9\ud83c\udfae\n)";
        // The same text after decoding, with a real quote, a single backslash and a line break.
        const QString longValue =
            QString(FileSharedPreferences::kLongText, u'a') + u" \"fim\" \\ é\U0001F3AE\n"_s;
        // The first three bytes are the UTF-8 byte-order mark. The member "after" follows the long
        // text, so it is found only if the escaped quotes inside that text aren't taken for its
        // end.
        writeFile(m_path, "\xEF\xBB\xBF{\"n\": 1.5, \"nested\": {\"inner\": \"x\", \"list\": [true, \"y\"]}, "
                          "\"short\": \"a\\tb\\u0021\", \"none\": null, \"flag\": false, \"cache\": \"" +
                              longText + "\", \"after\": \"z\"}");
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(store->getString(u"short"_s), std::optional(u"a\tb!"_s));
        QCOMPARE(store->getBool(u"flag"_s), std::optional(false));
        QCOMPARE(store->getString(u"after"_s), std::optional(u"z"_s));
        // Numbers, objects and null give no text. The names "inner" and "list" exist only inside
        // the nested object and must not surface as keys of the store.
        for (const QString& key : {u"n"_s, u"nested"_s, u"inner"_s, u"list"_s, u"none"_s})
            QCOMPARE(store->getString(key), std::nullopt);
        QCOMPARE(store->getString(u"cache"_s), std::optional(longValue));
        QCOMPARE(AWAIT_TASK(store->readString(u"cache"_s)), std::optional(longValue));
        // A write keeps the long text as it was.
        QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, true)));
        QCOMPARE(AWAIT_TASK(FileSharedPreferences::open(m_path))->getString(u"cache"_s),
                 std::optional(longValue));
    }

    // All three writes are started before any is awaited. The key k is set twice, so finding
    // "third" in the file shows that the later call won.
    void writesStartedTogetherLandInOrder() {
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        auto first = store->setString(u"k"_s, u"first"_s);
        auto second = store->setString(u"other"_s, u"second"_s);
        auto third = store->setString(u"k"_s, u"third"_s);
        QVERIFY(AWAIT_TASK(std::move(first)));
        QVERIFY(AWAIT_TASK(std::move(second)));
        QVERIFY(AWAIT_TASK(std::move(third)));
        const Json::Document document = Json::parse(readAll(m_path));
        QCOMPARE(Json::toString(document["k"]), u"third"_s);
        QCOMPARE(Json::toString(document["other"]), u"second"_s);
        // No temporary file is left beside the store's file.
        const QString name = QFileInfo(m_path).fileName();
        // The pattern also matches names that begin with the store's file name, so a leftover with
        // an added ending would show up in the list.
        QCOMPARE(QDir(m_dir.path()).entryList({name + u"*"_s}, QDir::Files), QStringList{name});
    }

    // Several rows are valid JSON without being an object, which the store needs at the top level.
    void unreadableFileIsMovedAsideAndTheStoreStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"k\": \"unterminated");
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        QTest::newRow("a text") << QByteArray("\"k\"");
        QTest::newRow("a number") << QByteArray("42");
        // The leading object could be read by itself, but the text after it makes the file
        // unreadable as a whole, so "v" must not be served.
        QTest::newRow("an object, then more") << QByteArray("{\"k\": \"v\"} {}");
        // The length is given because the content starts with a zero byte, where a C string would
        // end: 3 bytes and the 8 of " garbage" make 11.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 11);
    }
    void unreadableFileIsMovedAsideAndTheStoreStartsEmpty() {
        QFETCH(QByteArray, content);
        writeFile(m_path, content);
        // Opening the store is what writes the console line, so the capture has to begin before
        // it.
        DebugConsole::Capture console;
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(store->getString(u"k"_s), std::nullopt);
        QVERIFY(!QFile::exists(m_path));
        const QStringList aside =
            QDir(m_dir.path()).entryList({QFileInfo(m_path).fileName() + u".unreadable-*"_s});
        // Exactly one file is set aside and it holds the original bytes, so the user's content is
        // not lost when the store starts afresh.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(m_dir.filePath(aside.first())), content);
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(console.lines().first().startsWith(u"Preference store unreadable"_s));
        // The next write makes a fresh, readable file.
        QVERIFY(AWAIT_TASK(store->setString(u"k"_s, u"v"_s)));
        QCOMPARE(Json::toString(Json::parse(readAll(m_path))["k"]), u"v"_s);
    }

    void processKilledWhileWritingLeavesACompleteFile() {
        // The helper program must lie in the same folder as this test's executable.
        const QString writer = QCoreApplication::applicationDirPath() + u"/preferenceswriter"_s;
        for (int attempt = 0; attempt < 4; ++attempt) {
            QProcess process;
            process.start(writer, {m_path});
            QVERIFY(process.waitForStarted());
            // Waits for the helper's first output before the countdown starts, so that the time it
            // takes to start up doesn't use up the delay.
            QVERIFY(process.waitForReadyRead(10000));
            // The delay falls between 20 and 99 ms, so each attempt cuts the helper off at a
            // different point. All attempts use one file, and later ones begin with what a killed
            // process left behind.
            QTest::qWait(20 + QRandomGenerator::global()->bounded(80));
            process.kill();
            QVERIFY(process.waitForFinished());

            // A file cut short would not parse, so this line alone already catches a half-written
            // one.
            const Json::Document document = Json::parse(readAll(m_path));
            QVERIFY(document.IsObject());
            const QString big = Json::toString(document["big"]);
            QCOMPARE(big.size(), 200000);
            // The text is one character repeated, so a mixture of two different fills would give a
            // lower count. The size check above makes sure that there is a first character.
            QCOMPARE(big.count(big.front()), big.size());
        }
    }

    // An empty stored text counts like no stored text. A stored folder comes back exactly as
    // written, with its slashes and letter case, whereas the default is given with native
    // separators.
    void installationPathFallsBackToTheDefaultFolder_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("expectDefault");
        QTest::newRow("nothing stored") << std::optional<QString>() << true;
        QTest::newRow("empty text") << std::optional<QString>(QString()) << true;
        QTest::newRow("a folder, letter case kept")
            << std::optional<QString>(u"D:/Jogos/MeusJogos"_s) << false;
    }
    void installationPathFallsBackToTheDefaultFolder() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, expectDefault);
        // With nothing stored the file is never made, so that row also covers a first start.
        if (stored) {
            auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
            QVERIFY(AWAIT_TASK(store->setString(SettingsService::installationPathKey, *stored)));
        }
        SettingsService service(openerFor(m_path));
        const QString path = AWAIT_TASK(service.getInstallationPath());
        if (expectDefault) {
            QCOMPARE(path, QDir::toNativeSeparators(m_dir.filePath(u"Games"_s)));
            QVERIFY(!QDir(path).exists()); // only computed, not created
        } else {
            QCOMPARE(path, *stored);
        }
    }

    void settingAFolderStoresItAndAFailedStoreIsAnError() {
        SettingsService service(openerFor(m_path));
        AWAIT_TASK(service.setInstallationPath(u"/mnt/Games"_s));
        // A second service opens the store for itself, so it can find the folder only if the first
        // one really wrote it.
        SettingsService later(openerFor(m_path));
        QCOMPARE(AWAIT_TASK(later.getInstallationPath()), u"/mnt/Games"_s);

        // This service gets an in-memory store in place of a file. A folder that could not be
        // stored must raise an exception, so that the caller doesn't take it for saved.
        SettingsService unstorable([]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            co_return std::make_shared<InMemorySharedPreferences>();
        });
        QVERIFY_THROWS_EXCEPTION(Exception, AWAIT_TASK(unstorable.setInstallationPath(u"/x"_s)));
    }

    void openingFailureFailsTheSettings() {
        SettingsService service([]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            // The co_return below is never reached, but it makes the lambda a coroutine. The
            // exception is therefore kept in the task and appears when the task is awaited, not
            // when the lambda is called.
            throw Exception(u"store unavailable"_s);
            co_return std::shared_ptr<SharedPreferences>();
        });
        QVERIFY_THROWS_EXCEPTION(Exception, AWAIT_TASK(service.getInstallationPath()));
    }

    // The stored flag is true and the fallback is false, so the two can be told apart in the
    // values seen.
    void secretModeUsesTheFallbackUntilTheStoreOpens() {
        {
            auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
            QVERIFY(AWAIT_TASK(store->setBool(SecretModeNotifier::secretModeKey, true)));
        }
        // The store answers only after a moment, as a slow disk would.
        state::Container container({sharedPreferencesProvider.overrideWith(
            [path = m_path](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                // Awaiting the timer suspends the coroutine until it fires after 50 ms, while the
                // event loop keeps running. A coroutine lambda doesn't copy its captures, so path
                // is read through the closure after the wait and the closure must live that long.
                QTimer delay;
                delay.setSingleShot(true);
                delay.start(50);
                co_await delay;
                std::shared_ptr<SharedPreferences> store = co_await FileSharedPreferences::open(path);
                co_return store;
            })});
        // Declared before the subscription, so it is destroyed after it and the callback never
        // writes to a list that is gone.
        QList<bool> seen;
        // The last argument asks for a call with the current value at once, which gives the first
        // false.
        auto subscription = container.listen(
            secretModeProvider, [&](bool on) { seen.append(on); }, true);
        QCOMPARE(seen, QList<bool>{false});
        // A toggle before the store answered changes only the fallback.
        QCOMPARE(container.notifier(secretModeProvider).toggleSecretMode(), true);
        QVERIFY(AsyncTest::waitUntil([&] { return !container.read(sharedPreferencesProvider).isLoading(); }));
        QVERIFY(AsyncTest::waitUntil([&] { return seen.size() == 3; }));
        // The first value is the fallback, the second comes from the toggle, and the third is the
        // stored flag read once the store is open. That third one is reported even though it
        // equals the second.
        QCOMPARE(seen, (QList<bool>{false, true, true}));
        QCOMPARE(container.read(secretModeProvider), true);
    }

    void togglingTwiceStoresFalse() {
        state::Container container({sharedPreferencesProvider.overrideWith(
            [path = m_path](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                co_return co_await FileSharedPreferences::open(path);
            })});
        // Waiting for the store first means that the toggles act on the stored flag and not on the
        // fallback.
        AWAIT_TASK(container.future(sharedPreferencesProvider));
        QCOMPARE(container.read(secretModeProvider), false);
        auto& notifier = container.notifier(secretModeProvider);
        QCOMPARE(notifier.toggleSecretMode(), true);
        QCOMPARE(notifier.toggleSecretMode(), false);
        // A toggle returns the new value without waiting for the write, so the file is polled
        // until it holds false. Empty content is passed over because parsing it would throw.
        QVERIFY(AsyncTest::waitUntil([&] {
            const QByteArray bytes = readAll(m_path);
            return !bytes.isEmpty() &&
                   !Json::parse(bytes)[SecretModeNotifier::secretModeKey.toUtf8().constData()].GetBool();
        }));

        // A new container (a restart) reads the stored flag.
        state::Container restarted({sharedPreferencesProvider.overrideWith(
            [path = m_path](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                co_return co_await FileSharedPreferences::open(path);
            })});
        AWAIT_TASK(restarted.future(sharedPreferencesProvider));
        QCOMPARE(restarted.read(secretModeProvider), false);
    }

    // Loading and failure are handled differently: while the store is loading secret mode uses its
    // fallback, but once opening has failed, reading it throws.
    void storeThatFailsToOpenFailsSecretMode() {
        state::Container container({sharedPreferencesProvider.overrideWith(
            [](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                // As in openingFailureFailsTheSettings, the unreachable co_return keeps the
                // exception inside the task.
                throw Exception(u"no store"_s);
                co_return std::shared_ptr<SharedPreferences>();
            })});
        QVERIFY(AsyncTest::waitUntil([&] { return container.read(sharedPreferencesProvider).hasError(); }));
        QVERIFY_THROWS_EXCEPTION(Exception, container.read(secretModeProvider));
    }

    // The cell reads through whichever service the container holds, so overriding the service is
    // enough to lead it to this test's file.
    void installationPathCellFollowsTheService() {
        state::Container container({settingsServiceProvider.overrideWithValue(
            std::make_shared<SettingsService>(openerFor(m_path)))});
        QCOMPARE(AWAIT_TASK(container.future(installationPathProvider)),
                 QDir::toNativeSeparators(m_dir.filePath(u"Games"_s)));
        AWAIT_TASK(container.read(settingsServiceProvider)->setInstallationPath(u"/srv/games"_s));
        // The folder was changed on the service, past the cell. Invalidating makes the cell ask
        // the service again instead of relying on its earlier answer.
        container.invalidate(installationPathProvider);
        QCOMPARE(AWAIT_TASK(container.future(installationPathProvider)), u"/srv/games"_s);
    }

private:
    // Declared first so that it outlives the other members. The folder and everything in it, files
    // set aside included, is deleted with the test object.
    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
