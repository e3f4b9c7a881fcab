// Links handed over while the first instance is still starting: the real single-instance channel
// accepts and confirms them at once, the queue keeps them until the application root takes them.

#include "asynctest.h"

#include "app/focusrequestqueue.h"
#include "platform/singleinstance.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class FocusRequestQueueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestsBeforeTheHandlerArriveInOrder() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString server = folder.filePath(u"instance"_s);
        SingleInstance first(server);
        QVERIFY(AWAIT_TASK(first.isFirstInstance()));
        FocusRequestQueue queue(first);

        // Two later starts hand their links over before anything could handle them.
        for (const QString& link : {u"pavlora://install/one"_s, u"pavlora://install/two"_s}) {
            SingleInstance later(server);
            QVERIFY(!AWAIT_TASK(later.isFirstInstance()));
            AWAIT_TASK(later.sendFocusRequest({{u"args"_s, QStringList{link}}}));
        }
        QVERIFY(AsyncTest::waitUntil([&] { return queue.pending() == 2; }));

        QStringList handled;
        queue.deliverTo([&handled](const QVariantMap& metadata) {
            handled.append(metadata.value(u"args"_s).toStringList().value(0));
        });
        QCOMPARE(handled, (QStringList{u"pavlora://install/one"_s, u"pavlora://install/two"_s}));
        QCOMPARE(queue.pending(), 0);

        // From then on a request goes straight through.
        SingleInstance third(server);
        QVERIFY(!AWAIT_TASK(third.isFirstInstance()));
        AWAIT_TASK(third.sendFocusRequest({{u"args"_s, QStringList{u"pavlora://install/three"_s}}}));
        QVERIFY(AsyncTest::waitUntil([&] { return handled.size() == 3; }));
        QCOMPARE(handled.last(), u"pavlora://install/three"_s);
    }
};

QTEST_GUILESS_MAIN(FocusRequestQueueTest)
#include "test_focusrequestqueue.moc"
