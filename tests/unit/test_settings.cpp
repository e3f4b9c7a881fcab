/*
 * Tests the preferences store on real files, then the settings service and state cells built on
 * it. Values pass from a store to a writer working off the calling thread and from there to the
 * file, so the tests start writes as tasks, hold or fail them through a replaced write function,
 * and read the file back directly or through a newly opened store. The later tests put a service
 * or container on such a store and check fallbacks, order and errors. Each run gets its own file
 * name from init(), while the folder is shared.
 */
#include "asynctest.h"

#include "base/debugconsole.h"
#include "base/json.h"
#include "core/providers/settingsproviders.h"
#include "core/services/settingsservice.h"
#include "platform/atomicfile.h"
#include "platform/filesharedpreferences.h"
#include "platform/filewritequeue.h"
#include "platform/inmemorysharedpreferences.h"
#include "platform/preferencekeys.h"
#include "state/state.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWaitCondition>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <atomic>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives the same empty result as an empty one, which lets a caller
// poll for a file that does not exist yet.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed, and so flushed, when the function returns, so a
// store opened or read next sees all of it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Writes the test holds on the writer thread until it releases them one by one, noting the value
// under "k" of each write as it begins.
class HeldWrites {
public:
    // The function keeps a pointer to this object, so the object must outlive the stores using it;
    // the tests declare it first. Write number n goes on once n releases were given: the second to
    // begin waits until releaseOne() has been called twice. Stores given functions from the same
    // object share the count.
    FileSharedPreferences::WriteFile operation() {
        return [this](const QString& path, const QByteArray& bytes) {
            QMutexLocker lock(&m_mutex);
            // Noted before the wait, so that started() already shows a write that is being held.
            m_started.append(Json::toString(Json::parse(bytes)["k"]));
            const qsizetype number = m_started.size();
            // The condition is checked again after each wake-up, since a release wakes all waiting
            // writes, including those whose turn has not come.
            while (m_released < number)
                m_changed.wait(&m_mutex);
            // The real write runs without the lock, so the test can ask started() or release more
            // while the disk is busy.
            lock.unlock();
            return FileSharedPreferences::writeDurably(path, bytes);
        };
    }
    QStringList started() {
        // The list is copied under the lock because the writer thread appends to it.
        QMutexLocker lock(&m_mutex);
        return m_started;
    }
    void releaseOne() {
        QMutexLocker lock(&m_mutex);
        // Releases are counted, not just signalled, so one given before its write has begun is not
        // lost.
        ++m_released;
        m_changed.wakeAll();
    }
    // Lets every write go, for a test that ends early.
    void releaseAll() {
        QMutexLocker lock(&m_mutex);
        // No write number can exceed this, so writes that begin later pass without waiting too.
        m_released = std::numeric_limits<qsizetype>::max();
        m_changed.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    QStringList m_started;
    qsizetype m_released = 0;
};

// Opens a store on a file of the test's own folder, like the platform store opens its own.
OpenSharedPreferences openerFor(const QString& path) {
    // Opens a new store at each call, so two services made for one path share the file but not a
    // store object, and a value seen by both has been through the file.
    return [path]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
        co_return co_await FileSharedPreferences::open(path);
    };
}

// An opening of the store that waits until the test lets it finish, so that the test decides in
// which order two openings end.
class OpeningGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row.
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(u"prefs-%1.json"_s.arg(m_counter++));
        // The default games folder is worked out from this variable, so the tests that expect
        // "Games" find it below the temporary folder and not in the user's own data.
        qputenv("PAVLORA_DATA_DIR", m_dir.path().toUtf8());
    }

    void storeKeepsValuesAcrossReopening() {
        {
            // The inner block ends this store before the file is opened again, so the values read
            // below can only come from the file. The quotes and the accented letter check that
            // text is escaped and decoded on the way.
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
        // Ten characters over the limit, with an end that needs both unescaping and multi-byte
        // decoding, so a wrong cut or a raw copy of the file's bytes would show.
        const auto longText = [](QChar fill) {
            return QString(FileSharedPreferences::kLongText + 10, fill) + u"é \"fim\""_s;
        };
        // Writes past the store, as another program would, so the store is not told of the change.
        const auto writeStore = [this, &cacheKey, &tagKey](const QString& cache) {
            QJsonObject values{{tagKey, u"W/\"1\""_s}, {cacheKey, cache}, {u"flag"_s, true}};
            writeFile(m_path, QJsonDocument(values).toJson());
        };
        writeStore(longText(u'a'));
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'a')));
        // Another program changed the file: the store reads what is there now.
        writeStore(longText(u'b'));
        // Both texts have the same length and differ only in their letters; a store that had kept
        // the first in memory would still answer with 'a'.
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'b')));
        // Read without holding up the caller: the same texts, long or short.
        QCOMPARE(AWAIT_TASK(store->readString(cacheKey)), std::optional(longText(u'b')));
        QCOMPARE(AWAIT_TASK(store->readString(tagKey)), std::optional(u"W/\"1\""_s));

        // These writes produce a new file although the long text was not part of the change; it
        // has to be carried over from the old file, or the cached catalogue would be lost with
        // every small setting.
        QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, false)));
        QVERIFY(AWAIT_TASK(store->setString(tagKey, u"W/\"2\""_s)));
        auto reopened = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(reopened->getString(cacheKey), std::optional(longText(u'b')));
        QCOMPARE(reopened->getString(tagKey), std::optional(u"W/\"2\""_s));
        QCOMPARE(reopened->getBool(u"flag"_s), std::optional(false));

        // The task is started but not awaited yet, so the next line asks while the write may still
        // be under way and must already get the new text.
        QCoro::Task<bool> storing = store->setString(cacheKey, longText(u'c'));
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'c')));
        QVERIFY(AWAIT_TASK(std::move(storing)));
        // Asked again after the write completed, when the text may come from the file instead of
        // memory; the switch must not change the answer.
        QCOMPARE(store->getString(cacheKey), std::optional(longText(u'c')));
        // One more write of another value, now that the long text was stored by this same store
        // and not found in the file at opening.
        QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, true)));
        QCOMPARE(AWAIT_TASK(FileSharedPreferences::open(m_path))->getString(cacheKey),
                 std::optional(longText(u'c')));

        // Once removed, the text must not be found again through its old place in the file, and
        // the short values beside it must survive.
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
        const QString longValue =
            QString(FileSharedPreferences::kLongText, u'a') + u" \"fim\" \\ é\U0001F3AE\n"_s;
        // The first three bytes are the UTF-8 byte-order mark. "after" stands behind the long text
        // to check that reading goes on at the right place once that text ends.
        writeFile(m_path, "\xEF\xBB\xBF{\"n\": 1.5, \"nested\": {\"inner\": \"x\", \"list\": [true, \"y\"]}, "
                          "\"short\": \"a\\tb\\u0021\", \"none\": null, \"flag\": false, \"cache\": \"" +
                              longText + "\", \"after\": \"z\"}");
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(store->getString(u"short"_s), std::optional(u"a\tb!"_s));
        QCOMPARE(store->getBool(u"flag"_s), std::optional(false));
        QCOMPARE(store->getString(u"after"_s), std::optional(u"z"_s));
        // A number, an object and a null have no text to give, and inner and list exist only
        // inside "nested"; all must read as absent, not as converted text.
        for (const QString& key : {u"n"_s, u"nested"_s, u"inner"_s, u"list"_s, u"none"_s})
            QCOMPARE(store->getString(key), std::nullopt);
        QCOMPARE(store->getString(u"cache"_s), std::optional(longValue));
        QCOMPARE(AWAIT_TASK(store->readString(u"cache"_s)), std::optional(longValue));
        // A write keeps the long text as it was.
        QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, true)));
        QCOMPARE(AWAIT_TASK(FileSharedPreferences::open(m_path))->getString(u"cache"_s),
                 std::optional(longValue));
    }

    void writesStartedTogetherLandInOrder() {
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        // All three writes are started before any is awaited. The key k is set twice around
        // another one, so the file must end with "third" and still hold the value set in between.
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
        // The pattern is the file's name with anything after it, so a leftover named after the
        // store's file would appear in the list.
        QCOMPARE(QDir(m_dir.path()).entryList({name + u"*"_s}, QDir::Files), QStringList{name});
    }

    // Two stores of one file (two parts of the program, say) share its one writer: while the first
    // write is held, the second waits instead of landing beside it, and the file ends with the
    // write asked last.
    void writesOfOneFileFromTwoStoresLandInTheOrderAsked() {
        HeldWrites held;
        // Both stores write through the same held object, so started() counts the writes of the
        // two together.
        auto one = AWAIT_TASK(FileSharedPreferences::open(m_path, held.operation()));
        auto other = AWAIT_TASK(FileSharedPreferences::open(m_path, held.operation()));
        // Declared after the stores, so on an early return it runs before they are destroyed;
        // otherwise a held write would keep the writer thread waiting for good.
        const auto letGo = qScopeGuard([&] { held.releaseAll(); });
        QCoro::Task<bool> first = one->setString(u"k"_s, u"first"_s);
        // The first write must have begun before the second is asked, or the look below would
        // prove nothing.
        QVERIFY(AsyncTest::waitUntil([&] { return held.started().size() == 1; }));
        QCoro::Task<bool> second = other->setString(u"k"_s, u"second"_s);
        // Bounded look for what must not happen: the second write beginning beside the first.
        QVERIFY(
            !AsyncTest::waitUntil([&] { return held.started().size() > 1; }, std::chrono::milliseconds(300)));
        // With the first write let go, the second may begin, and the count reaches 2.
        held.releaseOne();
        QVERIFY(AsyncTest::waitUntil([&] { return held.started().size() == 2; }));
        held.releaseOne();
        QVERIFY(AWAIT_TASK(std::move(first)));
        QVERIFY(AWAIT_TASK(std::move(second)));
        QCOMPARE(held.started(), (QStringList{u"first"_s, u"second"_s}));
        QCOMPARE(Json::toString(Json::parse(readAll(m_path))["k"]), u"second"_s);
        // A store opened now reads the file after every write handed over before it.
        QCoro::Task<bool> third = one->setString(u"k"_s, u"third"_s);
        // The third write is now held on the writer, so the file still says "second" when the
        // opening starts. Getting "third" from the new store shows that the opening waited for it.
        QVERIFY(AsyncTest::waitUntil([&] { return held.started().size() == 3; }));
        QCoro::Task<std::shared_ptr<FileSharedPreferences>> opening = FileSharedPreferences::open(m_path);
        held.releaseOne();
        QCOMPARE(AWAIT_TASK(std::move(opening))->getString(u"k"_s), std::optional(u"third"_s));
        QVERIFY(AWAIT_TASK(std::move(third)));
    }

    // A write that fails is tried again; one that keeps failing is reported, and its values go
    // with the next write instead of being dropped.
    void aFailedWriteIsTriedAgainOrReported_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("stored");
        QTest::newRow("fails once") << 1 << true;
        QTest::newRow("fails every try") << FileSharedPreferences::kWriteAttempts << false;
    }
    void aFailedWriteIsTriedAgainOrReported() {
        QFETCH(int, failures);
        QFETCH(bool, stored);
        // Atomic because the write function runs on the writer thread while the test reads the
        // count; shared so that the function held by the store and the test use the same counter.
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto store = AWAIT_TASK(FileSharedPreferences::open(
            m_path, [calls, failures](const QString& path, const QByteArray& bytes) {
                // The first calls up to the given number fail without touching the file. With 1
                // failure, call 1 returns false and call 2 really writes.
                if (++*calls <= failures)
                    return false;
                return FileSharedPreferences::writeDurably(path, bytes);
            }));
        DebugConsole::Capture console;
        QCOMPARE(AWAIT_TASK(store->setString(u"k"_s, u"v"_s)), stored);
        // One failure takes two calls. When every try fails the store stops at kWriteAttempts, so
        // the count equals the failures.
        QCOMPARE(calls->load(), stored ? failures + 1 : failures);
        // In the failing case no file appears at all, since the replaced function never reached
        // the real write.
        QCOMPARE(QFile::exists(m_path), stored);
        const QString reported = u"Preference store: %1 not written after %2 attempts; the values stay in "
                                 "memory and go with the next write"_s.arg(
                                     m_path, QString::number(FileSharedPreferences::kWriteAttempts));
        // A failure made good by a later try is not reported; giving up takes one line, however
        // many tries there were.
        QCOMPARE(console.lines(), stored ? QStringList() : QStringList{reported});
        // Memory holds the new value even when the file does not.
        QCOMPARE(store->getString(u"k"_s), std::optional(u"v"_s));

        // The failures are used up by now, so this write succeeds. It sets only the flag, so
        // finding k in the file shows that the unwritten value went along with it.
        QVERIFY(AWAIT_TASK(store->setBool(u"flag"_s, true)));
        const Json::Document document = Json::parse(readAll(m_path));
        QCOMPARE(Json::toString(document["k"]), u"v"_s);
        QVERIFY(document["flag"].GetBool());
    }

    // The program's end waits for the writes under way, so nothing asked to be stored is lost
    // with the process.
    void theEndWaitsForTheWritesUnderWay() {
        HeldWrites held;
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path, held.operation()));
        const auto letGo = qScopeGuard([&] { held.releaseAll(); });
        QCoro::Task<bool> writing = store->setString(u"k"_s, u"last"_s);
        // Makes sure the write is held on the writer thread before the end is asked to wait for
        // it.
        QVERIFY(AsyncTest::waitUntil([&] { return held.started().size() == 1; }));
        // The write is let go only once the end has begun waiting for it.
        std::atomic<bool> ending = false;
        std::atomic<bool> ended = false;
        std::atomic<bool> endedBeforeRelease = false;
        // finishAll() blocks this thread until the writes are done, so the release has to come
        // from another one.
        std::thread releaser([&] {
            while (!ending)
                std::this_thread::yield();
            // Read before the release: true here would mean that finishAll() came back while the
            // write was still held.
            endedBeforeRelease = ended.load();
            held.releaseOne();
        });
        ending = true;
        FileWriteQueue::finishAll();
        ended = true;
        // Joined before the result is read, because endedBeforeRelease is set on that thread.
        releaser.join();
        QVERIFY(!endedBeforeRelease);
        // The file is checked before the task is awaited, so it was finishAll() and not the await
        // that saw the write through.
        QCOMPARE(Json::toString(Json::parse(readAll(m_path))["k"]), u"last"_s);
        QVERIFY(AWAIT_TASK(std::move(writing)));
    }

    // Many writers of one file at once, through stores and straight through the durable
    // replacement: every write succeeds, the file parses, holds the write asked last, and no
    // temporary file is left beside it.
    void concurrentWritersOfOneFileLeaveTheLastWrite() {
        // Eight stores of one file with 25 rounds make 200 writes, all started before the first is
        // awaited. The last one asked is round 24 on store 7, hence "24-7" below.
        std::vector<std::shared_ptr<FileSharedPreferences>> stores;
        for (int i = 0; i < 8; ++i)
            stores.push_back(AWAIT_TASK(FileSharedPreferences::open(m_path)));
        std::vector<QCoro::Task<bool>> writes;
        for (int round = 0; round < 25; ++round)
            for (int i = 0; i < 8; ++i)
                writes.push_back(stores[static_cast<size_t>(i)]->setString(
                    u"k"_s, u"%1-%2"_s.arg(QString::number(round), QString::number(i))));
        for (QCoro::Task<bool>& write : writes)
            QVERIFY(AWAIT_TASK(std::move(write)));
        QCOMPARE(Json::toString(Json::parse(readAll(m_path))["k"]), u"24-7"_s);

        const QString raw = m_dir.filePath(u"raw-%1.json"_s.arg(m_counter));
        std::atomic<int> failed = 0;
        std::vector<std::thread> threads;
        // The thread's number is captured by value, since the loop variable goes on changing while
        // the threads run.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i)
                    if (!AtomicFile::write(
                            raw, "{\"k\":\"" + QByteArray::number(t) + '-' + QByteArray::number(i) + "\"}",
                            u"test"_s))
                        ++failed;
            });
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(failed.load(), 0);
        const QString last = Json::toString(Json::parse(readAll(raw))["k"]);
        // The threads have no common order, so which one ends last is open. Whichever it is, the
        // last replacement of all is also that thread's own last, so the value ends in 24: "3-24",
        // say.
        QVERIFY2(last.endsWith(u"-24"_s), qPrintable(last));
        const QString name = QFileInfo(m_path).fileName();
        QCOMPARE(QDir(m_dir.path()).entryList({name + u"*"_s}, QDir::Files), QStringList{name});
        QCOMPARE(QDir(m_dir.path()).entryList({QFileInfo(raw).fileName() + u"*"_s}, QDir::Files),
                 QStringList{QFileInfo(raw).fileName()});
    }

    void unreadableFileIsMovedAsideAndTheStoreStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"k\": \"unterminated");
        // This row and the next two are valid JSON but not an object, so parsing alone is not
        // enough to accept a file.
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        QTest::newRow("a text") << QByteArray("\"k\"");
        QTest::newRow("a number") << QByteArray("42");
        // A readable object at the start does not save the file; anything but the one object makes
        // it unreadable as a whole.
        QTest::newRow("an object, then more") << QByteArray("{\"k\": \"v\"} {}");
        // The length is given because the first byte is zero; without it the text would end there
        // and the row would test an empty file.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 11);
    }
    void unreadableFileIsMovedAsideAndTheStoreStartsEmpty() {
        QFETCH(QByteArray, content);
        writeFile(m_path, content);
        // Set up before the opening, which is when the line is written.
        DebugConsole::Capture console;
        auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        QCOMPARE(store->getString(u"k"_s), std::nullopt);
        QVERIFY(!QFile::exists(m_path));
        const QStringList aside =
            QDir(m_dir.path()).entryList({QFileInfo(m_path).fileName() + u".unreadable-*"_s});
        QCOMPARE(aside.size(), 1);
        // The file is moved aside, not rewritten: its bytes are exactly what was there, so the
        // user's data can still be recovered by hand.
        QCOMPARE(readAll(m_dir.filePath(aside.first())), content);
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(console.lines().first().startsWith(u"Preference store unreadable"_s));
        // The next write makes a fresh, readable file.
        QVERIFY(AWAIT_TASK(store->setString(u"k"_s, u"v"_s)));
        QCOMPARE(Json::toString(Json::parse(readAll(m_path))["k"]), u"v"_s);
    }

    void processKilledWhileWritingLeavesACompleteFile() {
        // A helper program that must lie beside the test program; it is given the file to write.
        const QString writer = QCoreApplication::applicationDirPath() + u"/preferenceswriter"_s;
        for (int attempt = 0; attempt < 4; ++attempt) {
            QProcess process;
            // The four runs use the same file, so from the second on the writer starts from what a
            // killed one left behind.
            process.start(writer, {m_path});
            QVERIFY(process.waitForStarted());
            // Waits for the helper's first output, so the kill does not fall before it has got
            // going.
            QVERIFY(process.waitForReadyRead(10000));
            // Between 20 and 99 milliseconds, so the kill falls at a different point of the
            // writing from run to run.
            QTest::qWait(20 + QRandomGenerator::global()->bounded(80));
            process.kill();
            QVERIFY(process.waitForFinished());

            const Json::Document document = Json::parse(readAll(m_path));
            QVERIFY(document.IsObject());
            const QString big = Json::toString(document["big"]);
            // The value must be whole: 200000 copies of a single character. A cut file would fail
            // to parse or be shorter, and a mix of two writes would show a second character in the
            // count below.
            QCOMPARE(big.size(), 200000);
            QCOMPARE(big.count(big.front()), big.size());
        }
    }

    void installationPathFallsBackToTheDefaultFolder_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("expectDefault");
        QTest::newRow("nothing stored") << std::optional<QString>() << true;
        // An empty text is treated like no value, so it leads to the default folder and not to an
        // empty path.
        QTest::newRow("empty text") << std::optional<QString>(QString()) << true;
        QTest::newRow("a folder, letter case kept")
            << std::optional<QString>(u"D:/Jogos/MeusJogos"_s) << false;
    }
    void installationPathFallsBackToTheDefaultFolder() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, expectDefault);
        // Without a stored value no file is made, so the service also meets a store whose file
        // does not exist.
        if (stored) {
            auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
            QVERIFY(AWAIT_TASK(store->setString(PreferenceKeys::installationPath, *stored)));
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
        // This service opens a store of its own, so the folder has to have reached the file and
        // not just the first service's memory.
        SettingsService later(openerFor(m_path));
        QCOMPARE(AWAIT_TASK(later.getInstallationPath()), u"/mnt/Games"_s);

        // With a store that lives in memory alone, setting the folder must throw, so the caller is
        // not told that a choice was kept when it was not.
        SettingsService unstorable([]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            co_return std::make_shared<InMemorySharedPreferences>();
        });
        QVERIFY_THROWS_EXCEPTION(Exception, AWAIT_TASK(unstorable.setInstallationPath(u"/x"_s)));
    }

    // Two limits chosen one after the other while the store is still opening: whichever opening
    // ends first, the last choice is the one stored.
    void theLastLimitChosenIsStoredWhateverOrderTheStoreOpensIn() {
        const std::shared_ptr<SharedPreferences> store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        std::vector<std::shared_ptr<OpeningGate>> gates;
        // Each opening adds its gate to the list and waits there, so gates[0] belongs to the first
        // call and gates[1] to the second. All openings end with the same store.
        SettingsService service([store, &gates]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            const auto gate = std::make_shared<OpeningGate>();
            gates.push_back(gate);
            auto opening = qCoro(gate.get(), &OpeningGate::opened);
            co_await opening;
            co_return store;
        });
        QCoro::Task<> first = service.setDownloadSpeedLimit(250'000);
        QCoro::Task<> second = service.setDownloadSpeedLimit(500'000);
        // Both calls got as far as their opening without the event loop turning, so the order in
        // which they were made is already fixed here.
        QCOMPARE(gates.size(), size_t(2));
        // The openings end in reverse. If each limit were simply stored when its opening ended,
        // 250000 would be written last and win.
        Q_EMIT gates[1]->opened();
        Q_EMIT gates[0]->opened();
        AsyncTest::run(std::move(first));
        AsyncTest::run(std::move(second));
        // The limit is stored as text, not as a number.
        QCOMPARE(store->getString(PreferenceKeys::downloadSpeedLimit), std::optional<QString>(u"500000"_s));
    }

    void openingFailureFailsTheSettings() {
        SettingsService service([]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            throw Exception(u"store unavailable"_s);
            // Never reached, but needed: the co_return makes this a coroutine, so the exception is
            // kept in the task and comes out where it is awaited, not at the call.
            co_return std::shared_ptr<SharedPreferences>();
        });
        QVERIFY_THROWS_EXCEPTION(Exception, AWAIT_TASK(service.getInstallationPath()));
    }

    void secretModeUsesTheFallbackUntilTheStoreOpens() {
        {
            auto store = AWAIT_TASK(FileSharedPreferences::open(m_path));
            QVERIFY(AWAIT_TASK(store->setBool(PreferenceKeys::secretMode, true)));
        }
        // The store answers only after a moment, as a slow disk would.
        state::Container container({sharedPreferencesProvider.overrideWith(
            [path = m_path](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                QTimer delay;
                delay.setSingleShot(true);
                delay.start(50);
                co_await delay;
                std::shared_ptr<SharedPreferences> store = co_await FileSharedPreferences::open(path);
                co_return store;
            })});
        QList<bool> seen;
        // The last argument asks for the current value at once, so the fallback is already in the
        // list before the store has opened.
        auto subscription = container.listen(
            secretModeProvider, [&](bool on) { seen.append(on); }, true);
        QCOMPARE(seen, QList<bool>{false});
        // A toggle before the store answered changes only the fallback.
        QCOMPARE(container.notifier(secretModeProvider).toggleSecretMode(), true);
        QVERIFY(AsyncTest::waitUntil([&] { return !container.read(sharedPreferencesProvider).isLoading(); }));
        QVERIFY(AsyncTest::waitUntil([&] { return seen.size() == 3; }));
        // The fallback false, the toggled true, then the stored true. The stored flag is reported
        // although it equals the value before it, which is why the wait above counts three entries
        // and does not look for a change.
        QCOMPARE(seen, (QList<bool>{false, true, true}));
        QCOMPARE(container.read(secretModeProvider), true);
    }

    void togglingTwiceStoresFalse() {
        state::Container container({sharedPreferencesProvider.overrideWith(
            [path = m_path](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                co_return co_await FileSharedPreferences::open(path);
            })});
        // The store must be open before the toggles, or they would change only the fallback and
        // nothing would reach the file.
        AWAIT_TASK(container.future(sharedPreferencesProvider));
        QCOMPARE(container.read(secretModeProvider), false);
        auto& notifier = container.notifier(secretModeProvider);
        QCOMPARE(notifier.toggleSecretMode(), true);
        QCOMPARE(notifier.toggleSecretMode(), false);
        // Toggling returns before its write is done, so the file is polled. It may not exist yet,
        // or may still hold true from the first toggle; the wait ends when it says false.
        QVERIFY(AsyncTest::waitUntil([&] {
            const QByteArray bytes = readAll(m_path);
            return !bytes.isEmpty() &&
                   !Json::parse(bytes)[PreferenceKeys::secretMode.toUtf8().constData()].GetBool();
        }));

        // A new container (a restart) reads the stored flag.
        state::Container restarted({sharedPreferencesProvider.overrideWith(
            [path = m_path](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                co_return co_await FileSharedPreferences::open(path);
            })});
        AWAIT_TASK(restarted.future(sharedPreferencesProvider));
        // False is also the fallback, so the polled file above is what shows that the flag was
        // really stored.
        QCOMPARE(restarted.read(secretModeProvider), false);
    }

    void storeThatFailsToOpenFailsSecretMode() {
        state::Container container({sharedPreferencesProvider.overrideWith(
            [](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                throw Exception(u"no store"_s);
                co_return std::shared_ptr<SharedPreferences>();
            })});
        // Reading the provider is what starts the opening, so the first turn of this loop sets it
        // off and later ones wait for the error.
        QVERIFY(AsyncTest::waitUntil([&] { return container.read(sharedPreferencesProvider).hasError(); }));
        // The fallback serves only while the store is opening; once that has failed, reading the
        // flag throws instead of answering false.
        QVERIFY_THROWS_EXCEPTION(Exception, container.read(secretModeProvider));
    }

    void installationPathCellFollowsTheService() {
        state::Container container({settingsServiceProvider.overrideWithValue(
            std::make_shared<SettingsService>(openerFor(m_path)))});
        QCOMPARE(AWAIT_TASK(container.future(installationPathProvider)),
                 QDir::toNativeSeparators(m_dir.filePath(u"Games"_s)));
        AWAIT_TASK(container.read(settingsServiceProvider)->setInstallationPath(u"/srv/games"_s));
        // The folder was set through the service, not through the cell, so the cell is told to
        // drop its answer and ask again.
        container.invalidate(installationPathProvider);
        QCOMPARE(AWAIT_TASK(container.future(installationPathProvider)), u"/srv/games"_s);
    }

private:
    // One folder for the whole run, deleted with the test object. Files of earlier tests stay in
    // it, so checks on its content filter by the current file's name.
    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
};

// Runs with a core application and no display, which still gives the event loop that the tasks and
// timers need.
QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
