#include "features/home/media/mediapreviewcontroller.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "features/home/media/mpvplayer.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

#include <utility>

using namespace Qt::StringLiterals;

MediaPreviewController::MediaPreviewController(QObject* parent)
    : MediaPreviewController([]() { return std::make_unique<MpvPlayer>(); }, parent) {}

MediaPreviewController::MediaPreviewController(PlayerFactory createPlayer, QObject* parent)
    : QObject(parent)
    , m_createPlayer(std::move(createPlayer)) {}

MediaPreviewController::~MediaPreviewController() {
    // The preview goes away: no setup may adopt its player any more. No signals from here.
    ++m_generation;
    VideoPlayer* settingUp = std::exchange(m_settingUp, nullptr);
    PlayerPtr adopted = std::move(m_player);
    if (settingUp)
        settingUp->dispose();
    if (adopted)
        adopted->dispose();
}

void MediaPreviewController::setVideoUrl(const QString& url) {
    if (url == m_videoUrl)
        return;
    m_videoUrl = url;
    Q_EMIT videoUrlChanged();
    if (!m_shown)
        return;
    releasePlayer();
    if (isVideo() && m_autoPlay && m_mayPlay)
        startInitPlayer();
}

void MediaPreviewController::setAutoPlay(bool autoPlay) {
    if (autoPlay == m_autoPlay)
        return;
    m_autoPlay = autoPlay;
    Q_EMIT autoPlayChanged();
    if (!m_shown)
        return;
    if (!autoPlay)
        releasePlayer();
    else if (m_player && m_mayPlay)
        m_player->play();
    else if (!m_player && isVideo() && m_mayPlay)
        startInitPlayer();
}

void MediaPreviewController::setMayPlay(bool mayPlay) {
    if (mayPlay == m_mayPlay)
        return;
    m_mayPlay = mayPlay;
    Q_EMIT mayPlayChanged();
    if (!m_shown || !m_autoPlay)
        return;
    if (m_player) {
        if (mayPlay)
            m_player->play();
        else
            m_player->pause();
    } else if (!mayPlay) {
        // A setup for a window that lost its user is let go; the poster stays meanwhile.
        releasePlayer();
    } else if (isVideo()) {
        startInitPlayer();
    }
}

void MediaPreviewController::setSound(bool sound) {
    if (sound == m_sound)
        return;
    m_sound = sound;
    Q_EMIT soundChanged();
}

void MediaPreviewController::setVolume(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == m_volume)
        return;
    m_volume = percent;
    Q_EMIT volumeChanged();
    if (m_player && m_sound)
        m_player->changeVolume(percent);
}

void MediaPreviewController::setMuted(bool muted) {
    if (muted == m_muted)
        return;
    m_muted = muted;
    Q_EMIT mutedChanged();
    if (m_player && m_sound)
        m_player->changeMuted(muted);
}

void MediaPreviewController::componentComplete() {
    m_shown = true;
    if (isVideo() && m_autoPlay && m_mayPlay)
        startInitPlayer();
}

void MediaPreviewController::startInitPlayer() {
    releasePlayer();
    // Runs on by itself; it reports its own failures.
    QCoro::Task<> setup = initPlayer();
}

void MediaPreviewController::releasePlayer() {
    ++m_generation;
    VideoPlayer* settingUp = std::exchange(m_settingUp, nullptr);
    PlayerPtr adopted = std::move(m_player);
    if (settingUp || adopted)
        Q_EMIT outputPlayerChanged();
    if (adopted)
        Q_EMIT playerChanged();
    // A setup whose player is disposed ends (quietly) and deletes that player itself.
    if (settingUp)
        settingUp->dispose();
    if (adopted)
        adopted->dispose();
}

QCoro::Task<> MediaPreviewController::initPlayer() {
    QPointer<MediaPreviewController> self(this);
    const std::uint64_t generation = m_generation;
    const QString url = m_videoUrl;
    // Whether the preview still exists and nothing changed since this setup started.
    const auto current = [&self, generation]() { return self && self->m_generation == generation; };

    // What the setup gave the player, to pass on what changed while it ran.
    bool sound = false;
    int volume = 0;
    bool muted = false;
    PlayerPtr player(m_createPlayer().release());
    m_settingUp = player.get();
    Q_EMIT outputPlayerChanged();
    // Unless adopted, the player is disposed when the setup ends, whichever way.
    const auto disposeUnlessAdopted = qScopeGuard([&]() {
        if (!player)
            return;
        player->dispose();
        if (current() && self->m_settingUp == player.get()) {
            self->m_settingUp = nullptr;
            Q_EMIT self->outputPlayerChanged();
        }
    });

    try {
        QCoro::Task<> created = player->create();
        co_await created;
        if (!current())
            co_return;
        sound = m_sound;
        volume = m_volume;
        muted = m_muted;
        QCoro::Task<> sounding = sound ? player->setSound(volume, muted) : player->setVolume(0);
        co_await sounding;
        if (!current())
            co_return;
        QCoro::Task<> looping = player->setLoop(true);
        co_await looping;
        if (!current())
            co_return;
        QCoro::Task<> opened = player->open(url, self->m_autoPlay && self->m_mayPlay);
        co_await opened;
        if (!current())
            co_return;
    } catch (...) {
        // Every failing step is said, also in a setup that a newer one overtook; only a step
        // called off because this preview disposed the player under it is not a failure.
        if (errorKind(std::current_exception()) != ErrorKind::cancelled)
            debugPrint(u"MediaPreview: failed to initialise player: "_s +
                       errorText(std::current_exception()));
        co_return;
    }

    self->m_settingUp = nullptr;
    self->m_player = std::move(player);
    if (sound && self->m_volume != volume)
        self->m_player->changeVolume(self->m_volume);
    if (sound && self->m_muted != muted)
        self->m_player->changeMuted(self->m_muted);
    Q_EMIT self->playerChanged();
}
