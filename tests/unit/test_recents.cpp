/*
 * Checks the list of recently played games against a real preferences file. Each test run gets a
 * new file, optionally puts a stored list in it, then builds a notifier that loads the list
 * through the opener. A play is recorded and the result is compared both in the notifier's state
 * and in what the store holds. Loading is asynchronous, so a test waits for isLoaded() before it
 * looks at the state.
 */
#include "asynctest.h"

#include "base/json.h"
#include "features/home/providers/recentsnotifier.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Both ends are included: ids(1, 20) gives twenty ids, game-1 to game-20.
QStringList ids(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(u"game-%1"_s.arg(i));
    return list;
}

} // namespace

class RecentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // init() runs before each data row too, so the counter gives every row a file without
        // values from the one before.
        m_path = m_dir.filePath(u"prefs-%1.json"_s.arg(m_counter++));
        m_store = AWAIT_TASK(FileSharedPreferences::open(m_path));
    }

    void recordingKeepsTheMostRecentFirst_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("played");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first game") << QStringList() << u"a"_s << QStringList{u"a"_s};
        QTest::newRow("already listed moves to the front")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << u"c"_s << QStringList{u"c"_s, u"a"_s, u"b"_s};
        QTest::newRow("same game twice in a row")
            << QStringList{u"a"_s, u"b"_s} << u"a"_s << QStringList{u"a"_s, u"b"_s};
        // Twenty is the limit. The list runs from newest to oldest, so game-20 at the end makes
        // room for the new game.
        QTest::newRow("a 21st game drops the oldest")
            << ids(1, 20) << u"new"_s << (QStringList{u"new"_s} + ids(1, 19));
    }
    void recordingKeepsTheMostRecentFirst() {
        QFETCH(QStringList, before);
        QFETCH(QString, played);
        QFETCH(QStringList, after);
        // The first row leaves the key unset, which covers loading when nothing was ever stored.
        if (!before.isEmpty())
            QVERIFY(AWAIT_TASK(m_store->setString(PreferenceKeys::recentGameIds, encode(before))));

        RecentsNotifier notifier(opener());
        QVERIFY(AsyncTest::waitUntil([&] { return notifier.isLoaded(); }));
        QCOMPARE(notifier.state(), before);
        AWAIT_TASK(notifier.recordPlay(played));
        QCOMPARE(notifier.state(), after);

        // Stored in list order, and read back by the next run.
        RecentsNotifier nextRun(opener());
        QVERIFY(AsyncTest::waitUntil([&] { return nextRun.isLoaded(); }));
        QCOMPARE(nextRun.state(), after);
    }

    // The preferences file itself is sound here; what cannot be read is the text under the key.
    // One element of a wrong kind discards the whole list, so "a" is not kept from ["a", 2].
    void unreadableStoredValueLeavesTheListEmptyUntilTheNextPlay_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << u"[\"a\", "_s;
        QTest::newRow("an object") << u"{\"a\": 1}"_s;
        QTest::newRow("not only strings") << u"[\"a\", 2]"_s;
    }
    void unreadableStoredValueLeavesTheListEmptyUntilTheNextPlay() {
        QFETCH(QString, stored);
        QVERIFY(AWAIT_TASK(m_store->setString(PreferenceKeys::recentGameIds, stored)));
        RecentsNotifier notifier(opener());
        QVERIFY(AsyncTest::waitUntil([&] { return notifier.isLoaded(); }));
        QVERIFY(notifier.state().isEmpty());
        AWAIT_TASK(notifier.recordPlay(u"x"_s));
        // The exact text shows that the unreadable value was replaced, not added to.
        QCOMPARE(m_store->getString(PreferenceKeys::recentGameIds), std::optional<QString>(u"[\"x\"]"_s));
    }

private:
    // Builds the stored form, such as ["a","b"], with the ids quoted and escaped as JSON.
    static QString encode(const QStringList& list) {
        QStringList quoted;
        for (const QString& id : list)
            quoted.append(QString::fromUtf8(Json::quote(id)));
        return QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
    }

    // Hands out the store already open, so the test and its notifiers work on one object and see
    // each other's writes.
    OpenSharedPreferences opener() const {
        return [store = m_store]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> { co_return store; };
    }

    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
    std::shared_ptr<FileSharedPreferences> m_store;
};

QTEST_GUILESS_MAIN(RecentsTest)
#include "test_recents.moc"
