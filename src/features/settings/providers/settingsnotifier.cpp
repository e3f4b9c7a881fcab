#include "features/settings/providers/settingsnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/game.h"
#include "core/catalogue/gamefoldername.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gamestatus.h"
#include "core/installation/linksafefolders.h"
#include "core/installation/movejournal.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/settingsservice.h"
#include "features/settings/providers/gamefoldercopy.h"
#include "features/settings/providers/moveproviders.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// Whether both paths exist and name the same folder (same device and node).
bool sameExistingFolder(const QString& a, const QString& b) {
    std::error_code error;
    // Without a trailing separator: Windows' C library finds no folder under "C:/Games/".
    const bool same =
        std::filesystem::equivalent(fsPath(QDir::cleanPath(a)), fsPath(QDir::cleanPath(b)), error);
    return !error && same;
}

// Whether `inner` is the existing folder `outer` or lies somewhere inside it, whatever names lead
// there: some folder on the way up from `inner` is `outer`.
bool isSameOrInside(const QString& inner, const QString& outer) {
    QString current = QDir::cleanPath(QFileInfo(inner).absoluteFilePath());
    while (true) {
        if (sameExistingFolder(current, outer))
            return true;
        const QString parent = QFileInfo(current).path();
        if (parent == current || parent.isEmpty())
            return false;
        current = parent;
    }
}

// Writes and removes the probe file; "" when both worked, else what failed. Runs on a worker.
QString probeWriteAccess(const QString& path) {
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return u"Não foi possível criar a pasta %1"_s.arg(path);
    const QString probePath =
        QDir(path).filePath(u".write_test_"_s + QString::number(QDateTime::currentMSecsSinceEpoch()));
    QFile probe(probePath);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return u"Não foi possível criar o arquivo %1: %2"_s.arg(probePath, probe.errorString());
    const QByteArray text("test");
    if (probe.write(text) != text.size() || !probe.flush()) {
        const QString problem = u"Não foi possível escrever em %1: %2"_s.arg(probePath, probe.errorString());
        probe.close();
        QFile::remove(probePath);
        return problem;
    }
    probe.close();
    if (!probe.remove())
        return u"Não foi possível apagar o arquivo %1: %2"_s.arg(probePath, probe.errorString());
    return QString();
}

// The event is sent without waiting for it; whatever goes wrong ends here, logged.
QCoro::Task<> sendPathChanged(std::shared_ptr<AnalyticsService> analytics, QString newPath, QString freeGb) {
    try {
        QCoro::Task<> sending =
            analytics->trackEvent(AnalyticsEvents::installationPathChangedTitled,
                                  {{AnalyticsKeys::newPath, newPath}, {AnalyticsKeys::freeGB, freeGb}});
        co_await sending;
    } catch (...) {
        debugPrint(u"[Analytics] Could not send the event InstallationPathChanged: %1"_s.arg(
            errorText(std::current_exception())));
    }
}

// Where each game moves from and to. A name that is empty, "." or ".." would be a games folder
// itself: such games have no folder of their own to move (an empty entry). A game copied into its
// own folder (or its folder into a copy of itself) would lose its files when the old folder is
// deleted: refused before anything moves.
SettingsNotifier::FolderMoves planFolderMoves(const QList<Game>& toMove, const QString& oldPath,
                                              const QString& newPath) {
    SettingsNotifier::FolderMoves moves;
    for (const Game& game : toMove) {
        const QString folderName = GameFolderName::of(game.id());
        const bool ownFolder = GameFolderName::isInstallable(folderName);
        moves.oldFolders.append(ownFolder ? QDir(oldPath).filePath(folderName) : QString());
        moves.newFolders.append(ownFolder ? QDir(newPath).filePath(folderName) : QString());
    }
    for (qsizetype i = 0; i < toMove.size(); ++i) {
        const QString& oldFolder = moves.oldFolders[i];
        const QString& newFolder = moves.newFolders[i];
        if (oldFolder.isEmpty() || !QFileInfo(oldFolder).isDir())
            continue;
        if (isSameOrInside(newFolder, oldFolder) || isSameOrInside(oldFolder, newFolder))
            throw Exception(u"A pasta %1 e a pasta do jogo %2 se sobrepõem"_s.arg(newFolder, oldFolder));
    }
    return moves;
}

SettingsState idle() {
    return SettingsState::data(std::monostate{});
}

} // namespace

SettingsNotifier::SettingsNotifier(state::Ref ref)
    : Notifier(idle())
    , m_ref(std::move(ref)) {}

state::Container& SettingsNotifier::container() const {
    if (!m_ref.isCurrent())
        throw Exception(u"The state container was disposed"_s);
    return m_ref.container();
}

bool SettingsNotifier::isSameFolder(const QString& a, const QString& b) {
    return a.toLower() == b.toLower() || sameExistingFolder(a, b);
}

QString SettingsNotifier::freeGbText(std::optional<double> freeMiB) {
    const double gb = freeMiB ? *freeMiB / 1024.0 : 0.0;
    QString text = QString::number(gb, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += u".0"_s;
    return text;
}

QCoro::Task<bool> SettingsNotifier::hasWriteAccess(QString path) {
    QFuture<QString> probing = QtConcurrent::run(&probeWriteAccess, path);
    const QString problem = co_await probing;
    if (problem.isEmpty())
        co_return true;
    debugPrint(u"Sem permissão de escrita em %1: %2"_s.arg(path, Exception(problem).toString()));
    co_return false;
}

QCoro::Task<std::optional<QString>> SettingsNotifier::updateInstallationPath(QString newPath) {
    // The holder stays alive until the move ends, whatever happens to its cell meanwhile.
    const std::shared_ptr<SettingsNotifier> self = shared_from_this();
    std::exception_ptr failure;
    try {
        // Any failure below, from the very first read, ends in the failure handling at the end, so
        // that the state never stays loading: a loading state keeps the launcher from closing.
        replaceState(SettingsState::loading());
        const std::shared_ptr<AnalyticsService> analytics = container().read(analyticsServiceProvider);
        const std::shared_ptr<SettingsService> settings = container().read(settingsServiceProvider);

        QCoro::Task<QString> readingOld = settings->getInstallationPath();
        const QString oldPath = co_await readingOld;
        setMoveProgress(m_ref, MoveProgress::empty());

        // The same folder under another name is the same folder too: copying a folder onto
        // itself would empty its files before deleting them.
        if (isSameFolder(oldPath, newPath)) {
            replaceState(idle());
            co_return std::nullopt;
        }

        QCoro::Task<bool> probing = hasWriteAccess(newPath);
        const bool writable = co_await probing;
        if (!writable) {
            replaceState(idle());
            co_return invalidPathMessage;
        }

        QCoro::Task<> reporting = reportFreeSpace(analytics, newPath);
        co_await reporting;

        // A move that an earlier process left unfinished is put right before this one is recorded.
        const std::shared_ptr<GameInstallationService> installation =
            container().read(gameInstallationServiceProvider);
        QCoro::Task<> recovering = installation->recoverGamesFolder();
        co_await recovering;
        QCoro::Task<QList<Game>> listing = installedGames();
        const QList<Game> toMove = co_await listing;
        const FolderMoves moves = planFolderMoves(toMove, oldPath, newPath);
        QCoro::Task<QString> resolvingAppData = installation->operations().appDataDirectory();
        const QString appData = co_await resolvingAppData;
        QCoro::Task<> moving =
            moveGames(toMove, moves, oldPath, newPath, MoveJournal::filePath(appData), settings);
        co_await moving;
        replaceState(idle());
        setMoveProgress(m_ref, MoveProgress::empty());
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return endFailedMove(failure);
}

QCoro::Task<> SettingsNotifier::reportFreeSpace(std::shared_ptr<AnalyticsService> analytics,
                                                QString newPath) {
    // Only reported; the move goes on whatever the figure.
    const std::shared_ptr<GameInstallationService> installation =
        container().read(gameInstallationServiceProvider);
    QCoro::Task<std::optional<double>> measuring = installation->operations().freeSpaceMiB(newPath);
    const std::optional<double> freeMiB = co_await measuring;
    sendPathChanged(analytics, newPath, freeGbText(freeMiB));
}

QCoro::Task<QList<Game>> SettingsNotifier::installedGames() {
    // Every status is asked for first, then awaited in catalogue order.
    QCoro::Task<QList<Game>> loadingGames = container().future(gamesProvider);
    const QList<Game> games = co_await loadingGames;
    std::vector<QCoro::Task<GameStatus>> statuses;
    statuses.reserve(static_cast<std::size_t>(games.size()));
    for (const Game& game : games)
        statuses.push_back(container().future(gameStatusProvider(game)));
    QList<Game> installed;
    for (qsizetype i = 0; i < games.size(); ++i) {
        QCoro::Task<GameStatus>& checking = statuses[static_cast<std::size_t>(i)];
        const GameStatus status = co_await checking;
        if (status == GameStatus::installed || status == GameStatus::needsUpdate)
            installed.append(games[i]);
    }
    co_return installed;
}

QCoro::Task<> SettingsNotifier::moveGames(QList<Game> toMove, FolderMoves moves, QString oldPath,
                                          QString newPath, QString journalPath,
                                          std::shared_ptr<SettingsService> settings) {
    const QString appData = QFileInfo(journalPath).path();
    // Every game is copied whole before the new folder is stored, and only then do the old folders
    // go: a failure, or the end of the process, at any point leaves every game complete in the
    // folder that the setting names, and the journal tells the next start what to remove.
    MoveJournal::Entry journal{oldPath, newPath, {}, {}};
    QList<qsizetype> moving;
    for (qsizetype i = 0; i < toMove.size(); ++i) {
        if (moves.oldFolders[i].isEmpty() || !QFileInfo(moves.oldFolders[i]).isDir())
            continue;
        moving.append(i);
        journal.folders.append(QFileInfo(moves.oldFolders[i]).fileName());
        // Only what the move creates is removed again when it is undone.
        if (!LinkSafeFolders::exists(moves.newFolders[i]))
            journal.created.append(QFileInfo(moves.newFolders[i]).fileName());
    }
    MoveJournal::write(appData, journal);

    const int total = static_cast<int>(toMove.size());
    setMoveProgress(m_ref, MoveProgress{total > 0 ? toMove.first().title() : QString(), total > 0 ? 1 : 0,
                                        total, QString(), 0.0});
    std::exception_ptr failure;
    try {
        for (int i = 0; i < total; ++i) {
            if (moving.contains(i)) {
                QCoro::Task<> copying = GameFolderCopy::copyDirectory(
                    moves.oldFolders[i], moves.newFolders[i], i + 1, toMove[i].title(), m_ref, total);
                co_await copying;
            }
            if (i + 1 < total)
                setMoveProgress(m_ref, MoveProgress{toMove[i + 1].title(), i + 2, total, QString(), 0.0});
        }
        QCoro::Task<> storing = storeNewPath(settings, newPath);
        co_await storing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Undone: the copies go, the old folders were never touched.
        QCoro::Task<bool> undoing = removeFolders(newPath, journal.created);
        const bool undone = co_await undoing;
        if (undone)
            MoveJournal::remove(appData);
        std::rethrow_exception(failure);
    }
    // Finished: an old folder that cannot go now (a file in use) goes at the next start.
    QCoro::Task<bool> finishing = removeFolders(oldPath, journal.folders);
    const bool finished = co_await finishing;
    if (finished)
        MoveJournal::remove(appData);
}

QCoro::Task<bool> SettingsNotifier::removeFolders(QString gamesFolder, QStringList names) {
    bool removedAll = true;
    for (const QString& name : std::as_const(names)) {
        try {
            QCoro::Task<> deleting = GameFolderCopy::deleteDirectory(
                gamesFolder, QDir::toNativeSeparators(QDir(gamesFolder).filePath(name)));
            co_await deleting;
        } catch (...) {
            removedAll = false;
            debugPrint(u"AVISO: %1"_s.arg(errorText(std::current_exception())));
        }
    }
    co_return removedAll;
}

QCoro::Task<> SettingsNotifier::storeNewPath(std::shared_ptr<SettingsService> settings, QString newPath) {
    // Stored only now that every game is there, and every status is asked again in the new folder.
    QCoro::Task<> storing = settings->setInstallationPath(newPath);
    co_await storing;
    container().invalidate(installationPathProvider);
    invalidateAllGameStatuses(container());
}

QString SettingsNotifier::endFailedMove(std::exception_ptr failure) {
    state::AsyncError error = state::AsyncError::from(failure);
    debugPrint(u"Erro ao mover jogos: %1\n%2"_s.arg(error.text, error.stackTrace));
    const QString message = u"Ocorreu um erro ao mover os jogos: %1"_s.arg(error.text);
    replaceState(SettingsState::error(std::move(error)));
    setMoveProgress(m_ref, MoveProgress::empty());
    return message;
}
