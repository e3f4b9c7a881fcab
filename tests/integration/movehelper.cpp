// The launcher's games folder move in a process of its own, for the tests that kill it:
//
//     pavlora-move-helper move NEW_FOLDER ID...
//     pavlora-move-helper where
//
// Runs the real settings holder, settings store and installation service with the application
// data under $PAVLORA_DATA_DIR and a catalogue of the given ids. "move" prints "GAME n" when the
// n-th game's copy begins, "STORED" once the new folder is the stored setting, and "DONE" or
// "FAILED message" at the end. "where" prints "PATH folder", the stored games folder.

#include "fakesecurestore.h"

#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"
#include "core/services/settingsservice.h"
#include "features/settings/providers/moveproviders.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void printLine(const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<> run(state::Container* container, QStringList arguments) {
    const QString mode = arguments.value(1);
    if (mode == u"where") {
        QCoro::Task<QString> reading = container->read(settingsServiceProvider)->getInstallationPath();
        const QString path = co_await reading;
        printLine(u"PATH "_s + path);
    } else {
        int game = 0;
        const state::Subscription progress =
            container->listen(moveProgressProvider, [&game](const MoveProgress& value) {
                if (value.currentGameIndex > game && !value.currentFile.isEmpty()) {
                    game = value.currentGameIndex;
                    printLine(u"GAME %1"_s.arg(game));
                }
            });
        const QString target = arguments.value(2);
        bool told = false;
        const state::Subscription stored = container->listen(
            installationPathProvider, [target, &told](const state::AsyncValue<QString>& value) {
                if (!told && !value.isLoading() && value.hasValue() && value.value() == target) {
                    told = true;
                    printLine(u"STORED"_s);
                }
            });
        QCoro::Task<std::optional<QString>> moving =
            container->notifier(settingsNotifierProvider).updateInstallationPath(arguments.value(2));
        const std::optional<QString> failure = co_await moving;
        printLine(failure ? u"FAILED "_s + *failure : u"DONE"_s);
    }
    QCoreApplication::exit(0);
}

QCoro::Task<QList<Game>> catalogueOf(QStringList ids) {
    QList<Game> games;
    for (const QString& id : std::as_const(ids))
        games.append(Game(Game::Data{.id = id, .title = id}));
    co_return games;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    const QStringList ids = arguments.mid(3);
    const auto analytics = std::make_shared<AnalyticsService>(
        QString(), std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));
    state::Container container({
        analyticsServiceProvider.overrideWithValue(analytics),
        playtimeTrackerProvider.overrideWithValue(nullptr),
        gamesProvider.overrideWith([ids](state::Ref) { return catalogueOf(ids); }),
    });
    QMetaObject::invokeMethod(
        &app, [&] { run(&container, arguments); }, Qt::QueuedConnection);
    return app.exec();
}
