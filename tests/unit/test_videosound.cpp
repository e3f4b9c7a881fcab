// The full-screen viewer's volume and mute as they are kept across runs: what a stored value reads
// as (junk and values out of range read as full volume), a choice stored and read by the next run,
// and a choice made before the stored one arrived winning over it.

#include "asynctest.h"

#include "features/home/providers/videosoundnotifier.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class VideoSoundTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row, and the counter gives every row its own file name,
    // so nothing one row stores can be read by another.
    void init() {
        m_path = m_dir.filePath(u"prefs-%1.json"_s.arg(m_counter++));
        m_store = AWAIT_TASK(FileSharedPreferences::open(m_path));
    }

    void storedValuesRead_data() {
        QTest::addColumn<QString>("volume"); // stored text; empty: nothing stored
        QTest::addColumn<int>("muted");      // -1: nothing stored
        QTest::addColumn<int>("readVolume");
        QTest::addColumn<bool>("readMuted");
        QTest::newRow("nothing stored: full volume, sound on") << QString() << -1 << 100 << false;
        QTest::newRow("a volume and the mute") << u"35"_s << 1 << 35 << true;
        QTest::newRow("silence is a volume") << u"0"_s << 0 << 0 << false;
        QTest::newRow("not a number") << u"loud"_s << -1 << 100 << false;
        QTest::newRow("above the range") << u"250"_s << -1 << 100 << false;
        QTest::newRow("below the range") << u"-5"_s << -1 << 100 << false;
        QTest::newRow("a fraction") << u"40.5"_s << -1 << 100 << false;
        // Too large for a 64-bit integer, so it has to fall back to 100 and not wrap to some other
        // number.
        QTest::newRow("a huge number") << u"99999999999999999999999"_s << -1 << 100 << false;
    }
    void storedValuesRead() {
        QFETCH(QString, volume);
        QFETCH(int, muted);
        QFETCH(int, readVolume);
        QFETCH(bool, readMuted);
        // An empty text writes nothing, so the key is missing from the file and not present with
        // an empty value.
        if (!volume.isEmpty())
            QVERIFY(AWAIT_TASK(m_store->setString(PreferenceKeys::videoVolume, volume)));
        if (muted >= 0)
            QVERIFY(AWAIT_TASK(m_store->setBool(PreferenceKeys::videoMuted, muted == 1)));
        VideoSoundNotifier notifier(opener());
        // The store is handed over by a coroutine, so the state is compared after isLoaded() turns
        // true; rows that expect full volume could otherwise pass before the stored text was read.
        QVERIFY(AsyncTest::waitUntil([&] { return notifier.isLoaded(); }));
        QCOMPARE(notifier.state().volume, readVolume);
        QCOMPARE(notifier.state().muted, readMuted);
    }

    void aChoiceIsReadByTheNextRun_data() {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("kept");
        QTest::newRow("quieter") << 40 << false << 40;
        QTest::newRow("muted") << 80 << true << 80;
        QTest::newRow("beyond full is full") << 140 << false << 100;
        QTest::newRow("below silence is silence") << -20 << false << 0;
    }
    // Chooses in one notifier, then opens the same path again and reads through a second one: 140
    // must show as 100 in both, and -20 as 0.
    void aChoiceIsReadByTheNextRun() {
        QFETCH(int, chosen);
        QFETCH(bool, muted);
        QFETCH(int, kept);
        {
            // The inner block ends the first notifier before the store is reopened, so the second
            // one gets its state from the file.
            VideoSoundNotifier notifier(opener());
            QVERIFY(AsyncTest::waitUntil([&] { return notifier.isLoaded(); }));
            AWAIT_TASK(notifier.choose({chosen, muted}));
            QCOMPARE(notifier.state(), (VideoSound{kept, muted}));
        }
        // The next run reads the file afresh.
        m_store.reset();
        m_store = AWAIT_TASK(FileSharedPreferences::open(m_path));
        VideoSoundNotifier nextRun(opener());
        QVERIFY(AsyncTest::waitUntil([&] { return nextRun.isLoaded(); }));
        QCOMPARE(nextRun.state(), (VideoSound{kept, muted}));
    }

    // The choice is made before the test waits for loading; the stored 20 must not replace the
    // chosen 70 once it has been read.
    void aChoiceWinsOverTheStoredOne() {
        QVERIFY(AWAIT_TASK(m_store->setString(PreferenceKeys::videoVolume, u"20"_s)));
        VideoSoundNotifier notifier(opener());
        AWAIT_TASK(notifier.choose({70, false}));
        QVERIFY(AsyncTest::waitUntil([&] { return notifier.isLoaded(); }));
        QCOMPARE(notifier.state(), (VideoSound{70, false}));
    }

private:
    // The closure holds its own copy of the shared pointer, so the store lives at least as long as
    // the closure, even after m_store is reset. The body reads that copy without suspending first.
    OpenSharedPreferences opener() {
        return [store = m_store]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> { co_return store; };
    }

    QTemporaryDir m_dir;
    int m_counter = 0;
    QString m_path;
    std::shared_ptr<FileSharedPreferences> m_store;
};

QTEST_GUILESS_MAIN(VideoSoundTest)
#include "test_videosound.moc"
