#pragma once

#include "core/analytics/analyticssource.h"
#include "core/catalogue/game.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/gamefolders.h"
#include "core/installation/installationoperations.h"

#include <QCoro/QCoroTask>

#include <memory>

class EntryFetcher;

// The free-space check before a game's download: what the installation will write against what the
// volume of the games folder holds.
class InstallSpaceCheck {
public:
    // `operations`, `folders` and `downloader` must outlive the object.
    InstallSpaceCheck(const InstallationOperations& operations, GameFolders& folders,
                      ArchiveDownloader& downloader, std::shared_ptr<EntryFetcher> entryFetcher,
                      AnalyticsSource analytics);

    // Whether the download may go ahead: the archive's size and the size of the files it unpacks to
    // (from its central directory, read with a Range request) must be free on the volume of the
    // games folder, or twice the archive's size when the server does not answer Range. Any doubt
    // (no size, no free-space figure, a failure) lets it go ahead.
    QCoro::Task<bool> check(Game game);

private:
    const InstallationOperations& m_operations;
    GameFolders& m_folders;
    ArchiveDownloader& m_downloader;
    std::shared_ptr<EntryFetcher> m_entryFetcher;
    AnalyticsSource m_analytics;
};
