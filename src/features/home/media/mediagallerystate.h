#pragma once

#include "features/home/selectedgameviewstate.h"

#include "core/catalogue/game.h"
#include "core/catalogue/mediaitem.h"
#include "state/container.h"
#include "ui/holdableadvance.h"
#include "ui/viewtimer.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// The media gallery's behaviour for the selected game: which item shows (shared through the
// selected media item cell), stepping with wrap-around, the report of the user's choices, the
// automatic advance every 5 seconds that never leaves a video and pauses for 3 seconds after every
// user action, the keys, and the requests to scroll the thumbnail strip and to open the full-screen
// viewer. The QML draws; every rule about time and order lives here, with timers that tests replace.
class MediaGalleryState : public SelectedGameViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY gameChanged)
    // Each a map: id, isVideo, url, poster, thumbnailUrl, fullUrl.
    Q_PROPERTY(QVariantList items READ items NOTIFY gameChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY selectionChanged)
    // The id of the item shown (thumbnails of every item with this id carry the frame).
    Q_PROPERTY(QString displayedId READ displayedId NOTIFY selectionChanged)
    Q_PROPERTY(bool displayedIsVideo READ displayedIsVideo NOTIFY selectionChanged)
    Q_PROPERTY(QString displayedImageUrl READ displayedImageUrl NOTIFY selectionChanged)
    Q_PROPERTY(QString displayedVideoUrl READ displayedVideoUrl NOTIFY selectionChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY selectionChanged)
    Q_PROPERTY(bool autoPlaying READ autoPlaying NOTIFY autoPlayingChanged)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY hoveringChanged)
    // What is left of the wait for the next automatic step, from 1 (full) down to 0, in steps of
    // countdownStep: each step redraws the window, so the bar moves only a few times a second.
    Q_PROPERTY(double countdown READ countdown NOTIFY countdownChanged)
    // True while the window is hidden, minimised or not the active one: the advance and the
    // countdown stand still, and go on from where they stood when it is false again.
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY heldChanged)

public:
    static constexpr std::chrono::milliseconds advanceInterval{5000};
    static constexpr std::chrono::milliseconds countdownStep{250};
    static constexpr std::chrono::milliseconds resumeDelay{3000};
    static constexpr int thumbnailSlot = 152;

    explicit MediaGalleryState(QObject* parent = nullptr);
    ~MediaGalleryState() override;

    int count() const { return m_game ? static_cast<int>(m_game->media().size()) : 0; }
    QVariantList items() const;
    int currentIndex() const;
    QString displayedId() const;
    bool displayedIsVideo() const;
    QString displayedImageUrl() const;
    QString displayedVideoUrl() const;
    QString counterText() const;
    bool autoPlaying() const { return m_autoPlaying; }
    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);
    double countdown() const;
    bool held() const { return m_held; }
    void setHeld(bool held);

    // The user's own steps: each pauses the advance, then selects, reports and scrolls the strip.
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void choose(int index);
    // A click on the large view, Enter or Space: asks for the viewer at the current item.
    Q_INVOKABLE void openFullscreen();
    // A key went down (or repeats); true when the gallery used it.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat);
    // A change made in the viewer: selected (reported when `track`), scrolled to, and a pause.
    Q_INVOKABLE void viewerIndexChanged(int index, bool track);
    // Where the strip scrolls to show thumbnail `index` in its middle, kept within its range.
    Q_INVOKABLE static double scrollTarget(int index, double visibleWidth, double maxOffset);

    void nextImage(bool track = true);
    void previousImage();
    void selectImageAt(int index, bool track = true);
    void startAutoPlay();
    void stopAutoPlay();
    void onInteraction();

Q_SIGNALS:
    void gameChanged();
    void selectionChanged();
    void autoPlayingChanged();
    void hoveringChanged();
    void countdownChanged();
    void heldChanged();
    // The countdown bar starts full again.
    void progressRestarted();
    void scrollToThumbnail(int index);
    void fullscreenRequested(int index);

private:
    void start() override;
    void gameShown(const std::optional<Game>& previous) override;
    void onSelectedItem(const std::optional<MediaItem>& item);
    void scheduleFirstSelection();
    std::optional<MediaItem> displayedItem() const;
    std::unique_ptr<ViewTimer> makeTimer() const;
    // The advance timer's tick: the next item, unless a video is shown.
    void advanceTick();
    void startCountdown();
    void setCountdownSteps(int steps);
    // The wait for the next automatic step begins again: the bar is full.
    void restartCountdown();

    bool m_started = false;
    std::optional<MediaItem> m_selected;
    bool m_autoPlaying = false;
    bool m_hovering = false;
    // The automatic step every 5 seconds, standing still while held.
    HoldableAdvance m_advance;
    std::unique_ptr<ViewTimer> m_resumeTimer;
    std::unique_ptr<ViewTimer> m_countdownTimer;
    // Countdown steps gone since the wait for the next automatic step began.
    int m_countdownSteps = 0;
    bool m_held = false;
    state::Subscription m_selection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
