// A launcher in miniature for the playtime crash tests:
//
//     pavlora-playtime-helper DATA_FOLDER GAME_FOLDER HEARTBEAT_MS
//
// Loads a playtime tracker on the preference file and the session journal in DATA_FOLDER, starts
// the stand-in game GAME_FOLDER/bin/neon as "neon-run", prints "started <pid>" and then runs until
// it is killed.

#include "core/models/game.h"
#include "core/services/playtimetracker.h"
#include "platform/filesharedpreferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> run(PlaytimeTracker* tracker, QString gameFolder) {
    try {
        QCoro::Task<> loading = tracker->loadAll();
        co_await loading;
        const Game game(Game::Data{
            .id = u"neon-run"_s, .title = u"Neon Run"_s, .executablePath = u"bin/neon"_s, .type = u"app"_s});
        QCoro::Task<> starting = tracker->startSession(game, gameFolder);
        co_await starting;
    } catch (...) {
        std::fputs("start failed\n", stderr);
        QCoreApplication::exit(3);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 3) {
        std::fputs("usage: pavlora-playtime-helper DATA_FOLDER GAME_FOLDER HEARTBEAT_MS\n", stderr);
        return 64;
    }
    const QString data = arguments[0];
    const QString preferences = QDir(data).filePath(u"preferences.json"_s);
    PlaytimeTracker tracker(
        [preferences]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            QCoro::Task<std::shared_ptr<FileSharedPreferences>> opening =
                FileSharedPreferences::open(preferences);
            std::shared_ptr<SharedPreferences> opened = co_await opening;
            co_return opened;
        },
        PlaytimeTracker::platformStartProcess(), &QDateTime::currentDateTime, ProcessTerminator::platform(),
        std::make_shared<SessionJournal>(QDir(data).filePath(u"playtime-sessions.json"_s)));
    tracker.setHeartbeatInterval(std::chrono::milliseconds(arguments[2].toInt()));
    tracker.gameStarted().listen(&app, [&tracker](const QString& id) {
        Q_UNUSED(id);
        std::printf("started\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(0, &app, [&tracker, folder = arguments[1]] { run(&tracker, folder); });
    return app.exec();
}
