// Verifying and repairing installed games against real loopback servers: nginx serves the archives
// (with Range, as a plain web server does), the scripted server covers servers without Range and
// hostile answers. Bytes fetched are counted at the server, from nginx's access log.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "installhelperprocess.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "base/exception.h"
#include "core/analytics/analyticsservice.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gameinstaller.h"
#include "core/installation/installmanifest.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using namespace Qt::StringLiterals;
using Outcome = GameInstallationService::VerifyResult::Outcome;

Q_DECLARE_METATYPE(ScriptedHttpServer::Response)

namespace {

// The tests override the installation path provider with this coroutine, so no stored setting
// decides where games go. They look for the game in Games/g below the data folder.
QCoro::Task<QString> defaultFolder() {
    co_return QString();
}

// A file that cannot be opened reads as "<missing>", which differs from an empty file, so a
// comparison shows which of the two it met. killedWhileRenamingRepairedFiles relies on this exact
// text for a deleted file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders and replaces any existing content. The result of mkpath is not
// needed, since the open fails if the folder is absent; a short write also returns false.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// zlib's CRC-32 started at 0 is the checksum that ZIP entries carry, so it can be compared
// directly with the values in the manifest.
quint32 crcOf(const QByteArray& data) {
    return static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// Every path below `folder`, relative and sorted, folders marked with a trailing "/".
QStringList treeOf(const QString& folder) {
    QStringList paths;
    // Hidden is needed to list names that start with a dot, such as the .span file in a staging
    // folder. A leftover would otherwise escape the checks that filter this list.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        paths.append(base.relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? u"/"_s : QString()));
    }
    // QDirIterator promises no order, so sorting makes the result comparable.
    paths.sort();
    return paths;
}

// The files of the game's archive: large incompressible ones (so that a repair's bytes are
// mostly theirs) and small compressible ones.
QMap<QString, QByteArray> gameFiles(quint32 seed) {
    QMap<QString, QByteArray> files;
    // Sizes run from 400,000 to 405,000 bytes and each pack has its own seed, so no two packs
    // share a size or a seed.
    for (int i = 0; i < 6; ++i)
        files.insert(u"data/pack%1.bin"_s.arg(i), ZipTestArchive::randomBytes(400'000 + i * 1000, seed + i));
    // The phrase is 13 bytes long, so the notes grow from 2,600 bytes (200 repeats) to 2,847 (219
    // repeats).
    for (int i = 0; i < 20; ++i)
        files.insert(u"text/note%1.txt"_s.arg(i), QByteArray("line of text ").repeated(200 + i));
    files.insert(u"game.exe"_s, ZipTestArchive::randomBytes(50'000, seed + 99));
    return files;
}

QByteArray archiveOf(const QMap<QString, QByteArray>& files) {
    ZipTestArchive archive;
    // The folder entries exist only in the archive, not in the map. Comparing a manifest's file
    // count with the map therefore also shows that folders are not counted as files.
    archive.folder(u"data/"_s).folder(u"text/"_s);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        archive.file(it.key(), it.value());
    return archive.toBytes();
}

// Body bytes nginx sent for requests of `path`, by the access log's "combined" lines.
qint64 bytesSent(const QString& log, const QString& path) {
    // Group 1 is the path up to a space or "?", group 2 the status and group 3 the body bytes.
    // From `"GET /games/g.zip HTTP/1.1" 206 5000`, the path /games/g.zip gains 5000. The status is
    // not looked at, so whole and partial answers both count.
    static const QRegularExpression line(u"\"GET ([^ ?]+)[^\"]*\" (\\d{3}) (\\d+)"_s);
    qint64 total = 0;
    for (QRegularExpressionMatchIterator it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The path must match exactly, so downloads through /slow/ are not added to those of
        // /games/.
        if (match.captured(1) == path)
            total += match.captured(3).toLongLong();
    }
    return total;
}

using Helper = InstallHelperProcess;

} // namespace

class TestVerifyRepair : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so every case gets its own
    // folder, servers and container. The recorder must exist before makeContainer(), which takes
    // its analytics service.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_data = m_root->filePath(u"data"_s);
        m_www = m_root->filePath(u"www"_s);
        QVERIFY(QDir().mkpath(m_www + u"/games"_s));
        QVERIFY(QDir().mkpath(m_root->filePath(u"tmp"_s)));
        // Set before the container is made, so that the installation works below this test's own
        // folder. The helper processes are given the same two folders as arguments.
        qputenv("PAVLORA_DATA_DIR", m_data.toLocal8Bit());
        qputenv("TMPDIR", m_root->filePath(u"tmp"_s).toLocal8Bit());
        m_recorder = std::make_unique<AnalyticsRecorder>();
        QVERIFY(m_recorder->listening());
        // Kept as the expected content: the tests compare the installed files with this map after
        // a repair.
        m_files = gameFiles(1);
        m_archive = archiveOf(m_files);
        QVERIFY(writeFile(m_www + u"/games/g.zip"_s, m_archive));
        // /slow/ serves the very same files as /games/, but at about 100 KB per second for each
        // response. A pack of 400,000 bytes then takes roughly four seconds, long enough to cancel
        // or kill a repair in the middle. nginx derives the tag from the file's time and size, so
        // both addresses give the same one.
        m_nginx = std::make_unique<NginxServer>(
            m_www, u"location /slow/ { alias %1/games/; limit_rate 100k; }"_s.arg(m_www));
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString() + m_nginx->errorLog()));
        makeContainer();
    }

    // The container goes first because its services use the recorder and talk to the servers. The
    // temporary folder goes last, since nginx serves files out of it.
    void cleanup() {
        m_container.reset();
        m_nginx.reset();
        m_scripted.reset();
        m_recorder.reset();
        m_root.reset();
    }

    void installWritesTheManifest() {
        install(m_nginx->url(u"/games/g.zip"_s));
        const std::optional<InstallManifest> manifest =
            InstallManifest::read(QDir(gameFolder()).filePath(InstallManifest::fileName));
        QVERIFY(manifest);
        // The tag is stored twice, in the .etag file and in the manifest, and the two must agree.
        QCOMPARE(manifest->etag, QString::fromUtf8(readFile(QDir(gameFolder()).filePath(u".etag"_s))));
        QVERIFY(!manifest->etag.isEmpty());
        QCOMPARE(manifest->archiveSize, m_archive.size());
        QCOMPARE(manifest->files.size(), m_files.size());
        for (const InstallManifest::File& file : manifest->files) {
            QVERIFY2(m_files.contains(file.path), qPrintable(file.path));
            QCOMPARE(file.size, m_files[file.path].size());
            QCOMPARE(file.crc32, crcOf(m_files[file.path]));
        }
        // The staging folder is a sibling of the game folder, g.pavlora-staging beside g, so a
        // look inside the game folder alone would not find it.
        QVERIFY(!QFileInfo::exists(gameFolder() + u".pavlora-staging"_s));
    }

    void intactGameFetchesNothingToRepair() {
        install(m_nginx->url(u"/games/g.zip"_s));
        // Comparing the whole log before and after shows that no request was made at all, which is
        // stronger than a count of zero fetched bytes.
        const QString before = m_nginx->accessLog();
        QList<double> fractions;
        const auto result = verify(m_nginx->url(u"/games/g.zip"_s), &fractions);
        QCOMPARE(result.outcome, Outcome::intact);
        QCOMPARE(result.checkedFiles, m_files.size());
        QCOMPARE(result.repairedFiles, 0);
        QCOMPARE(result.fetchedBytes, 0);
        QCOMPARE(m_nginx->accessLog(), before);
        QVERIFY(!fractions.isEmpty());
        QCOMPARE(fractions.last(), 1.0);
    }

    void repairsDeletedTruncatedAndAlteredFiles() {
        install(m_nginx->url(u"/games/g.zip"_s));
        const QDir game(gameFolder());
        // Three kinds of damage follow: a missing file, one with the wrong size, and one with the
        // right size but other content.
        QVERIFY(QFile::remove(game.filePath(u"data/pack1.bin"_s)));
        QVERIFY(QFile::resize(game.filePath(u"data/pack3.bin"_s), 1000));
        QByteArray altered = m_files[u"data/pack5.bin"_s];
        // Flipping one bit leaves the size at 405,000 bytes, so only a check of the content can
        // find this damage.
        altered[200'000] = static_cast<char>(altered[200'000] ^ 0x40);
        QVERIFY(writeFile(game.filePath(u"data/pack5.bin"_s), altered));
        // What the game wrote itself is not the installation's.
        QVERIFY(writeFile(game.filePath(u"saves/slot1.sav"_s), "progress"));
        // This file lies in a folder that the archive also fills, so the repair must not treat
        // unknown files there as its own to remove.
        QVERIFY(writeFile(game.filePath(u"data/settings.ini"_s), "volume=3"));
        // The installation has already downloaded the archive from the same path, so its bytes are
        // subtracted from the later total.
        const qint64 sentBefore = bytesSent(m_nginx->accessLog(), u"/games/g.zip"_s);

        const auto result = verify(m_nginx->url(u"/games/g.zip"_s));
        QCOMPARE(result.outcome, Outcome::repaired);
        QCOMPARE(result.checkedFiles, m_files.size());
        QCOMPARE(result.repairedFiles, 3);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            QVERIFY2(readFile(game.filePath(it.key())) == it.value(), qPrintable(it.key()));
        QCOMPARE(readFile(game.filePath(u"saves/slot1.sav"_s)), QByteArray("progress"));
        QCOMPARE(readFile(game.filePath(u"data/settings.ini"_s)), QByteArray("volume=3"));

        // Only the damaged entries (and the directory) came over the wire.
        const qint64 sent = bytesSent(m_nginx->accessLog(), u"/games/g.zip"_s) - sentBefore;
        QCOMPARE(result.fetchedBytes, sent);
        // The damaged packs are 401,000 + 403,000 + 405,000 = 1,209,000 bytes. The limit of 12/10
        // is 1,450,800, which leaves room for the directory and entry headers but is well below
        // the archive's more than 2.4 million bytes, so a full download would fail the test.
        const qint64 damagedBytes = m_files[u"data/pack1.bin"_s].size() +
                                    m_files[u"data/pack3.bin"_s].size() + m_files[u"data/pack5.bin"_s].size();
        QVERIFY2(sent <= damagedBytes * 12 / 10, qPrintable(u"%1 of %2"_s.arg(sent).arg(damagedBytes)));
        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());

        const QStringList events = m_recorder->eventNames(2);
        QVERIFY(events.contains(u"Verify Started"_s));
        QVERIFY(events.contains(u"Verify Finished"_s));
        // The loop would pass if no matching event existed; the contains check above rules that
        // out. Numbers are compared in their string form.
        for (const AnalyticsRecorder::Event& event : m_recorder->events()) {
            if (event.name != u"Verify Finished")
                continue;
            QCOMPARE(event.property("gameId"), u"g"_s);
            QCOMPARE(event.property("checkedFiles"), QString::number(m_files.size()));
            QCOMPARE(event.property("repairedFiles"), u"3"_s);
            QCOMPARE(event.property("fetchedBytes"), QString::number(sent));
        }
    }

    // An installation made before manifests gets its own from the server's directory.
    void olderInstallGetsItsManifestFromTheServer() {
        install(m_nginx->url(u"/games/g.zip"_s));
        const QDir game(gameFolder());
        // Removing the manifest while keeping .etag gives the state of such an installation.
        QVERIFY(QFile::remove(game.filePath(InstallManifest::fileName)));
        QVERIFY(writeFile(game.filePath(u"text/note4.txt"_s), "changed"));
        const auto result = verify(m_nginx->url(u"/games/g.zip"_s));
        QCOMPARE(result.outcome, Outcome::repaired);
        QCOMPARE(result.repairedFiles, 1);
        QCOMPARE(readFile(game.filePath(u"text/note4.txt"_s)), m_files[u"text/note4.txt"_s]);
        // The verification must have written the manifest back to disk, so that it is there for
        // the next one.
        const std::optional<InstallManifest> manifest =
            InstallManifest::read(game.filePath(InstallManifest::fileName));
        QVERIFY(manifest);
        QCOMPARE(manifest->files.size(), m_files.size());
    }

    // The server now has another archive: nothing is repaired from it, a full installation is due.
    void changedTagLeadsToAFullInstall() {
        install(m_nginx->url(u"/games/g.zip"_s));
        const QDir game(gameFolder());
        QVERIFY(writeFile(game.filePath(u"game.exe"_s), "broken"));
        // Seeds from 50 up do not overlap those of the first archive, so every pack and game.exe
        // differ, and the extra file makes the set of names differ too.
        QMap<QString, QByteArray> changed = gameFiles(50);
        changed.insert(u"new.txt"_s, "new");
        QVERIFY(writeFile(m_www + u"/games/g.zip"_s, archiveOf(changed)));
        // nginx's tag is the time and size: an hour later, whatever second this is.
        QFile newer(m_www + u"/games/g.zip"_s);
        // ReadWrite without Truncate keeps the new archive's content; the file is opened only
        // because setFileTime needs an open file.
        QVERIFY(newer.open(QIODevice::ReadWrite));
        QVERIFY(
            newer.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
        const auto result = verify(m_nginx->url(u"/games/g.zip"_s));
        QCOMPARE(result.outcome, Outcome::changedOnServer);
        // The damaged file stays damaged: verification only reports the change and leaves the full
        // installation to its caller.
        QCOMPARE(readFile(game.filePath(u"game.exe"_s)), QByteArray("broken"));
        QVERIFY(!QFileInfo::exists(gameFolder() + u".pavlora-staging"_s));
    }

    // Without Range nothing can be fetched in parts; an installation without a manifest cannot
    // even be checked, and nothing is downloaded whole in its place.
    void serverWithoutRanges_data() {
        QTest::addColumn<bool>("keepManifest");
        QTest::addColumn<int>("outcome");
        QTest::newRow("manifest, damaged file") << true << int(Outcome::cannotCheck);
        QTest::newRow("no manifest") << false << int(Outcome::cannotCheck);
    }
    void serverWithoutRanges() {
        QFETCH(bool, keepManifest);
        QFETCH(int, outcome);
        m_scripted = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_scripted->listen());
        const QByteArray archive = m_archive;
        // Each request gets status 200 and the whole archive, whether it asked for a range or not,
        // as HTTP lets a server do. The tag is constant, so the outcome cannot come from a changed
        // archive.
        m_scripted->setHandler([archive](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{
                .status = 200, .headers = {{"ETag", "\"fixed\""}}, .body = archive};
        });
        install(m_scripted->url(u"/g.zip"_s));
        const QDir game(gameFolder());
        if (!keepManifest)
            QVERIFY(QFile::remove(game.filePath(InstallManifest::fileName)));
        QVERIFY(writeFile(game.filePath(u"game.exe"_s), "broken"));
        // The installation's own requests are dropped, so the loop at the end sees only those of
        // the verification.
        m_scripted->clearRequests();
        const auto result = verify(m_scripted->url(u"/g.zip"_s));
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(readFile(game.filePath(u"game.exe"_s)), QByteArray("broken"));
        QVERIFY(!QFileInfo::exists(gameFolder() + u".pavlora-staging"_s));
        // A request without Range would be an attempt to download the archive whole.
        for (const ScriptedHttpServer::Request& request : m_scripted->requests())
            QVERIFY(request.hasHeader("Range"));
    }

    // Hostile answers to the repair's requests fail it with every file as it was.
    void hostileServersFailTheRepair_data() {
        // The numbers select the branches in the handler below. Only answers to requests for a
        // range counted from the start are altered; a request for the archive's tail gets a
        // correct answer.
        QTest::addColumn<int>("mode");
        QTest::newRow("another range") << 0;
        QTest::newRow("more bytes than asked") << 1;
        QTest::newRow("entry data replaced") << 2;
        QTest::newRow("stalls") << 3;
        QTest::newRow("cut off") << 4;
        QTest::newRow("one byte altered") << 5;
    }
    void hostileServersFailTheRepair() {
        QFETCH(int, mode);
        // The short stall timeout lets the "stalls" row fail after half a second instead of a
        // minute. It has to be set before the installation, because makeContainer() replaces the
        // service.
        makeContainer(std::chrono::milliseconds(500));
        install(m_nginx->url(u"/games/g.zip"_s));
        const QDir game(gameFolder());
        QVERIFY(writeFile(game.filePath(u"data/pack2.bin"_s), "broken"));
        // The .etag file holds the tag without the quotes that the header needs. Sending the same
        // tag makes the scripted server pass for the original one; another tag would end as
        // changedOnServer before the altered bytes were tried.
        const QByteArray etag = "\"" + readFile(game.filePath(u".etag"_s)) + "\"";
        m_scripted = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_scripted->listen());
        const QByteArray archive = m_archive;
        m_scripted->setHandler([archive, etag, mode](const ScriptedHttpServer::Request& request) {
            // Dropping the six characters of "bytes=" leaves either "-N", the last N bytes, or
            // "A-B", both ends included. These are the two forms the handler understands.
            const QByteArray range = request.header("Range").mid(6);
            qint64 first = 0;
            qint64 last = 0;
            if (range.startsWith('-')) {
                // The minus sign stays in the text, so "-100" parses as -100 and the range starts
                // 100 bytes before the end.
                first = archive.size() + range.toLongLong();
                last = archive.size() - 1;
            } else {
                first = range.split('-')[0].toLongLong();
                last = range.split('-')[1].toLongLong();
            }
            // Both ends are included, hence the + 1: the range 100-199 is 100 bytes.
            QByteArray body = archive.mid(first, last - first + 1);
            ScriptedHttpServer::Response response{.status = 206, .headers = {{"ETag", etag}}};
            const bool entry = !range.startsWith('-');
            // The range starts one byte late and keeps its end. Content-Range, built further down
            // from the new start, agrees with the body but not with what was asked.
            if (entry && mode == 0) {
                first += 1;
                body = archive.mid(first, last - first + 1);
            }
            // The body becomes five bytes longer than Content-Range announces.
            if (entry && mode == 1)
                body += "extra";
            // The first 100 bytes stay genuine and random ones follow, cut to the original length.
            // The size and the start of the answer look right, and the fault lies further in.
            if (entry && mode == 2)
                body = ZipTestArchive::randomBytes(body.size(), 3)
                           .prepend(archive.mid(first, 100))
                           .left(body.size());
            // Half the body arrives and then nothing more, so it is the stall timeout that has to
            // end the wait.
            if (entry && mode == 3)
                response.stallAfter = body.size() / 2;
            // One flipped bit in the middle changes neither length nor headers, so the fault can
            // only show when the content is checked.
            if (entry && mode == 5)
                body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x01);
            if (entry && mode == 4)
                response.cutAfter = body.size() / 2;
            // Added after the branches so that it carries the shifted start of mode 0. The total
            // is always the real archive size.
            response.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                          QByteArray::number(last) + '/' +
                                                          QByteArray::number(archive.size())});
            response.body = body;
            return response;
        });
        const QString failure = verifyFailure(m_scripted->url(u"/g.zip"_s));
        QVERIFY2(!failure.isEmpty(), "repaired from a hostile server");
        QCOMPARE(readFile(game.filePath(u"data/pack2.bin"_s)), QByteArray("broken"));
        // The undamaged files are compared too, since a failed repair must not touch them either.
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            if (it.key() != u"data/pack2.bin")
                QVERIFY2(readFile(game.filePath(it.key())) == it.value(), qPrintable(it.key()));
        }
        QVERIFY(!QFileInfo::exists(gameFolder() + u".pavlora-staging"_s));
    }

    void cancelLeavesFilesAsTheyWere() {
        install(m_nginx->url(u"/games/g.zip"_s));
        const QDir game(gameFolder());
        QVERIFY(QFile::remove(game.filePath(u"data/pack0.bin"_s)));
        const Game slowGame(Game::Data{
            .id = u"g"_s, .title = u"G"_s, .downloadUrl = m_nginx->url(u"/slow/g.zip"_s).toString()});
        // Held in a local so that the verification and the cancellation reach the same service.
        const std::shared_ptr<GameInstallationService> installation = service();
        bool started = false;
        QCoro::Task<GameInstallationService::VerifyResult> verifying =
            installation->verifyGame(slowGame, {}, [&started](qint64, qint64) { started = true; });
        // The timer fires once AsyncTest::run turns the event loop, when the verification is
        // already under way. It waits for bytes in .span, so the cancellation hits a running
        // download. The lambda uses locals by reference, which live until run returns; a failed
        // wait leaves only the lambda, not the test.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(gameFolder() + u".pavlora-staging/.span"_s).size() > 0, 20000);
            installation->cancelInstallation(u"g"_s);
        });
        QString failure;
        try {
            AsyncTest::run(std::move(verifying), std::chrono::seconds(60));
        } catch (const Exception& error) {
            failure = error.message();
        }
        // The exact message tells a cancellation from any other failure of the repair.
        QCOMPARE(failure, GameInstaller::cancelledMessage);
        QVERIFY(!QFileInfo::exists(game.filePath(u"data/pack0.bin"_s)));
        QVERIFY(!QFileInfo::exists(gameFolder() + u".pavlora-staging"_s));
    }

    // A repair cut off by the end of the process, then a plain start: every file is as it was
    // or repaired, the staging folder is gone, and the next verification finishes the repair.
    void killedRepairLeavesNothingBehind_data() {
        // Measured as the size of the staging folder's .span file. pack0.bin has 400,000 bytes, so
        // 200,000 is half of it.
        QTest::addColumn<qint64>("receivedBeforeKill");
        QTest::newRow("first bytes of an entry") << qint64(1);
        QTest::newRow("entry half received") << qint64(200'000);
    }
    void killedRepairLeavesNothingBehind() {
        QFETCH(qint64, receivedBeforeKill);
        install(m_nginx->url(u"/games/g.zip"_s));
        // This process gives up its service before other processes work on the same game folder.
        m_container.reset();
        const QDir game(gameFolder());
        QVERIFY(QFile::remove(game.filePath(u"data/pack0.bin"_s)));
        QVERIFY(writeFile(game.filePath(u"text/note3.txt"_s), "altered"));
        QVERIFY(writeFile(game.filePath(u"saves/slot.sav"_s), "mine"));
        const QString tmp = m_root->filePath(u"tmp"_s);
        const QString span = gameFolder() + u".pavlora-staging/.span"_s;
        {
            // A separate process is used because killing it ends the repair with no chance to tidy
            // up, which a cancellation inside this process could not imitate. The slow address
            // gives time to hit the download.
            Helper helper(m_data, tmp, {u"verify"_s, m_nginx->url(u"/slow/g.zip"_s).toString(), u"g"_s});
            // The wait also ends when the helper exits, so a repair that finished too early is
            // reported at once by the next check instead of after a minute.
            QVERIFY(AsyncTest::waitUntil(
                [&] { return QFileInfo(span).size() >= receivedBeforeKill || !helper.running(); },
                std::chrono::seconds(60)));
            QVERIFY2(helper.running(), "the repair ended before it could be cut off");
            helper.kill();
        }
        // Shows that the kill really left something, without which the later check for a clean
        // Games folder would prove nothing.
        QVERIFY(QFileInfo::exists(span));
        {
            Helper plainStart(m_data, tmp, {u"status"_s, m_nginx->url(u"/games/g.zip"_s).toString(), u"g"_s});
            QVERIFY(plainStart.finish().contains(u"STATUS GameStatus.installed"_s));
        }
        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());
        // The plain start tidies up but repairs nothing: the deleted file is still missing and the
        // altered one still altered.
        QVERIFY(!QFileInfo::exists(game.filePath(u"data/pack0.bin"_s)));
        QCOMPARE(readFile(game.filePath(u"text/note3.txt"_s)), QByteArray("altered"));
        QCOMPARE(readFile(game.filePath(u"saves/slot.sav"_s)), QByteArray("mine"));

        makeContainer();
        const auto result = verify(m_nginx->url(u"/games/g.zip"_s));
        QCOMPARE(result.repairedFiles, 2);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            QVERIFY2(readFile(game.filePath(it.key())) == it.value(), qPrintable(it.key()));
        QCOMPARE(readFile(game.filePath(u"saves/slot.sav"_s)), QByteArray("mine"));
    }

    // A repaired file gets the mode the installation gave it: a program stays executable.
    void repairKeepsTheModes() {
        QVERIFY(writeFile(m_www + u"/games/modes.zip"_s, ZipTestArchive()
                                                             .file(u"bin/run.sh"_s, "#!/bin/sh\n", 0755)
                                                             .file(u"doc.txt"_s, "doc", 0644)
                                                             .toBytes()));
        const QUrl url = m_nginx->url(u"/games/modes.zip"_s);
        install(url);
        const QDir game(gameFolder());
        // The modes are read from the installed files rather than written as constants, so the
        // repair is compared with what the installation really gave.
        const QFileDevice::Permissions executable = QFileInfo(game.filePath(u"bin/run.sh"_s)).permissions();
        const QFileDevice::Permissions plain = QFileInfo(game.filePath(u"doc.txt"_s)).permissions();
        QVERIFY(executable & QFileDevice::ExeOwner);
        // Overwriting keeps the mode of run.sh on disk, while doc.txt is deleted and loses its
        // own, so both a replaced and a recreated file are covered.
        QVERIFY(writeFile(game.filePath(u"bin/run.sh"_s), "broken"));
        QVERIFY(QFile::remove(game.filePath(u"doc.txt"_s)));
        QCOMPARE(verify(url).repairedFiles, 2);
        QCOMPARE(readFile(game.filePath(u"bin/run.sh"_s)), QByteArray("#!/bin/sh\n"));
        QCOMPARE(QFileInfo(game.filePath(u"bin/run.sh"_s)).permissions(), executable);
        QCOMPARE(QFileInfo(game.filePath(u"doc.txt"_s)).permissions(), plain);
    }

    // A repair cut off while it renames the fetched files into place, then a plain start: each
    // damaged file is as it was or repaired, nothing is left beside the game, and a verification
    // repairs the rest.
    void killedWhileRenamingRepairedFiles() {
        install(m_nginx->url(u"/games/g.zip"_s));
        m_container.reset();
        const QDir game(gameFolder());
        QStringList damaged;
        // The even notes from 0 to 18 make ten altered files; with the deleted pack0.bin, eleven
        // are damaged.
        for (int i = 0; i < 20; i += 2) {
            damaged.append(u"text/note%1.txt"_s.arg(i));
            QVERIFY(writeFile(game.filePath(damaged.last()), "altered"));
        }
        damaged.append(u"data/pack0.bin"_s);
        QVERIFY(QFile::remove(game.filePath(damaged.last())));
        QVERIFY(writeFile(game.filePath(u"saves/slot.sav"_s), "mine"));
        const QString tmp = m_root->filePath(u"tmp"_s);
        {
            // The extra argument makes the helper announce a step in the middle of the repair. The
            // kill waits for that line and not for a number of bytes, so the fast address will do.
            Helper helper(m_data, tmp,
                          {u"verify"_s, m_nginx->url(u"/games/g.zip"_s).toString(), u"g"_s, u"mid-repair"_s});
            QVERIFY2(helper.waitForLine(u"STEP mid-repair"_s), qPrintable(helper.output()));
            helper.kill();
        }
        QVERIFY(QFileInfo::exists(gameFolder() + u".pavlora-staging"_s));
        {
            Helper plainStart(m_data, tmp, {u"status"_s, m_nginx->url(u"/games/g.zip"_s).toString(), u"g"_s});
            QVERIFY(plainStart.finish().contains(u"STATUS GameStatus.installed"_s));
        }
        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());
        int repaired = 0;
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            const QByteArray now = readFile(game.filePath(it.key()));
            if (!damaged.contains(it.key())) {
                QVERIFY2(now == it.value(), qPrintable(it.key()));
                continue;
            }
            // The state before the repair: pack0.bin was deleted, which readFile gives as
            // "<missing>", and the notes held "altered". Anything else, such as a half-written
            // file, fails the next check.
            const QByteArray before = it.key() == u"data/pack0.bin" ? QByteArray("<missing>") : "altered";
            QVERIFY2(now == it.value() || now == before, qPrintable(it.key()));
            repaired += now == it.value() ? 1 : 0;
        }
        // At least one file but not all eleven must be repaired; otherwise the kill did not fall
        // between the renames and the test would show nothing.
        QVERIFY2(repaired >= 1 && repaired < damaged.size(), qPrintable(QString::number(repaired)));
        QCOMPARE(readFile(game.filePath(u"saves/slot.sav"_s)), QByteArray("mine"));

        makeContainer();
        const auto result = verify(m_nginx->url(u"/games/g.zip"_s));
        // Only the rest is due: if four of the eleven were already in place, this verification
        // repairs seven.
        QCOMPARE(result.repairedFiles, damaged.size() - repaired);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            QVERIFY2(readFile(game.filePath(it.key())) == it.value(), qPrintable(it.key()));
        QCOMPARE(readFile(game.filePath(u"saves/slot.sav"_s)), QByteArray("mine"));
    }

private:
    // Replaces the whole container, so a service obtained earlier is not the one later calls use.
    // Operations are the platform's real ones except for the stall timeout, a minute by default so
    // that slow downloads do not trip it.
    void makeContainer(std::chrono::milliseconds stall = std::chrono::seconds(60)) {
        m_container.reset();
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        operations.downloadStallTimeout = stall;
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            playtimeTrackerProvider.overrideWithValue(nullptr),
            installationPathProvider.overrideWith([](state::Ref) { return defaultFolder(); }),
            gameInstallationServiceProvider.overrideWith([operations](state::Ref& ref) {
                return std::make_shared<GameInstallationService>(
                    analyticsFrom(ref), configuredInstallationPath(ref), nullptr, operations);
            }),
        });
    }

    std::shared_ptr<GameInstallationService> service() {
        return m_container->read(gameInstallationServiceProvider);
    }

    QString gameFolder() const { return QDir(m_data).filePath(u"Games/g"_s); }

    // The id is always "g", whatever the address. An installation from one server can thus be
    // verified against another, which the hostile and slow cases depend on.
    static Game gameAt(const QUrl& url) {
        return Game(Game::Data{.id = u"g"_s, .title = u"G"_s, .downloadUrl = url.toString()});
    }

    // QVERIFY returns only from this helper, so a failure here is recorded but the calling test
    // runs on. The .etag file serves as the sign of a finished installation.
    void install(const QUrl& url) {
        AWAIT_TASK(service()->downloadAndInstallGame(gameAt(url)));
        QVERIFY(QFileInfo(QDir(gameFolder()).filePath(u".etag"_s)).isFile());
    }

    // The callback keeps the caller's pointer, which is valid throughout because the task is
    // awaited before returning. Without a list the progress is dropped.
    GameInstallationService::VerifyResult verify(const QUrl& url, QList<double>* fractions = nullptr) {
        return AWAIT_TASK(service()->verifyGame(gameAt(url), [fractions](double f) {
            if (fractions)
                fractions->append(f);
        }));
    }

    // Returns the message of the exception that ended the verification, or an empty string if it
    // returned any outcome at all, even one that repaired nothing.
    QString verifyFailure(const QUrl& url) {
        try {
            verify(url);
        } catch (const Exception& error) {
            return error.message();
        }
        return {};
    }

    // Declared first, so that even without cleanup() the folder would be destroyed after the
    // servers and the container that use it.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_data;
    QString m_www;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<ScriptedHttpServer> m_scripted;
    std::unique_ptr<state::Container> m_container;
    QMap<QString, QByteArray> m_files;
    QByteArray m_archive;
};

// Runs the tests with a QCoreApplication, which supplies the event loop they need without
// requiring a display.
QTEST_GUILESS_MAIN(TestVerifyRepair)
#include "test_verifyrepair.moc"
