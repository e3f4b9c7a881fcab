#pragma once

#include "base/deletelater.h"
#include "features/home/media/videoplayer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>

// The behaviour behind MediaPreview: the video player of one preview and its lifecycle. When the
// preview is shown with a video and autoPlay, or its settings change to that, a player is set up
// (created, silenced, set to loop, opened); it is adopted, and the preview switches from its image
// to the video, only if the preview still exists and its video and autoPlay are still the ones the
// setup started with. A player is disposed when autoPlay turns off, the video changes or the
// preview goes away; a setup overtaken by such a change is disposed at once instead of adopted.
class MediaPreviewController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString videoUrl READ videoUrl WRITE setVideoUrl NOTIFY videoUrlChanged)
    Q_PROPERTY(bool autoPlay READ autoPlay WRITE setAutoPlay NOTIFY autoPlayChanged)
    // False while the window is not the active one: a player stands paused where it is (and
    // plays on when this is true again); none is set up meanwhile, so the video library is not
    // even loaded for a window nobody looks at.
    Q_PROPERTY(bool mayPlay READ mayPlay WRITE setMayPlay NOTIFY mayPlayChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY videoUrlChanged)
    // With sound the player plays the video's own sound at `volume` (percent), unless `muted`;
    // without it (covers and the gallery) it is silent whatever the other two say. Read when a
    // player is set up; the volume and the mute also reach a player that plays.
    Q_PROPERTY(bool sound READ sound WRITE setSound NOTIFY soundChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    // The adopted player (null while none is); the controls drive it.
    Q_PROPERTY(VideoPlayer* player READ player NOTIFY playerChanged)
    // True while the video is shown instead of the image.
    Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY playerChanged)
    // The player the video output draws: the adopted one, or the one being set up (its output must
    // exist before it can open the video).
    Q_PROPERTY(VideoPlayer* outputPlayer READ outputPlayer NOTIFY outputPlayerChanged)

public:
    using PlayerFactory = std::function<std::unique_ptr<VideoPlayer>()>;

    // Plays through libmpv.
    explicit MediaPreviewController(QObject* parent = nullptr);
    explicit MediaPreviewController(PlayerFactory createPlayer, QObject* parent = nullptr);
    ~MediaPreviewController() override;

    QString videoUrl() const { return m_videoUrl; }
    void setVideoUrl(const QString& url);
    bool autoPlay() const { return m_autoPlay; }
    void setAutoPlay(bool autoPlay);
    bool mayPlay() const { return m_mayPlay; }
    void setMayPlay(bool mayPlay);
    bool isVideo() const { return !m_videoUrl.isEmpty(); }
    bool sound() const { return m_sound; }
    void setSound(bool sound);
    int volume() const { return m_volume; }
    void setVolume(int percent);
    bool muted() const { return m_muted; }
    void setMuted(bool muted);

    VideoPlayer* player() const { return m_player.get(); }
    bool showsVideo() const { return m_player && isVideo(); }
    VideoPlayer* outputPlayer() const { return m_player ? m_player.get() : m_settingUp; }

    void classBegin() override {}
    // The preview is shown: its first settings are complete.
    void componentComplete() override;

Q_SIGNALS:
    void videoUrlChanged();
    void autoPlayChanged();
    void mayPlayChanged();
    void soundChanged();
    void volumeChanged();
    void mutedChanged();
    void playerChanged();
    void outputPlayerChanged();

private:
    using PlayerPtr = std::unique_ptr<VideoPlayer, DeleteLater>;

    void startInitPlayer();
    QCoro::Task<> initPlayer();
    // Makes any setup stale and disposes of it and of the adopted player.
    void releasePlayer();

    PlayerFactory m_createPlayer;
    QString m_videoUrl;
    bool m_autoPlay = false;
    bool m_mayPlay = true;
    bool m_sound = false;
    int m_volume = 100;
    bool m_muted = false;
    bool m_shown = false;
    // Raised by every change that makes a running setup stale.
    std::uint64_t m_generation = 0;
    // The player of the current setup; owned by that setup.
    VideoPlayer* m_settingUp = nullptr;
    PlayerPtr m_player;
};
