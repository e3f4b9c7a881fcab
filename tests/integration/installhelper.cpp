// The launcher's installation in a process of its own, for the tests that kill it:
//
//     pavlora-install-helper install URL ID [STOP]
//     pavlora-install-helper status URL ID
//     pavlora-install-helper verify URL ID
//     pavlora-install-helper pause URL ID FRACTION
//     pavlora-install-helper paused URL ID
//     pavlora-install-helper uninstall URL ID [STOP]
//
// Runs the real installation service with the games folder under $PAVLORA_DATA_DIR and the
// temporary archive under $TMPDIR. "install" prints "DOWNLOAD f" and "EXTRACT f" for each progress
// report, "STEP removing-old" when the old folder's removal begins, and "DONE" or "FAILED message"
// at the end. With STOP (before-swap, mid-swap or after-swap) it prints "STEP STOP" at that point
// of the swap and hangs there, waiting to be killed. "uninstall" prints "STEP removing-aside" when
// the removal of the folder moved aside begins, and "DONE" or "FAILED message"; with STOP
// (before-aside or after-aside) it hangs just before or after the folder is moved aside. "status"
// prints "STATUS GameStatus.x" after whatever a restart puts right. "verify" prints
// "VERIFY outcome repaired" after a verification.
// "pause" installs as "install" does and pauses the download once
// it reports FRACTION, prints "STEP PAUSED" when the task has ended as paused and hangs there, waiting
// to be killed. "paused" prints "PAUSED-ENTRY id received total" for each paused download a start
// finds, then "END".
//
// Further stops reach into the file system calls themselves (this program's rename() and link()
// come before the C library's): "install ... mid-link" hangs once a few files of the old version
// were linked into the staging folder, "install ... mid-extract" at the first extraction (or
// file-taking) report below 1, and "verify ... mid-repair" once the first repaired file was
// renamed into place. With PAVLORA_HELPER_NO_HARD_LINKS set, every hard link fails as it does
// across volumes.

#include "fakesecurestore.h"
#include "stagefractions.h"

#include "base/exception.h"
#include "core/analytics/analyticsservice.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gamestatus.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void printLine(const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void hangAt(const QString& step) {
    printLine(u"STEP "_s + step);
    for (;;)
        QThread::sleep(1);
}

// The stop named on the command line, for the file system calls below.
std::string stopPoint;
std::atomic<int> linksIntoStaging{0};

bool intoStaging(std::string_view path) {
    return path.find(".pavlora-staging/") != std::string_view::npos;
}

QCoro::Task<QString> defaultGamesFolder() {
    co_return QString();
}

QCoro::Task<> renameStoppingAt(GameInstallationService::Operations platform, QString stop, QString from,
                               QString to) {
    const bool retiringOld = to.endsWith(u".pavlora-old"_s);
    const bool swappingIn = from.endsWith(u".pavlora-staging"_s);
    const bool movingAside = to.endsWith(u".pavlora-removing"_s);
    if (movingAside && stop == u"before-aside")
        hangAt(stop);
    if (retiringOld && stop == u"before-swap")
        hangAt(stop);
    if (swappingIn && stop == u"mid-swap")
        hangAt(stop);
    QCoro::Task<> renaming = platform.renamePath(from, to);
    co_await renaming;
    if (swappingIn && stop == u"after-swap")
        hangAt(stop);
    if (movingAside && stop == u"after-aside")
        hangAt(stop);
}

QCoro::Task<> removeAnnounced(GameInstallationService::Operations platform, QString root, QString path) {
    if (path.endsWith(u".pavlora-old"_s))
        printLine(u"STEP removing-old"_s);
    if (path.endsWith(u".pavlora-removing"_s))
        printLine(u"STEP removing-aside"_s);
    QCoro::Task<> removing = platform.removePath(root, path);
    co_await removing;
}

QCoro::Task<> run(state::Container* container, QString mode, Game game, double pauseAt) {
    const std::shared_ptr<GameInstallationService> service = container->read(gameInstallationServiceProvider);
    try {
        if (mode == u"status") {
            QCoro::Task<GameStatus> asking = service->getInstallationStatus(game);
            const GameStatus status = co_await asking;
            printLine(u"STATUS "_s + gameStatusName(status));
        } else if (mode == u"verify") {
            QCoro::Task<GameInstallationService::VerifyResult> verifying = service->verifyGame(game, {});
            const GameInstallationService::VerifyResult result = co_await verifying;
            printLine(u"VERIFY %1 %2"_s.arg(static_cast<int>(result.outcome)).arg(result.repairedFiles));
        } else if (mode == u"paused") {
            QCoro::Task<QList<PausedDownloads::Entry>> finding = service->pausedDownloads();
            const QList<PausedDownloads::Entry> entries = co_await finding;
            for (const PausedDownloads::Entry& entry : entries)
                printLine(u"PAUSED-ENTRY %1 %2 %3"_s.arg(entry.gameId)
                              .arg(entry.receivedBytes)
                              .arg(entry.totalBytes));
            printLine(u"END"_s);
        } else if (mode == u"pause") {
            const QString id = game.id();
            auto asked = std::make_shared<bool>(false);
            QCoro::Task<> installing = service->downloadAndInstallGame(
                game, StageFractions::split(
                          [service, id, asked, pauseAt](double f) {
                              printLine(u"DOWNLOAD %1"_s.arg(f));
                              if (!*asked && f >= pauseAt)
                                  *asked = service->pauseInstallation(id);
                          },
                          [](double f) { printLine(u"EXTRACT %1"_s.arg(f)); }));
            try {
                co_await installing;
                printLine(u"DONE"_s);
            } catch (const Exception& error) {
                if (error.message() != GameInstallationService::pausedMessage)
                    throw;
                hangAt(u"PAUSED"_s);
            }
        } else if (mode == u"uninstall") {
            QCoro::Task<> uninstalling = service->uninstallGame(game);
            co_await uninstalling;
            printLine(u"DONE"_s);
        } else {
            QCoro::Task<> installing = service->downloadAndInstallGame(
                game, StageFractions::split([](double f) { printLine(u"DOWNLOAD %1"_s.arg(f)); },
                                            [](double f) {
                                                printLine(u"EXTRACT %1"_s.arg(f));
                                                if (stopPoint == "mid-extract" && f < 1)
                                                    hangAt(u"mid-extract"_s);
                                            }));
            co_await installing;
            printLine(u"DONE"_s);
        }
    } catch (const Exception& error) {
        printLine(u"FAILED "_s + error.message());
    }
    QCoreApplication::exit(0);
}

} // namespace

// A file renamed out of the staging folder is a repaired file put in place.
extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = next(from, to);
    if (result == 0 && stopPoint == "mid-repair" && intoStaging(from))
        hangAt(u"mid-repair"_s);
    return result;
}

extern "C" int link(const char* from, const char* to) noexcept {
    using Link = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "link"));
    if (std::getenv("PAVLORA_HELPER_NO_HARD_LINKS")) {
        errno = EXDEV;
        return -1;
    }
    const int result = next(from, to);
    if (result == 0 && stopPoint == "mid-link" && intoStaging(to) && ++linksIntoStaging == 3)
        hangAt(u"mid-link"_s);
    return result;
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    using Link = int (*)(int, const char*, int, const char*, int);
    static const auto next = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "linkat"));
    if (std::getenv("PAVLORA_HELPER_NO_HARD_LINKS") && intoStaging(to)) {
        errno = EXDEV;
        return -1;
    }
    const int result = next(fromFolder, from, toFolder, to, flags);
    if (result == 0 && stopPoint == "mid-link" && intoStaging(to) && ++linksIntoStaging == 3)
        hangAt(u"mid-link"_s);
    return result;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4)
        return 2;
    const QString mode = arguments.at(1);
    const QString stop =
        arguments.size() > 4 && (mode == u"install" || mode == u"uninstall" || mode == u"verify")
            ? arguments.at(4)
            : QString();
    stopPoint = stop.toStdString();
    const double pauseAt = arguments.size() > 4 && mode == u"pause" ? arguments.at(4).toDouble() : 2.0;
    // The catalogue's version of the game, when the test names one.
    std::optional<QString> latestVersion;
    if (qEnvironmentVariableIsSet("PAVLORA_HELPER_LATEST_VERSION"))
        latestVersion = qEnvironmentVariable("PAVLORA_HELPER_LATEST_VERSION");
    const Game game(Game::Data{.id = arguments.at(3),
                               .title = arguments.at(3),
                               .downloadUrl = arguments.at(2),
                               .latestVersion = latestVersion});

    const auto analytics = std::make_shared<AnalyticsService>(
        QString(), std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
    GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
    const GameInstallationService::Operations platform = operations;
    operations.renamePath = [platform, stop](QString from, QString to) {
        return renameStoppingAt(platform, stop, std::move(from), std::move(to));
    };
    operations.removePath = [platform](QString root, QString path) {
        return removeAnnounced(platform, std::move(root), std::move(path));
    };
    state::Container container({
        analyticsServiceProvider.overrideWithValue(analytics),
        playtimeTrackerProvider.overrideWithValue(nullptr),
        installationPathProvider.overrideWith([](state::Ref) { return defaultGamesFolder(); }),
        gameInstallationServiceProvider.overrideWith([operations](state::Ref& ref) {
            return std::make_shared<GameInstallationService>(
                analyticsFrom(ref), configuredInstallationPath(ref), nullptr, operations);
        }),
    });
    QMetaObject::invokeMethod(
        &app, [&] { run(&container, mode, game, pauseAt); }, Qt::QueuedConnection);
    return app.exec();
}
