// The download size of a game's archive from a HEAD request: against a real nginx for the size
// and the single request per game, against a scripted server for lengths that are no size and a
// HEAD that is never answered.

#include "asynctest.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"

#include "base/exception.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/archivesizes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Checks that a game's archive size comes out as a positive byte count or, when the server's
// answer gives none, as an empty optional. Each test starts a local server, then builds an
// ArchiveDownloader and an ArchiveSizes on top of it. Calls run to their end through
// AsyncTest::run, except where two callers must overlap. The nginx access log or the scripted
// server's request list then shows how many HEAD requests were really sent.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Matches the opening quote of the logged request, the method and the start of the path. What
// follows the path is left open, so a line with a query after it, such as "HEAD /a.zip?t=1
// HTTP/1.1", counts as well.
qsizetype headRequests(const QString& accessLog, const QString& path) {
    qsizetype count = 0;
    for (const QString& line : accessLog.split(u'\n'))
        count += line.contains(u"\"HEAD "_s + path) ? 1 : 0;
    return count;
}

} // namespace

class TestArchiveSizes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizeFromNginxAskedOncePerGame();
    void lengthsThatAreNoSize_data();
    void lengthsThatAreNoSize();
    void unansweredHeadEndsAtItsDeadline();
    void callersAskingTogetherShareOneRequest();
};

void TestArchiveSizes::sizeFromNginxAskedOncePerGame() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(u"content/games"_s));
    QFile archive(root.filePath(u"content/games/tide.zip"_s));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    QCOMPARE(archive.write(QByteArray(1'234'567, 'z')), 1'234'567);
    // Closing flushes QFile's buffer; before that nginx could see a shorter file and report a
    // smaller length.
    archive.close();
    NginxServer server(root.path());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QUrl address = server.url(u"/content/games/tide.zip"_s);

    ArchiveDownloader downloader;
    ArchiveSizes sizes(downloader);
    QCOMPARE(AsyncTest::run(sizes.sizeOf(u"tide"_s, address)), std::optional<qint64>(1'234'567));
    // Shown again and again, the game is not asked about again.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(AsyncTest::run(sizes.sizeOf(u"tide"_s, address)), std::optional<qint64>(1'234'567));
    // nginx logs a request once it has finished with it, which may be after the client has the
    // answer, so the log is polled rather than read once.
    QTRY_COMPARE(headRequests(server.accessLog(), u"/content/games/tide.zip"_s), 1);

    // Once forgotten (the game was installed or updated), the server is asked for its new archive.
    QVERIFY(archive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The new length differs from the first 1'234'567, so a remembered size cannot pass for a
    // fresh one.
    QCOMPARE(archive.write(QByteArray(2048, 'y')), 2048);
    archive.close();
    sizes.forget(u"tide"_s);
    QCOMPARE(AsyncTest::run(sizes.sizeOf(u"tide"_s, address)), std::optional<qint64>(2048));
    // The log is never emptied: one line from before forget() and one from after it make 2.
    QTRY_COMPARE(headRequests(server.accessLog(), u"/content/games/tide.zip"_s), 2);
}

void TestArchiveSizes::lengthsThatAreNoSize_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("length"); // null: no Content-Length at all
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("plain") << 200 << QByteArray("52428800") << std::optional<qint64>(52'428'800);
    QTest::newRow("blanks around") << 200 << QByteArray(" 4096 ") << std::optional<qint64>(4096);
    QTest::newRow("missing") << 200 << QByteArray() << std::optional<qint64>();
    QTest::newRow("zero") << 200 << QByteArray("0") << std::optional<qint64>();
    QTest::newRow("negative") << 200 << QByteArray("-5") << std::optional<qint64>();
    QTest::newRow("garbage") << 200 << QByteArray("lots") << std::optional<qint64>();
    QTest::newRow("digits then garbage") << 200 << QByteArray("12abc") << std::optional<qint64>();
    QTest::newRow("fraction") << 200 << QByteArray("1.5") << std::optional<qint64>();
    QTest::newRow("list") << 200 << QByteArray("10, 10") << std::optional<qint64>();
    QTest::newRow("beyond 64 bits") << 200 << QByteArray("99999999999999999999999")
                                    << std::optional<qint64>();
    // This value fits in a qint64, so parsing alone would accept it; the row expects an upper
    // limit on plausible sizes.
    QTest::newRow("absurdly large") << 200 << QByteArray("5000000000000000") << std::optional<qint64>();
    QTest::newRow("long header") << 200 << QByteArray(60'000, '7') << std::optional<qint64>();
    // 4096 is accepted with status 200 above, so here it is the status alone that rules the length
    // out.
    QTest::newRow("not found") << 404 << QByteArray("4096") << std::optional<qint64>();
    QTest::newRow("server error") << 500 << QByteArray("4096") << std::optional<qint64>();
}

void TestArchiveSizes::lengthsThatAreNoSize() {
    QFETCH(int, status);
    QFETCH(QByteArray, length);
    QFETCH(std::optional<qint64>, expected);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The server must not add a length of its own, or the row's header would not be the only one
    // and the "missing" row would have one.
    ScriptedHttpServer::Response response{.status = status, .contentLength = false};
    if (!length.isNull())
        response.headers.append(ScriptedHttpServer::Header("Content-Length", length));
    response.headers.append(ScriptedHttpServer::Header("Connection", "close"));
    server.setResponse(response);

    ArchiveDownloader downloader;
    ArchiveSizes sizes(downloader);
    QCOMPARE(AsyncTest::run(sizes.sizeOf(u"game"_s, server.url(u"/game.zip"_s))), expected);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).method, QByteArray("HEAD"));
    // A length that is no size is not asked for again either.
    QCOMPARE(AsyncTest::run(sizes.sizeOf(u"game"_s, server.url(u"/game.zip"_s))), expected);
    QCOMPARE(server.requests().size(), 1);
}

void TestArchiveSizes::unansweredHeadEndsAtItsDeadline() {
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    server.setResponse({.held = true});

    // The stall timeout of 60 s is far beyond the HEAD deadline of 400 ms, so a failure after
    // about 400 ms can only come from the latter. The 30 s given to AsyncTest::run merely bounds a
    // hang.
    ArchiveDownloader downloader(60s, 400ms);
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(Exception, AsyncTest::run(downloader.head(server.url(u"/game.zip"_s)), 30s));
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 380, qPrintable(QString::number(clock.elapsed())));
    // The client gave up on the request rather than leaving it open.
    QTRY_COMPARE(server.waitingHeldAnswers(), 0);

    ArchiveSizes sizes(downloader);
    // The same timeout that head() throws as an Exception becomes an empty optional here, so
    // callers of sizeOf need no handling of their own.
    QCOMPARE(AsyncTest::run(sizes.sizeOf(u"game"_s, server.url(u"/game.zip"_s)), 30s),
             std::optional<qint64>());
}

void TestArchiveSizes::callersAskingTogetherShareOneRequest() {
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // Holding the answer keeps the first request open while the second caller asks; an immediate
    // answer would test the remembered size instead of the shared request.
    server.setResponse({.headers = {{"Content-Length", "777"}}, .contentLength = false, .held = true});

    ArchiveDownloader downloader;
    ArchiveSizes sizes(downloader);
    const QUrl address = server.url(u"/game.zip"_s);
    std::optional<qint64> first;
    std::optional<qint64> second;
    int answered = 0;
    // The coroutine reaches its captures through the lambda object and writes through a reference,
    // so ask, first and second must all outlive both tasks.
    const auto ask = [&](std::optional<qint64>& into) -> QCoro::Task<> {
        into = co_await sizes.sizeOf(u"game"_s, address);
        ++answered;
    };
    // A QCoro task starts running when it is called, so both callers are already waiting on sizeOf
    // before the event loop turns.
    auto a = ask(first);
    auto b = ask(second);
    QTRY_COMPARE(server.waitingHeldAnswers(), 1);
    server.releaseHeldAnswers();
    QTRY_COMPARE(answered, 2);
    QCOMPARE(first, std::optional<qint64>(777));
    QCOMPARE(second, std::optional<qint64>(777));
    // Counts finished requests too, so a second one sent after the release would show up here.
    QCOMPARE(server.requests().size(), 1);
}

// Needs an event loop but no GUI. The moc include that follows is required because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestArchiveSizes)
#include "test_archivesizes.moc"
