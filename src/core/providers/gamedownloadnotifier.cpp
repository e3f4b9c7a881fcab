/*
 * Runs the download, pause, cancel and verification tasks of the games and keeps the waiting queue
 * on disk. A request enters through downloadGame, which either runs it directly or appends it to
 * m_queue; each task that ends calls startNextQueued, which takes the next game. Pausing and
 * cancelling only set a flag and tell the service; the running coroutine reads the flag when its
 * task ends and chooses the final entry. Entries change through setEntry and publishQueue, which
 * replace the whole map. After a wait, coroutines must check their weak pointer to m_alive before
 * they touch the notifier again.
 */
#include "core/providers/gamedownloadnotifier.h"

#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/installnotifications.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "l10n/applocalizations.h"
#include "platform/apppaths.h"
#include "platform/atomicfile.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// The event is sent without waiting; whatever goes wrong ends here, logged.
QCoro::Task<> sendDownloadStarted(std::shared_ptr<AnalyticsService> analytics, Game game) {
    try {
        QCoro::Task<> sending = analytics->trackEvent(
            AnalyticsEvents::downloadStartedTitled,
            {{AnalyticsKeys::gameIdTitled, game.id()}, {AnalyticsKeys::gameTitleTitled, game.title()}});
        // Awaited inside the try so that a failure lands in the handler below; callers drop the
        // returned task, so nobody else would see it.
        co_await sending;
    } catch (...) {
        debugPrint(u"[Analytics] Could not send the event Download Started: %1"_s.arg(
            errorText(std::current_exception())));
    }
}

// Works like sendDownloadStarted. The parameters are copies because the coroutine outlives the
// call, and the shared pointer keeps the service alive until the event is sent. The byte count
// travels as a double, which is exact up to 2^53.
QCoro::Task<> sendDownloadCancelled(std::shared_ptr<AnalyticsService> analytics, QString id,
                                    qint64 received) {
    try {
        QCoro::Task<> sending =
            analytics->trackEvent(AnalyticsEvents::downloadCancelledTitled,
                                  {{AnalyticsKeys::gameIdTitled, id},
                                   {AnalyticsKeys::receivedBytes, static_cast<double>(received)}});
        co_await sending;
    } catch (...) {
        debugPrint(u"[Analytics] Could not send the event Download Cancelled: %1"_s.arg(
            errorText(std::current_exception())));
    }
}

// The queue's file holds a list of game ids; anything larger than this is not one.
constexpr qint64 maxQueueFileBytes = 1024 * 1024;

// Yields the stored ids in order, or an empty list when the file is missing, too large or not a
// JSON array. Entries that are not strings turn into empty strings and are skipped, and of
// duplicates the first stays: ["a", "", 3, "a", "b"] gives a, b.
QStringList readQueueFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxQueueFileBytes)
        return {};
    QStringList ids;
    const QJsonArray stored = QJsonDocument::fromJson(file.read(maxQueueFileBytes)).array();
    for (const QJsonValue& value : stored) {
        const QString id = value.toString();
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// The number of the newest write asked for. Each write carries its own number and compares it with
// this one before it touches the file.
std::atomic<quint64> latestQueueWrite{0};
QMutex queueWriting;

QCoro::Task<> writeQueueFile(QString path, QByteArray bytes, quint64 generation) {
    QFuture<void> storing = QtConcurrent::run([path, bytes, generation] {
        // The comparison and the write share one lock. If write 5 is requested before write 4 gets
        // here, 4 sees the mismatch and does nothing; if 4 is already writing, 5 waits and then
        // overwrites it. Without the lock, 4 could pass the check and still finish last.
        const QMutexLocker locked(&queueWriting);
        if (generation == latestQueueWrite.load())
            AtomicFile::write(path, bytes, u"the download queue"_s);
    });
    co_await storing;
}

// Stores the queue off the event loop; of two writes under way only the newer one's list stays.
void storeQueue(const QStringList& ids) {
    // Serialised on the calling thread, so the worker gets its own bytes and never reads m_queue.
    // The number is also taken here, which makes the order of calls decide which list is the
    // newest.
    const QByteArray bytes = QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
    detach(writeQueueFile(GameDownloadNotifier::queueFilePath(), bytes, ++latestQueueWrite),
           u"storing the download queue"_s);
}

} // namespace

QString GameDownloadNotifier::queueFilePath() {
    return QDir(AppPaths::appDataDir()).filePath(u"download-queue.json"_s);
}

GameDownloadNotifier::GameDownloadNotifier(state::Ref ref)
    : Notifier(QHash<QString, InstallationState>())
    , m_ref(std::move(ref)) {}

// Coroutines and service callbacks keep weak pointers to m_alive. Once it is reset, expired() is
// true for them, and a task that resumes later leaves the members alone.
GameDownloadNotifier::~GameDownloadNotifier() {
    m_alive.reset();
}

// Works on a copy of the map and replaces the state with it, so iterators taken from state()
// before this call must not be used after it.
void GameDownloadNotifier::setEntry(const QString& id, InstallationState entry) {
    QHash<QString, InstallationState> next = state();
    next.insert(id, entry);
    replaceState(std::move(next));
}

// InstallationState::isRunning() decides what counts as running; downloadGame and startNextQueued
// depend on this answer to keep to one task at a time.
bool GameDownloadNotifier::anyRunning() const {
    return std::any_of(state().cbegin(), state().cend(),
                       [](const InstallationState& entry) { return entry.isRunning(); });
}

// Must follow every change to m_queue, as it renumbers the entries and stores the list. Places
// count from 1: a queue of a, b gives a place 1 and b place 2. Progress and byte counts are left
// as they are, so a paused download that now waits still shows what it has. Entries of games that
// left the queue are not touched; the caller resets those.
void GameDownloadNotifier::publishQueue() {
    QHash<QString, InstallationState> next = state();
    for (int place = 0; place < m_queue.size(); ++place) {
        InstallationState entry = next.value(m_queue.at(place), InstallationState::idleState());
        entry.stage = InstallStage::queued;
        entry.queuePlace = place + 1;
        next.insert(m_queue.at(place), entry);
    }
    replaceState(std::move(next));
    storeQueue(m_queue);
}

void GameDownloadNotifier::cancelDownload(const QString& gameId) {
    const auto found = state().constFind(gameId);
    if (found == state().constEnd() || found->stage == InstallStage::idle)
        return;
    // A copy, because setEntry below replaces the map that the iterator points into, and the
    // received bytes are still needed for the event after the entry has gone idle.
    const InstallationState entry = *found;
    if (entry.stage == InstallStage::queued) {
        m_queue.removeAll(gameId);
        // What a paused download kept stays for a later download.
        setEntry(gameId, InstallationState::idleState());
        m_games.remove(gameId);
        // Moves the games behind it up: with a, b, c queued and b cancelled, c goes from place 3
        // to 2.
        publishQueue();
        return;
    }
    const std::shared_ptr<GameInstallationService> service = m_ref.read(gameInstallationServiceProvider);
    if (entry.stage == InstallStage::paused) {
        m_games.remove(gameId);
        setEntry(gameId, InstallationState::idleState());
        detach(service->discardPausedDownload(gameId), u"dropping the paused download of "_s + gameId);
        invalidateGameStatus(m_ref.container(), gameId);
        sendDownloadCancelled(m_ref.read(analyticsServiceProvider), gameId, entry.receivedBytes);
        return;
    }
    // Set before the service is told, so it is already there if the task ends during the call.
    // runDownload and verifyGame take it out again and use it to tell a wanted end from a failure.
    m_cancelRequested.insert(gameId);
    service->cancelInstallation(gameId);
}

void GameDownloadNotifier::pauseDownload(const QString& gameId) {
    if (state().value(gameId).stage != InstallStage::downloading)
        return;
    // Known before the pause, which may end the task at once.
    m_pauseRequested.insert(gameId);
    // When the service declines the pause, the flag is withdrawn so that it does not linger until
    // the task's end.
    if (!m_ref.read(gameInstallationServiceProvider)->pauseInstallation(gameId))
        m_pauseRequested.remove(gameId);
}

// Looks among the games this process already holds, then in the catalogue; an id found in neither
// gives nullopt, while a failed catalogue load throws to the caller. After the wait it uses only
// its own locals, so it needs no check of m_alive.
QCoro::Task<std::optional<Game>> GameDownloadNotifier::findGame(QString gameId) {
    if (const auto known = m_games.constFind(gameId); known != m_games.constEnd())
        co_return *known;
    QCoro::Task<QList<Game>> loading = m_ref.container().future(gamesProvider);
    const QList<Game> games = co_await loading;
    for (const Game& game : games) {
        if (game.id() == gameId)
            co_return game;
    }
    co_return std::nullopt;
}

QCoro::Task<> GameDownloadNotifier::resumeDownload(QString gameId) {
    if (state().value(gameId).stage != InstallStage::paused)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<Game>> finding = findGame(gameId);
    const std::optional<Game> game = co_await finding;
    if (alive.expired())
        co_return;
    if (!game)
        throw Exception(u"Jogo com ID '%1' não encontrado."_s.arg(gameId));
    // downloadGame checks the state again, so a game that was started or queued during the lookup
    // is not started twice.
    QCoro::Task<> downloading = downloadGame(*game);
    co_await downloading;
}

void GameDownloadNotifier::moveInQueue(const QString& gameId, int offset) {
    const qsizetype from = m_queue.indexOf(gameId);
    if (from < 0)
        return;
    // Keeps the target within the queue: in a queue of three, moving index 2 by -5 gives -3, which
    // becomes 0. The game was found, so the queue is not empty and the upper bound is at least 0.
    const qsizetype to = std::clamp<qsizetype>(from + offset, 0, m_queue.size() - 1);
    if (to == from)
        return;
    m_queue.move(from, to);
    publishQueue();
}

// Paused downloads are shown before the queue is read. A game in both lists therefore already has
// its progress when publishQueue marks it as queued, and runDownload can go on from there.
QCoro::Task<> GameDownloadNotifier::restore() {
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<GameInstallationService> service = m_ref.read(gameInstallationServiceProvider);
    QCoro::Task<QList<PausedDownloads::Entry>> finding = service->pausedDownloads();
    const QList<PausedDownloads::Entry> paused = co_await finding;
    if (alive.expired())
        co_return;
    for (const PausedDownloads::Entry& kept : paused) {
        // The player may have started something during the wait; only idle entries are filled in.
        if (state().value(kept.gameId).stage != InstallStage::idle)
            continue;
        // 50 of 200 bytes give 0.25. An unknown total gives 0 instead of a division by zero, and
        // more bytes than the total are capped at 1.
        const double progress = kept.totalBytes > 0 ? std::min(1.0, static_cast<double>(kept.receivedBytes) /
                                                                        static_cast<double>(kept.totalBytes))
                                                    : 0.0;
        setEntry(kept.gameId, {InstallStage::paused, progress, kept.receivedBytes, kept.totalBytes});
    }

    QFuture<QStringList> reading = QtConcurrent::run(&readQueueFile, queueFilePath());
    const QStringList stored = co_await reading;
    if (stored.isEmpty() || alive.expired())
        co_return;
    // The file holds ids only, so the catalogue has to supply the games. If it fails to load, the
    // exception leaves here before the queue is published.
    QCoro::Task<QList<Game>> loading = m_ref.container().future(gamesProvider);
    const QList<Game> games = co_await loading;
    if (alive.expired())
        co_return;
    for (const QString& id : stored) {
        const auto game =
            std::find_if(games.cbegin(), games.cend(), [&id](const Game& g) { return g.id() == id; });
        const InstallationState entry = state().value(id);
        // A game gone from the catalogue, or started meanwhile, leaves the queue.
        if (game == games.cend() || entry.isRunning() || m_queue.contains(id))
            continue;
        // startNextQueued takes the game from m_games, so every id in m_queue needs its record
        // there.
        m_games.insert(id, *game);
        m_queue.append(id);
    }
    // Also drops from the file the ids that were skipped above.
    publishQueue();
    startNextQueued();
}

void GameDownloadNotifier::startNextQueued() {
    // A launcher closing waits for the running task only; the queue waits for the next start.
    if (anyRunning() || m_queue.isEmpty() || m_ref.read(isShuttingDownProvider))
        return;
    // Taken out before publishing, so the stored list names only games that still wait. The entry
    // itself stays queued until runDownload, started just below, reads its progress and turns it
    // to downloading.
    const QString id = m_queue.takeFirst();
    const Game game = m_games.value(id);
    publishQueue();
    detach(runDownload(game), u"the download of "_s + id);
}

QCoro::Task<> GameDownloadNotifier::downloadGame(Game game) {
    const QString id = game.id();
    // Follow each other with nothing awaited in between: one task per game.
    const InstallationState current = state().value(id, InstallationState::idleState());
    if (current.isRunning() || current.stage == InstallStage::queued)
        co_return;
    // A waiting queue counts even when nothing runs: the new game goes behind it, and
    // startNextQueued then picks the first in line, which may be another game.
    if (anyRunning() || !m_queue.isEmpty()) {
        m_games.insert(id, game);
        m_queue.append(id);
        publishQueue();
        startNextQueued();
        co_return;
    }
    // Awaited directly, so a failure reaches the caller; a game that went through the queue runs
    // detached instead.
    QCoro::Task<> running = runDownload(std::move(game));
    co_await running;
}

QCoro::Task<> GameDownloadNotifier::runDownload(Game game) {
    const QString id = game.id();
    // A paused download goes on from what it kept.
    const InstallationState before = state().value(id, InstallationState::idleState());
    // A download paused at 40 of 100 bytes starts again showing 40 of 100, also when it had to
    // queue in between. This must be read before setEntry overwrites the stage.
    if (before.stage == InstallStage::paused || before.stage == InstallStage::queued)
        setEntry(id, {InstallStage::downloading, before.progress, before.receivedBytes, before.totalBytes});
    else
        setEntry(id, {InstallStage::downloading, 0.0, 0, 0});
    m_games.insert(id, game);
    const std::weak_ptr<bool> alive = m_alive;
    // The failure is kept until the entry, the flags and the queue are settled, and is only then
    // thrown on.
    std::exception_ptr failure;
    bool pausedHere = false;
    try {
        const std::shared_ptr<AnalyticsService> analytics = m_ref.read(analyticsServiceProvider);
        sendDownloadStarted(analytics, game);

        // The service stays alive for the whole task, whatever happens to its cell.
        const std::shared_ptr<GameInstallationService> service = m_ref.read(gameInstallationServiceProvider);
        const auto onProgress = [this, alive, id](const InstallationState& progress) {
            if (!alive.expired())
                setEntry(id, progress);
        };
        QCoro::Task<> installing = service->downloadAndInstallGame(game, onProgress);
        co_await installing;
    } catch (const Exception& error) {
        // A pause ends the service's task as an exception with this message. The message alone is
        // not enough: the entry becomes paused only if pauseDownload also flagged the id and no
        // cancel came as well, so a cancel wins over a pause.
        pausedHere = error.message() == GameInstallationService::pausedMessage;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }

    // The holder and its container may be gone by now; then there is nothing left to update.
    if (!alive.expired() && m_pauseRequested.remove(id) && pausedHere && !m_cancelRequested.contains(id)) {
        // Paused as the player asked: the entry keeps what arrived, and the next game's turn comes.
        const InstallationState last = state().value(id);
        // The record in m_games is kept, so resumeDownload finds the game without the catalogue.
        setEntry(id, {InstallStage::paused, last.progress, last.receivedBytes, last.totalBytes});
        invalidateGameStatus(m_ref.container(), id);
        startNextQueued();
        co_return;
    }
    if (!alive.expired()) {
        // Read before the entry goes idle, which clears the count.
        const qint64 received = state().value(id).receivedBytes;
        m_games.remove(id);
        setEntry(id, InstallationState::idleState());
        invalidateGameStatus(m_ref.container(), id);
        // A cancelled task ends as the player asked: no failure for the caller, and nothing to tell.
        if (m_cancelRequested.remove(id) && failure) {
            failure = nullptr;
            sendDownloadCancelled(m_ref.read(analyticsServiceProvider), id, received);
        } else {
            // Also reached when a cancel came too late and the installation succeeded. Its flag is
            // gone by then, because remove() runs before the failure is tested, so it cannot
            // affect the game's next task.
            const AppLocalizations& texts = lookupAppLocalizations(m_ref.read(languageCodeProvider));
            m_ref.read(installNotificationsProvider)
                ->installEnded(
                    id, texts.installFinishedTitle(),
                    failure ? texts.installFailed(InstallNotifications::titleForMessage(game.title()))
                            : texts.installSucceeded(InstallNotifications::titleForMessage(game.title())));
        }
        // Comes before the rethrow, so a failed game does not hold up those behind it.
        startNextQueued();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Each count is used by one outcome only: the checked files by intact, the repaired files by
// repaired. changedOnServer and unknown numbers give an empty string; verifyGame deals with
// changedOnServer before it calls this.
QString GameDownloadNotifier::verifyMessage(int outcome, int checkedFiles, int repairedFiles,
                                            const QString& title, const AppLocalizations& texts) {
    using Outcome = GameInstallationService::VerifyResult::Outcome;
    const QString shown = InstallNotifications::titleForMessage(title);
    switch (static_cast<Outcome>(outcome)) {
    case Outcome::intact:
        return texts.verifyIntact(shown, checkedFiles);
    case Outcome::repaired:
        return texts.verifyRepaired(shown, repairedFiles);
    case Outcome::cannotCheck:
        return texts.verifyCannotCheck(shown);
    case Outcome::changedOnServer:
        break;
    }
    return QString();
}

QCoro::Task<std::optional<QString>> GameDownloadNotifier::verifyGame(Game game) {
    const QString id = game.id();
    const auto running = state().constFind(id);
    if (running != state().constEnd() && running->stage != InstallStage::idle)
        co_return std::nullopt;
    // Set before the first wait, so a second call for the same game finds the entry busy and
    // returns. Paused and queued games were already turned away above.
    setEntry(id, {InstallStage::verifying, 0.0, 0, 0});
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<GameInstallationService::VerifyResult> result;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<GameInstallationService> service = m_ref.read(gameInstallationServiceProvider);
        const auto onCheck = [this, alive, id](double fraction) {
            // A late check report must not turn an entry that is already repairing back to
            // verifying.
            if (!alive.expired() && state().value(id).stage == InstallStage::verifying)
                setEntry(id, {InstallStage::verifying, fraction, 0, 0});
        };
        const auto onRepair = [this, alive, id](qint64 received, qint64 total) {
            if (!alive.expired())
                setEntry(id,
                         {InstallStage::repairing, total > 0 ? double(received) / double(total) : 0.0, 0, 0});
        };
        QCoro::Task<GameInstallationService::VerifyResult> verifying =
            service->verifyGame(game, onCheck, onRepair);
        result = co_await verifying;
    } catch (...) {
        failure = std::current_exception();
    }
    // Without the notifier there is nobody to tell, so even a failure ends here without a message.
    if (alive.expired())
        co_return std::nullopt;
    setEntry(id, InstallationState::idleState());
    invalidateGameStatus(m_ref.container(), id);
    // A download started while the verification ran waited in the queue for it.
    startNextQueued();
    using Outcome = GameInstallationService::VerifyResult::Outcome;
    if (m_cancelRequested.remove(id) && failure)
        co_return std::nullopt;
    if (result && result->outcome == Outcome::changedOnServer) {
        // verifyOrDownloadGame picks this up; the empty result alone would look the same as a
        // cancel or a busy game.
        m_fullDownloadDue.insert(id);
        co_return std::nullopt;
    }
    const AppLocalizations& texts = lookupAppLocalizations(m_ref.read(languageCodeProvider));
    // Unlike a download, a failed verification is told in the message and not thrown. The result
    // is read only when there was no failure, and in that case the await has filled it.
    const QString message = failure ? texts.verifyFailed(InstallNotifications::titleForMessage(game.title()),
                                                         playerErrorText(failure))
                                    : verifyMessage(static_cast<int>(result->outcome), result->checkedFiles,
                                                    result->repairedFiles, game.title(), texts);
    m_ref.read(installNotificationsProvider)->installEnded(id, texts.verifyFinishedTitle(), message);
    co_return message;
}

QCoro::Task<std::optional<QString>> GameDownloadNotifier::verifyOrDownloadGame(Game game) {
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> verifying = verifyGame(game);
    const std::optional<QString> message = co_await verifying;
    // No message can also mean busy or cancelled, so the flag decides, and removing it makes it
    // count once. verifyGame has already let the queue go on, so the download may have to wait its
    // turn.
    if (!message && !alive.expired() && m_fullDownloadDue.remove(game.id())) {
        QCoro::Task<> downloading = downloadGame(game);
        co_await downloading;
    }
    co_return message;
}
