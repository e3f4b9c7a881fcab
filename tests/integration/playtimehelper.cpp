// A launcher in miniature for the playtime crash tests:
//
//     pavlora-playtime-helper DATA_FOLDER GAME_FOLDER HEARTBEAT_MS [STAGE]
//
// Loads a playtime tracker on the preference file and the session journal in DATA_FOLDER, starts
// the stand-in game GAME_FOLDER/bin/neon as "neon-run", prints "started" and then runs until it is
// killed. With a STAGE it kills itself (SIGKILL) at that point of storing playtime:
//   after-record     once a write of the stored playtime has completed
//   before-replace   as the stored playtime is about to be replaced or removed

#include "core/catalogue/game.h"
#include "core/launch/playtimetracker.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

using namespace Qt::StringLiterals;

namespace {

// Windows starts a program only by its full name.
#ifdef Q_OS_WIN
const QString gameExecutable = u"bin/neon.exe"_s;
#else
const QString gameExecutable = u"bin/neon"_s;
#endif

// Ends this process on the spot, as a kill from outside would: nothing after it runs.
void killSelf() {
#ifdef Q_OS_WIN
    // The status of a console program ended by force, which QProcess reports as a crash.
    TerminateProcess(GetCurrentProcess(), 0xC000013A);
#else
    std::raise(SIGKILL);
#endif
}

// The preference file, with the process's own end at the chosen stage.
class DyingPreferences : public SharedPreferences {
public:
    DyingPreferences(std::shared_ptr<SharedPreferences> inner, QString stage)
        : m_inner(std::move(inner))
        , m_stage(std::move(stage)) {}

    std::optional<QString> getString(const QString& key) const override { return m_inner->getString(key); }
    std::optional<bool> getBool(const QString& key) const override { return m_inner->getBool(key); }
    QCoro::Task<bool> setString(const QString& key, const QString& value) override {
        const bool playtime = key == PreferenceKeys::playtimeData;
        if (playtime && m_stage == u"before-replace")
            killSelf();
        QCoro::Task<bool> writing = m_inner->setString(key, value);
        const bool written = co_await writing;
        if (playtime && m_stage == u"after-record")
            killSelf();
        co_return written;
    }
    QCoro::Task<bool> setBool(const QString& key, bool value) override {
        return m_inner->setBool(key, value);
    }
    QCoro::Task<bool> remove(const QString& key) override {
        if (key == PreferenceKeys::playtimeData && m_stage == u"before-replace")
            killSelf();
        return m_inner->remove(key);
    }

private:
    std::shared_ptr<SharedPreferences> m_inner;
    QString m_stage;
};

QCoro::Task<> run(PlaytimeTracker* tracker, QString gameFolder) {
    try {
        QCoro::Task<> loading = tracker->loadAll();
        co_await loading;
        const Game game(Game::Data{
            .id = u"neon-run"_s, .title = u"Neon Run"_s, .executablePath = gameExecutable, .type = u"app"_s});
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
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fputs("usage: pavlora-playtime-helper DATA_FOLDER GAME_FOLDER HEARTBEAT_MS [STAGE]\n", stderr);
        return 64;
    }
    const QString data = arguments[0];
    const QString preferences = QDir(data).filePath(u"preferences.json"_s);
    const QString stage = arguments.value(3);
    // One store for the whole run, as the launcher has.
    auto store = std::make_shared<std::shared_ptr<SharedPreferences>>();
    PlaytimeTracker tracker(
        [preferences, stage, store]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            if (!*store) {
                QCoro::Task<std::shared_ptr<FileSharedPreferences>> opening =
                    FileSharedPreferences::open(preferences);
                std::shared_ptr<SharedPreferences> opened = co_await opening;
                if (!*store)
                    *store = std::make_shared<DyingPreferences>(opened, stage);
            }
            co_return *store;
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
