#include "asynctest.h"

#include "base/json.h"
#include "features/home/providers/recentsnotifier.h"
#include "platform/filesharedpreferences.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList ids(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QStringLiteral("game-%1").arg(i));
    return list;
}

} // namespace

class RecentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_path = m_dir.filePath(QStringLiteral("prefs-%1.json").arg(m_counter++));
        m_store = AWAIT_TASK(FileSharedPreferences::open(m_path));
    }

    void recordingKeepsTheMostRecentFirst_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("played");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first game") << QStringList() << QStringLiteral("a")
                                    << QStringList{QStringLiteral("a")};
        QTest::newRow("already listed moves to the front")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
            << QStringLiteral("c")
            << QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("same game twice in a row")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("a")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("a 21st game drops the oldest")
            << ids(1, 20) << QStringLiteral("new") << (QStringList{QStringLiteral("new")} + ids(1, 19));
    }
    void recordingKeepsTheMostRecentFirst() {
        QFETCH(QStringList, before);
        QFETCH(QString, played);
        QFETCH(QStringList, after);
        if (!before.isEmpty())
            QVERIFY(AWAIT_TASK(m_store->setString(RecentsNotifier::recentGameIdsKey, encode(before))));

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

    void unreadableStoredValueLeavesTheListEmptyUntilTheNextPlay_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << QStringLiteral("[\"a\", ");
        QTest::newRow("an object") << QStringLiteral("{\"a\": 1}");
        QTest::newRow("not only strings") << QStringLiteral("[\"a\", 2]");
    }
    void unreadableStoredValueLeavesTheListEmptyUntilTheNextPlay() {
        QFETCH(QString, stored);
        QVERIFY(AWAIT_TASK(m_store->setString(RecentsNotifier::recentGameIdsKey, stored)));
        RecentsNotifier notifier(opener());
        QVERIFY(AsyncTest::waitUntil([&] { return notifier.isLoaded(); }));
        QVERIFY(notifier.state().isEmpty());
        AWAIT_TASK(notifier.recordPlay(QStringLiteral("x")));
        QCOMPARE(m_store->getString(RecentsNotifier::recentGameIdsKey),
                 std::optional<QString>(QStringLiteral("[\"x\"]")));
    }

private:
    static QString encode(const QStringList& list) {
        QStringList quoted;
        for (const QString& id : list)
            quoted.append(QString::fromUtf8(Json::quote(id)));
        return QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
    }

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
