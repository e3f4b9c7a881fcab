#pragma once

#include "features/home/selectedgamefollower.h"
#include "ui/scopedviewstate.h"

#include "core/models/game.h"
#include "ui/holdableadvance.h"
#include "ui/viewtimer.h"

#include <QObject>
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
// `track` is false only for automatic steps.
class FullscreenViewerState : public ScopedViewState {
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

public:
    static constexpr std::chrono::milliseconds advanceInterval{5000};
    static constexpr std::chrono::milliseconds flashDuration{200};

    explicit FullscreenViewerState(QObject* parent = nullptr);
    ~FullscreenViewerState() override;

    void setTimerFactory(ViewTimer::Factory factory) { m_timerFactory = std::move(factory); }

    // Shows this game from now on instead of the selected one (tests give their own).
    void setGame(const std::optional<Game>& game);
    int count() const { return m_game ? static_cast<int>(m_game->media().size()) : 0; }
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

    // The viewer opens on `index` of the game then selected and starts its advance.
    Q_INVOKABLE void open(int index);
    // The viewer closes: its timers stop.
    Q_INVOKABLE void close();
    Q_INVOKABLE void next(bool track = true);
    Q_INVOKABLE void previous(bool track = true);
    Q_INVOKABLE void chooseDot(int index);
    // A click on the item: with a single item it closes the viewer.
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

private:
    // Nothing to watch: the selection is read when the viewer opens.
    void start() override {}
    void showGame(const std::optional<Game>& game);
    void setCurrent(int index);
    void flash(bool next);
    std::unique_ptr<ViewTimer> makeTimer() const;

    ViewTimer::Factory m_timerFactory;
    SelectedGameFollower m_follower;
    std::optional<Game> m_game;
    int m_currentIndex = 0;
    bool m_open = false;
    bool m_showPrevFlash = false;
    bool m_showNextFlash = false;
    int m_zoomGeneration = 0;
    // The automatic step every 5 seconds, standing still while held.
    HoldableAdvance m_advance;
    std::unique_ptr<ViewTimer> m_prevFlashTimer;
    std::unique_ptr<ViewTimer> m_nextFlashTimer;
};
