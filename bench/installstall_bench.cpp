// How long the event loop, the window's thread in the launcher, goes without turning while a game
// of about 1 GiB is downloaded from nginx on loopback and installed: a timer asks to run every two
// milliseconds, and the longest gap between two of its turns is the longest the window would have
// stood still. The archive (stored random files and deflated text files) is generated once under
// the temporary folder and reused; --clean removes it.

#include "fakesecurestore.h"
#include "nginxserver.h"

#include "benchsupport.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/game.h"
#include "core/installation/gameinstallationservice.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An odd number of runs gives the sorted results one middle value: with three, index 3 / 2 = 1.
constexpr int runs = 3;
// 300 files of 3 MiB make 900 MiB, the bulk of the archive.
constexpr int storedFiles = 300;
constexpr qsizetype storedFileSize = 3 * 1024 * 1024;
// Keep this a multiple of storedFiles: generate() writes textFiles / storedFiles of them after
// each stored file, 1500 / 300 = 5, and the integer division would drop a remainder.
constexpr int textFiles = 1500;
constexpr int tickMs = 2;

// libarchive keeps the compression method on the writer, not on the entry, so it is set again
// before each header; otherwise an entry would take over the method of the one before it.
void addEntry(archive* writer, const QString& name, const QByteArray& content, bool deflate) {
    if (deflate)
        archive_write_zip_set_compression_deflate(writer);
    else
        archive_write_zip_set_compression_store(writer);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, content.size());
    // The header has to precede the data. A data write that returns fewer bytes than the content
    // holds counts as a failure too.
    if (archive_write_header(writer, entry) != ARCHIVE_OK ||
        archive_write_data(writer, content.constData(), static_cast<size_t>(content.size())) !=
            content.size())
        fail(u"cannot write the archive: %1"_s.arg(QString::fromUtf8(archive_error_string(writer))));
    archive_entry_free(entry);
}

// The archive grows under a ".partial" name and is renamed last. main() only checks that the final
// name exists, so a generation that was cut short must never leave a file there.
void generate(const QString& path) {
    print(u"generating %1 ..."_s.arg(path));
    const QString partial = path + u".partial"_s;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, QFile::encodeName(partial).constData()) != ARCHIVE_OK)
        fail(u"cannot create %1"_s.arg(partial));
    // The fixed seed makes a regenerated archive hold the same files, which keeps results
    // comparable after --clean.
    QRandomGenerator random(7321);
    for (int i = 0; i < storedFiles; ++i) {
        QByteArray bytes(storedFileSize, Qt::Uninitialized);
        // fillRange counts 32-bit words, not bytes: 3,145,728 / 4 = 786,432. The array starts
        // uninitialised, so storedFileSize must stay divisible by four for the whole of it to be
        // filled.
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        addEntry(writer, u"assets/%1/blob_%2.pak"_s.arg(i % 12).arg(i), bytes, false);
        for (int j = 0; j < textFiles / storedFiles; ++j) {
            QByteArray text;
            // The target is 2,048 to 83,967 bytes. The loop adds whole lines, so a text may end a
            // few bytes past it.
            const qsizetype size = 2048 + random.bounded(80 * 1024);
            while (text.size() < size)
                text += "key_" + QByteArray::number(random.bounded(5000)) + " = " +
                        QByteArray::number(random.bounded(100000)) + '\n';
            addEntry(writer, u"config/%1/setting_%2_%3.ini"_s.arg(i % 20).arg(i).arg(j), text, true);
        }
    }
    // Closing writes the zip's central directory, without which the file is no readable archive,
    // so this result is checked before the rename.
    if (archive_write_close(writer) != ARCHIVE_OK)
        fail(u"cannot finish the archive"_s);
    archive_write_free(writer);
    if (!QFile::rename(partial, path))
        fail(u"cannot move the archive into place"_s);
}

QCoro::Task<QString> noConfiguredFolder() {
    co_return QString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString work = QDir(QDir::tempPath()).filePath(u"pavlora-install-stall-bench"_s);
    if (app.arguments().contains(u"--clean"_s)) {
        QDir(work).removeRecursively();
        print(u"removed %1"_s.arg(work));
        return 0;
    }
    // The path below www is also the path of the download URL further down; the two must change
    // together.
    const QString archivePath = work + u"/www/games/stall.zip"_s;
    QDir().mkpath(QFileInfo(archivePath).path());
    if (!QFileInfo::exists(archivePath))
        generate(archivePath);
    print(
        u"archive: %1 MiB"_s.arg(static_cast<double>(QFileInfo(archivePath).size()) / 1048576.0, 0, 'f', 1));

    // Everything an install writes goes below scratch, which is emptied here in case an earlier
    // benchmark was stopped halfway. The archive lies outside it and survives.
    const QString scratch = work + u"/scratch"_s;
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + u"/tmp"_s);
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(scratch + u"/data"_s));
    // QDir::tempPath() follows TMPDIR, so `work` has to be computed before this line, or the
    // archive would be looked for inside the scratch folder.
    qputenv("TMPDIR", QFile::encodeName(scratch + u"/tmp"_s));

    NginxServer nginx(work + u"/www"_s);
    if (!nginx.start())
        fail(nginx.errorString());
    const Game game(Game::Data{
        .id = u"stall"_s, .title = u"Stall"_s, .downloadUrl = nginx.url(u"/games/stall.zip"_s).toString()});

    // Events go nowhere: a port nothing listens on.
    qputenv("PAVLORA_ANALYTICS_URL", "http://127.0.0.1:9/capture");
    const auto analytics = std::make_shared<AnalyticsService>(
        QString(), std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
    state::Container container({
        analyticsServiceProvider.overrideWithValue(analytics),
        playtimeTrackerProvider.overrideWithValue(nullptr),
        installationPathProvider.overrideWith([](state::Ref) { return noConfiguredFolder(); }),
    });
    const std::shared_ptr<GameInstallationService> service = container.read(gameInstallationServiceProvider);

    QList<double> longest;
    for (int run = 0; run < runs; ++run) {
        // What an earlier run left to write back is written now, so that no run pays for another.
        ::sync();
        QElapsedTimer clock;
        // Time of the previous turn on `clock`. Zero is the moment the clock starts, so a delay
        // before the first turn counts as well.
        qint64 last = 0;
        qint64 worst = 0;
        int over50 = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(tickMs);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            const qint64 now = clock.nsecsElapsed();
            // Only the time beyond the requested interval is a stall: turns at 100 ms and 130 ms
            // give 130 - 100 - 2 = 28 ms. A turn that comes early gives a negative gap, which
            // `worst`, starting at zero, ignores.
            const qint64 gap = now - last - tickMs * 1'000'000LL;
            worst = std::max(worst, gap);
            over50 += gap > 50'000'000LL ? 1 : 0;
            last = now;
        });
        // The clock starts before the ticker because the handler reads it, and an elapsed timer
        // that was never started has no defined reading.
        clock.start();
        ticker.start();
        QElapsedTimer whole;
        whole.start();
        // The measurement rests on the event loop turning during this wait: the ticker fires on
        // this same thread.
        awaitVoid(service->downloadAndInstallGame(game));
        ticker.stop();
        const double ms = static_cast<double>(worst) / 1e6;
        print(u"run %1: install %2 s, longest stall %3 ms, %4 stalls over 50 ms"_s.arg(run + 1)
                  .arg(static_cast<double>(whole.elapsed()) / 1000.0, 0, 'f', 2)
                  .arg(ms, 0, 'f', 1)
                  .arg(over50));
        longest.append(ms);
    }
    nginx.stop();
    QDir(scratch).removeRecursively();
    // Ascending order serves both figures below: for 3, 5 and 9 ms the median is 5 and the last
    // element, the reported one, is 9.
    std::sort(longest.begin(), longest.end());
    print(u"median of the runs' longest stalls: %1 ms"_s.arg(longest.at(longest.size() / 2), 0, 'f', 1));
    print(u"goal: no stall a player sees (below one frame at 60 Hz, 16 ms)"_s);
    // The longest of all runs: a player sees the worst moment, not the typical one.
    print(u"BENCH install_longest_window_stall_ms %1"_s.arg(longest.last(), 0, 'f', 1));
    return 0;
}
