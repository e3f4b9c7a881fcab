// The installation's requests to an archive's server, asked of the downloader part itself: the
// entity tag as the marker keeps it, the cache-bypassing address, and a download into a file held
// to the speed limit against a scripted server that sends as fast as it can.

#include "asynctest.h"
#include "scriptedhttpserver.h"
#include "testfiles.h"
#include "ziptestarchive.h"

#include "core/installation/archivedownloader.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class ArchiveDownloaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_tmp = m_root->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(m_tmp));
        m_downloader = std::make_unique<ArchiveDownloader>();
    }

    void cleanup() {
        m_downloader.reset();
        m_scripted.reset();
        m_root.reset();
    }

    // --- Tags and addresses -----------------------------------------------------------------------

    void cleansEtags_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("absent") << false << QString() << QString();
        QTest::newRow("strong") << true << u"\"abc\""_s << u"abc"_s;
        QTest::newRow("weak") << true << u"W/\"abc\""_s << u"abc"_s;
        QTest::newRow("blanks around") << true << u"  W/\"abc\"\t"_s << u"abc"_s;
        QTest::newRow("blank after the prefix stays") << true << u"W/ \"abc\""_s << u" abc"_s;
        QTest::newRow("lower-case prefix stays") << true << u"w/\"abc\""_s << u"w/abc"_s;
        QTest::newRow("inner quotes go") << true << u"a\"b\"c"_s << u"abc"_s;
        QTest::newRow("bare") << true << u"abc"_s << u"abc"_s;
    }

    void cleansEtags() {
        QFETCH(bool, present);
        QFETCH(QString, tag);
        QFETCH(QString, cleaned);
        QCOMPARE(cleanEtag(present ? std::optional<QString>(tag) : std::nullopt), cleaned);
    }

    void addsCacheBypass_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("withoutT");
        QTest::newRow("no query") << u"http://h/g.zip"_s << u"http://h/g.zip"_s;
        QTest::newRow("query kept") << u"http://h/g.zip?a=1&b=x%20y"_s << u"http://h/g.zip?a=1&b=x%20y"_s;
        QTest::newRow("t replaced") << u"http://h/g.zip?t=5&a=1"_s << u"http://h/g.zip?a=1"_s;
        QTest::newRow("repeated name keeps its last value")
            << u"http://h/g.zip?a=1&a=2"_s << u"http://h/g.zip?a=2"_s;
    }

    void addsCacheBypass() {
        QFETCH(QString, url);
        QFETCH(QString, withoutT);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QUrl result(getDownloadUrlWithBypass(url));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QUrlQuery query(result);
        QCOMPARE(query.allQueryItemValues(u"t"_s).size(), 1);
        bool numeric = false;
        const qint64 t = query.queryItemValue(u"t"_s).toLongLong(&numeric);
        QVERIFY(numeric);
        QVERIFY(t >= before && t <= after);
        query.removeAllQueryItems(u"t"_s);
        QUrl rest = result;
        rest.setQuery(query.isEmpty() ? QString() : query.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        if (query.isEmpty())
            rest.setQuery(QString());
        QCOMPARE(rest.toString(QUrl::FullyEncoded), withoutT);
    }

    // --- The speed limit ------------------------------------------------------------------------

    void speedLimitHoldsWithinABand_data() {
        QTest::addColumn<qint64>("initial");
        QTest::addColumn<qint64>("later"); // 0: lifted
        QTest::newRow("set before the download") << qint64(4'000'000) << qint64(4'000'000);
        QTest::newRow("lowered while it runs") << qint64(0) << qint64(4'000'000);
        QTest::newRow("lifted while it runs") << qint64(1'000'000) << qint64(0);
    }

    void speedLimitHoldsWithinABand() {
        QFETCH(qint64, initial);
        QFETCH(qint64, later);
        const QByteArray body = ZipTestArchive::randomBytes(48'000'000, 51);
        startScripted([body](const ScriptedHttpServer::Request&) {
            // Unlimited at the server's end: at most a trickle of pieces so that "lowered" has a
            // running download to lower.
            return ScriptedHttpServer::Response{.status = 200,
                                                .headers = {{"ETag", "\"big\""}},
                                                .body = body,
                                                .chunkSize = 1024 * 1024,
                                                .chunkDelay = std::chrono::milliseconds(1),
                                                .sendBufferSize = 128 * 1024};
        });
        m_downloader->setSpeedLimit(initial);
        const QString target = m_tmp + u"/limited.bin"_s;
        qint64 received = 0;
        bool done = false;
        std::exception_ptr failure;
        // Named, because the coroutine reads its captures through the closure for as long as it runs.
        const auto drive = [&]() -> QCoro::Task<> {
            try {
                QCoro::Task<std::optional<QByteArray>> downloading = m_downloader->downloadToFile(
                    QUrl(scriptedUrl()), target, {}, [&](qint64 bytes, qint64) { received = bytes; });
                co_await downloading;
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        };
        QCoro::Task<> driving = drive();
        QVERIFY(AsyncTest::waitUntil([&] { return received > 0 || done; }));
        m_downloader->setSpeedLimit(later);
        QElapsedTimer clock;
        clock.start();
        if (later == 0) {
            // What is left arrives at the network's pace.
            const qint64 left = body.size() - received;
            QVERIFY(AsyncTest::waitUntil([&] { return done; }, std::chrono::seconds(30)));
            const double rate = static_cast<double>(left) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
            QVERIFY2(
                rate > 4.0 * static_cast<double>(initial),
                qPrintable(u"%1 B/s after lifting a limit of %2 B/s"_s.arg(rate, 0, 'f', 0).arg(initial)));
        } else {
            // Set before the download, nothing was read ahead and the server's count shows the limit.
            // Lowered while it runs, the kernel's receive window has grown with the unlimited transfer
            // (up to tens of MiB on loopback) and fills at the network's pace whatever the launcher
            // does, so the limit shows in what the launcher takes.
            const bool atLauncher = initial == 0;
            const auto counted = [&] { return atLauncher ? received : m_scripted->bytesSent(); };
            if (!atLauncher) {
                // What Qt read ahead before the change arrives first, at the limit; then past what
                // the buffers on the way hold, over the next two seconds' worth.
                const qint64 sentAtChange = m_scripted->bytesSent();
                QVERIFY(AsyncTest::waitUntil([&] { return received >= sentAtChange || done; },
                                             std::chrono::seconds(60)));
            }
            const qint64 from = counted() + 3'000'000;
            QVERIFY(
                AsyncTest::waitUntil([&] { return counted() >= from || done; }, std::chrono::seconds(30)));
            clock.restart();
            const qint64 start = counted();
            QVERIFY(AsyncTest::waitUntil([&] { return counted() >= start + 2 * later || done; },
                                         std::chrono::seconds(30)));
            QVERIFY2(!done, "the download ended before the span was measured");
            const double rate =
                static_cast<double>(counted() - start) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
            QVERIFY2(rate <= 1.3 * static_cast<double>(later) && rate >= 0.5 * static_cast<double>(later),
                     qPrintable(u"%1 B/s against a limit of %2 B/s (%3 from %4; sent %5, received %6)"_s
                                    .arg(rate, 0, 'f', 0)
                                    .arg(later)
                                    .arg(counted())
                                    .arg(start)
                                    .arg(m_scripted->bytesSent())
                                    .arg(received)));
        }
        m_downloader->setSpeedLimit(0);
        QVERIFY(AsyncTest::waitUntil([&] { return done; }, std::chrono::seconds(30)));
        if (failure)
            std::rethrow_exception(failure);
        QCOMPARE(TestFiles::read(target), body);
    }

private:
    void startScripted(ScriptedHttpServer::Handler handler) {
        m_scripted = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_scripted->listen());
        m_scripted->setHandler(std::move(handler));
    }

    QString scriptedUrl() const { return m_scripted->url(u"/games/neon.zip"_s).toString(); }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_tmp;
    std::unique_ptr<ArchiveDownloader> m_downloader;
    std::unique_ptr<ScriptedHttpServer> m_scripted;
};

QTEST_GUILESS_MAIN(ArchiveDownloaderTest)
#include "test_archivedownloader.moc"
