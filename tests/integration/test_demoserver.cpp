// The demo content server end to end: demo/generate fills a document root, NginxServer serves it
// with the demo configuration, and the catalogue and game archives come back the way the launcher
// relies on (content type with charset, ETag, Content-Length, 304, HEAD, Range), down to the game
// program inside an archive.

#include "nginxserver.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Plain copy of what the tests need from a reply, so nothing refers to the QNetworkReply after
// send() has destroyed it. A status of 0 means no HTTP status was received, for example after a
// timeout, and so fails any comparison with an expected code.
struct Response {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QString error;

    // HTTP header names are case-insensitive, so "ETag" also finds "etag". The first match wins. A
    // missing header gives an empty array, which looks the same as a header with an empty value.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// Takes a path without a leading slash, because the separator is added here. PAVLORA_SOURCE_DIR
// has to be defined as a string literal at build time.
QString sourceFile(const QString& relative) {
    return QStringLiteral(PAVLORA_SOURCE_DIR) + u'/' + relative;
}

} // namespace

class DemoServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void catalogueIsUtf8JsonWithETagAndLength();
    void catalogueAnswers304ToItsOwnETag();
    void archivesAnswerHeadWithSizeAndDistinctETags();
    void archivedGameRunsAndQuitsOnSigterm();

private:
    // Blocks until the reply finishes or ten seconds pass. It reports failures in the returned
    // Response instead of asserting, so each caller decides which status or error it expects.
    Response send(const QByteArray& verb, const QUrl& url,
                  const QList<QPair<QByteArray, QByteArray>>& headers = {});
    QJsonObject project(const QString& slug) const;

    // Declared before m_server on purpose: members are destroyed in reverse order, so the server
    // object goes away while its document root still exists.
    QTemporaryDir m_root;
    std::unique_ptr<NginxServer> m_server;
    QNetworkAccessManager m_network;
    // The catalogue as read from disk in initTestCase(), not over HTTP. The tests take their
    // expected entries and archive addresses from it.
    QJsonArray m_projects;
};

Response DemoServerTest::send(const QByteArray& verb, const QUrl& url,
                              const QList<QPair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(verb == "HEAD" ? m_network.head(request)
                                                        : m_network.sendCustomRequest(request, verb));
    QEventLoop loop;
    // A local event loop turns the asynchronous reply into a blocking call. Both the finished
    // signal and the timer end it, and the timer is bound to the loop, so it cannot fire after
    // this function returns.
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // A reply that is already finished will not emit its signal again, so entering the loop then
    // would wait for the full timeout.
    if (!reply->isFinished())
        loop.exec();

    Response response;
    if (!reply->isFinished()) {
        response.error = u"no answer within 10 s"_s;
        return response;
    }
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    response.headers = reply->rawHeaderPairs();
    // An error can come together with a status and a body, as with a 404, so those fields are
    // filled in first and kept.
    if (reply->error() != QNetworkReply::NoError)
        response.error = reply->errorString();
    return response;
}

// An unknown slug gives an empty object. Looking up keys in it yields empty values and does not
// crash, so callers compare against something concrete.
QJsonObject DemoServerTest::project(const QString& slug) const {
    for (const QJsonValue& value : m_projects) {
        if (value[u"slug"].toString() == slug)
            return value.toObject();
    }
    return {};
}

// Qt Test runs this before the test functions and skips them all if it fails, so they can rely on
// a running server and a loaded catalogue.
void DemoServerTest::initTestCase() {
    QVERIFY2(!NginxServer::executable().isEmpty(), "nginx is not installed; run scripts/setup");
    QVERIFY(m_root.isValid());
    // Requests go to the loopback address, which a configured proxy could not reach on this
    // machine's behalf.
    m_network.setProxy(QNetworkProxy::NoProxy);

    // The server comes first so that the catalogue can point at its real port; nginx serves
    // whatever the generator writes afterwards.
    m_server = std::make_unique<NginxServer>(m_root.path());
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString() + u'\n' + m_server->errorLog()));
    QCOMPARE(m_server->baseUrl(), QUrl(u"http://127.0.0.1:%1"_s.arg(m_server->port())));

    QProcess generator;
    // Error output is merged into standard output so that the failure message below shows
    // everything the script printed.
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(u"bash"_s, {sourceFile(u"demo/generate"_s), u"--out"_s, m_root.path(), u"--base-url"_s,
                                m_server->baseUrl().toString(), u"--minimal"_s});
    QVERIFY2(generator.waitForFinished(120000), "demo/generate did not finish within 2 minutes");
    const QByteArray output = generator.readAll();
    // The exit code only means something after a normal exit, so both are checked.
    QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0, output.constData());

    QFile catalogue(m_root.filePath(u"content/data/projects.json"_s));
    QVERIFY(catalogue.open(QIODevice::ReadOnly));
    // Broken JSON gives a null document and then an empty array, which the size check on the next
    // line catches.
    m_projects = QJsonDocument::fromJson(catalogue.readAll())[u"projects"].toArray();
    QVERIFY(m_projects.size() >= 10);
}

void DemoServerTest::catalogueIsUtf8JsonWithETagAndLength() {
    const Response response = send("GET", m_server->url(u"/content/data/projects.json"_s));
    QVERIFY2(response.error.isEmpty(), qPrintable(response.error));
    QCOMPARE(response.status, 200);
    QCOMPARE(response.header("Content-Type"), "application/json; charset=utf-8");
    // A leading quote means a strong ETag; a weak one would begin with W/.
    QVERIFY(response.header("ETag").startsWith('"'));
    // The length counts bytes, not characters: "ú" adds two in UTF-8.
    QCOMPARE(response.header("Content-Length"), QByteArray::number(response.body.size()));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    const QJsonArray projects = document[u"projects"].toArray();
    QCOMPARE(projects.size(), m_projects.size());

    // Accented Portuguese survives the trip as UTF-8.
    const QJsonObject rhythm = project(u"estudio-de-ritmo"_s);
    QCOMPARE(rhythm[u"translations"][u"pt"][u"title"].toString(), u"Estúdio de Ritmo"_s);

    // Every archive address points at this server, and the file behind it exists.
    int archives = 0;
    for (const QJsonValue& entry : projects) {
        const QString download = entry[u"links"][u"download"].toString();
        if (download.isEmpty())
            continue;
        ++archives;
        QVERIFY2(download.startsWith(m_server->baseUrl().toString() + u"/content/games/"_s),
                 qPrintable(download));
        // The URL path starts with a slash, so it can be appended to the root directly:
        // /content/games/x.zip is looked up as that path below m_root.
        QVERIFY2(QFileInfo::exists(m_root.path() + QUrl(download).path()), qPrintable(download));
        QVERIFY(!entry[u"executablePath"].toString().isEmpty());
    }
    // Without this minimum, a catalogue with no download links would pass the loop unchecked.
    QVERIFY(archives >= 5);
    // A coming-soon title has no archive, and neither has the Store title.
    QVERIFY(!project(u"vela-noturna"_s)[u"links"].toObject().contains(u"download"));
    QVERIFY(!project(u"mirante"_s)[u"links"][u"windows_store_package"].toString().isEmpty());
}

void DemoServerTest::catalogueAnswers304ToItsOwnETag() {
    const QUrl url = m_server->url(u"/content/data/projects.json"_s);
    const QByteArray etag = send("GET", url).header("ETag");
    QVERIFY(!etag.isEmpty());

    const Response unchanged = send("GET", url, {{"If-None-Match", etag}});
    QCOMPARE(unchanged.status, 304);
    QVERIFY(unchanged.body.isEmpty());
    QCOMPARE(unchanged.header("ETag"), etag);

    // The tag is correctly quoted but does not match the file, so the server has to send the full
    // body again.
    const Response stale = send("GET", url, {{"If-None-Match", "\"0-0\""}});
    QCOMPARE(stale.status, 200);
    QVERIFY(!stale.body.isEmpty());
}

void DemoServerTest::archivesAnswerHeadWithSizeAndDistinctETags() {
    QSet<QByteArray> etags;
    int archives = 0;
    for (const QJsonValue& entry : std::as_const(m_projects)) {
        const QString download = entry[u"links"][u"download"].toString();
        if (download.isEmpty())
            continue;
        ++archives;
        const QUrl url(download);
        // The expected size comes from the file on disk, which makes it independent of both HTTP
        // answers compared with it.
        const qint64 size = QFileInfo(m_root.path() + url.path()).size();
        QVERIFY(size > 0);

        // The freshness probe adds a cache-busting query; it must not change the answer.
        QUrl probe = url;
        probe.setQuery(u"t=%1"_s.arg(QDateTime::currentMSecsSinceEpoch()));
        const Response head = send("HEAD", probe);
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
        // A HEAD answer has no body but still announces the length a GET would deliver.
        QCOMPARE(head.header("Content-Length"), QByteArray::number(size));
        QCOMPARE(head.header("Content-Type"), "application/zip");
        const QByteArray etag = head.header("ETag");
        QVERIFY(!etag.isEmpty());
        etags.insert(etag);

        const Response get = send("GET", url);
        QCOMPARE(get.status, 200);
        QCOMPARE(get.header("ETag"), etag);
        QCOMPARE(get.body.size(), size);
    }
    // The set drops duplicates, so two archives sharing a tag would leave it smaller than the
    // count: six archives with one shared tag give five.
    QCOMPARE(etags.size(), archives);

    const QUrl first(project(u"aurora-drift"_s)[u"links"][u"download"].toString());
    // Byte ranges include both ends, so 0-3 asks for four bytes, the length of the signature that
    // opens a ZIP file's first entry.
    const Response range = send("GET", first, {{"Range", "bytes=0-3"}});
    QCOMPARE(range.status, 206);
    QCOMPARE(range.body, QByteArray("PK\x03\x04"));
}

void DemoServerTest::archivedGameRunsAndQuitsOnSigterm() {
    const QString unzip = QStandardPaths::findExecutable(u"unzip"_s);
    QVERIFY2(!unzip.isEmpty(), "unzip is not installed; run scripts/setup");

    const QJsonObject game = project(u"aurora-drift"_s);
    const Response archive = send("GET", QUrl(game[u"links"][u"download"].toString()));
    QCOMPARE(archive.status, 200);

    QTemporaryDir install;
    QVERIFY(install.isValid());
    QFile zip(install.filePath(u"game.zip"_s));
    QVERIFY(zip.open(QIODevice::WriteOnly));
    QCOMPARE(zip.write(archive.body), archive.body.size());
    // Closing flushes buffered data, so unzip, a separate process, sees the whole archive.
    zip.close();
    QProcess extract;
    extract.start(unzip, {u"-q"_s, zip.fileName(), u"-d"_s, install.filePath(u"game"_s)});
    QVERIFY(extract.waitForFinished(30000));
    QCOMPARE(extract.exitCode(), 0);

    const QString executable = install.filePath(u"game/"_s + game[u"executablePath"].toString());
    // The executable permission has to survive both packing and unzip, since the program is
    // started directly from the extracted folder.
    QVERIFY2(QFileInfo(executable).isExecutable(), qPrintable(executable));
    QVERIFY(QFileInfo::exists(install.filePath(u"game/README.txt"_s)));

    // A short run ends by itself with exit code 0 after greeting and ticking.
    QProcess shortRun;
    shortRun.setWorkingDirectory(install.filePath(u"game"_s));
    shortRun.start(executable, {u"--seconds"_s, u"1"_s});
    QVERIFY(shortRun.waitForFinished(10000));
    QCOMPARE(shortRun.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shortRun.exitCode(), 0);
    const QString out = QString::fromUtf8(shortRun.readAllStandardOutput());
    QVERIFY2(out.startsWith(u"Hello from Aurora Drift %1!\n"_s.arg(game[u"latestVersion"].toString())),
             qPrintable(out));
    QVERIFY2(out.contains(u"Loaded level: Aurora Drift"_s), qPrintable(out));
    QVERIFY2(out.contains(u"tick 1\n"_s), qPrintable(out));
    // The two channels are separate by default, so this proves the tagged lines go to standard
    // error and not into the output checked above.
    QVERIFY(shortRun.readAllStandardError().contains("[aurora-drift]"));

    // Without a limit it keeps running until told to stop, and a SIGTERM is a clean exit.
    QProcess longRun;
    // No working directory is set this time, so the game inherits the test's own and has to start
    // from there too.
    longRun.start(executable, {});
    QVERIFY(longRun.waitForStarted(5000));
    // Waiting for the first output makes sure the program is really running before it is
    // signalled. Reading it on the next line also empties the buffer, so the last check sees only
    // later output.
    QVERIFY(longRun.waitForReadyRead(5000));
    QVERIFY(longRun.readAllStandardOutput().startsWith("Hello from"));
    // Here the timeout is the expected result: the process must still be alive after 300 ms.
    QVERIFY(!longRun.waitForFinished(300));
    longRun.terminate();
    QVERIFY(longRun.waitForFinished(5000));
    // On Unix, terminate() sends SIGTERM, which is signal 15. A process killed by an unhandled
    // signal would be reported as CrashExit, so a normal exit shows that the game caught it.
    QCOMPARE(longRun.exitStatus(), QProcess::NormalExit);
    QCOMPARE(longRun.exitCode(), 0);
    QVERIFY(longRun.readAllStandardOutput().contains("Got signal 15"));
}

// Creates a QCoreApplication, which gives the network and process classes their event loop without
// needing a display.
QTEST_GUILESS_MAIN(DemoServerTest)
#include "test_demoserver.moc"
