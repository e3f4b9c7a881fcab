// Installing a game of about 1 GiB: the service's streamed download against curl, the extraction
// worker against bsdtar, the whole installation against curl piped into bsdtar (unlimited, and at
// a rate where the transfer takes twice the extraction), the extraction's peak resident memory,
// measured in a child process so that nothing else the benchmark did counts against it, how much
// of a download killed at one half is fetched again when it is continued, and the bytes an update
// fetches when 1 % of a game's files changed.
//
// The archive (a few thousand files, text-like ones deflated, random ones stored) is generated once
// under the temporary folder and reused by later runs; a private nginx on loopback serves it.
// Everything else the benchmark writes is removed before it ends; --clean removes the archive too.
// --update-only measures the update alone, with its two versions of a smaller game generated in
// the scratch folder each time.

#include "fakesecurestore.h"
#include "loopback.h"
#include "nginxserver.h"

#include "archive/extractionworker.h"
#include "archive/zipcentraldirectory.h"
#include "base/exception.h"
#include "benchsupport.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/game.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Repetitions of the download, extraction and verification timings, of which the fastest counts.
// The installation timings have loop counts of their own.
constexpr int runs = 5;
// main generates the archive only when none exists, so after a change to these sizes or counts run
// --clean first; otherwise the old archive is measured while the new number of entries is printed.
constexpr int textFiles = 2800;
constexpr int randomFiles = 320;
// The least size of a random file; generateArchive adds up to 64 KiB. 320 files of 3 MiB come to
// 960 MiB that no compression shrinks, which is nearly the whole archive.
constexpr qsizetype randomFileSize = 3 * 1024 * 1024;

// Peak and current resident memory of this process, in KiB, from /proc/self/status.
qint64 statusKiB(const char* field) {
    QFile status(u"/proc/self/status"_s);
    // -1 stands for "no figure", both here and when the field is not among the lines.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // The field is passed with its colon. From "VmHWM:    20480 kB" the name is cut off, the
        // blanks trimmed, and the part before the next space gives 20480.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Draws words from a small vocabulary, so that the result deflates well, as configuration files
// do. The same generator state and size give the same text.
QByteArray textContent(QRandomGenerator& random, qsizetype size) {
    static const QList<QByteArray> words{
        "level",  "texture", "shader", "player", "enemy", "spawn", "sound", "mesh", "bone", "frame", "light",
        "volume", "scene",   "prefab", "0.25",   "1024",  "true",  "false", "{",    "}",    "=",     "\n"};
    QByteArray text;
    // The loop passes the wanted size by at most seven bytes (the longest word has seven letters,
    // plus its space), so 16 spare bytes avoid a reallocation.
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random.bounded(static_cast<int>(words.size()))];
        text += ' ';
    }
    // Cuts the last word where needed, so that the length is exactly the size asked for.
    text.truncate(size);
    return text;
}

// Random bytes do not compress, which is why the callers store them. Only whole 32-bit words are
// drawn, size / 4 of them; generateUpdateGame rounds its sizes down to a multiple of four for this
// reason.
QByteArray randomContent(QRandomGenerator& random, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Appends one regular file to an open writer, which stays the caller's. The compression is a
// setting of the writer that lasts until it is changed, so it is chosen again for each entry,
// before its header is written.
void writeEntry(archive* writer, const QString& name, const QByteArray& content, bool store) {
    if (store)
        archive_write_zip_set_compression_store(writer);
    else
        archive_write_zip_set_compression_deflate(writer);
    // The size has to be known before the header goes out. No call ends the entry: libarchive does
    // that at the next header or when the writer is closed.
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, content.size());
    // archive_write_data returns the number of bytes it took, so a short write is caught as well
    // as an error.
    if (archive_write_header(writer, entry) != ARCHIVE_OK ||
        archive_write_data(writer, content.constData(), static_cast<size_t>(content.size())) !=
            content.size())
        fail(u"cannot write the archive: %1"_s.arg(QString::fromUtf8(archive_error_string(writer))));
    archive_entry_free(entry);
}

// Writes under a ".partial" name and renames at the end. main takes an existing bench.zip as
// complete, so an interrupted generation must not leave a file under the final name.
void generateArchive(const QString& path) {
    print(u"generating %1 ..."_s.arg(path));
    QElapsedTimer timer;
    timer.start();
    const QString partial = path + u".partial"_s;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(partial).constData()) != ARCHIVE_OK)
        fail(u"cannot create %1"_s.arg(partial));
    // A fixed seed, so that an archive generated again has the same names, file sizes and texts,
    // and figures from different runs can be compared.
    QRandomGenerator random(20240301);
    // Interleaved, as games mix small configuration files with large binary assets.
    int text = 0;
    int binary = 0;
    // Each round writes nine text files and one random file. 311 rounds use 2799 texts, round 312
    // writes the last one, and the remaining 8 random files follow on their own.
    while (text < textFiles || binary < randomFiles) {
        for (int i = 0; i < 9 && text < textFiles; ++i, ++text) {
            // From 4096 to 126,975 bytes, since the upper bound of bounded() is exclusive.
            const qsizetype size = 4096 + random.bounded(120 * 1024);
            writeEntry(writer, u"data/level%1/config_%2.txt"_s.arg(text % 40).arg(text),
                       textContent(random, size), false);
        }
        if (binary < randomFiles) {
            writeEntry(writer, u"assets/pack%1/asset_%2.bin"_s.arg(binary % 16).arg(binary),
                       randomContent(random, randomFileSize + random.bounded(64 * 1024)), true);
            ++binary;
        }
    }
    // Closing writes the zip's central directory, so a failure here means an unreadable archive
    // even if every entry was written.
    if (archive_write_close(writer) != ARCHIVE_OK)
        fail(u"cannot finish the archive"_s);
    archive_write_free(writer);
    // QFile::rename does not replace an existing file, so the target has to be gone first.
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        fail(u"cannot move the archive into place"_s);
    print(u"generated in %1 s"_s.arg(timer.elapsed() / 1000.0, 0, 'f', 1));
}

// The work must have finished when it returns. Asynchronous calls are therefore awaited inside it,
// and the time spent waiting counts.
double secondsOf(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Blocks without a time limit until the program ends. Its error output goes straight to the
// benchmark's own, so the cause of a failure can be seen there. The exit code means something only
// after a normal exit, so that is checked first.
void runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(u"%1 failed: %2"_s.arg(program, process.errorString()));
}

// Deletes whatever the folder holds. A folder that does not exist yet is fine: it is created with
// its parents.
void freshFolder(const QString& path) {
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        fail(u"cannot create %1"_s.arg(path));
    // What the previous run left to write back is written now, so that no run pays for another.
    ::sync();
}

// The service as the launcher builds it, with the games folder in the application data.
std::shared_ptr<GameInstallationService> makeService(state::Container& container) {
    return container.read(gameInstallationServiceProvider);
}

// Builds the container with three providers replaced: the analytics, the playtime tracker and the
// installation path. Callers set PAVLORA_DATA_DIR before this call, so that the service they read
// from the container finds the scratch folder whenever it looks the variable up.
std::unique_ptr<state::Container> makeContainer() {
    // Analytics (the verification reports its start and end) go to a closed loopback port.
    qputenv("PAVLORA_ANALYTICS_URL", u"http://127.0.0.1:%1/capture"_s.arg(Loopback::closedPort()).toUtf8());
    // Made after the variable above is set, so the address holds whether it is read at
    // construction or at the first report.
    const auto analytics = std::make_shared<AnalyticsService>(
        u"bench"_s, std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
    return std::make_unique<state::Container>(std::vector<state::Override>{
        analyticsServiceProvider.overrideWithValue(analytics),
        playtimeTrackerProvider.overrideWithValue(nullptr),
        installationPathProvider.overrideWith([](state::Ref) -> QCoro::Task<QString> {
            // The inner lambda is the coroutine and is gone once this statement ends. That does no
            // harm because it captures nothing; a capture would dangle if the task were resumed
            // later.
            return []() -> QCoro::Task<QString> { co_return QString(); }();
        })});
}

// The child: downloads and prints each progress fraction, until the parent kills it.
int downloadChild(const QString& url, const QString& path) {
    // Runs in a process of its own so that it can be killed halfway without taking the benchmark
    // with it. The parent parses the "PROGRESS 0.5012" lines, so their form must match
    // resumeRefetchedFraction.
    ArchiveDownloader downloader;
    await(downloader.downloadToFile(
        QUrl(url), path, [](double fraction) { print(u"PROGRESS %1"_s.arg(fraction, 0, 'f', 4)); }));
    return 0;
}

// A download killed at one half, then continued: the share of the archive the server sent again.
double resumeRefetchedFraction(ArchiveDownloader& downloader, NginxServer& nginx, const QUrl& url,
                               const QString& path, qint64 archiveBytes) {
    // Starts this same program again, which main sends to downloadChild. Its standard output stays
    // a pipe for reading the progress.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--download-child"_s, url.toString(QUrl::FullyEncoded), path});
    bool half = false;
    // Each wait lasts at most a minute and also ends when the child exits, so a stalled or failed
    // child leaves the loop with half still false.
    while (!half && child.waitForReadyRead(60'000)) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            // "PROGRESS " is nine characters long, so mid(9) leaves the number: "PROGRESS 0.5012"
            // gives 0.5012 and ends the outer loop.
            if (line.startsWith("PROGRESS ") && line.mid(9).toDouble() >= 0.5)
                half = true;
        }
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // SIGKILL lets the child tidy nothing up, as in a crash. Waiting for its end makes sure that
    // it no longer writes to the file when the second download opens it.
    child.waitForFinished(10'000);
    if (!half)
        fail(u"the download child never reached one half"_s);

    // The same URL and path as the child's, so that the downloader can go on from what the child
    // left. The size check afterwards covers both parts together.
    await(downloader.downloadToFile(url, path, {}));
    if (QFileInfo(path).size() != archiveBytes)
        fail(u"the resumed download is incomplete"_s);
    QFile::remove(path);
    // The access log's last line is the resumed request: its status, then the body bytes sent.
    const QStringList lines = nginx.accessLog().trimmed().split(u'\n');
    // Splitting at the quotes gives the client's data (0), the request (1) and then the part
    // wanted here (2): " 206 490000000 " becomes "206" and "490000000".
    const QStringList answer = lines.last().section(u'"', 2, 2).split(u' ', Qt::SkipEmptyParts);
    print(u"resume: %1"_s.arg(lines.last()));
    // 206 is a partial answer; 200 would mean that the server sent the archive from its start
    // again. value() gives an empty string for a missing field, so a line of another form fails
    // here too.
    if (answer.value(0) != u"206")
        fail(u"the download was not resumed: %1"_s.arg(lines.last()));
    // If 490,000,000 of 1,000,000,000 bytes were sent after the kill, the result is 0.49. It falls
    // below one half when the child got further before the signal reached it, and rises when bytes
    // it had received were not kept.
    return answer.value(1).toDouble() / static_cast<double>(archiveBytes);
}

// The child: extracts once and reports its peak resident memory above what it held before.
int extractionChild(const QString& zipPath, const QString& outPath) {
    // Prepared before the baselines are read, so that its memory is not put down to the
    // extraction.
    freshFolder(outPath);
    // The high-water mark never falls during the process's life, so the extraction's share is the
    // mark after it minus this one. Nothing large may run before this point, or it would hide the
    // extraction's peak.
    const qint64 baselinePeak = statusKiB("VmHWM:");
    const qint64 baselineNow = statusKiB("VmRSS:");
    const double seconds =
        secondsOf([&] { awaitVoid(ExtractionWorker::extract(zipPath, outPath, [](double) {})); });
    const qint64 peak = statusKiB("VmHWM:");
    QDir(outPath).removeRecursively();
    // main splits this line at its spaces and reads the fields by position, so their order and
    // number have to match there.
    print(u"CHILD %1 %2 %3 %4"_s.arg(baselinePeak).arg(baselineNow).arg(peak).arg(seconds, 0, 'f', 3));
    return 0;
}

// Body bytes nginx sent for GET requests of `path` in the access log's lines after the first `skip`.
qint64 bytesSentAfter(const NginxServer& nginx, int skip, const QString& path) {
    // `skip` must be counted with this same trimming and splitting, on a log that already has a
    // line: an empty text also splits into one element. Both callers count after an installation.
    const QStringList lines = nginx.accessLog().trimmed().split(u'\n');
    qint64 total = 0;
    for (qsizetype i = skip; i < lines.size(); ++i) {
        // The request reads "GET /games/bench.zip?x HTTP/1.1": its second word is the address, and
        // what follows a question mark is dropped before comparing. Method and status are not
        // looked at, so the body of an error answer counts too.
        const QString request = lines[i].section(u'"', 1, 1);
        const QStringList answer = lines[i].section(u'"', 2, 2).split(u' ', Qt::SkipEmptyParts);
        if (request.section(u' ', 1, 1).section(u'?', 0, 0) == path)
            total += answer.value(1).toLongLong();
    }
    return total;
}

// The archive's entries as its own central directory lists them.
QList<ZipCentralDirectory::Entry> entriesOf(const QString& zipPath) {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read %1"_s.arg(zipPath));
    const qint64 size = file.size();
    // The record that leads to the directory stands at the end of a zip, so only the tail and then
    // the directory are read, not the gigabyte before them. A file shorter than the tail is read
    // from 0.
    const qint64 tailOffset = std::max<qint64>(0, size - ZipCentralDirectory::tailLength);
    file.seek(tailOffset);
    const ZipCentralDirectory::Location location =
        ZipCentralDirectory::locate(file.read(size - tailOffset), tailOffset, size);
    file.seek(location.offset);
    return ZipCentralDirectory::parse(file.read(location.size), location);
}

// Both are better when lower: best verification time over best plain pass, and bytes sent for the
// repair over the damaged entries' compressed sizes.
struct VerifyFigures {
    double verifyRatio = 0;
    double repairRatio = 0;
};

// Verifying the whole installation against a plain CRC-32 pass over the same files (Python's
// zlib.crc32, 1 MiB reads), both with the files in the page cache; then the bytes a repair of
// three damaged files fetched, counted at the server, against those entries' compressed sizes.
VerifyFigures verifyAndRepair(GameInstallationService& service, NginxServer& nginx, const QString& zipPath,
                              const QString& dataFolder) {
    // main has stopped this server by now; it is started again here and stopped before the return.
    // The service must keep its data in dataFolder, because the game's files are timed and damaged
    // there directly.
    if (!nginx.start())
        fail(nginx.errorString());
    const Game game(Game::Data{
        .id = u"bench"_s, .title = u"Bench"_s, .downloadUrl = nginx.url(u"/games/bench.zip"_s).toString()});
    // Writes the files that both timed passes read.
    awaitVoid(service.downloadAndInstallGame(game));
    const QString folder = dataFolder + u"/Games/bench"_s;
    // Prints nothing, since only the time of the pass matters. The file is opened unbuffered so
    // that each read is one 1 MiB block. The interpreter's start counts in the time.
    const QString crcScript = u"import os, sys, zlib\n"
                              "for top, dirs, files in os.walk(sys.argv[1]):\n"
                              "    for name in files:\n"
                              "        crc = 0\n"
                              "        with open(os.path.join(top, name), 'rb', buffering=0) as f:\n"
                              "            while True:\n"
                              "                block = f.read(1048576)\n"
                              "                if not block:\n"
                              "                    break\n"
                              "                crc = zlib.crc32(block, crc)\n"_s;
    // Larger than any real time, so the first run always replaces it.
    double verifyBest = 1e9;
    double plainBest = 1e9;
    int checked = 0;
    for (int run = 0; run < runs; ++run) {
        const double verifyTime = secondsOf([&] {
            const GameInstallationService::VerifyResult result = await(service.verifyGame(game, {}, {}));
            // A run that found damage would also time the repair, so anything but an intact game
            // ends the benchmark.
            if (result.outcome != GameInstallationService::VerifyResult::Outcome::intact)
                fail(u"the fresh installation is not intact"_s);
            checked = result.checkedFiles;
        });
        const double plainTime = secondsOf([&] { runProgram(u"python3"_s, {u"-c"_s, crcScript, folder}); });
        print(u"verify run %1: launcher %2 s (%3 files), python zlib.crc32 %4 s"_s.arg(run + 1)
                  .arg(verifyTime, 0, 'f', 3)
                  .arg(checked)
                  .arg(plainTime, 0, 'f', 3));
        verifyBest = std::min(verifyBest, verifyTime);
        plainBest = std::min(plainBest, plainTime);
    }

    // Three damaged files: one gone, one cut short, one with a byte changed.
    QList<ZipCentralDirectory::Entry> damaged;
    for (const ZipCentralDirectory::Entry& entry : entriesOf(zipPath)) {
        // Takes the first asset, then each next one that starts more than 100,000,000 bytes after
        // the last taken: after one at 400,000 the next lies beyond 100,400,000. No short range of
        // the archive can then cover two of them, and the repair has to reach three separate
        // places.
        if (!entry.folder && entry.name.startsWith(u"assets/"_s) && damaged.size() < 3 &&
            (damaged.isEmpty() || entry.localHeaderOffset > damaged.last().localHeaderOffset + 100'000'000))
            damaged.append(entry);
    }
    if (damaged.size() != 3)
        fail(u"the archive has no three assets far enough apart"_s);
    // The three kinds of damage show in different ways: the first by the missing file, the second
    // by its size, the third only by its content.
    QFile::remove(folder + u'/' + damaged[0].name);
    QFile::resize(folder + u'/' + damaged[1].name, damaged[1].uncompressedSize / 2);
    QFile altered(folder + u'/' + damaged[2].name);
    // ReadWrite keeps the existing content, so one byte is overwritten and the size stays as it
    // was.
    if (!altered.open(QIODevice::ReadWrite) || !altered.seek(1000) || altered.write("x", 1) != 1)
        fail(u"cannot alter %1"_s.arg(altered.fileName()));
    // Closing writes out the buffered byte before the verification reads the file.
    altered.close();
    // Taken after the installation, so that its download does not count as the repair's.
    const int linesBefore = static_cast<int>(nginx.accessLog().trimmed().split(u'\n').size());
    const GameInstallationService::VerifyResult result = await(service.verifyGame(game, {}, {}));
    if (result.repairedFiles != 3)
        fail(u"the repair put right %1 files, not 3"_s.arg(result.repairedFiles));
    const qint64 fetched = bytesSentAfter(nginx, linesBefore, u"/games/bench.zip"_s);
    // The least a repair could fetch. Any other request for the archive during the repair counts
    // in `fetched` alone: 10,080,000 bytes sent for 9,600,000 compressed give 1.05.
    qint64 compressed = 0;
    for (const ZipCentralDirectory::Entry& entry : std::as_const(damaged))
        compressed += entry.compressedSize;
    print(u"repair: %1 bytes sent by the server (%2 by the launcher's count) for entries of %3 compressed "
          "bytes"_s.arg(fetched)
              .arg(result.fetchedBytes)
              .arg(compressed));
    nginx.stop();
    return {verifyBest / plainBest, static_cast<double>(fetched) / static_cast<double>(compressed)};
}

// The game of the update figure, version 1 or 2: many text files (deflated) and a few hundred
// random ones (stored, whole words long so that every byte is drawn), the same bytes for the same
// version; version 2 changes every hundredth file.
constexpr int updateFiles = 3000;
// True for 50, 150 and so on up to 2950, which is 30 of the 3000 files. None of these ends in 9,
// so the changed files are all deflated texts. updateInParts applies the same rule to the numbers
// in the entries' names.
bool changedInVersionTwo(int index) {
    return index % 100 == 50;
}
// Both versions have the same names in the same order and differ only in the content of the
// changed files.
void generateUpdateGame(const QString& path, int version) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        fail(u"cannot create %1"_s.arg(path));
    for (int i = 0; i < updateFiles; ++i) {
        const bool changed = version == 2 && changedInVersionTwo(i);
        // Each file has a generator of its own, so a changed file does not shift the draws of
        // those after it. File 50 is seeded with 7050 in version 1 and 1,007,050 in version 2;
        // unchanged seeds end at 9999, so the two ranges do not meet.
        QRandomGenerator random(static_cast<quint32>(7000 + i + (changed ? 1'000'000 : 0)));
        // Every tenth file is an asset of 256 KiB to just under 1 MiB, and `& ~3` makes its size a
        // multiple of four (262,147 becomes 262,144). The others are texts of 2048 to 43,007
        // bytes.
        if (i % 10 == 9)
            writeEntry(writer, u"assets/asset_%1.bin"_s.arg(i),
                       randomContent(random, (256 * 1024 + random.bounded(768 * 1024)) & ~3), true);
        else
            writeEntry(writer, u"data/config_%1.txt"_s.arg(i),
                       textContent(random, 2048 + random.bounded(40 * 1024)), false);
    }
    if (archive_write_close(writer) != ARCHIVE_OK)
        fail(u"cannot finish %1"_s.arg(path));
    archive_write_free(writer);
}

// The bytes fetched are judged against changedCompressed and directoryBytes together, because an
// update has to learn from the new directory which entries differ.
struct UpdateFigures {
    qint64 fetched = 0;
    qint64 changedCompressed = 0;
    qint64 directoryBytes = 0;
    double seconds = 0;
};

// An installed game updated to a version where 1 % of its files changed: the bytes the server sent
// for the update (nginx's access log) against the changed entries' compressed sizes plus the
// new archive's central directory.
UpdateFigures updateInParts(GameInstallationService& service, const QString& scratch) {
    // A web folder of its own below the scratch folder, so the two versions go away with it and
    // the large archive's folder is not touched.
    const QString www = scratch + u"/update-www"_s;
    const QString zipPath = www + u"/games/update.zip"_s;
    QDir().mkpath(QFileInfo(zipPath).path());
    generateUpdateGame(zipPath, 1);
    NginxServer nginx(www);
    if (!nginx.start())
        fail(nginx.errorString());
    const Game game(Game::Data{.id = u"update"_s,
                               .title = u"Update"_s,
                               .downloadUrl = nginx.url(u"/games/update.zip"_s).toString()});
    awaitVoid(service.downloadAndInstallGame(game));

    // The new version under a new entity tag (nginx's is the time and size).
    generateUpdateGame(zipPath + u".new"_s, 2);
    // Removed first because QFile::rename does not overwrite. The URL stays the same, so for the
    // service this is the same game with new content behind it.
    QFile::remove(zipPath);
    QFile::rename(zipPath + u".new"_s, zipPath);
    QFile newer(zipPath);
    // An hour ahead, so that the times differ even when both versions were written within the same
    // second. Qt sets a file's time only on an open file, and ReadWrite opens it without emptying
    // it.
    if (!newer.open(QIODevice::ReadWrite) ||
        !newer.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime))
        fail(u"cannot date %1"_s.arg(zipPath));
    newer.close();

    UpdateFigures figures;
    const int linesBefore = static_cast<int>(nginx.accessLog().trimmed().split(u'\n').size());
    // The same call as for the first installation; what differs is that the game's folder now
    // exists. The server's log shows how much was fetched.
    figures.seconds = secondsOf([&] { awaitVoid(service.downloadAndInstallGame(game)); });
    figures.fetched = bytesSentAfter(nginx, linesBefore, u"/games/update.zip"_s);
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read %1"_s.arg(zipPath));
    const qint64 size = file.size();
    const qint64 tailOffset = std::max<qint64>(0, size - ZipCentralDirectory::tailLength);
    file.seek(tailOffset);
    figures.directoryBytes = ZipCentralDirectory::locate(file.read(size - tailOffset), tailOffset, size).size;
    for (const ZipCentralDirectory::Entry& entry : entriesOf(zipPath)) {
        // "data/config_150.txt" gives "150.txt" after the last underscore and "150" before the
        // dot, which counts as changed. A name without a number gives 0, which does not.
        const int index = entry.name.section(u'_', -1).section(u'.', 0, 0).toInt();
        if (!entry.folder && changedInVersionTwo(index))
            figures.changedCompressed += entry.compressedSize;
    }
    // The result is the new version, file for file.
    const GameInstallationService::VerifyResult result = await(service.verifyGame(game, {}, {}));
    if (result.outcome != GameInstallationService::VerifyResult::Outcome::intact ||
        result.checkedFiles != updateFiles)
        fail(u"the updated game is not the new version"_s);
    nginx.stop();
    return figures;
}

// Used by the full run and by --update-only. With 605,000 bytes sent, 300,000 changed and a
// directory of 250,000, the ratio is 605,000 / 550,000 = 1.1.
void printUpdate(const UpdateFigures& update) {
    print(u"update: %1 bytes sent by the server in %2 s for changed entries of %3 compressed bytes and a "
          "directory of %4 bytes"_s.arg(update.fetched)
              .arg(update.seconds, 0, 'f', 3)
              .arg(update.changedCompressed)
              .arg(update.directoryBytes));
    print(u"goal: update ratio <= 1.2"_s);
    print(u"BENCH update_fetched_vs_changed_ratio %1"_s.arg(
        static_cast<double>(update.fetched) /
            static_cast<double>(update.changedCompressed + update.directoryBytes),
        0, 'f', 3));
}

// Launcher time over reference time in both, so 1 means as fast as the reference and lower is
// better.
struct InstallFigures {
    double limitRatio = 0;
    double transferRatio = 0;
};

// The service's whole installation (download, extraction, checks, swap) against the same bytes
// through `curl -s URL | bsdtar -b 2048 -xf -`, alternating, best of each; then, with nginx's rate
// limit set so that the transfer alone takes about twice bsdtar's extraction, the installation
// against `curl -o /dev/null` at that rate: an installation that extracts as it downloads ends
// when the bytes end.
InstallFigures installAgainstPipes(GameInstallationService& service, const QString& www,
                                   const QString& scratch, qint64 archiveBytes, double bsdtarSeconds) {
    // Has to match the data folder main puts into PAVLORA_DATA_DIR, since the marker is looked for
    // and the game removed by path.
    const QString dataGames = scratch + u"/data/Games/"_s;
    const auto installOnce = [&](const QUrl& url, const QString& id) {
        const Game game(Game::Data{.id = id, .title = id, .downloadUrl = url.toString()});
        const double seconds = secondsOf([&] { awaitVoid(service.downloadAndInstallGame(game)); });
        if (!QFileInfo::exists(dataGames + id + u"/.etag"_s))
            fail(u"the installation of %1 left no marker"_s.arg(id));
        // Outside the timed part. Without the removal the next run would find the game installed
        // and would not measure a whole installation.
        QDir(dataGames + id).removeRecursively();
        ::sync();
        return seconds;
    };
    const auto pipeOnce = [&](const QUrl& url) {
        const QString out = scratch + u"/pipe"_s;
        freshFolder(out);
        const double seconds = secondsOf([&] {
            // The address and folder are passed as arguments, not pasted into the script, so the
            // shell does not interpret them; the second "sh" only fills $0. The pipeline's exit
            // code is bsdtar's, which fails on a stream that was cut short.
            runProgram(u"sh"_s, {u"-c"_s, u"curl -s \"$1\" | bsdtar -b 2048 -xf - -C \"$2\""_s, u"sh"_s,
                                 url.toString(QUrl::FullyEncoded), out});
        });
        QDir(out).removeRecursively();
        ::sync();
        return seconds;
    };

    InstallFigures figures;
    {
        // In a block of its own, so that this server object is gone before the limited one is
        // made.
        NginxServer nginx(www);
        if (!nginx.start())
            fail(nginx.errorString());
        const QUrl url = nginx.url(u"/games/bench.zip"_s);
        double installBest = 1e9;
        double pipeBest = 1e9;
        for (int run = 0; run < 3; ++run) {
            double installTime = 0;
            double pipeTime = 0;
            // The order alternates so that neither side always runs after the other; with three
            // runs the launcher goes first twice.
            if (run % 2 == 0) {
                installTime = installOnce(url, u"bench-install"_s);
                pipeTime = pipeOnce(url);
            } else {
                pipeTime = pipeOnce(url);
                installTime = installOnce(url, u"bench-install"_s);
            }
            print(u"install run %1: launcher %2 s, curl | bsdtar %3 s"_s.arg(run + 1)
                      .arg(installTime, 0, 'f', 3)
                      .arg(pipeTime, 0, 'f', 3));
            installBest = std::min(installBest, installTime);
            pipeBest = std::min(pipeBest, pipeTime);
        }
        figures.limitRatio = installBest / pipeBest;
    }

    // An archive of 1 GiB that bsdtar extracts in 2 s gives 256 MiB/s and so a transfer of 4 s.
    // The floor of 1 MiB/s also keeps the value from reaching 0, which nginx reads as no limit.
    const qint64 rate = std::max<qint64>(
        1024 * 1024, static_cast<qint64>(static_cast<double>(archiveBytes) / (2 * bsdtarSeconds)));
    // nginx applies limit_rate to each response, so the comparison with a single curl holds for an
    // installation that fetches the archive in one request.
    NginxServer limited(www, u"location /limited/ { alias %1/games/; limit_rate %2; }"_s.arg(www).arg(rate));
    if (!limited.start())
        fail(limited.errorString());
    const QUrl url = limited.url(u"/limited/bench.zip"_s);
    double installBest = 1e9;
    double transferBest = 1e9;
    for (int run = 0; run < 2; ++run) {
        const double installTime = installOnce(url, u"bench-limited"_s);
        const double transferTime = secondsOf([&] {
            runProgram(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, url.toString(QUrl::FullyEncoded)});
        });
        print(u"limited install run %1 (%2 MiB/s): launcher %3 s, curl -o /dev/null %4 s"_s.arg(run + 1)
                  .arg(static_cast<double>(rate) / 1048576.0, 0, 'f', 0)
                  .arg(installTime, 0, 'f', 3)
                  .arg(transferTime, 0, 'f', 3));
        installBest = std::min(installBest, installTime);
        transferBest = std::min(transferBest, transferTime);
    }
    // With a transfer of 4 s and an extraction of 2 s, extracting only after the download would
    // give about 1.5; extracting alongside it comes close to 1.
    figures.transferRatio = installBest / transferBest;
    return figures;
}

} // namespace

// Runs the stages one after another, as they share the disk and the scratch folder. The extraction
// stage has to come before the installations, because bsdtar's best time sets their transfer rate.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The child modes come first and return at once. Further down the scratch folder is emptied,
    // which in a child would delete the files its parent is working on.
    if (arguments.size() == 4 && arguments[1] == u"--extract-child")
        return extractionChild(arguments[2], arguments[3]);
    if (arguments.size() == 4 && arguments[1] == u"--download-child") {
        // The file lies directly in the parent's scratch folder, so this gives the same data
        // folder as the parent's, and both processes see the same stored state.
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(QFileInfo(arguments[3]).path() + u"/data"_s));
        return downloadChild(arguments[2], arguments[3]);
    }

    // Holds "www" with the archive, which stays for later runs, and "scratch", which is removed at
    // the end.
    const QString work = QDir(QDir::tempPath()).filePath(u"pavlora-install-bench"_s);
    if (arguments.contains(u"--clean"_s)) {
        QDir(work).removeRecursively();
        print(u"removed %1"_s.arg(work));
        return 0;
    }
    if (arguments.contains(u"--update-only"_s)) {
        const QString scratch = work + u"/scratch"_s;
        freshFolder(scratch);
        qputenv("PAVLORA_DATA_DIR", QFile::encodeName(scratch + u"/data"_s));
        const std::unique_ptr<state::Container> container = makeContainer();
        // The temporary shared pointer lives until the end of the whole statement, so the
        // reference stays valid during the call.
        const UpdateFigures update = updateInParts(*makeService(*container), scratch);
        QDir(scratch).removeRecursively();
        printUpdate(update);
        return 0;
    }
    const QString www = work + u"/www"_s;
    const QString zipPath = www + u"/games/bench.zip"_s;
    QDir().mkpath(QFileInfo(zipPath).path());
    if (!QFileInfo::exists(zipPath))
        generateArchive(zipPath);
    const qint64 archiveBytes = QFileInfo(zipPath).size();
    const double archiveMiB = static_cast<double>(archiveBytes) / 1048576.0;
    print(u"archive: %1 MiB, %2 entries"_s.arg(archiveMiB, 0, 'f', 1).arg(textFiles + randomFiles));

    const QString scratch = work + u"/scratch"_s;
    // Also clears what an aborted earlier run left behind.
    freshFolder(scratch);

    NginxServer nginx(www);
    if (!nginx.start())
        fail(nginx.errorString());
    const QUrl url = nginx.url(u"/games/bench.zip"_s);

    // The service as the launcher builds it, with the games folder under the scratch folder.
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(scratch + u"/data"_s));
    const std::unique_ptr<state::Container> container = makeContainer();
    const std::shared_ptr<GameInstallationService> service = makeService(*container);

    // --- Download: the installation's streamed download against curl, alternating, best of each.
    ArchiveDownloader downloader;
    const QString downloaded = scratch + u"/download.zip"_s;
    const QString curlCopy = scratch + u"/curl.zip"_s;
    // Read after a possible generation of the archive, whose memory is then part of the starting
    // value. If that peak was higher than the downloads', the growth comes out as 0.
    const qint64 peakBeforeDownloads = statusKiB("VmHWM:");
    double serviceBest = 1e9;
    double curlBest = 1e9;
    for (int run = 0; run < runs; ++run) {
        int reports = 0;
        double last = 0;
        double largestStep = 0;
        const double serviceTime = secondsOf([&] {
            const std::optional<QByteArray> tag =
                await(downloader.downloadToFile(url, downloaded, [&](double fraction) {
                    ++reports;
                    // The largest gap between two reports, as a fraction of the archive: 0.002 of
                    // 1024 MiB is printed as 2.0 MiB.
                    largestStep = std::max(largestStep, fraction - last);
                    last = fraction;
                }));
            if (!tag)
                fail(u"no entity tag"_s);
        });
        if (QFileInfo(downloaded).size() != archiveBytes)
            fail(u"the service's download is incomplete"_s);
        // Removed so that the next run transfers the whole archive again and finds nothing to
        // continue.
        QFile::remove(downloaded);
        // curl writes to the same scratch folder, so both sides pay for storing the file.
        const double curlTime = secondsOf([&] {
            runProgram(u"curl"_s, {u"-s"_s, u"-o"_s, curlCopy, url.toString(QUrl::FullyEncoded)});
        });
        if (QFileInfo(curlCopy).size() != archiveBytes)
            fail(u"curl's download is incomplete"_s);
        QFile::remove(curlCopy);
        // arg() fills the lowest number still left, so the values follow the numbers, not the
        // order in the text: the largest chunk is %7 and comes last.
        print(u"download run %1: service %2 s (%3 MiB/s, %4 progress reports, largest chunk %7 "
              "MiB), curl %5 s (%6 MiB/s)"_s.arg(run + 1)
                  .arg(serviceTime, 0, 'f', 3)
                  .arg(archiveMiB / serviceTime, 0, 'f', 0)
                  .arg(reports)
                  .arg(curlTime, 0, 'f', 3)
                  .arg(archiveMiB / curlTime, 0, 'f', 0)
                  .arg(largestStep * archiveMiB, 0, 'f', 1));
        serviceBest = std::min(serviceBest, serviceTime);
        curlBest = std::min(curlBest, curlTime);
    }
    const double downloadPeakMiB = static_cast<double>(statusKiB("VmHWM:") - peakBeforeDownloads) / 1024.0;
    // Needs the server still running, and no other request after the resumed one, because the
    // log's last line is taken as its answer.
    const double refetched =
        resumeRefetchedFraction(downloader, nginx, url, scratch + u"/resume.zip"_s, archiveBytes);
    nginx.stop();
    // Curl's time over the service's is a ratio of throughputs, so here higher is better: 1.8 s
    // against 2.0 s gives 0.9. The other ratios are better when lower.
    const double downloadRatio = curlBest / serviceBest;

    // --- Extraction: the worker against bsdtar, each into an empty folder, alternating.
    const QString workerOut = scratch + u"/worker"_s;
    const QString bsdtarOut = scratch + u"/bsdtar"_s;
    double workerBest = 1e9;
    double bsdtarBest = 1e9;
    for (int run = 0; run < runs; ++run) {
        // Only the extraction is timed; preparing and removing the folder stay outside, here as
        // for bsdtar.
        const auto timeWorker = [&] {
            freshFolder(workerOut);
            const double seconds =
                secondsOf([&] { awaitVoid(ExtractionWorker::extract(zipPath, workerOut, [](double) {})); });
            QDir(workerOut).removeRecursively();
            return seconds;
        };
        const auto timeBsdtar = [&] {
            freshFolder(bsdtarOut);
            const double seconds = secondsOf([&] {
                runProgram(u"bsdtar"_s, {u"-xf"_s, zipPath, u"-C"_s, bsdtarOut});
            });
            QDir(bsdtarOut).removeRecursively();
            return seconds;
        };
        // Each goes first in every other run.
        double workerTime = 0;
        double bsdtarTime = 0;
        if (run % 2 == 0) {
            workerTime = timeWorker();
            bsdtarTime = timeBsdtar();
        } else {
            bsdtarTime = timeBsdtar();
            workerTime = timeWorker();
        }
        print(u"extract run %1: worker %2 s, bsdtar %3 s"_s.arg(run + 1)
                  .arg(workerTime, 0, 'f', 3)
                  .arg(bsdtarTime, 0, 'f', 3));
        workerBest = std::min(workerBest, workerTime);
        bsdtarBest = std::min(bsdtarBest, bsdtarTime);
    }
    const double extractRatio = workerBest / bsdtarBest;

    // --- Peak memory of one extraction, in a child process of its own.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--extract-child"_s, zipPath, scratch + u"/child"_s});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        fail(u"the extraction child failed"_s);
    // Only the last line counts, so earlier output of the child does no harm. "CHILD 20480 18432
    // 51200 4.321" means a peak of 20 MiB and 18 MiB resident before, and a peak of 50 MiB after.
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (figures.size() != 5 || figures[0] != "CHILD")
        fail(u"the extraction child gave no figures"_s);
    const double baselinePeakMiB = figures[1].toDouble() / 1024.0;
    const double baselineMiB = figures[2].toDouble() / 1024.0;
    const double peakMiB = figures[3].toDouble() / 1024.0;
    // Peak against peak, as both are high-water marks: 50 - 20 = 30 MiB in that example.
    const double overBaseline = peakMiB - baselinePeakMiB;

    const InstallFigures installing = installAgainstPipes(*service, www, scratch, archiveBytes, bsdtarBest);
    const VerifyFigures verifying = verifyAndRepair(*service, nginx, zipPath, scratch + u"/data"_s);
    const UpdateFigures update = updateInParts(*service, scratch);

    // All figures are held in variables by now, so the files can go before the summary is printed.
    QDir(scratch).removeRecursively();

    print(u"download: service best %1 s = %2 MiB/s, curl best %3 s = %4 MiB/s"_s.arg(serviceBest, 0, 'f', 3)
              .arg(archiveMiB / serviceBest, 0, 'f', 0)
              .arg(curlBest, 0, 'f', 3)
              .arg(archiveMiB / curlBest, 0, 'f', 0));
    print(u"download memory: peak resident grew by %1 MiB over all downloads"_s.arg(downloadPeakMiB, 0, 'f',
                                                                                    1));
    print(u"extract: worker best %1 s, bsdtar best %2 s"_s.arg(workerBest, 0, 'f', 3)
              .arg(bsdtarBest, 0, 'f', 3));
    print(u"extract memory (child process): resident %1 MiB and peak %2 MiB before, peak %3 MiB after"_s
              .arg(baselineMiB, 0, 'f', 1)
              .arg(baselinePeakMiB, 0, 'f', 1)
              .arg(peakMiB, 0, 'f', 1));
    // The goals are only printed beside the figures. Nothing compares them, and a missed goal
    // still ends with exit code 0.
    print(u"goals: download ratio >= 0.9, extract ratio <= 1.1, peak above baseline < 64 MiB, "
          "refetched after a resume at one half <= 0.52"_s);
    print(u"BENCH download_vs_curl_throughput_ratio %1"_s.arg(downloadRatio, 0, 'f', 3));
    print(u"BENCH extract_vs_bsdtar_time_ratio %1"_s.arg(extractRatio, 0, 'f', 3));
    print(u"BENCH extract_peak_rss_over_baseline_mib %1"_s.arg(overBaseline, 0, 'f', 1));
    print(u"BENCH resume_refetched_fraction %1"_s.arg(refetched, 0, 'f', 3));
    print(u"goals: install against curl | bsdtar <= 1.1, limited install against its transfer <= 1.1"_s);
    print(u"BENCH install_vs_streaming_limit_ratio %1"_s.arg(installing.limitRatio, 0, 'f', 3));
    print(u"BENCH install_vs_transfer_ratio %1"_s.arg(installing.transferRatio, 0, 'f', 3));
    print(u"goals: verify ratio <= 1.2, repair ratio <= 1.2"_s);
    print(u"BENCH verify_vs_crc_limit_ratio %1"_s.arg(verifying.verifyRatio, 0, 'f', 3));
    print(u"BENCH repair_fetched_vs_damaged_ratio %1"_s.arg(verifying.repairRatio, 0, 'f', 3));
    printUpdate(update);
    return 0;
}
