#include "core/installation/installedgameactions.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/catalogue/gamefoldername.h"
#include "core/installation/gamefolders.h"
#include "core/installation/linksafefolders.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

InstalledGameActions::InstalledGameActions(const InstallationOperations& operations, GameFolders& folders)
    : m_operations(operations)
    , m_folders(folders) {}

QCoro::Task<> InstalledGameActions::uninstallGame(Game game) {
    if (game.isStoreManaged())
        throw Exception(u"App da Microsoft Store: desinstale pelo Windows (Configurações > "
                        "Aplicativos > Tolvane) ou pela própria Store."_s);
    QCoro::Task<QString> resolving = m_folders.getGameInstallPath(game);
    const QString folder = co_await resolving;
    // A folder name that is empty, "." or ".." would be the games folder itself or its parent.
    if (!GameFolderName::isInstallable(GameFolderName::of(game.id())))
        co_return;
    // What an interrupted installation left beside the folder goes too, after it was put right.
    QCoro::Task<> recoveringAll = m_folders.recoverGamesFolder();
    co_await recoveringAll;
    QCoro::Task<> recovering = m_folders.recoverInterruptedInstall(folder);
    co_await recovering;
    // A folder that is a link is removed as the link: the place it points to is the player's.
    if (!LinkSafeFolders::exists(folder))
        co_return;
    m_folders.markBusy(folder);
    const auto release = qScopeGuard([this, folder] { m_folders.markIdle(folder); });
    // The folder is moved aside whole first: a file in use refuses the move, and the game stays
    // complete, instead of the removal stopping half-way.
    const QString removal = GameFolders::removalPath(folder);
    const QString games = GameFolders::gamesFolderOf(folder);
    if (LinkSafeFolders::exists(removal)) {
        QCoro::Task<> clearing = m_operations.removePath(games, removal);
        co_await clearing;
    }
    QCoro::Task<> movingAside = m_operations.renamePath(folder, removal);
    co_await movingAside;
    // The game is gone from its place; what cannot be removed now is removed by the next recovery.
    // Large folders are removed off the event loop.
    try {
        QCoro::Task<> removing = m_operations.removePath(games, removal);
        co_await removing;
    } catch (...) {
        debugPrint(u"AVISO: %1"_s.arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> InstalledGameActions::openGameFolder(Game game) {
    if (game.isStoreManaged())
        throw Exception(u"App da Microsoft Store não tem pasta local; use Configurações do "
                        "Windows ou a Store para gerenciar o app."_s);
    QCoro::Task<QString> resolving = m_folders.getGameInstallPath(game);
    const QString folder = co_await resolving;
    QString asFolder = QDir::cleanPath(folder);
    if (!asFolder.endsWith(u'/'))
        asFolder += u'/';
    const QUrl address = QUrl::fromLocalFile(asFolder);
    QCoro::Task<bool> asking = m_operations.canOpenUri(address);
    const bool openable = co_await asking;
    if (!openable)
        throw Exception(u"Could not open folder: %1"_s.arg(folder));
    QCoro::Task<bool> opening = m_operations.openUri(address);
    // Without a file manager nothing would open: the caller tells the player.
    if (!co_await opening)
        throw Exception(u"Could not open folder: %1"_s.arg(folder));
}
