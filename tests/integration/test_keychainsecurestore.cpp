/*
 * Checks the keychain-backed store directly and through the analytics id that is kept in it. A
 * probe read at the start decides which half runs: if it throws, the storing tests skip
 * themselves, otherwise the failure test does. The tests share one random service name, and each
 * builds new store objects on it, so a value found again can only have come from the storage
 * behind them. The keys written under that name are deleted after the last test.
 */
#include "asynctest.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsservice.h"
#include "core/services/securestorageservice.h"
#include "platform/keychainsecurestore.h"

#include <QCoro/QCoroSignal>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

// Runs against the session's real secure storage. CTest runs it twice: inside a private D-Bus
// session with an unlocked gnome-keyring (the storing cases run, the failure case is skipped),
// and with a session bus that does not exist, as on a headless machine (the other way round).
// Entries go to a service name of their own and are removed at the end.
class KeychainSecureStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The random part keeps runs apart, so the first read of a key finds nothing left by an
        // earlier run.
        m_serviceName = u"Pavlora Launcher Test %1"_s.arg(QUuid::createUuid().toString(QUuid::Id128));
        KeychainSecureStore store(m_serviceName);
        try {
            // A key that is absent reads as nullopt without an exception, so the probe throws only
            // when the storage itself fails.
            AWAIT_TASK(store.read(u"probe"_s));
        } catch (const std::exception& e) {
            m_unavailable = QString::fromUtf8(e.what());
        }
    }

    void cleanupTestCase() {
        if (!m_unavailable.isEmpty())
            return;
        // These are the keys the tests write; a test that writes another one has to add it here,
        // or its entry stays in the real storage.
        for (const QString& key : {u"a"_s, u"b"_s, SecureStorageService::posthogDistinctIdKey})
            AWAIT_TASK(remove(key));
    }

    void storesStringsByKey() {
        if (!m_unavailable.isEmpty())
            QSKIP(qPrintable(u"No Secret Service answers: "_s + m_unavailable));
        KeychainSecureStore store(m_serviceName);
        const QString a = u"a"_s;
        const QString b = u"b"_s;
        QCOMPARE(AWAIT_TASK(store.read(a)), std::nullopt);

        AWAIT_TASK(store.write(a, u"first"_s));
        QCOMPARE(AWAIT_TASK(store.read(a)), std::optional<QString>(u"first"_s));
        QCOMPARE(AWAIT_TASK(store.read(b)), std::nullopt);

        // Covers two things at once: a second write replaces the first value, and letters outside
        // ASCII come back unchanged.
        AWAIT_TASK(store.write(a, u"Olá, segundo"_s));
        QCOMPARE(AWAIT_TASK(store.read(a)), std::optional<QString>(u"Olá, segundo"_s));

        // An empty value is a value, not an absent one.
        AWAIT_TASK(store.write(b, QString()));
        // The optional must hold a string. QString compares null and empty as equal, so either of
        // them passes, but nullopt does not.
        QCOMPARE(AWAIT_TASK(store.read(b)), std::optional<QString>(QString()));

        // Another service's entries are separate.
        KeychainSecureStore other(m_serviceName + u" other"_s);
        QCOMPARE(AWAIT_TASK(other.read(a)), std::nullopt);
    }

    void distinctIdSurvivesRestart() {
        if (!m_unavailable.isEmpty())
            QSKIP(qPrintable(u"No Secret Service answers: "_s + m_unavailable));
        // Starts before the first call so that the lines of both starts are caught; a fallback to
        // a temporary id would show up here.
        DebugConsole::Capture console;
        const QString first = AWAIT_TASK(initialisedId());
        const QString second = AWAIT_TASK(initialisedId());
        QVERIFY(isVersion4Uuid(first));
        QCOMPARE(second, first);
        QCOMPARE(console.lines(), QStringList());
        KeychainSecureStore store(m_serviceName);
        // Reads the entry past the analytics service, which shows that the id is stored under this
        // key and not merely repeated.
        QCOMPARE(AWAIT_TASK(store.read(SecureStorageService::posthogDistinctIdKey)),
                 std::optional<QString>(first));
    }

    void failsWhenNoSecretServiceAnswers() {
        if (m_unavailable.isEmpty())
            QSKIP("A Secret Service answers here");
        KeychainSecureStore store(m_serviceName);
        QVERIFY_THROWS_EXCEPTION(Exception, AWAIT_TASK(store.read(u"a"_s)));
        QVERIFY_THROWS_EXCEPTION(Exception, AWAIT_TASK(store.write(u"a"_s, u"x"_s)));

        // Analytics carries on with a temporary id.
        DebugConsole::Capture console;
        const QString id = AWAIT_TASK(initialisedId());
        QVERIFY(isVersion4Uuid(id));
        // One line for the whole start, even though both reading and writing fail here.
        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(console.lines().constFirst().startsWith(
                     u"[Analytics] Error reading/writing distinct_id: Exception: "_s),
                 qPrintable(console.lines().constFirst()));
        QVERIFY(console.lines().constFirst().endsWith(u". Using temporary ID."_s));
    }

private:
    // Plays one start of the program: service, storage wrapper and store are all new, so nothing
    // is carried over in memory from an earlier call. An absent id comes back as an empty string,
    // which isVersion4Uuid() rejects.
    QCoro::Task<QString> initialisedId() {
        AnalyticsService service(
            QString(), std::make_unique<QNetworkAccessManager>(),
            std::make_shared<SecureStorageService>(std::make_shared<KeychainSecureStore>(m_serviceName)));
        QCoro::Task<> initialising = service.init();
        co_await initialising;
        co_return service.distinctId().value_or(QString());
    }

    QCoro::Task<> remove(QString key) {
        QKeychain::DeletePasswordJob job(m_serviceName);
        // The job lives in the coroutine's frame; with auto-delete on, QtKeychain would also
        // delete it after it finished.
        job.setAutoDelete(false);
        job.setKey(key);
        // Set up before start() so that the signal cannot be missed. The job's error is not looked
        // at, so a key that was never written does not fail the cleanup.
        auto finished = qCoro(&job, &QKeychain::Job::finished);
        job.start();
        co_await finished;
    }

    // The third group has to start with the version digit 4 and the fourth with 8, 9, a or b, the
    // variant. Upper-case digits and braces do not match.
    static bool isVersion4Uuid(const QString& text) {
        static const QRegularExpression form(
            u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        return form.match(text).hasMatch();
    }

    QString m_serviceName;
    // Empty while the storage answers; otherwise the text of the probe's exception, which the skip
    // messages repeat.
    QString m_unavailable;
};

QTEST_GUILESS_MAIN(KeychainSecureStoreTest)
#include "test_keychainsecurestore.moc"
