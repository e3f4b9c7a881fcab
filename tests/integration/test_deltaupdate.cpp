// Updates in parts against real loopback servers: nginx serves the archives with Range, as a plain
// web server does, and counts in its access log the bytes it sent; the scripted server covers
// servers without Range, archives that change during an update and hostile answers. Every result is
// compared with a full installation of the same archive, file by file, bytes and modes.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "installhelperprocess.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"
#include "stagefractions.h"
#include "ziptestarchive.h"

#include "archive/zipcentraldirectory.h"
#include "base/exception.h"
#include "core/analytics/analyticsservice.h"
#include "core/installation/deltaupdate.h"
#include "core/installation/entryfetcher.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/installmanifest.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<QString> defaultFolder() {
    co_return QString();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

struct stat statOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Every path below `folder` with its kind, mode and (for files) a digest of its bytes: two folders
// with the same picture hold the same tree, byte for byte.
QStringList pictureOf(const QString& folder) {
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QString path = it.filePath();
        const struct stat info = statOf(path);
        QString line = base.relativeFilePath(path) + u' ' + QString::number(info.st_mode, 8);
        if (S_ISREG(info.st_mode))
            line += u' ' + QString::fromLatin1(
                               QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        lines.append(line);
    }
    lines.sort();
    return lines;
}

// Every path below `folder`, relative and sorted.
QStringList treeOf(const QString& folder) {
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        paths.append(base.relativeFilePath(it.filePath()));
    }
    paths.sort();
    return paths;
}

// Body bytes nginx sent for requests of `path`, by the access log's "combined" lines.
qint64 bytesSent(const QString& log, const QString& path) {
    static const QRegularExpression line(u"\"GET ([^ ?]+)[^\"]*\" (\\d{3}) (\\d+)"_s);
    qint64 total = 0;
    for (QRegularExpressionMatchIterator it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1) == path)
            total += match.captured(3).toLongLong();
    }
    return total;
}

// A version of the game: its files and which of them are executable.
struct Version {
    QMap<QString, QByteArray> files;
    QSet<QString> executables;

    QByteArray archive() const {
        ZipTestArchive zip;
        zip.folder(u"data/"_s).folder(u"bin/"_s).folder(u"empty/"_s);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            zip.file(it.key(), it.value(), executables.contains(it.key()) ? 0755 : 0644);
        return zip.toBytes();
    }
};

constexpr int dataFiles = 100;

QString dataFile(int index) {
    return u"data/part%1.bin"_s.arg(index, 3, 10, QChar(u'0'));
}

// The first version: many incompressible files of different sizes, a text and a program.
Version firstVersion() {
    Version version;
    for (int i = 0; i < dataFiles; ++i)
        version.files.insert(dataFile(i), ZipTestArchive::randomBytes(30'000 + (i * 37) % 1000, 100 + i));
    version.files.insert(u"readme.txt"_s, QByteArray("read me ").repeated(500));
    version.files.insert(u"bin/run.sh"_s, "#!/bin/sh\necho run\n");
    version.executables.insert(u"bin/run.sh"_s);
    return version;
}

// `from` with the data files at `changed` rewritten (every other one to the same size), the last
// `removed` data files gone and `added` new ones.
Version nextVersion(const Version& from, const QList<int>& changed, int added = 0, int removed = 0,
                    quint32 seed = 7) {
    Version version = from;
    for (const int i : changed) {
        const qsizetype size = from.files[dataFile(i)].size() + (i % 2 == 0 ? 0 : 500);
        version.files[dataFile(i)] = ZipTestArchive::randomBytes(size, seed * 1000 + i);
    }
    for (int i = 0; i < removed; ++i)
        version.files.remove(dataFile(dataFiles - 1 - i));
    for (int i = 0; i < added; ++i)
        version.files.insert(u"extra/new%1.bin"_s.arg(i),
                             ZipTestArchive::randomBytes(20'000, seed * 2000 + i));
    return version;
}

QList<int> firstIndexes(int count) {
    QList<int> indexes;
    for (int i = 0; i < count; ++i)
        indexes.append(i);
    return indexes;
}

// The entries of `archive` that an update from `installed` has to fetch, and the bytes of their
// records (local header to the next entry) with the gaps below the coalescing gap between them,
// by the archive's own directory.
struct Needed {
    qint64 compressed = 0;
    qint64 records = 0;
    int count = 0;
    // The directory's bytes before the archive's last tailLength bytes.
    qint64 directoryBeforeTail = 0;
};
Needed neededFor(const QByteArray& archive, const Version& installed) {
    const qint64 tailOffset = std::max<qint64>(0, archive.size() - ZipCentralDirectory::tailLength);
    const ZipCentralDirectory::Location location =
        ZipCentralDirectory::locate(QByteArrayView(archive).sliced(tailOffset), tailOffset, archive.size());
    QList<ZipCentralDirectory::Entry> entries =
        ZipCentralDirectory::parse(QByteArrayView(archive).sliced(location.offset, location.size), location);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.localHeaderOffset < b.localHeaderOffset; });
    Needed needed;
    needed.directoryBeforeTail = std::max<qint64>(0, tailOffset - location.offset);
    qint64 previousEnd = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ZipCentralDirectory::Entry& entry = entries[i];
        if (entry.folder)
            continue;
        const QByteArray old = installed.files.value(entry.name);
        const bool same = installed.files.contains(entry.name) && old.size() == entry.uncompressedSize &&
                          static_cast<quint32>(::crc32(0, reinterpret_cast<const Bytef*>(old.constData()),
                                                       static_cast<uInt>(old.size()))) == entry.crc32;
        if (same)
            continue;
        const qint64 next = i + 1 < entries.size() ? entries[i + 1].localHeaderOffset : location.offset;
        needed.compressed += entry.compressedSize;
        needed.records += next - entry.localHeaderOffset;
        if (previousEnd >= 0 && entry.localHeaderOffset - previousEnd < EntryFetcher::coalesceGap)
            needed.records += entry.localHeaderOffset - previousEnd;
        previousEnd = next;
        ++needed.count;
    }
    return needed;
}

// An answer to `request` as a plain web server gives it for `archive` under `tag`: a part for
// Range (whole when If-Range names another tag), the whole otherwise.
ScriptedHttpServer::Response rangeAnswer(const QByteArray& archive, const QByteArray& tag,
                                         const ScriptedHttpServer::Request& request) {
    const QByteArray range = request.header("Range");
    const QByteArray ifRange = request.header("If-Range");
    if (range.isEmpty() || (!ifRange.isNull() && ifRange != tag))
        return {.status = 200, .headers = {{"ETag", tag}}, .body = archive};
    const QByteArray byteRange = range.mid(6);
    qint64 first = 0;
    qint64 last = archive.size() - 1;
    if (byteRange.startsWith('-')) {
        first = std::max<qint64>(0, archive.size() + byteRange.toLongLong());
    } else {
        first = byteRange.split('-')[0].toLongLong();
        last = std::min<qint64>(byteRange.split('-')[1].toLongLong(), archive.size() - 1);
    }
    return {
        .status = 206,
        .headers = {{"ETag", tag},
                    {"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
                                          '/' + QByteArray::number(archive.size())}},
        .body = archive.mid(first, last - first + 1)};
}

bool isEntryRequest(const ScriptedHttpServer::Request& request) {
    const QByteArray range = request.header("Range");
    return !range.isEmpty() && !range.startsWith("bytes=-");
}

} // namespace

class DeltaUpdateTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_data = m_root->filePath(u"data"_s);
        m_www = m_root->filePath(u"www"_s);
        m_tmp = m_root->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(m_www + u"/games"_s));
        QVERIFY(QDir().mkpath(m_tmp));
        qputenv("PAVLORA_DATA_DIR", m_data.toLocal8Bit());
        qputenv("TMPDIR", m_tmp.toLocal8Bit());
        m_recorder = std::make_unique<AnalyticsRecorder>();
        QVERIFY(m_recorder->listening());
        m_nginx = std::make_unique<NginxServer>(
            m_www, u"location /slow/ { alias %1/games/; limit_rate 100k; }"_s.arg(m_www));
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString() + m_nginx->errorLog()));
        makeContainer();
    }

    void cleanup() {
        m_container.reset();
        m_nginx.reset();
        m_scripted.reset();
        m_recorder.reset();
        m_root.reset();
    }

    // Only what changed comes over the wire, and the result is what a full installation of the new
    // archive gives, byte for byte and mode for mode; what the old version had beyond the new
    // archive, a file the game wrote included, goes as it does with a full installation.
    void updatesInParts_data() {
        QTest::addColumn<int>("changedFiles");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("removed");
        QTest::addColumn<bool>("dropManifest");
        QTest::addColumn<bool>("saveInFolder");
        QTest::addColumn<bool>("flipModes");
        QTest::addColumn<int>("smallFiles");
        QTest::newRow("1 % changed") << 1 << 0 << 0 << false << false << false << 0;
        QTest::newRow("50 % changed") << 50 << 0 << 0 << false << false << false << 0;
        QTest::newRow("100 % changed") << dataFiles << 0 << 0 << false << false << false << 0;
        QTest::newRow("entries added and removed") << 1 << 5 << 5 << false << false << false << 0;
        QTest::newRow("installed without a manifest") << 1 << 0 << 0 << true << false << false << 0;
        QTest::newRow("a save the game wrote") << 1 << 0 << 0 << false << true << false << 0;
        QTest::newRow("modes changed, bytes the same") << 1 << 0 << 0 << false << false << true << 0;
        // A directory longer than the archive's tail that is read first.
        QTest::newRow("directory longer than the tail") << 1 << 0 << 0 << false << false << false << 1500;
    }
    void updatesInParts() {
        QFETCH(int, changedFiles);
        QFETCH(int, added);
        QFETCH(int, removed);
        QFETCH(bool, dropManifest);
        QFETCH(bool, saveInFolder);
        QFETCH(bool, flipModes);
        QFETCH(int, smallFiles);
        Version first = firstVersion();
        for (int i = 0; i < smallFiles; ++i)
            first.files.insert(u"small/a-file-with-a-rather-long-name-as-games-have-%1.txt"_s.arg(i),
                               QByteArray::number(i));
        serve(first);
        install(u"g"_s, m_nginx->url(u"/games/g.zip"_s));
        const QDir game(gameFolder(u"g"_s));
        if (dropManifest)
            QVERIFY(QFile::remove(game.filePath(InstallManifest::fileName)));
        if (saveInFolder)
            QVERIFY(writeFile(game.filePath(u"saves/slot1.sav"_s), "progress"));

        Version second = nextVersion(first, firstIndexes(changedFiles), added, removed);
        if (changedFiles == dataFiles) {
            second.files[u"readme.txt"_s] = "read me again";
            second.files[u"bin/run.sh"_s] = "#!/bin/sh\necho run two\n";
        }
        if (flipModes) {
            second.executables = {u"readme.txt"_s};
        }
        const QByteArray archive = serve(second);
        const qint64 sentBefore = bytesSent(m_nginx->accessLog(), u"/games/g.zip"_s);
        QList<double> downloads;
        QList<double> extracts;
        QList<std::pair<qint64, qint64>> byteReports;
        AWAIT_TASK(service()->downloadAndInstallGame(
            gameAt(u"g"_s, m_nginx->url(u"/games/g.zip"_s)), [&](const InstallationState& progress) {
                if (progress.stage == InstallStage::downloading)
                    byteReports.append({progress.receivedBytes, progress.totalBytes});
                StageFractions::split([&](double f) { downloads.append(f); },
                                      [&](double f) { extracts.append(f); })(progress);
            }));
        const qint64 sent = bytesSent(m_nginx->accessLog(), u"/games/g.zip"_s) - sentBefore;

        // The same archive installed in full, from nothing.
        install(u"reference"_s, m_nginx->url(u"/games/g.zip"_s));
        QCOMPARE(pictureOf(game.path()), pictureOf(gameFolder(u"reference"_s)));

        // The changed and new entries' records and the directory; entries fetched together are
        // at most a coalescing gap apart.
        const Needed needed = neededFor(archive, first);
        QVERIFY2(sent >= needed.compressed, qPrintable(u"%1 < %2"_s.arg(sent).arg(needed.compressed)));
        const qint64 bound = ZipCentralDirectory::tailLength + needed.directoryBeforeTail + needed.records;
        QVERIFY2(sent <= bound, qPrintable(u"%1 bytes sent, at most %2 expected"_s.arg(sent).arg(bound)));
        if (changedFiles == 1 && added == 0)
            QVERIFY2(sent < archive.size() / 10, qPrintable(u"%1 of %2"_s.arg(sent).arg(archive.size())));

        // Progress as for a full installation: the download to its end, then the files.
        QVERIFY(!downloads.isEmpty());
        QCOMPARE(downloads.last(), 1.0);
        QVERIFY(!extracts.isEmpty());
        QCOMPARE(extracts.last(), 1.0);
        QVERIFY(std::is_sorted(extracts.cbegin(), extracts.cend()));
        QVERIFY(!byteReports.isEmpty());
        QCOMPARE(byteReports.last().first, byteReports.last().second);
        QVERIFY(byteReports.last().first <= sent);

        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());
        QCOMPARE(treeOf(m_tmp).filter(u".zip"_s), QStringList());
        QCOMPARE(
            AWAIT_TASK(service()->getInstallationStatus(gameAt(u"g"_s, m_nginx->url(u"/games/g.zip"_s)))),
            GameStatus::installed);
        const QStringList events = m_recorder->eventNames(10);
        const QStringList expected{u"download_started"_s, u"download_success"_s, u"extraction_success"_s,
                                   u"Download Success"_s, u"installation_completed"_s};
        // The update's events follow the first installation's, in the same order.
        QCOMPARE(events.mid(5, 5), expected);
    }

    // A server that does not answer Range gets the archive downloaded whole, as before.
    void serverWithoutRangeInstallsInFull() {
        const Version first = firstVersion();
        const Version second = nextVersion(first, {3}, 1, 1);
        const auto served = std::make_shared<std::pair<QByteArray, QByteArray>>(first.archive(), "\"one\"");
        startScripted([served](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Response{
                .status = 200, .headers = {{"ETag", served->second}}, .body = served->first};
        });
        install(u"g"_s, m_scripted->url(u"/g.zip"_s));
        *served = {second.archive(), "\"two\""};
        m_scripted->clearRequests();
        AWAIT_TASK(service()->downloadAndInstallGame(gameAt(u"g"_s, m_scripted->url(u"/g.zip"_s))));
        expectVersion(gameFolder(u"g"_s), second, "two");
        // Asked in parts first, then whole.
        bool wholeDownload = false;
        bool partsAsked = false;
        for (const ScriptedHttpServer::Request& request : m_scripted->requests()) {
            wholeDownload = wholeDownload || (request.method == "GET" && request.header("Range").isEmpty());
            partsAsked = partsAsked || (!wholeDownload && !request.header("Range").isEmpty());
        }
        QVERIFY(partsAsked);
        QVERIFY(wholeDownload);
        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());
    }

    // The archive changes on the server while its entries are fetched: the update starts over with
    // the new archive; one that changes at every try is downloaded whole in the end.
    void archiveChangedDuringTheUpdate_data() {
        QTest::addColumn<bool>("changesAtEveryTry");
        QTest::newRow("once") << false;
        QTest::newRow("at every try") << true;
    }
    void archiveChangedDuringTheUpdate() {
        QFETCH(bool, changesAtEveryTry);
        const Version first = firstVersion();
        // Changed entries far apart, fetched in separate requests.
        QList<Version> versions{first};
        for (quint32 i = 1; i < 8; ++i)
            versions.append(nextVersion(first, {0, dataFiles - 1, static_cast<int>(i) * 10}, 0, 0, i));
        struct Served {
            int index = 0;
            QList<QByteArray> archives;
            bool switched = false;
        };
        const auto served = std::make_shared<Served>();
        for (const Version& version : versions)
            served->archives.append(version.archive());
        const auto tagOf = [](int index) { return "\"v" + QByteArray::number(index) + '"'; };
        startScripted([served, tagOf, changesAtEveryTry](const ScriptedHttpServer::Request& request) {
            const int index = served->index;
            ScriptedHttpServer::Response response =
                rangeAnswer(served->archives[index], tagOf(index), request);
            // The first part of an entry goes out; the archive is replaced behind it.
            if (isEntryRequest(request) && response.status == 206 &&
                (changesAtEveryTry || !served->switched) && index + 1 < served->archives.size()) {
                served->index = index + 1;
                served->switched = true;
            }
            return response;
        });
        install(u"g"_s, m_scripted->url(u"/g.zip"_s));
        served->index = 1;
        m_scripted->clearRequests();
        AWAIT_TASK(service()->downloadAndInstallGame(gameAt(u"g"_s, m_scripted->url(u"/g.zip"_s))));

        const int finalIndex = served->index;
        QCOMPARE(finalIndex, changesAtEveryTry ? 1 + DeltaUpdate::maxAttempts : 2);
        expectVersion(gameFolder(u"g"_s), versions[finalIndex], "v" + QByteArray::number(finalIndex));
        int directoryReads = 0;
        bool wholeDownload = false;
        for (const ScriptedHttpServer::Request& request : m_scripted->requests()) {
            if (request.method != "GET")
                continue;
            directoryReads += request.header("Range").startsWith("bytes=-") ? 1 : 0;
            wholeDownload = wholeDownload || request.header("Range").isEmpty();
        }
        QCOMPARE(directoryReads, changesAtEveryTry ? DeltaUpdate::maxAttempts : 2);
        QCOMPARE(wholeDownload, changesAtEveryTry);
        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());
    }

    // Answers that cannot be trusted end the update in parts at once (a stall within the stall
    // time) and the archive is downloaded whole instead; the old version stays whole until then.
    void hostileAnswersLeaveTheFullDownload_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("another range") << 0;
        QTest::newRow("more bytes than asked") << 1;
        QTest::newRow("entry data replaced") << 2;
        QTest::newRow("stalls") << 3;
        QTest::newRow("cut off") << 4;
        QTest::newRow("one byte altered") << 5;
        QTest::newRow("directory of noise") << 6;
        QTest::newRow("weak tag") << 7;
    }
    void hostileAnswersLeaveTheFullDownload() {
        QFETCH(int, mode);
        makeContainer(std::chrono::milliseconds(500));
        const Version first = firstVersion();
        const Version second = nextVersion(first, {10, 60}, 2, 2);
        const auto served = std::make_shared<QByteArray>(first.archive());
        const auto tag = std::make_shared<QByteArray>("\"one\"");
        startScripted([served, tag, mode](const ScriptedHttpServer::Request& request) {
            ScriptedHttpServer::Response response = rangeAnswer(*served, *tag, request);
            if (response.status != 206)
                return response;
            if (mode == 7)
                response.headers[0].second = "W/" + *tag;
            if (mode == 6 && !isEntryRequest(request))
                response.body = ZipTestArchive::randomBytes(response.body.size(), 9);
            if (!isEntryRequest(request))
                return response;
            QByteArray& body = response.body;
            if (mode == 0) {
                body = body.mid(1) + served->mid(0, 1);
                response.headers[1].second = response.headers[1].second.replace("bytes ", "bytes 1");
            }
            if (mode == 1)
                body += "extra";
            if (mode == 2)
                body = body.left(100) + ZipTestArchive::randomBytes(body.size() - 100, 3);
            if (mode == 3)
                response.stallAfter = body.size() / 2;
            if (mode == 4)
                response.cutAfter = body.size() / 2;
            if (mode == 5)
                body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x01);
            return response;
        });
        install(u"g"_s, m_scripted->url(u"/g.zip"_s));
        *served = second.archive();
        *tag = "\"two\"";
        m_scripted->clearRequests();
        AWAIT_TASK(service()->downloadAndInstallGame(gameAt(u"g"_s, m_scripted->url(u"/g.zip"_s))));
        expectVersion(gameFolder(u"g"_s), second, "two");
        // Asked in parts first, then whole.
        bool wholeDownload = false;
        bool partsAsked = false;
        for (const ScriptedHttpServer::Request& request : m_scripted->requests()) {
            wholeDownload = wholeDownload || (request.method == "GET" && request.header("Range").isEmpty());
            partsAsked = partsAsked || (!wholeDownload && !request.header("Range").isEmpty());
        }
        QVERIFY(partsAsked);
        QVERIFY(wholeDownload);
        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());
    }

    // An update cut off by the end of the process at each stage, then a plain start: the old
    // version or the new one, complete, and nothing left behind. Before the swap the staging folder
    // shares the unchanged files' bytes with the old version, never its modes.
    void killedUpdateLeavesOneCompleteVersion_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<bool>("withoutLinks");
        QTest::addColumn<bool>("expectNew");
        QTest::newRow("while fetching") << QString() << true << false << false;
        QTest::newRow("while linking") << u"mid-link"_s << false << false << false;
        QTest::newRow("while copying") << u"mid-extract"_s << false << true << false;
        QTest::newRow("before the swap") << u"before-swap"_s << false << false << false;
        QTest::newRow("between the swap's renames") << u"mid-swap"_s << false << false << true;
        QTest::newRow("after the swap") << u"after-swap"_s << false << false << true;
    }
    void killedUpdateLeavesOneCompleteVersion() {
        QFETCH(QString, stop);
        QFETCH(bool, slow);
        QFETCH(bool, withoutLinks);
        QFETCH(bool, expectNew);
        const Version first = firstVersion();
        serve(first);
        install(u"g"_s, m_nginx->url(u"/games/g.zip"_s));
        install(u"old-reference"_s, m_nginx->url(u"/games/g.zip"_s));
        Version second = nextVersion(first, firstIndexes(dataFiles / 2), 3, 3);
        second.executables = {u"readme.txt"_s};
        serve(second);
        install(u"new-reference"_s, m_nginx->url(u"/games/g.zip"_s));
        m_container.reset();

        const QString folder = gameFolder(u"g"_s);
        const QString staging = folder + u".pavlora-staging"_s;
        const QUrl url = m_nginx->url(slow ? u"/slow/g.zip"_s : u"/games/g.zip"_s);
        {
            QStringList arguments{u"install"_s, url.toString(), u"g"_s};
            if (!stop.isEmpty())
                arguments.append(stop);
            InstallHelperProcess helper(m_data, m_tmp, arguments,
                                        withoutLinks ? QStringList{u"PAVLORA_HELPER_NO_HARD_LINKS=1"_s}
                                                     : QStringList());
            if (stop.isEmpty()) {
                QVERIFY(AsyncTest::waitUntil(
                    [&] { return QFileInfo(staging + u"/.span"_s).size() > 0 || !helper.running(); },
                    std::chrono::seconds(60)));
            } else {
                QVERIFY2(helper.waitForLine(u"STEP "_s + stop), qPrintable(helper.output()));
            }
            QVERIFY2(helper.running(), qPrintable(helper.output()));
            if (stop == u"before-swap") {
                // An unchanged file is the old one's bytes; the one whose mode changed is a copy,
                // and the old one kept its mode.
                const QString unchanged = dataFile(dataFiles - 10);
                QCOMPARE(statOf(staging + u'/' + unchanged).st_ino, statOf(folder + u'/' + unchanged).st_ino);
                QVERIFY(statOf(staging + u"/readme.txt"_s).st_ino !=
                        statOf(folder + u"/readme.txt"_s).st_ino);
                QCOMPARE(statOf(folder + u"/readme.txt"_s).st_mode & 0777, 0644u);
                QCOMPARE(statOf(staging + u"/readme.txt"_s).st_mode & 0777, 0755u);
                QCOMPARE(statOf(folder + u"/readme.txt"_s).st_nlink, nlink_t(1));
            }
            if (withoutLinks) {
                for (const QString& path : treeOf(staging)) {
                    if (QFileInfo(staging + u'/' + path).isFile())
                        QCOMPARE(statOf(staging + u'/' + path).st_nlink, nlink_t(1));
                }
            }
            helper.kill();
        }
        {
            InstallHelperProcess plainStart(
                m_data, m_tmp, {u"status"_s, m_nginx->url(u"/games/g.zip"_s).toString(), u"g"_s});
            const QString output = plainStart.finish();
            QVERIFY2(output.contains(expectNew ? u"STATUS GameStatus.installed"_s
                                               : u"STATUS GameStatus.needsUpdate"_s),
                     qPrintable(output));
        }
        QCOMPARE(pictureOf(folder),
                 pictureOf(gameFolder(expectNew ? u"new-reference"_s : u"old-reference"_s)));
        QCOMPARE(treeOf(QDir(m_data).filePath(u"Games"_s)).filter(u"pavlora-"_s), QStringList());
        QCOMPARE(treeOf(m_tmp).filter(u".zip"_s), QStringList());

        // The next update finishes the job.
        makeContainer();
        AWAIT_TASK(service()->downloadAndInstallGame(gameAt(u"g"_s, m_nginx->url(u"/games/g.zip"_s))));
        QCOMPARE(pictureOf(folder), pictureOf(gameFolder(u"new-reference"_s)));
    }

private:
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

    QString gameFolder(const QString& id) const { return QDir(m_data).filePath(u"Games/"_s + id); }

    static Game gameAt(const QString& id, const QUrl& url) {
        return Game(Game::Data{.id = id, .title = id, .downloadUrl = url.toString()});
    }

    // Puts the version's archive where nginx serves it, under a new entity tag (nginx's tag is the
    // time and size: each version an hour later than the one before).
    QByteArray serve(const Version& version) {
        const QByteArray archive = version.archive();
        const QString path = m_www + u"/games/g.zip"_s;
        writeFile(path, archive);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(3600 * ++m_served),
                         QFileDevice::FileModificationTime);
        return archive;
    }

    void startScripted(ScriptedHttpServer::Handler handler) {
        m_scripted = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_scripted->listen());
        m_scripted->setHandler(std::move(handler));
    }

    void install(const QString& id, const QUrl& url) {
        AWAIT_TASK(service()->downloadAndInstallGame(gameAt(id, url)));
        QVERIFY(QFileInfo(QDir(gameFolder(id)).filePath(u".etag"_s)).isFile());
    }

    // The folder holds exactly the version, with its modes, marked with `tag`.
    static void expectVersion(const QString& folder, const Version& version, const QByteArray& tag) {
        QStringList expected{u".etag"_s, u".manifest"_s, u"bin"_s, u"data"_s, u"empty"_s};
        for (auto it = version.files.cbegin(); it != version.files.cend(); ++it) {
            expected.append(it.key());
            const QString folderOfFile = it.key().section(u'/', 0, -2);
            if (!folderOfFile.isEmpty() && !expected.contains(folderOfFile))
                expected.append(folderOfFile);
            QVERIFY2(readFile(folder + u'/' + it.key()) == it.value(), qPrintable(it.key()));
            QCOMPARE(statOf(folder + u'/' + it.key()).st_mode & 0777,
                     version.executables.contains(it.key()) ? 0755u : 0644u);
        }
        expected.sort();
        QCOMPARE(treeOf(folder), expected);
        QCOMPARE(readFile(folder + u"/.etag"_s), tag);
        const std::optional<InstallManifest> manifest = InstallManifest::read(folder + u"/.manifest"_s);
        QVERIFY(manifest);
        QCOMPARE(manifest->files.size(), version.files.size());
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_data;
    QString m_www;
    QString m_tmp;
    int m_served = 0;
    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<ScriptedHttpServer> m_scripted;
    std::unique_ptr<state::Container> m_container;
};

QTEST_GUILESS_MAIN(DeltaUpdateTest)
#include "test_deltaupdate.moc"
