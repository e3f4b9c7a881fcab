/*
 * Turns one game's entry in the download task map into the text, bar progress and transfer rate
 * that a view shows. After start(), each task update goes through take(), which feeds the rate
 * measurement and decides whether to show now or leave it to the frame timer. show() recomputes
 * the values and emits changed() only when something differs. The user's controls go straight to
 * the download notifier, and their effect comes back through the same task updates.
 */
#include "features/home/detail/downloadprogressstate.h"

#include "core/catalogue/catalogueproviders.h"
#include "core/providers/gamedownloadnotifier.h"
#include "core/providers/installationproviders.h"
#include "l10n/applocalizations.h"
#include "ui/appscope.h"
#include "ui/downloadrequest.h"
#include "ui/transientmessages.h"

#include "base/detach.h"
#include "base/exception.h"

#include <algorithm>

using namespace Qt::StringLiterals;

DownloadProgressState::DownloadProgressState(QObject* parent)
    : ScopedViewState(parent) {
    m_clock.start();
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameIntervalMs);
    // The timer is single-shot and restarts only after it had something to show, so it falls idle
    // one interval after updates cease, and the next update then shows at once.
    connect(&m_frame, &QTimer::timeout, this, [this]() {
        if (!m_pending)
            return;
        show();
        m_frame.start();
    });
}

DownloadProgressState::~DownloadProgressState() = default;

void DownloadProgressState::setGameId(const QString& gameId) {
    if (gameId == m_gameId)
        return;
    m_gameId = gameId;
    Q_EMIT gameIdChanged();
    // Before start() the id is only stored, since no task listener exists yet.
    if (m_started) {
        const QHash<QString, InstallationState>& tasks = m_scope->container().read(gameDownloadProvider);
        m_latest = tasks.value(m_gameId, InstallationState::idleState());
        // Ends the frame begun for the previous game, so the new game's next update is not held
        // back.
        m_frame.stop();
        show();
    }
}

QString DownloadProgressState::stageText(InstallStage stage, const AppLocalizations& texts) {
    switch (stage) {
    case InstallStage::idle:
        return texts.waiting();
    case InstallStage::downloading:
        return texts.downloading();
    case InstallStage::extracting:
        return texts.extracting();
    case InstallStage::verifying:
        return texts.verifying();
    case InstallStage::repairing:
        return texts.repairing();
    case InstallStage::paused:
        return texts.paused();
    case InstallStage::queued:
        return texts.waiting();
    }
    // Reached only by a value outside the listed stages.
    return texts.waiting();
}

QString DownloadProgressState::progressText(const InstallationState& state, const AppLocalizations& texts) {
    // A queued game shows its place instead of a percentage.
    if (state.stage == InstallStage::queued)
        return texts.queuedAt(state.queuePlace);
    return texts.stageProgress(stageText(state.stage, texts), state.progress);
}

QString DownloadProgressState::rateTextFor(const TransferRate& rate, const InstallationState& state,
                                           const AppLocalizations& texts) {
    if (state.stage != InstallStage::downloading)
        return QString();
    const std::optional<double> speed = rate.bytesPerSecond();
    if (!speed)
        return QString();
    // Without an estimate of the time left, the speed stands alone.
    const std::optional<qint64> left = rate.secondsLeft(state.totalBytes);
    if (!left)
        return texts.transferRate(*speed);
    return texts.transferRate(*speed) + u" · "_s + texts.timeLeft(*left);
}

void DownloadProgressState::cancel() {
    if (!m_scope || m_gameId.isEmpty())
        return;
    m_scope->container().notifier(gameDownloadProvider).cancelDownload(m_gameId);
}

void DownloadProgressState::pause() {
    if (!m_scope || m_gameId.isEmpty())
        return;
    m_scope->container().notifier(gameDownloadProvider).pauseDownload(m_gameId);
}

namespace {

// A free coroutine with its own copies of the scope pointer and id, so it can finish after the
// state object is gone.
QCoro::Task<> resumeShowingFailure(QPointer<AppScope> scope, QString gameId) {
    try {
        QCoro::Task<> resuming = scope->container().notifier(gameDownloadProvider).resumeDownload(gameId);
        co_await resuming;
    } catch (...) {
        // The scope may have been destroyed during the wait; the pointer is then null and the
        // failure is dropped.
        if (scope) {
            DownloadRequest::showFailure(
                *scope->messages(), lookupAppLocalizations(scope->container().read(languageCodeProvider)),
                std::current_exception());
        }
    }
}

} // namespace

void DownloadProgressState::resume() {
    if (!m_scope || m_gameId.isEmpty())
        return;
    detach(resumeShowingFailure(m_scope, m_gameId), u"resuming the download of "_s + m_gameId);
}

void DownloadProgressState::moveUp() {
    if (m_scope && !m_gameId.isEmpty())
        m_scope->container().notifier(gameDownloadProvider).moveInQueue(m_gameId, -1);
}

void DownloadProgressState::moveDown() {
    if (m_scope && !m_gameId.isEmpty())
        m_scope->container().notifier(gameDownloadProvider).moveInQueue(m_gameId, 1);
}

void DownloadProgressState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    state::Container& container = m_scope->container();
    m_language = container.listen(languageCodeProvider, [this](const QString&) { show(); });
    m_tasks = container.listen(
        gameDownloadProvider,
        [this](const QHash<QString, InstallationState>& tasks) {
            // Counted over all games and set before take(), so that show() compares the new
            // length.
            m_queueLength = static_cast<int>(
                std::count_if(tasks.cbegin(), tasks.cend(), [](const InstallationState& entry) {
                    return entry.stage == InstallStage::queued;
                }));
            take(tasks.value(m_gameId, InstallationState::idleState()));
        },
        true);
}

void DownloadProgressState::take(const InstallationState& state) {
    // Bytes are sampled only while downloading, and any other stage clears the samples, so a pause
    // does not drag the speed down. A downloading state with zero bytes does neither.
    if (state.stage == InstallStage::downloading && state.receivedBytes > 0)
        m_rate.add(m_clock.elapsed(), state.receivedBytes);
    else if (state.stage != InstallStage::downloading)
        m_rate.reset();
    m_latest = state;
    // Set before the early return: the timer finds it and shows the newest state, skipping those
    // between.
    m_pending = true;
    // A new stage or whole percentage shows at once, in the same turn as the game's card shows
    // it: the two never disagree. Only the bar's finer steps wait for the next frame.
    if (m_frame.isActive() && !textChanges())
        return;
    show();
    m_frame.start();
}

bool DownloadProgressState::textChanges() const {
    if (!m_scope)
        return false;
    const AppLocalizations& texts = lookupAppLocalizations(m_scope->container().read(languageCodeProvider));
    return progressText(m_latest, texts) != m_text;
}

void DownloadProgressState::show() {
    m_pending = false;
    if (!m_scope)
        return;
    const AppLocalizations& texts = lookupAppLocalizations(m_scope->container().read(languageCodeProvider));
    const QString text = progressText(m_latest, texts);
    // Keeps the bar within its range: 1.2 becomes 1.0 and -0.1 becomes 0.0.
    const double progress = std::clamp(m_latest.progress, 0.0, 1.0);
    const QString rate = rateTextFor(m_rate, m_latest, texts);
    // The controls follow the stage and the place, which the text shows too.
    if (text == m_text && progress == m_progress && rate == m_rateText && m_latest.stage == m_shownStage &&
        m_queueLength == m_shownQueueLength)
        return;
    // The queue length counts as a change too: a game in place 2 keeps its text when a third one
    // joins. All fields are set before the signal, so a directly connected handler reads matching
    // values.
    m_shownStage = m_latest.stage;
    m_shownQueueLength = m_queueLength;
    m_text = text;
    m_progress = progress;
    m_rateText = rate;
    Q_EMIT changed();
}
