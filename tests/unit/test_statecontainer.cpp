/*
 * Exercises a container that computes, caches and recomputes cells described by providers. The
 * providers are shared by the whole test class, while values live in a container that each test
 * creates for itself, so nothing carries over between tests. numberProvider is the input: tests
 * set it, and the cells that watch it, directly or through another cell, recompute. Synchronous
 * results can be checked at once; asynchronous ones need a running event loop, which the tests
 * provide through AWAIT_TASK, waitUntil or qWait.
 */
#include "asynctest.h"

#include "base/exception.h"
#include "state/state.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

namespace {

// A value that the tests change by hand; cells below read it to count computations.
struct Source {
    // Shared by doubledProvider, slowProvider and labelFamily within one container, so a count
    // means something only in a test that uses just one of them.
    int computations = 0;
};

// Suspends the calling coroutine instead of blocking the thread, so the test can go on changing
// cells meanwhile. The timer is a local of the coroutine and therefore survives the suspension.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// The starting value 1 also selects the long delay in slowProvider; a test that wants the short
// one sets another number first.
inline const state::StateProvider<int> numberProvider{u"numberProvider"_s, [](state::Ref&) { return 1; }};

// The cell holds a pointer, so raising the counter changes the object behind it and does not
// replace the cell's value.
inline const state::Provider<std::shared_ptr<Source>> sourceProvider{
    u"sourceProvider"_s, [](state::Ref&) { return std::make_shared<Source>(); }};

inline const state::Provider<int> doubledProvider{u"doubledProvider"_s, [](state::Ref& ref) {
                                                      // A plain read, because counting must not make this
                                                      // cell depend on the source.
                                                      ref.read(sourceProvider)->computations++;
                                                      // Watching is what ties this cell to the number:
                                                      // setting it to 5 makes the next read give 10.
                                                      return ref.watch(numberProvider) * 2;
                                                  }};

// The counterpart of doubledProvider: it gives 101 at first and keeps that after the number
// becomes 5, until it is invalidated and gives 105.
inline const state::Provider<int> peekProvider{
    u"peekProvider"_s, [](state::Ref& ref) { return ref.read(numberProvider) + 100; }};

// The return type is spelled out because a body that only throws would otherwise be deduced as
// returning void.
inline const state::Provider<QString> requiredProvider{
    u"requiredProvider"_s,
    [](state::Ref&) -> QString { throw Exception(u"requiredProvider must be overridden"_s); }};

// An asynchronous cell whose delay and result the test steers through numberProvider.
inline const state::FutureProvider<int> slowProvider{u"slowProvider"_s,
                                                     [](state::Ref ref) -> QCoro::Task<int> {
                                                         // Taken once before the sleep, so the delay, the
                                                         // check and the result all belong to the same number
                                                         // even if the cell changes meanwhile. The ref
                                                         // parameter is passed by value because the coroutine
                                                         // goes on after the call that started it has
                                                         // returned.
                                                         const int number = ref.watch(numberProvider);
                                                         ref.read(sourceProvider)->computations++;
                                                         // Later computations finish sooner, so a
                                                         // stale result arrives last.
                                                         co_await sleepFor(number == 1 ? 120ms : 20ms);
                                                         // Checked after the sleep, so a negative number is
                                                         // first seen as loading and fails only later.
                                                         if (number < 0)
                                                             throw Exception(u"negative"_s);
                                                         co_return number * 10;
                                                     }};

// Depends on the number only by way of slowProvider: for 2 the inner result is 20 and this cell
// gives 21.
inline const state::FutureProvider<int> chainedProvider{
    u"chainedProvider"_s, [](state::Ref ref) -> QCoro::Task<int> {
        const int inner = co_await ref.watchFuture(slowProvider);
        co_return inner + 1;
    }};

class CounterNotifier : public state::Notifier<int> {
public:
    CounterNotifier()
        : Notifier(0) {}
    void increment() { replaceState(state() + 1); }
    // Hands back an equal value, to show that a replacement notifies without being compared with
    // the old state.
    void replaceWithSame() { replaceState(state()); }
};

// The function builds the notifier, but reading the cell gives its int state; the notifier itself
// is reached through container.notifier().
inline const state::NotifierProvider<CounterNotifier> counterProvider{
    u"counterProvider"_s, [](state::Ref&) { return std::make_shared<CounterNotifier>(); }};

// A computation that the test holds until after its container is gone, then lets reach for another
// cell, as a server's late answer does once the window has closed.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// Shared by the test and the suspended coroutine. Both hold a shared_ptr, so the gate and the
// recorded outcome outlive the container.
struct LateReader {
    Gate gate;
    bool resumed = false;
    // Empty both before the coroutine resumes and after a read that succeeds; resumed tells the
    // two apart.
    std::optional<QString> failure;
};

inline const state::Provider<std::shared_ptr<LateReader>> lateReaderProvider{
    u"lateReaderProvider"_s, [](state::Ref&) { return std::make_shared<LateReader>(); }};

inline const state::FutureProvider<int> lateReadingProvider{
    u"lateReadingProvider"_s, [](state::Ref ref) -> QCoro::Task<int> {
        // This local copy keeps the gate alive while the coroutine waits on it, after the
        // container has dropped its own.
        const std::shared_ptr<LateReader> reader = ref.read(lateReaderProvider);
        auto opening = qCoro(&reader->gate, &Gate::opened);
        co_await opening;
        // Set before the read, so the test's wait ends whichever way the read goes. No suspension
        // follows, so failure is already filled in when the test sees this flag.
        reader->resumed = true;
        try {
            co_return ref.read(numberProvider);
        } catch (const Exception& error) {
            // Recorded here because the test has no container left through which to ask for the
            // task's error.
            reader->failure = error.message();
            throw;
        }
    }};

// Keys by instance, as families keyed by records do.
struct Record {
    std::shared_ptr<const QString> id;
};
// Hashes the address and not the text, which has to agree with RecordInstanceEqual: keys that
// compare equal must hash alike.
struct RecordInstanceHash {
    std::size_t operator()(const Record& record) const { return std::hash<const void*>()(record.id.get()); }
};
struct RecordInstanceEqual {
    bool operator()(const Record& a, const Record& b) const { return a.id.get() == b.id.get(); }
};

// A key whose id is "a" gives "a#1" at first, and "a#9" once the number is 9.
inline const state::Family<state::Provider<QString>, Record, RecordInstanceHash, RecordInstanceEqual>
    labelFamily{u"labelFamily"_s, [](state::Ref& ref, const Record& record) {
                    ref.read(sourceProvider)->computations++;
                    return *record.id + u"#"_s + QString::number(ref.watch(numberProvider));
                }};

// The function only starts the timer and returns; values reach the cell later through the sink,
// which the timer's lambda keeps by value.
inline const state::StreamProvider<bool> onlineProvider{
    u"onlineProvider"_s, [](state::Ref ref, state::StreamSink<bool> sink) {
        auto* timer = new QTimer();
        int* count = new int(0);
        // Counts before testing, so the first tick (1) sends true, the second (2) false, and so on
        // in turn.
        QObject::connect(timer, &QTimer::timeout, [sink, count]() { sink.add(++*count % 2 == 1); });
        timer->start(10ms);
        // Timer and counter have no other owner. Deleting the timer also ends its connection, so
        // the lambda cannot run with a freed counter.
        ref.onDispose([timer, count]() {
            delete timer;
            delete count;
        });
    }};

} // namespace

class StateContainerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void computesOnceAtFirstReadAndKeepsTheValue() {
        state::Container container;
        auto source = container.read(sourceProvider);
        // Creating the source computes nothing else: doubledProvider runs only when it is read.
        QCOMPARE(source->computations, 0);
        QCOMPARE(container.read(doubledProvider), 2);
        QCOMPARE(container.read(doubledProvider), 2);
        QCOMPARE(source->computations, 1);
    }

    void recomputesWhenAWatchedCellChangesButNotForPlainReads() {
        state::Container container;
        QCOMPARE(container.read(doubledProvider), 2);
        QCOMPARE(container.read(peekProvider), 101);
        container.set(numberProvider, 5);
        QCOMPARE(container.read(doubledProvider), 10);
        QCOMPARE(container.read(peekProvider), 101); // read without watching: not recomputed
        container.invalidate(peekProvider);
        QCOMPARE(container.read(peekProvider), 105);
    }

    void listenersHearChangesButNotTheCurrentValueUnlessAsked() {
        state::Container container;
        QList<int> heard;
        auto subscription = container.listen(doubledProvider, [&](int value) { heard.append(value); });
        QList<int> heardAtOnce;
        // The last argument asks for the current value straight away, here 1 * 2 = 2.
        auto immediate = container.listen(
            doubledProvider, [&](int value) { heardAtOnce.append(value); }, true);
        QVERIFY(heard.isEmpty());
        QCOMPARE(heardAtOnce, QList<int>{2});

        container.set(numberProvider, 3);
        QVERIFY(AsyncTest::waitUntil([&] { return heard.size() == 1; }));
        QCOMPARE(heard, QList<int>{6});

        // The same value again is not news for a computed cell.
        container.set(numberProvider, 3);
        // Gives a notification that might be queued the chance to arrive before the check that
        // none did.
        QCoreApplication::processEvents();
        QCOMPARE(heard, QList<int>{6});

        subscription.cancel();
        container.set(numberProvider, 4);
        // The second listener has then heard 2, 6 and 8. Its news proves that the change was
        // delivered, so silence in the first list is due to the cancellation.
        QVERIFY(AsyncTest::waitUntil([&] { return heardAtOnce.size() == 3; }));
        QCOMPARE(heard, QList<int>{6});
    }

    void holderReplacementsAlwaysNotify() {
        state::Container container;
        int notified = 0;
        auto subscription = container.listen(counterProvider, [&](int) { ++notified; });
        container.notifier(counterProvider).increment();
        container.notifier(counterProvider).replaceWithSame();
        // One for 0 to 1 and one for 1 to 1. No events are processed in between, so these
        // notifications must arrive during the call.
        QCOMPARE(notified, 2);
        QCOMPARE(container.read(counterProvider), 1);
    }

    void overridesReplaceACellAndAMissingOneFailsWithItsMessage() {
        {
            state::Container container;
            try {
                container.read(requiredProvider);
                QFAIL("reading a cell without its override must fail");
            } catch (const Exception& error) {
                QCOMPARE(error.toString(), u"Exception: requiredProvider must be overridden"_s);
            }
        }
        // An override belongs to the container it is given to; the one above, built without it,
        // fails.
        state::Container container({requiredProvider.overrideWithValue(u"given"_s)});
        QCOMPARE(container.read(requiredProvider), u"given"_s);
    }

    void asyncCellLoadsThenHoldsItsValueOrError() {
        state::Container container;
        const auto& first = container.read(slowProvider);
        QVERIFY(first.isLoading());
        QVERIFY(!first.hasValue());
        QCOMPARE(AWAIT_TASK(container.future(slowProvider)), 10);
        QVERIFY(!container.read(slowProvider).isLoading());

        // Any number but 1 takes the short delay, so this fails after about 20 ms.
        container.set(numberProvider, -1);
        try {
            AWAIT_TASK(container.future(slowProvider));
            QFAIL("expected the failure");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"negative"_s);
        }
        const auto& failed = container.read(slowProvider);
        QVERIFY(failed.hasError());
        QCOMPARE(failed.error().text, u"Exception: negative"_s);
        QVERIFY(!failed.error().stackTrace.isEmpty());
    }

    void refreshKeepsThePreviousValueAndReloadTellsItself() {
        state::Container container;
        container.set(numberProvider, 2);
        QCOMPARE(AWAIT_TASK(container.future(slowProvider)), 20);

        // Invalidating with unchanged inputs counts as a refresh, whereas the change of a watched
        // cell further down counts as a reload. Both keep the old 20 readable while loading.
        container.invalidate(slowProvider);
        const auto refreshing = container.read(slowProvider);
        QVERIFY(refreshing.isLoading());
        QVERIFY(refreshing.isRefreshing());
        QVERIFY(!refreshing.isReloading());
        QCOMPARE(refreshing.value(), 20);
        QCOMPARE(AWAIT_TASK(container.future(slowProvider)), 20);

        container.set(numberProvider, 3);
        const auto reloading = container.read(slowProvider);
        QVERIFY(reloading.isLoading());
        QVERIFY(reloading.isReloading());
        QVERIFY(!reloading.isRefreshing());
        QCOMPARE(reloading.value(), 20);
        QCOMPARE(AWAIT_TASK(container.future(slowProvider)), 30);
    }

    void resultOfASupersededComputationIsDropped() {
        state::Container container;
        QList<int> values;
        auto subscription = container.listen(slowProvider, [&](const state::AsyncValue<int>& value) {
            if (!value.isLoading())
                values.append(value.value());
        });
        // The first computation (number 1) sleeps longest; the second starts meanwhile.
        QVERIFY(container.read(slowProvider).isLoading());
        // The second computation ends after about 20 ms with 70, while the first would deliver 10
        // at about 120 ms. Were that kept, it would be the last entry in the list.
        container.set(numberProvider, 7);
        QCOMPARE(AWAIT_TASK(container.future(slowProvider)), 70);
        QTest::qWait(200); // long enough for the first computation to finish too
        QCOMPARE(values, QList<int>{70});
        QCOMPARE(container.read(slowProvider).value(), 70);
    }

    void awaitingAnotherCellsFutureFollowsItsNewComputations() {
        state::Container container;
        container.set(numberProvider, 2);
        QCOMPARE(AWAIT_TASK(container.future(chainedProvider)), 21);
        container.set(numberProvider, 4);
        // Loading again although chainedProvider never watches the number itself: the change
        // reaches it through slowProvider.
        QVERIFY(container.read(chainedProvider).isLoading());
        QCOMPARE(AWAIT_TASK(container.future(chainedProvider)), 41);
    }

    void familyHasOneCellPerKeyInstance() {
        state::Container container;
        const Record a{std::make_shared<const QString>(u"a"_s)};
        const Record sameIdOtherInstance{std::make_shared<const QString>(u"a"_s)};
        QCOMPARE(container.read(labelFamily(a)), u"a#1"_s);
        QCOMPARE(container.read(labelFamily(a)), u"a#1"_s);
        QCOMPARE(container.read(labelFamily(sameIdOtherInstance)), u"a#1"_s);
        // Reading the same instance twice adds no cell, but equal text in another instance does.
        QCOMPARE(labelFamily.size(container), std::size_t(2));
        QCOMPARE(container.read(sourceProvider)->computations, 2);
        container.set(numberProvider, 9);
        QCOMPARE(container.read(labelFamily(a)), u"a#9"_s);
    }

    void streamCellIsLoadingUntilItsFirstValue() {
        state::Container container;
        QVERIFY(container.read(onlineProvider).isLoading());
        QList<bool> seen;
        auto subscription = container.listen(onlineProvider, [&](const state::AsyncValue<bool>& value) {
            if (value.hasValue())
                seen.append(value.value());
        });
        // More ticks may arrive before the wait ends, so only the first two values are compared.
        QVERIFY(AsyncTest::waitUntil([&] { return seen.size() >= 2; }));
        QCOMPARE(seen.mid(0, 2), (QList<bool>{true, false}));
    }

    void disposingTheContainerWithAComputationRunningIsSafe() {
        auto container = std::make_unique<state::Container>();
        QVERIFY(container->read(slowProvider).isLoading());
        // The computation is still in its 120 ms sleep here; the 200 ms wait lets it resume and
        // finish without a container.
        container.reset();
        QTest::qWait(200); // the computation finishes after its container is gone
    }

    // A computation that resumes after its container is gone and reaches for a cell is refused
    // with an error instead of reading freed memory.
    void aComputationOutlivingItsContainerCannotReachIntoIt() {
        auto container = std::make_unique<state::Container>();
        QVERIFY(container->read(lateReadingProvider).isLoading());
        // Fetched while the container still exists, since afterwards this pointer is the test's
        // only way to the gate.
        const std::shared_ptr<LateReader> reader = container->read(lateReaderProvider);
        container.reset();
        Q_EMIT reader->gate.opened();
        QVERIFY(AsyncTest::waitUntil([&] { return reader->resumed; }));
        QCOMPARE(reader->failure, std::optional<QString>(u"the state container is gone"_s));
    }
};

QTEST_GUILESS_MAIN(StateContainerTest)
#include "test_statecontainer.moc"
