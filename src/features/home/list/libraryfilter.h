#pragma once

#include "core/catalogue/game.h"
#include "core/installation/gamestatus.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which games of the list the filter bar lets through and in which order they come, worked out
// from the list the search ranked, the known installation statuses, the recently played ids and
// each game's playtime.
class LibraryFilter {
public:
    // The order of the filter bar's choices; "Installed" counts outdated installations too.
    enum class Show { all, installed, notInstalled, updateAvailable };
    enum class Sort { catalogue, name, recentlyPlayed, playtime };

    struct Counts {
        int all = 0;
        int installed = 0;
        int notInstalled = 0;
        int updateAvailable = 0;
        bool operator==(const Counts&) const = default;
    };

    // What a game's status says, none while it is not known yet.
    using StatusOf = std::function<std::optional<GameStatus>(const QString& id)>;
    // A game's total seconds played and, when known, when it was last played (ms since the epoch).
    struct Played {
        qint64 totalSeconds = 0;
        qint64 lastPlayedMs = 0;
    };
    using PlayedOf = std::function<Played(const QString& id)>;

    // Whether `status` passes `show`; an unknown status passes "All" only.
    static bool passes(Show show, const std::optional<GameStatus>& status);
    static Counts count(const QList<Game>& games, const StatusOf& statusOf);
    // The games of `ranked` that pass `show`, in the chosen order. While a search ranks the list
    // its ranking is the order, since the best match belongs on top whatever the sort.
    static QList<Game> arrange(const QList<Game>& ranked, Show show, Sort sort, bool searching,
                               const StatusOf& statusOf, const QStringList& recents,
                               const PlayedOf& playedOf);

    // The stored names of the choices; an unknown name reads as the first choice.
    static QString showName(Show show);
    static QString sortName(Sort sort);
    static Show showFromName(const QString& name);
    static Sort sortFromName(const QString& name);
};
