/*
 * Narrows a list of games to those matching a status choice and puts them in the wanted order,
 * keeping no state between calls: statuses and playtimes come in through callbacks. arrange()
 * filters with passes(), then sorts small keys instead of the games themselves and rebuilds the
 * list from the positions the keys carry. The same status rules give the counts, and the text
 * names of the choices are tied to the enums by array index alone.
 */
#include "features/home/list/libraryfilter.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Indexed by the value of Show, as sortNames is by Sort, so the entries must keep the enum's
// order: Show::notInstalled is 2 and reads "not_installed". A stored name that is no longer in the
// array falls back to the first choice.
const std::array<QString, 4> showNames{u"all"_s, u"installed"_s, u"not_installed"_s, u"update_available"_s};
const std::array<QString, 4> sortNames{u"catalogue"_s, u"name"_s, u"recently_played"_s, u"playtime"_s};

} // namespace

bool LibraryFilter::passes(Show show, const std::optional<GameStatus>& status) {
    switch (show) {
    case Show::all:
        return true;
    case Show::installed:
        return status && (*status == GameStatus::installed || *status == GameStatus::needsUpdate);
    case Show::notInstalled:
        return status && *status == GameStatus::notInstalled;
    case Show::updateAvailable:
        return status && *status == GameStatus::needsUpdate;
    }
    // Reached only with a value outside the enum; such a filter hides nothing.
    return true;
}

LibraryFilter::Counts LibraryFilter::count(const QList<Game>& games, const StatusOf& statusOf) {
    Counts counts;
    // Games of unknown status count here and nowhere else, so this can exceed installed plus
    // notInstalled. With one game unknown, one not installed, two installed and one needing an
    // update, the counts are all 5, installed 3, notInstalled 1 and updateAvailable 1.
    counts.all = static_cast<int>(games.size());
    for (const Game& game : games) {
        const std::optional<GameStatus> status = statusOf(game.id());
        if (!status)
            continue;
        if (*status == GameStatus::notInstalled)
            ++counts.notInstalled;
        else
            ++counts.installed;
        if (*status == GameStatus::needsUpdate)
            ++counts.updateAvailable;
    }
    return counts;
}

QList<Game> LibraryFilter::arrange(const QList<Game>& ranked, Show show, Sort sort, bool searching,
                                   const StatusOf& statusOf, const QStringList& recents,
                                   const PlayedOf& playedOf) {
    QList<Game> shown;
    if (show == Show::all) {
        shown = ranked;
    } else {
        shown.reserve(ranked.size());
        for (const Game& game : ranked) {
            if (passes(show, statusOf(game.id())))
                shown.append(game);
        }
    }
    if (searching || sort == Sort::catalogue)
        return shown;

    // Each game's key is taken once; the sort is stable, so ties keep the catalogue's order.
    struct Keyed {
        // Compared in ascending order, secondary only between equal primaries. The name sort
        // compares `name` alone.
        qint64 primary;
        qint64 secondary;
        QString name;
        qsizetype position;
    };
    std::vector<Keyed> keys;
    keys.reserve(static_cast<std::size_t>(shown.size()));
    QHash<QString, qsizetype> recentPosition;
    if (sort == Sort::recentlyPlayed) {
        // A repeated id keeps its last position, since insert replaces the earlier value.
        for (qsizetype i = 0; i < recents.size(); ++i)
            recentPosition.insert(recents.at(i), i);
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Game& game = shown.at(i);
        Keyed key{0, 0, QString(), i};
        switch (sort) {
        case Sort::name:
            key.name = game.title();
            break;
        case Sort::recentlyPlayed: {
            // The recents list first, in its order; then the other played games by their last play.
            const auto position = recentPosition.constFind(game.id());
            // A game outside the recents gets the first number after their positions, so it sorts
            // behind them all. With recents B, A and other games C last played at 500 and D at
            // 900, the keys are B (0), A (1), D (2, -900) and C (2, -500), giving B, A, D, C.
            key.primary = position != recentPosition.cend() ? *position : recents.size();
            key.secondary = -playedOf(game.id()).lastPlayedMs;
            break;
        }
        case Sort::playtime:
            // Negated so that the ascending sort puts the longest played first: 3600 seconds
            // becomes -3600 and comes before -60.
            key.primary = -playedOf(game.id()).totalSeconds;
            break;
        case Sort::catalogue:
            break;
        }
        keys.push_back(std::move(key));
    }
    if (sort == Sort::name) {
        std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
    } else {
        std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
            return a.primary != b.primary ? a.primary < b.primary : a.secondary < b.secondary;
        });
    }
    QList<Game> sorted;
    sorted.reserve(shown.size());
    for (const Keyed& key : keys)
        sorted.append(shown.at(key.position));
    return sorted;
}

QString LibraryFilter::showName(Show show) {
    // at() throws std::out_of_range for a value outside the enum.
    return showNames.at(static_cast<std::size_t>(show));
}

QString LibraryFilter::sortName(Sort sort) {
    return sortNames.at(static_cast<std::size_t>(sort));
}

LibraryFilter::Show LibraryFilter::showFromName(const QString& name) {
    const auto found = std::find(showNames.cbegin(), showNames.cend(), name);
    // The match is exact, including case, and its distance from the start is the enum value:
    // "installed" is found at 1, which is Show::installed.
    return found == showNames.cend() ? Show::all : static_cast<Show>(found - showNames.cbegin());
}

LibraryFilter::Sort LibraryFilter::sortFromName(const QString& name) {
    const auto found = std::find(sortNames.cbegin(), sortNames.cend(), name);
    return found == sortNames.cend() ? Sort::catalogue : static_cast<Sort>(found - sortNames.cbegin());
}
