#pragma once

#include "features/home/selectedgameviewstate.h"

#include "core/catalogue/game.h"
#include "features/home/media/videoplayer.h"
#include "features/home/providers/videosoundnotifier.h"
#include "state/container.h"
#include "ui/holdableadvance.h"
#include "ui/viewtimer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// The full-screen viewer's behaviour: the selected game as it was when the viewer opened (kept
// whatever happens to the selection meanwhile), the item shown, steps with wrap-around that flash
// the half of the window on their side for 200 ms, its own advance every 5 seconds (never away
// from a video, restarted by every change), the keys, and when the pan and zoom of images start
// afresh. Every change is announced with indexChanged(index, track) so the gallery follows;
// `track` is false only for automatic steps. It also plays a game's trailer, alone and with a
// close button; its videos play with their sound, at the volume kept across runs, and the keys
// play, pause, seek (the trailer's arrows), change the volume and mute.
class FullscreenViewerState : public SelectedGameViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY gameChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(bool currentIsVideo READ currentIsVideo NOTIFY currentChanged)
    Q_PROPERTY(QString currentUrl READ currentUrl NOTIFY currentChanged)
    Q_PROPERTY(QString currentPoster READ currentPoster NOTIFY currentChanged)
    Q_PROPERTY(QString currentFullUrl READ currentFullUrl NOTIFY currentChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY currentChanged)
    Q_PROPERTY(bool showPrevFlash READ showPrevFlash NOTIFY flashChanged)
    Q_PROPERTY(bool showNextFlash READ showNextFlash NOTIFY flashChanged)
    // Changes whenever the pan and zoom of images must return to their defaults.
    Q_PROPERTY(int zoomGeneration READ zoomGeneration NOTIFY zoomReset)
    // True while the window is hidden, minimised or not the active one: the advance stands still
    // and goes on from where it stood when this is false again.
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY heldChanged)
    // True while the viewer plays a trailer instead of the game's media.
    Q_PROPERTY(bool trailer READ trailer NOTIFY currentChanged)
    // Whether the close button shows: over several items and over a trailer.
    Q_PROPERTY(bool showsClose READ showsClose NOTIFY currentChanged)
    // The sound of its videos: the volume in percent and the mute, kept across runs.
    Q_PROPERTY(int volume READ volume NOTIFY soundChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY soundChanged)
    // The player of the video shown, which the keys drive (null while none plays).
    Q_PROPERTY(VideoPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    static constexpr std::chrono::milliseconds advanceInterval{5000};
    static constexpr std::chrono::milliseconds flashDuration{200};
    static constexpr double seekStep = 5; // seconds
    static constexpr int volumeStep = 5;  // percent

    explicit FullscreenViewerState(QObject* parent = nullptr);
    ~FullscreenViewerState() override;

    int count() const { return m_trailer ? 1 : m_game ? static_cast<int>(m_game->media().size()) : 0; }
    int currentIndex() const { return m_currentIndex; }
    bool currentIsVideo() const;
    QString currentUrl() const;
    QString currentPoster() const;
    QString currentFullUrl() const;
    QString counterText() const;
    bool showPrevFlash() const { return m_showPrevFlash; }
    bool showNextFlash() const { return m_showNextFlash; }
    int zoomGeneration() const { return m_zoomGeneration; }
    bool held() const { return m_advance.isHeld(); }
    void setHeld(bool held);
    bool trailer() const { return m_trailer.has_value(); }
    bool showsClose() const { return trailer() || count() > 1; }
    int volume() const { return m_sound.volume; }
    bool muted() const { return m_sound.muted; }
    VideoPlayer* player() const { return m_player; }
    void setPlayer(VideoPlayer* player);

    // The viewer opens on `index` of the game then selected and starts its advance.
    Q_INVOKABLE void open(int index);
    // The viewer opens on a trailer, alone: no steps, no advance.
    Q_INVOKABLE void openTrailer(const QString& url);
    // The viewer closes: its timers stop.
    Q_INVOKABLE void close();
    // The volume (kept within 0 to 100) and the mute as the player chose them; stored.
    Q_INVOKABLE void setVolume(int percent);
    Q_INVOKABLE void setMuted(bool muted);
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void next(bool track = true);
    Q_INVOKABLE void previous(bool track = true);
    Q_INVOKABLE void chooseDot(int index);
    // A click on the item: with a single item it closes the viewer; on a trailer it plays or
    // pauses.
    Q_INVOKABLE void itemClicked();
    // A key went down (or repeats); true when the viewer used it.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat);

    void startAutoPlay();
    void stopAutoPlay();
    void restartAutoPlay();

Q_SIGNALS:
    void gameChanged();
    void currentChanged();
    void flashChanged();
    void zoomReset();
    void heldChanged();
    void indexChanged(int index, bool track);
    void closeRequested();
    void soundChanged();
    void playerChanged();

private:
    // Only the sound is watched: the selection is read when the viewer opens.
    void start() override;
    void chooseSound(VideoSound sound);
    // The keys that act on the video shown; true when used.
    bool handleVideoKey(int key, bool autoRepeat);
    void gameShown(const std::optional<Game>& previous) override;
    void setCurrent(int index);
    void flash(bool next);
    std::unique_ptr<ViewTimer> makeTimer() const;

    // The trailer's address while the viewer plays one.
    std::optional<QString> m_trailer;
    int m_currentIndex = 0;
    bool m_open = false;
    bool m_showPrevFlash = false;
    bool m_showNextFlash = false;
    int m_zoomGeneration = 0;
    // The automatic step every 5 seconds, standing still while held.
    HoldableAdvance m_advance;
    VideoSound m_sound;
    state::Subscription m_soundSubscription;
    QPointer<VideoPlayer> m_player;
    std::unique_ptr<ViewTimer> m_prevFlashTimer;
    std::unique_ptr<ViewTimer> m_nextFlashTimer;
};
