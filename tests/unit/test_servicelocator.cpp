/*
 * Checks the registry that makes the program's shared services, and the state cells that hand them
 * out. Small local types with counting, failing or circular factories test the registry's own
 * rules on locators local to each test. The real set-up is then run on a fresh locator to see what
 * a first lookup creates. The cell tests use the program-wide registry instead, which
 * initTestCase() fills once before them, and compare pointers to show that all ways lead to one
 * instance.
 */
#include "base/exception.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/apiservice.h"
#include "core/di/servicelocator.h"
#include "core/providers/serviceproviders.h"
#include "core/services/securestorageservice.h"
#include "state/state.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Services of the tests' own, counting how often their factories ran.
struct Clock {};
// Keeps the clock its factory looked up, so the test can compare it with the one the locator hands
// out.
struct Scheduler {
    std::shared_ptr<Clock> clock;
};
// Ring and Loop hold nothing; only their factories, which ask for each other, matter.
struct Ring {};
struct Loop {};

// Two cells that reach the analytics service through another cell, to show that an indirect user
// gets the same instance as a direct read.
inline const state::Provider<std::shared_ptr<AnalyticsService>> firstUserProvider{
    u"firstUserProvider"_s, [](state::Ref& ref) { return ref.watch(analyticsServiceProvider); }};
inline const state::Provider<std::shared_ptr<AnalyticsService>> secondUserProvider{
    u"secondUserProvider"_s, [](state::Ref& ref) { return ref.watch(analyticsServiceProvider); }};

} // namespace

class ServiceLocatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The program's registry, filled as start-up fills it.
        setupServiceLocator();
    }

    void createsEachServiceOnceAtFirstLookup() {
        ServiceLocator locator;
        int clocks = 0;
        int schedulers = 0;
        locator.registerLazySingleton<Clock>([&clocks] {
            ++clocks;
            return std::make_shared<Clock>();
        });
        locator.registerLazySingleton<Scheduler>([&] {
            // This factory looks up the clock while the locator is still creating the scheduler,
            // so lookups must be able to nest.
            ++schedulers;
            return std::make_shared<Scheduler>(Scheduler{locator.get<Clock>()});
        });
        // Registering runs no factory; both counts must still be 0 here.
        QCOMPARE(clocks, 0);
        QCOMPARE(schedulers, 0);
        QVERIFY(!locator.isCreated<Clock>());

        // One lookup creates both services, the clock being made on the way.
        const std::shared_ptr<Scheduler> scheduler = locator.get<Scheduler>();
        QCOMPARE(clocks, 1);
        QCOMPARE(schedulers, 1);
        // Repeated lookups return the same pointers, and the counts below stay at 1, so no factory
        // ran again.
        QCOMPARE(locator.get<Scheduler>(), scheduler);
        QCOMPARE(locator.get<Clock>(), scheduler->clock);
        QCOMPARE(clocks, 1);
        QCOMPARE(schedulers, 1);
    }

    void refusesWhatItCannotServe_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("not registered") << u"unregistered"_s << u"is not registered"_s;
        QTest::newRow("registered twice") << u"twice"_s << u"is already registered"_s;
        QTest::newRow("depends on itself") << u"cycle"_s << u"depends on itself"_s;
    }

    void refusesWhatItCannotServe() {
        QFETCH(QString, scenario);
        QFETCH(QString, expectedMessage);

        ServiceLocator locator;
        // The cycle lies only in the factories, so registering the two is accepted; it comes to
        // light when get<Ring>() asks for Loop, whose factory asks for a Ring still being made.
        locator.registerLazySingleton<Ring>([&locator] {
            locator.get<Loop>();
            return std::make_shared<Ring>();
        });
        locator.registerLazySingleton<Loop>([&locator] {
            locator.get<Ring>();
            return std::make_shared<Loop>();
        });
        QString message;
        try {
            // Clock is never registered in this locator. The second registration of Ring is
            // refused by the call itself, without a lookup.
            if (scenario == u"unregistered"_s)
                locator.get<Clock>();
            else if (scenario == u"twice"_s)
                locator.registerLazySingleton<Ring>([] { return std::make_shared<Ring>(); });
            else
                locator.get<Ring>();
        } catch (const Exception& e) {
            message = e.message();
        }
        // Only the end of the message is compared, leaving its beginning free. If nothing was
        // thrown the message is empty and the check fails too.
        QVERIFY2(message.endsWith(expectedMessage), qPrintable(message));
    }

    void failedFactoryIsTriedAgain() {
        ServiceLocator locator;
        int attempts = 0;
        locator.registerLazySingleton<Clock>([&attempts] {
            // The count goes up before the throw, so 2 at the end means one failed run and one
            // good one.
            if (++attempts == 1)
                throw Exception(u"not yet"_s);
            return std::make_shared<Clock>();
        });
        // The failed lookup must leave Clock registered and not marked as being created, or the
        // next one would be refused as unknown or as a cycle.
        QVERIFY_THROWS_EXCEPTION(Exception, locator.get<Clock>());
        QVERIFY(locator.get<Clock>());
        QCOMPARE(attempts, 2);
    }

    void setupRegistersWithoutCreating() {
        // A locator of its own is needed here: in the program-wide one another test may already
        // have created the services.
        ServiceLocator locator;
        setupServiceLocator(locator);
        QVERIFY(locator.isRegistered<ApiService>());
        QVERIFY(locator.isRegistered<SecureStorageService>());
        QVERIFY(locator.isRegistered<AnalyticsService>());
        QVERIFY(!locator.isCreated<ApiService>());
        QVERIFY(!locator.isCreated<SecureStorageService>());
        QVERIFY(!locator.isCreated<AnalyticsService>());

        // The analytics service brings the one secure storage wrapper with it, and nothing else.
        const std::shared_ptr<AnalyticsService> analytics = locator.get<AnalyticsService>();
        QVERIFY(locator.isCreated<SecureStorageService>());
        QCOMPARE(analytics->secureStorage(), locator.get<SecureStorageService>());
        // Creating the service sets neither a version nor an id; both are still empty after the
        // lookup.
        QCOMPARE(analytics->applicationVersion(), QString());
        QVERIFY(!analytics->distinctId().has_value());
        QVERIFY(!locator.isCreated<ApiService>());

        const std::shared_ptr<ApiService> api = locator.get<ApiService>();
        QVERIFY(api->network());
        QCOMPARE(locator.get<ApiService>(), api);
    }

    void analyticsCellYieldsTheRegistryInstance() {
        state::Container container;
        const std::shared_ptr<AnalyticsService> first = container.read(analyticsServiceProvider);
        QVERIFY(first);
        QCOMPARE(container.read(analyticsServiceProvider), first);
        QCOMPARE(container.read(firstUserProvider), first);
        QCOMPARE(container.read(secondUserProvider), first);
        QCOMPARE(serviceLocator().get<AnalyticsService>(), first);

        // A second container has cells of its own, yet gets the same service, because the instance
        // belongs to the registry and not to the container.
        state::Container other;
        QCOMPARE(other.read(analyticsServiceProvider), first);
    }

    void apiCellYieldsTheRegistryInstance() {
        state::Container container;
        state::Container other;
        const std::shared_ptr<ApiService> api = container.read(apiServiceProvider);
        QVERIFY(api);
        QCOMPARE(container.read(apiServiceProvider), api);
        QCOMPARE(other.read(apiServiceProvider), api);
        // Compared with the registry itself, so a cell that made its own ApiService and shared it
        // would fail.
        QCOMPARE(serviceLocator().get<ApiService>(), api);
    }
};

QTEST_GUILESS_MAIN(ServiceLocatorTest)
#include "test_servicelocator.moc"
