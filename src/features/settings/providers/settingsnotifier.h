#pragma once

#include "state/asyncvalue.h"
#include "state/notifier.h"
#include "state/ref.h"

#include "core/catalogue/game.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace state {
class Container;
}
class AnalyticsService;
class SettingsService;

// The settings holder's state: idle (a value without payload), loading while the games folder is
// being moved, or the error that ended the last move with its stack trace.
using SettingsState = state::AsyncValue<std::monostate>;

// Moves every installed game from the current games folder to a new one, one game after another
// (copy, then delete the old folder), keeps moveProgressProvider up to date, and stores the new
// folder only once every game has moved. A failed move leaves the setting on the old folder; the
// same change made again finishes it.
class SettingsNotifier : public state::Notifier<SettingsState>,
                         public std::enable_shared_from_this<SettingsNotifier> {
public:
    // `ref` is the reference of the holder's cell: its access to the services and cells. Holders
    // are made by their cell (shared), which keeps one alive while its move runs.
    explicit SettingsNotifier(state::Ref ref);

    // Moves the games to `newPath` and stores it. Yields nothing on success (also when there was
    // nothing to do) or the message to show to the user; never fails.
    QCoro::Task<std::optional<QString>> updateInstallationPath(QString newPath);

    // Whether a file can be written in `path`; the folder is created (with its parents) if it is
    // missing, and stays. A refusal is written to the debug console.
    static QCoro::Task<bool> hasWriteAccess(QString path);

    // Whether two games folders are the same one: equal in lower case, or the same existing folder
    // reached through other names (a trailing separator, a link, a mount).
    static bool isSameFolder(const QString& a, const QString& b);

    // The free space in GiB as the analytics event carries it: MiB ÷ 1024 in the shortest text
    // that reads back exactly, with at least one decimal ("0.0" when nothing was measured).
    static QString freeGbText(std::optional<double> freeMiB);

    static inline const QString invalidPathMessage =
        QStringLiteral("O caminho selecionado é inválido ou você não tem permissão para escrever nele.");

    // Each game's old and new folder, in the order of the games to move; empty for a game without
    // a folder of its own.
    struct FolderMoves {
        QStringList oldFolders;
        QStringList newFolders;
    };

private:
    // The holder's container; fails once it is gone.
    state::Container& container() const;

    // Sends the new folder's free space with the change, without waiting for the report.
    QCoro::Task<> reportFreeSpace(std::shared_ptr<AnalyticsService> analytics, QString newPath);
    // The catalogue's games that are installed (up to date or not), in catalogue order.
    QCoro::Task<QList<Game>> installedGames();
    // Copies every game to its new folder, keeping the move progress, stores the new folder, then
    // deletes the old folders; a failure before the new folder is stored removes the copies. The
    // journal at `journalPath` records the move until it is finished or undone.
    QCoro::Task<> moveGames(QList<Game> toMove, FolderMoves moves, QString oldPath, QString newPath,
                            QString journalPath, std::shared_ptr<SettingsService> settings);
    // Removes the named game folders of a games folder; false (logged) when one could not go.
    static QCoro::Task<bool> removeFolders(QString gamesFolder, QStringList names);
    // Stores the new folder and has every cell that depends on it computed again.
    QCoro::Task<> storeNewPath(std::shared_ptr<SettingsService> settings, QString newPath);
    // Ends a move that failed in the error state and yields the message for the player.
    QString endFailedMove(std::exception_ptr failure);

    state::Ref m_ref;
};
