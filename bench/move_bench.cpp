// Moving a games folder of about 2 GiB (a few thousand files across five games) to another folder
// on the same disk: SettingsNotifier::updateInstallationPath in a real state container against
// `cp -r` followed by `rm -r` of the same tree. The tree moves back and forth between two folders;
// each run times both, the one that goes first alternating, after the disk has settled.
//
// The tree is generated under the temporary folder and removed when the benchmark ends.

#include "fakesecurestore.h"
#include "loopback.h"

#include "base/exception.h"
#include "benchsupport.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/game.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"
#include "core/services/settingsservice.h"
#include "features/settings/providers/moveproviders.h"
#include "features/settings/providers/settingsnotifier.h"
#include "platform/filesharedpreferences.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int runs = 3;
constexpr int games = 5;
// With 64 binaries and the marker a game has 565 files, so the five games hold 2,825.
constexpr int textFilesPerGame = 500;
constexpr int binaryFilesPerGame = 64;

// Adds random words until the size is reached, then cuts to exactly `size` bytes. The longest word
// and its space take 8 bytes, so the 16 spare bytes reserved cover the overshoot without a
// reallocation.
QByteArray textContent(QRandomGenerator& random, qsizetype size) {
    static const QList<QByteArray> words{
        "level",  "texture", "shader", "player", "enemy", "spawn", "sound", "mesh", "bone", "frame", "light",
        "volume", "scene",   "prefab", "0.25",   "1024",  "true",  "false", "{",    "}",    "=",     "\n"};
    QByteArray text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random.bounded(static_cast<int>(words.size()))];
        text += ' ';
    }
    text.truncate(size);
    return text;
}

// The extra word covers sizes that are not a multiple of four: 10 bytes need 10 / 4 + 1 = 3 words.
// The returned array copies the bytes, so it does not depend on the local list.
QByteArray randomContent(QRandomGenerator& random, qsizetype size) {
    QList<quint32> words(size / 4 + 1);
    random.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail(u"cannot write %1"_s.arg(path));
}

// The id names both the game's folder and its catalogue entry. They have to agree, or timeMove
// would not find the generated games installed.
QString gameId(int game) {
    return u"bench-game-%1"_s.arg(game + 1);
}

// Five games of about 410 MiB each: small text-like files in nested level folders, mixed with
// binary assets of 3 to 9 MiB, and each game's ".etag" marker.
void generate(const QString& gamesFolder) {
    print(u"generating %1 ..."_s.arg(gamesFolder));
    QElapsedTimer timer;
    timer.start();
    QRandomGenerator random(20240301);
    for (int game = 0; game < games; ++game) {
        const QString folder = QDir(gamesFolder).filePath(gameId(game));
        int text = 0;
        int binary = 0;
        // Each round writes up to eight texts and one binary, so small and large files are created
        // interleaved. The texts run out in round 63, which writes the last four; round 64 adds
        // only the last binary.
        while (text < textFilesPerGame || binary < binaryFilesPerGame) {
            // The remainders spread the texts over 20 x 3 = 60 folders: number 47 goes to
            // level7/sub2.
            for (int i = 0; i < 8 && text < textFilesPerGame; ++i, ++text)
                writeFile(folder +
                              u"/data/level%1/sub%2/config_%3.txt"_s.arg(text % 20).arg(text % 3).arg(text),
                          textContent(random, 4096 + random.bounded(120 * 1024)));
            if (binary < binaryFilesPerGame) {
                // Sizes run from 3 MiB to just under 9 MiB.
                writeFile(folder + u"/assets/pack%1/asset_%2.bin"_s.arg(binary % 8).arg(binary),
                          randomContent(random, 3 * 1024 * 1024 + random.bounded(6 * 1024 * 1024)));
                ++binary;
            }
        }
        writeFile(folder + u"/.etag"_s, "bench");
    }
    print(u"generated in %1 s"_s.arg(timer.elapsed() / 1000.0, 0, 'f', 1));
}

struct TreeSize {
    qint64 files = 0;
    qint64 bytes = 0;
    bool operator==(const TreeSize&) const = default;
};

// Counts files and adds up their sizes through all subfolders. Hidden files are included because
// the ".etag" markers start with a dot; without the flag a lost marker would go unnoticed.
TreeSize measure(const QString& folder) {
    TreeSize size;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++size.files;
        size.bytes += it.fileInfo().size();
    }
    return size;
}

double secondsOf(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Runs a program to its end and fails on a crash or a non-zero exit code. The -1 lifts QProcess's
// default limit of 30 seconds, which a copy of this size could exceed on a slow disk.
void runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(u"%1 %2 failed: %3"_s.arg(program, arguments.join(u' '), process.errorString()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString work = QDir(QDir::tempPath()).filePath(u"pavlora-move-bench"_s);
    QDir(work).removeRecursively();
    const QString folderA = work + u"/a/Games"_s;
    const QString folderB = work + u"/b/Games"_s;
    // Only the parent of the second folder is created. `cp -r` makes a missing target itself, but
    // would put the source inside an existing one, as Games/Games.
    QDir().mkpath(QFileInfo(folderB).path());
    generate(folderA);
    // Taken once, before anything moves; checkTree holds the tree against these figures after each
    // timed step.
    const TreeSize generated = measure(folderA);
    const double mib = static_cast<double>(generated.bytes) / 1048576.0;
    print(u"tree: %1 MiB in %2 files across %3 games"_s.arg(mib, 0, 'f', 1).arg(generated.files).arg(games));

    // The launcher's container with its services, the catalogue of the generated games and
    // analytics sent to a closed loopback port.
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(work + u"/data"_s));
    qputenv("PAVLORA_ANALYTICS_URL", u"http://127.0.0.1:%1/capture"_s.arg(Loopback::closedPort()).toUtf8());
    const auto analytics = std::make_shared<AnalyticsService>(
        u"bench"_s, std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
    const QString preferences = work + u"/preferences.json"_s;
    const auto settings =
        std::make_shared<SettingsService>([preferences]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            co_return co_await FileSharedPreferences::open(preferences);
        });
    // Built with the same gameId() calls as the folders on disk.
    QList<Game> catalogue;
    for (int game = 0; game < games; ++game)
        catalogue.append(Game(Game::Data{.id = gameId(game), .title = u"Bench Game %1"_s.arg(game + 1)}));
    state::Container container({
        analyticsServiceProvider.overrideWithValue(analytics),
        settingsServiceProvider.overrideWithValue(settings),
        playtimeTrackerProvider.overrideWithValue(nullptr),
        gamesProvider.overrideWith(
            [catalogue](state::Ref) -> QCoro::Task<QList<Game>> { co_return catalogue; }),
    });
    // A listener on the progress, as the settings screen has one.
    qint64 progressUpdates = 0;
    const state::Subscription watching = container.listen(
        moveProgressProvider, [&progressUpdates](const MoveProgress&) { ++progressUpdates; });

    // Where the tree lies now. Both timed functions read it to choose source and target, and
    // update it only after the target has passed its check.
    QString location = folderA;
    const auto otherFolder = [&] { return location == folderA ? folderB : folderA; };
    // Compares the number of files and their total bytes, not their contents.
    const auto checkTree = [&](const QString& folder) {
        if (!(measure(folder) == generated))
            fail(u"the tree in %1 is not the generated one"_s.arg(folder));
    };

    // The launcher moves from the folder it has stored; the statuses were known before the move
    // starts, as the home screen has them.
    const auto timeMove = [&] {
        const QString target = otherFolder();
        // The previous step may have left an emptied folder here; both ways start without a
        // target.
        QDir(target).removeRecursively();
        // timeCpRm moves the tree without telling the launcher, so the stored path may name the
        // other folder. It is written straight to the settings, and the path provider is then
        // invalidated so that it does not keep the earlier value.
        awaitVoid(settings->setInstallationPath(location));
        container.invalidate(installationPathProvider);
        for (const Game& game : catalogue) {
            // A status worked out for the previous location is dropped and awaited afresh, which
            // keeps this work outside the timed part.
            container.invalidate(gameStatusProvider(game));
            if (await(container.future(gameStatusProvider(game))) != GameStatus::installed)
                fail(u"%1 is not installed in %2"_s.arg(game.id(), location));
        }
        // Reset for each move, so the count printed for a run is that of its own move, whichever
        // way went first.
        progressUpdates = 0;
        ::sync();
        SettingsNotifier& notifier = container.notifier(settingsNotifierProvider);
        std::optional<QString> message;
        // An empty optional means the move succeeded; otherwise it carries the message to fail
        // with.
        const double seconds = secondsOf([&] { message = await(notifier.updateInstallationPath(target)); });
        if (message)
            fail(*message);
        // A source folder that is gone passes as well as one left without entries.
        if (!QDir(location).isEmpty())
            fail(u"%1 still holds games"_s.arg(location));
        checkTree(target);
        location = target;
        return seconds;
    };
    const auto timeCpRm = [&] {
        const QString target = otherFolder();
        // Needed for correctness too: after a move the target is the launcher's old folder, and if
        // it still existed `cp -r` would nest the tree inside it.
        QDir(target).removeRecursively();
        ::sync();
        // The removal belongs to the timed work, since a move also has to leave the source empty.
        // Checking the copy does not, and follows outside.
        const double seconds = secondsOf([&] {
            runProgram(u"cp"_s, {u"-r"_s, location, target});
            runProgram(u"rm"_s, {u"-r"_s, location});
        });
        checkTree(target);
        location = target;
        return seconds;
    };

    // Larger than any real time, so the first run replaces it.
    double moveBest = 1e9;
    double cpRmBest = 1e9;
    for (int run = 0; run < runs; ++run) {
        double moveTime = 0;
        double cpRmTime = 0;
        // Runs 0 and 2 time the launcher first, run 1 times the programs first. Each step leaves
        // the tree in the other folder, so a whole run brings it back to where it began.
        if (run % 2 == 0) {
            moveTime = timeMove();
            cpRmTime = timeCpRm();
        } else {
            cpRmTime = timeCpRm();
            moveTime = timeMove();
        }
        print(
            u"run %1: move %2 s (%3 MiB/s, %4 progress updates), cp -r + rm -r %5 s (%6 MiB/s)"_s.arg(run + 1)
                .arg(moveTime, 0, 'f', 3)
                .arg(mib / moveTime, 0, 'f', 0)
                .arg(progressUpdates)
                .arg(cpRmTime, 0, 'f', 3)
                .arg(mib / cpRmTime, 0, 'f', 0));
        // The best time of each way counts, since other activity on the machine can only lengthen
        // a run. The two may come from different runs.
        moveBest = std::min(moveBest, moveTime);
        cpRmBest = std::min(cpRmBest, cpRmTime);
    }

    QDir(work).removeRecursively();
    // Below 1 the launcher is faster: 2.4 s against 2.0 s gives 1.2, just within the goal.
    const double ratio = moveBest / cpRmBest;
    print(u"move: best %1 s; cp -r + rm -r: best %2 s"_s.arg(moveBest, 0, 'f', 3).arg(cpRmBest, 0, 'f', 3));
    print(u"goal: ratio <= 1.2"_s);
    print(u"BENCH move_vs_cp_rm_time_ratio %1"_s.arg(ratio, 0, 'f', 3));
    return 0;
}
