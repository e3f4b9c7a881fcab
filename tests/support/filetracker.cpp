#include "filetracker.h"

#include "core/launch/playtimetracker.h"
#include "core/launch/sessionjournal.h"
#include "platform/filesharedpreferences.h"
#include "platform/unixprocessterminator.h"

#include <QDir>

using namespace Qt::StringLiterals;

std::shared_ptr<PlaytimeTracker> makeFileTracker(const QString& folder) {
    QDir().mkpath(folder);
    const QString preferences = QDir(folder).filePath(u"preferences.json"_s);
    // The function captures its own copy of the path, because it may run after this call has
    // returned.
    return std::make_shared<PlaytimeTracker>(
        [preferences]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            QCoro::Task<std::shared_ptr<FileSharedPreferences>> opening =
                FileSharedPreferences::open(preferences);
            std::shared_ptr<SharedPreferences> opened = co_await opening;
            co_return opened;
        },
        PlaytimeTracker::platformStartProcess(), &QDateTime::currentDateTime,
        std::make_shared<UnixProcessTerminator>(),
        std::make_shared<SessionJournal>(QDir(folder).filePath(u"playtime-sessions.json"_s)));
}
