/*
 * Runs the media gallery of the selected game: which item is chosen, the automatic advance with
 * its countdown bar, and the pause after the user steps in. The choice lives in a provider cell:
 * selecting writes the cell, the listener copies it to m_selected, and the index and displayed
 * item are derived from that. The advance and the bar run on separate timers, which have to be
 * started, held and stopped together to agree. User actions first call onInteraction(), which
 * stops both and schedules a restart.
 */
#include "features/home/media/mediagallerystate.h"

#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/providers/detailproviders.h"
#include "ui/appscope.h"
#include "ui/eventloopviewtimer.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

MediaGalleryState::MediaGalleryState(QObject* parent)
    : SelectedGameViewState(parent)
    , m_advance([this] { return makeTimer(); }) {}

MediaGalleryState::~MediaGalleryState() = default;

void MediaGalleryState::gameShown(const std::optional<Game>& previous) {
    // The same game arriving again, with new data for instance, leaves a running advance alone;
    // only a different id, or no game before or now, starts it afresh.
    const bool otherGame = !m_game || !previous || m_game->id() != previous->id();
    Q_EMIT gameChanged();
    Q_EMIT selectionChanged();
    if (otherGame)
        startAutoPlay();
    scheduleFirstSelection();
}

void MediaGalleryState::start() {
    // Later calls do nothing, so the listener is set up once, and a call made before there is a
    // scope does not use up the start.
    if (m_started || !m_scope)
        return;
    m_started = true;
    m_selection = m_scope->container().listen(
        selectedMediaItemProvider, [this](const std::optional<MediaItem>& item) { onSelectedItem(item); },
        true);
    startAutoPlay();
    scheduleFirstSelection();
    // The selected game comes once the rest has started, so the first one is taken like any later one.
    followSelection();
}

void MediaGalleryState::onSelectedItem(const std::optional<MediaItem>& item) {
    m_selected = item;
    Q_EMIT selectionChanged();
    // When the cell is emptied, this puts the game's first item back into it.
    scheduleFirstSelection();
}

void MediaGalleryState::scheduleFirstSelection() {
    if (!m_scope || m_selected || count() == 0)
        return;
    // After the change being handled, and only while the gallery is still there and the cell
    // still empty.
    QTimer::singleShot(0, this, [this] {
        // Tested again because the choice or the game may have changed since this was queued.
        // Several calls can be waiting at once; those that find m_selected set do nothing.
        if (!m_selected && count() > 0)
            m_scope->container().set(selectedMediaItemProvider,
                                     std::optional<MediaItem>(m_game->media().first()));
    });
}

QVariantList MediaGalleryState::items() const {
    QVariantList list;
    if (!m_game)
        return list;
    // Readers of the list look the values up by these key names, so a rename must reach them too.
    // A missing poster becomes an empty string.
    for (const MediaItem& item : m_game->media())
        list.append(QVariantMap{{u"id"_s, item.id()},
                                {u"isVideo"_s, item.isVideo()},
                                {u"url"_s, item.url()},
                                {u"poster"_s, item.poster().value_or(QString())},
                                {u"thumbnailUrl"_s, item.thumbnailUrl()},
                                {u"fullUrl"_s, item.fullUrl()}});
    return list;
}

int MediaGalleryState::currentIndex() const {
    if (!m_selected || !m_game)
        return 0;
    const QList<MediaItem>& media = m_game->media();
    // Matched by id, so the position is still found when the game's media list has been replaced
    // by one with the same ids. A choice that is not in the list, such as one left from another
    // game, reads as index 0.
    const auto found = std::find_if(media.cbegin(), media.cend(),
                                    [this](const MediaItem& item) { return item.id() == m_selected->id(); });
    return found == media.cend() ? 0 : static_cast<int>(found - media.cbegin());
}

std::optional<MediaItem> MediaGalleryState::displayedItem() const {
    // The choice wins even if the current game does not contain it. The first item stands in while
    // nothing is chosen, so there is a picture before the deferred first selection has run.
    if (m_selected)
        return m_selected;
    if (m_game && !m_game->media().isEmpty())
        return m_game->media().first();
    return std::nullopt;
}

QString MediaGalleryState::displayedId() const {
    const std::optional<MediaItem> item = displayedItem();
    return item ? item->id() : QString();
}

bool MediaGalleryState::displayedIsVideo() const {
    const std::optional<MediaItem> item = displayedItem();
    return item && item->isVideo();
}

QString MediaGalleryState::displayedImageUrl() const {
    const std::optional<MediaItem> item = displayedItem();
    if (!item)
        return QString();
    // For a video the still image is its poster, or nothing when it has none; the video's own
    // address is given by displayedVideoUrl().
    return item->isVideo() ? item->poster().value_or(QString()) : item->url();
}

QString MediaGalleryState::displayedVideoUrl() const {
    const std::optional<MediaItem> item = displayedItem();
    return item && item->isVideo() ? item->url() : QString();
}

QString MediaGalleryState::counterText() const {
    return u"%1 / %2"_s.arg(currentIndex() + 1).arg(count());
}

void MediaGalleryState::setHovering(bool hovering) {
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    Q_EMIT hoveringChanged();
}

std::unique_ptr<ViewTimer> MediaGalleryState::makeTimer() const {
    // The timers come from the cell, so that tests can move their time by hand.
    return m_scope ? m_scope->container().read(viewTimerFactoryProvider)() : EventLoopViewTimer::factory()();
}

void MediaGalleryState::selectImageAt(int index, bool track) {
    if (!m_scope || !m_game || index < 0 || index >= count())
        return;
    // A copy, because writing the cell can set off listeners before the event below is built from
    // the item.
    const MediaItem item = m_game->media().at(index);
    state::Container& container = m_scope->container();
    // m_selected is not set here; it follows through onSelectedItem(), the same way as for a
    // change made elsewhere.
    container.set(selectedMediaItemProvider, std::optional<MediaItem>(item));
    if (track)
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::mediaItemSelected,
                  {{AnalyticsKeys::gameId, m_game->id()},
                   {AnalyticsKeys::mediaId, item.id()},
                   {AnalyticsKeys::index, index}});
}

void MediaGalleryState::nextImage(bool track) {
    const int n = count();
    if (n == 0)
        return;
    // Wraps from the last item to the first. The index is kept in a local so that the scroll below
    // uses the position just chosen without deriving it again from the selection.
    const int index = (currentIndex() + 1) % n;
    selectImageAt(index, track);
    Q_EMIT scrollToThumbnail(index);
    // Only the bar is reset, not m_advance, which is started once in startAutoPlay() and is relied
    // on to keep ticking. After a user's step this is skipped, as onInteraction() has already
    // ended the automatic play.
    if (m_autoPlaying)
        restartCountdown();
}

void MediaGalleryState::previousImage() {
    const int n = count();
    if (n == 0)
        return;
    // Adding n avoids a negative remainder: from index 0 of 4, (0 + 4 - 1) % 4 = 3.
    const int index = (currentIndex() + n - 1) % n;
    selectImageAt(index, true);
    Q_EMIT scrollToThumbnail(index);
    if (m_autoPlaying)
        restartCountdown();
}

void MediaGalleryState::startAutoPlay() {
    if (count() <= 1)
        return;
    // Clears what an earlier start left running, so a restart announces autoPlayingChanged twice,
    // for off and for on.
    stopAutoPlay();
    m_autoPlaying = true;
    Q_EMIT autoPlayingChanged();
    setCountdownSteps(0);
    Q_EMIT progressRestarted();
    m_advance.start(advanceInterval, [this] { advanceTick(); });
    // While held, the bar waits at full, and setHeld(false) starts it later.
    if (!m_held)
        startCountdown();
}

void MediaGalleryState::startCountdown() {
    if (!m_countdownTimer)
        m_countdownTimer = makeTimer();
    // An empty bar stays empty: nothing on screen changes until the wait begins again.
    if (m_countdownSteps * countdownStep >= advanceInterval)
        return;
    // The weak pointer tells the callback whether the gallery still exists. It must be tested
    // before any member is touched, since `this` may be gone by then.
    m_countdownTimer->start(countdownStep, true, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        setCountdownSteps(m_countdownSteps + 1);
        // The timer ends itself once the steps fill the interval, which leaves the bar empty until
        // restartCountdown() sets it back.
        if (m_countdownSteps * countdownStep >= advanceInterval)
            m_countdownTimer->stop();
    });
}

void MediaGalleryState::advanceTick() {
    const int index = currentIndex();
    // A video shown is watched to its end, however long it runs.
    if (m_game && index < count() && m_game->media().at(index).isVideo())
        return;
    // False keeps automatic steps out of the analytics.
    nextImage(false);
}

void MediaGalleryState::restartCountdown() {
    // Must come before startCountdown(), which returns at once while the steps still fill the
    // interval.
    setCountdownSteps(0);
    Q_EMIT progressRestarted();
    if (!m_held)
        startCountdown();
}

void MediaGalleryState::setCountdownSteps(int steps) {
    if (steps == m_countdownSteps)
        return;
    m_countdownSteps = steps;
    Q_EMIT countdownChanged();
}

double MediaGalleryState::countdown() const {
    // Dividing two durations gives a whole number of steps. If the interval held 50 steps, 10 of
    // them taken would give 1 - 10 / 50 = 0.8 of the bar.
    const double total = static_cast<double>(advanceInterval / countdownStep);
    return std::clamp(1.0 - m_countdownSteps / total, 0.0, 1.0);
}

void MediaGalleryState::setHeld(bool held) {
    if (held == m_held)
        return;
    m_held = held;
    Q_EMIT heldChanged();
    // Passed on even when nothing plays, so that an advance started later already knows it is
    // held. The bar below needs this only during automatic play.
    m_advance.setHeld(held);
    if (!m_autoPlaying)
        return;
    if (held) {
        if (m_countdownTimer)
            m_countdownTimer->stop();
    } else {
        // The step count is not reset, so the bar goes on from where it stood.
        startCountdown();
    }
}

void MediaGalleryState::stopAutoPlay() {
    m_advance.stop();
    if (m_countdownTimer)
        m_countdownTimer->stop();
    // Announced only on a real change, as this is also called when nothing plays.
    if (m_autoPlaying) {
        m_autoPlaying = false;
        Q_EMIT autoPlayingChanged();
    }
}

void MediaGalleryState::onInteraction() {
    stopAutoPlay();
    if (!m_resumeTimer)
        m_resumeTimer = makeTimer();
    // The restart goes through startAutoPlay(), so it begins with a full bar and does nothing if
    // the game then has fewer than two items.
    m_resumeTimer->start(resumeDelay, false, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            startAutoPlay();
    });
}

void MediaGalleryState::next() {
    // Comes before the step so that m_autoPlaying is already false in nextImage(); the other way
    // round, the bar would restart only to be stopped.
    onInteraction();
    nextImage();
}

void MediaGalleryState::previous() {
    onInteraction();
    previousImage();
}

void MediaGalleryState::choose(int index) {
    onInteraction();
    selectImageAt(index);
    Q_EMIT scrollToThumbnail(index);
}

void MediaGalleryState::openFullscreen() {
    if (count() == 0)
        return;
    // The gallery's own advance stops before the index is read and handed over.
    onInteraction();
    Q_EMIT fullscreenRequested(currentIndex());
}

bool MediaGalleryState::handleKey(int key, bool autoRepeat) {
    // Key-down only: a held key moves one item; repeats go on to whoever wants them.
    if (count() == 0 || autoRepeat)
        return false;
    switch (key) {
    case Qt::Key_Right:
        next();
        return true;
    case Qt::Key_Left:
        previous();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        openFullscreen();
        return true;
    default:
        return false;
    }
}

void MediaGalleryState::viewerIndexChanged(int index, bool track) {
    // The viewer's `track` is passed through, so its automatic steps are not reported as choices
    // of the user, although they do hold back the gallery's advance below.
    selectImageAt(index, track);
    Q_EMIT scrollToThumbnail(index);
    onInteraction();
}

double MediaGalleryState::scrollTarget(int index, double visibleWidth, double maxOffset) {
    // Centres the thumbnail: its left edge, less half the view, plus half a slot. If a slot were
    // 100 wide, index 4 in a view of 500 would give 400 - 250 + 50 = 200, while index 0 would give
    // -200 and be clamped to 0.
    const double target = index * double(thumbnailSlot) - visibleWidth / 2 + thumbnailSlot / 2.0;
    // maxOffset is negative when the strip is narrower than the view; raising it to 0 keeps the
    // bounds of the clamp in order.
    return std::clamp(target, 0.0, std::max(0.0, maxOffset));
}
