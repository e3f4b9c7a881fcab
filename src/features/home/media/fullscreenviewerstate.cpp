/*
 * Keeps track of which item the full-screen viewer shows and turns keys, clicks and timer ticks
 * into steps, seeks and sound changes. A trailer, while set, takes the place of the game's media
 * in every question about the current item, and count() is then 1, which rules out the advance and
 * the arrow steps. Steps go through setCurrent(), which decides on the zoom reset, then are
 * announced with indexChanged and restart the advance. open() has to settle the trailer and the
 * game before it uses the index, because count() depends on both.
 */
#include "features/home/media/fullscreenviewerstate.h"

#include "base/detach.h"
#include "core/catalogue/catalogueproviders.h"
#include "features/home/providers/detailproviders.h"
#include "ui/appscope.h"
#include "ui/eventloopviewtimer.h"

#include <algorithm>

using namespace Qt::StringLiterals;

FullscreenViewerState::FullscreenViewerState(QObject* parent)
    : SelectedGameViewState(parent)
    , m_advance([this] { return makeTimer(); }) {}

FullscreenViewerState::~FullscreenViewerState() = default;

// Both signals are needed: the count follows the game, and the current item's addresses are read
// from it even when the index stays the same.
void FullscreenViewerState::gameShown(const std::optional<Game>&) {
    Q_EMIT gameChanged();
    Q_EMIT currentChanged();
}

bool FullscreenViewerState::currentIsVideo() const {
    if (m_trailer)
        return true;
    // The check against count() keeps at() within the list; a game without media has index 0 and
    // count 0 and so gives false.
    return m_game && m_currentIndex < count() && m_game->media().at(m_currentIndex).isVideo();
}

QString FullscreenViewerState::currentUrl() const {
    if (m_trailer)
        return *m_trailer;
    return m_game && m_currentIndex < count() ? m_game->media().at(m_currentIndex).url() : QString();
}

QString FullscreenViewerState::currentPoster() const {
    if (m_trailer)
        return QString();
    return m_game && m_currentIndex < count()
               ? m_game->media().at(m_currentIndex).poster().value_or(QString())
               : QString();
}

QString FullscreenViewerState::currentFullUrl() const {
    if (m_trailer)
        return QString();
    return m_game && m_currentIndex < count() ? m_game->media().at(m_currentIndex).fullUrl() : QString();
}

// Counts from one for the reader: index 2 of 5 items reads "3 / 5", and a trailer reads "1 / 1".
QString FullscreenViewerState::counterText() const {
    return u"%1 / %2"_s.arg(m_currentIndex + 1).arg(count());
}

std::unique_ptr<ViewTimer> FullscreenViewerState::makeTimer() const {
    // The timers come from the cell, so that tests can move their time by hand.
    return m_scope ? m_scope->container().read(viewTimerFactoryProvider)() : EventLoopViewTimer::factory()();
}

void FullscreenViewerState::start() {
    if (!m_scope)
        return;
    m_soundSubscription = m_scope->container().listen(
        videoSoundProvider,
        [this](const VideoSound& sound) {
            // chooseSound() has already set m_sound when its own choice comes back through the
            // provider, so this comparison spares a second soundChanged.
            if (sound == m_sound)
                return;
            m_sound = sound;
            Q_EMIT soundChanged();
        },
        true);
}

void FullscreenViewerState::open(int index) {
    if (m_trailer) {
        // Cleared before the index is worked out: with a trailer set, count() would be 1 and any
        // index would be clamped to 0.
        m_trailer.reset();
        Q_EMIT gameChanged();
    }
    // Read only here: a closed viewer that followed the selection would load the pictures of every
    // game chosen meanwhile.
    // The viewer stays with the game it was opened with.
    if (!m_open && m_scope)
        takeGame(m_scope->container().read(selectedGameProvider));
    m_open = true;
    // The count is tested first because std::clamp needs a lower bound no greater than the upper
    // one, and an empty game would give 0 and -1. With 4 items, index 7 becomes 3 and -1 becomes
    // 0.
    m_currentIndex = count() > 0 ? std::clamp(index, 0, count() - 1) : 0;
    // Opened again: images start at their default pan and zoom.
    ++m_zoomGeneration;
    Q_EMIT zoomReset();
    Q_EMIT currentChanged();
    startAutoPlay();
}

void FullscreenViewerState::openTrailer(const QString& url) {
    stopAutoPlay();
    m_trailer = url;
    m_open = true;
    m_currentIndex = 0;
    // The count becomes 1 whatever the game holds, so gameChanged is due although m_game is
    // untouched.
    Q_EMIT gameChanged();
    Q_EMIT currentChanged();
}

void FullscreenViewerState::close() {
    // The advance and flash callbacks test this flag, so one that still runs after closing does
    // nothing.
    m_open = false;
    stopAutoPlay();
    if (m_prevFlashTimer)
        m_prevFlashTimer->stop();
    if (m_nextFlashTimer)
        m_nextFlashTimer->stop();
}

void FullscreenViewerState::setCurrent(int index) {
    // Taken before the index moves, since currentIsVideo() reads m_currentIndex. Going from a
    // video to an image raises zoomGeneration; image to image, or image to video, leaves it.
    const bool fromVideo = currentIsVideo();
    m_currentIndex = index;
    // After a video the next image starts at the default pan and zoom; image to image keeps them.
    if (fromVideo && !currentIsVideo()) {
        ++m_zoomGeneration;
        Q_EMIT zoomReset();
    }
    Q_EMIT currentChanged();
}

void FullscreenViewerState::flash(bool next) {
    bool& shown = next ? m_showNextFlash : m_showPrevFlash;
    std::unique_ptr<ViewTimer>& timer = next ? m_nextFlashTimer : m_prevFlashTimer;
    shown = true;
    Q_EMIT flashChanged();
    if (!timer)
        timer = makeTimer();
    // The callback picks the member again from `next` instead of holding on to the local
    // reference.
    timer->start(flashDuration, false, [this, next] {
        if (!m_open)
            return;
        (next ? m_showNextFlash : m_showPrevFlash) = false;
        Q_EMIT flashChanged();
    });
}

void FullscreenViewerState::next(bool track) {
    const int n = count();
    if (n == 0)
        return;
    // The remainder wraps the end to the start: after index 4 of 5 comes (4 + 1) % 5 = 0.
    setCurrent((m_currentIndex + 1) % n);
    flash(true);
    Q_EMIT indexChanged(m_currentIndex, track);
    // A step by hand also begins a new interval, so the new item is not replaced early by a wait
    // begun for the one before.
    restartAutoPlay();
}

void FullscreenViewerState::previous(bool track) {
    const int n = count();
    if (n == 0)
        return;
    // Adding n first keeps the value from going negative, as % in C++ keeps the sign: from index 0
    // of 5, (0 + 5 - 1) % 5 = 4, where -1 % 5 would be -1.
    setCurrent((m_currentIndex + n - 1) % n);
    flash(false);
    Q_EMIT indexChanged(m_currentIndex, track);
    restartAutoPlay();
}

void FullscreenViewerState::chooseDot(int index) {
    // An index outside the items is ignored before anything is stopped, so the running advance is
    // not disturbed.
    if (index < 0 || index >= count())
        return;
    stopAutoPlay();
    setCurrent(index);
    Q_EMIT indexChanged(index, true);
    startAutoPlay();
}

void FullscreenViewerState::itemClicked() {
    if (m_trailer)
        togglePlayback();
    else if (count() == 1)
        Q_EMIT closeRequested();
}

void FullscreenViewerState::setPlayer(VideoPlayer* player) {
    if (player == m_player)
        return;
    // Held in a QPointer, which turns null when the player is destroyed, so the null checks before
    // its use also cover a player that has gone.
    m_player = player;
    Q_EMIT playerChanged();
}

void FullscreenViewerState::chooseSound(VideoSound sound) {
    // Clamped before the comparison, so a step past the limit changes nothing: at 100, volume up
    // asks for 105, becomes 100, equals m_sound and is neither announced nor stored again.
    sound.volume = std::clamp(sound.volume, 0, 100);
    if (sound == m_sound)
        return;
    // Shown at once; the holder (where there is one) stores it and tells every viewer.
    m_sound = sound;
    Q_EMIT soundChanged();
    if (m_scope)
        detach(m_scope->container().notifier(videoSoundProvider).choose(sound),
               u"storing the video volume"_s);
}

void FullscreenViewerState::setVolume(int percent) {
    // The mute is carried over, so changing the volume while muted does not bring the sound back.
    chooseSound({percent, m_sound.muted});
}

void FullscreenViewerState::setMuted(bool muted) {
    chooseSound({m_sound.volume, muted});
}

void FullscreenViewerState::togglePlayback() {
    if (!m_player)
        return;
    if (m_player->playing())
        m_player->pause();
    else
        m_player->play();
}

bool FullscreenViewerState::handleVideoKey(int key, bool autoRepeat) {
    if (!currentIsVideo())
        return false;
    switch (key) {
    case Qt::Key_Space:
        // A held key would otherwise switch playback on and off with every repeat. Up and Down do
        // accept repeats, so holding them sweeps the volume.
        if (autoRepeat)
            return false;
        togglePlayback();
        return true;
    case Qt::Key_M:
        if (autoRepeat)
            return false;
        setMuted(!m_sound.muted);
        return true;
    case Qt::Key_Up:
        setVolume(m_sound.volume + volumeStep);
        return true;
    case Qt::Key_Down:
        setVolume(m_sound.volume - volumeStep);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Only a trailer seeks with the arrows; among several items they step.
        if (!m_trailer)
            return false;
        // The key counts as used even when there is nothing to seek in. The target stays within
        // the video: from 118 of 120 seconds, Right goes to 120, and from 3, Left goes to 0.
        if (m_player && m_player->duration() > 0) {
            const double by = key == Qt::Key_Right ? seekStep : -seekStep;
            m_player->seek(std::clamp(m_player->position() + by, 0.0, m_player->duration()));
        }
        return true;
    }
    default:
        return false;
    }
}

bool FullscreenViewerState::handleKey(int key, bool autoRepeat) {
    // The video's keys come first, so a trailer gets the arrows for seeking. Escape is handled
    // before the count is tested, so it works with a single item too.
    if (handleVideoKey(key, autoRepeat))
        return true;
    if (autoRepeat)
        return false;
    if (key == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return true;
    }
    if (count() < 2)
        return false;
    if (key == Qt::Key_Right) {
        next();
        return true;
    }
    if (key == Qt::Key_Left) {
        previous();
        return true;
    }
    return false;
}

void FullscreenViewerState::startAutoPlay() {
    if (count() <= 1)
        return;
    m_advance.start(advanceInterval, [this] {
        // A tick over a video is dropped without moving on.
        if (!m_open || currentIsVideo())
            return;
        // next() stops and starts m_advance from inside its own callback, so the advance must
        // allow that. False marks the step as automatic for whoever hears indexChanged.
        next(false);
    });
}

void FullscreenViewerState::stopAutoPlay() {
    m_advance.stop();
}

void FullscreenViewerState::restartAutoPlay() {
    stopAutoPlay();
    startAutoPlay();
}

void FullscreenViewerState::setHeld(bool held) {
    // The held state lives in m_advance alone; there is no second copy to keep in step.
    if (held == m_advance.isHeld())
        return;
    m_advance.setHeld(held);
    Q_EMIT heldChanged();
}
