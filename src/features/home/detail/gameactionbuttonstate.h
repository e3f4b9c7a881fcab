#pragma once

#include "features/home/selectedgameviewstate.h"
#include "ui/downloadrequest.h"

#include "core/catalogue/game.h"
#include "core/installation/gamestatus.h"
#include "features/home/providers/gameplaytimestate.h"
#include "state/asyncvalue.h"
#include "state/container.h"
#include "ui/appscope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

class AppLocalizations;

// The main button of the detail header for the selected game. From the game's catalogue data, its
// installation status, whether it runs and whether a launch is under way it shows one action
// (download, get on the Store, update, play, open, stop) or a status text, and carries the action
// out: the free-space check before a download or update, the launch with its launching flag and
// safety timer, the Store app, stopping a running game. Messages are shown only while the button
// exists.
class GameActionButtonState : public SelectedGameViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // The icon's name ("download", "store", "play", "open", "stop", "update"); empty for none.
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString color READ color NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // The free-space check runs: a modal indicator covers the screen.
    Q_PROPERTY(bool checkingSpace READ checkingSpace NOTIFY checkingSpaceChanged)

public:
    enum class Mode {
        Hidden,      // nothing is shown and no room is taken
        ComingSoon,  // the grey text alone
        Checking,    // the status is determined for the first time
        CheckFailed, // the status could not be determined: the text and "Try again"
        Button,      // a button (possibly disabled)
    };
    Q_ENUM(Mode)

    enum class Action { None, GetOnStore, Download, Update, Play, Open, Stop };
    Q_ENUM(Action)

    // What decides the button.
    struct Inputs {
        bool noDownload = false;
        bool storeTitle = false;
        bool webPlayable = false;
        // The status cell's condition: a value (also one kept while it is determined again), a
        // failure (likewise), or loading for the first time.
        state::AsyncValue<GameStatus> status = state::AsyncValue<GameStatus>::loading();
        bool running = false;
        qint64 sessionSeconds = 0;
        bool launching = false;
    };

    // What the button shows.
    struct Choice {
        Mode mode = Mode::Hidden;
        Action action = Action::None;
        QString label;
        QString icon;
        QString color;
    };

    static Choice choose(const Inputs& inputs, const AppLocalizations& texts);
    static Inputs inputsFor(const Game& game);

    static constexpr std::chrono::milliseconds defaultSafetyTimeout{15000};

    explicit GameActionButtonState(QObject* parent = nullptr);
    ~GameActionButtonState() override;

    Mode mode() const { return m_choice.mode; }
    Action action() const { return m_choice.action; }
    QString label() const { return m_choice.label; }
    QString icon() const { return m_choice.icon; }
    QString color() const { return m_choice.color; }
    bool enabled() const { return m_choice.action != Action::None; }
    bool checkingSpace() const { return m_checkingSpace; }

    // Runs the shown action.
    Q_INVOKABLE void press();
    // "Try again": the status is determined again.
    Q_INVOKABLE void retry();

    // The actions; each completes when it has ended (downloads are only started).
    QCoro::Task<> getOnStore(Game game);
    QCoro::Task<> play(Game game);
    QCoro::Task<> openStoreApp(Game game);
    QCoro::Task<> stop(Game game);

Q_SIGNALS:
    void gameChanged();
    void changed();
    void checkingSpaceChanged();

private:
    // The button's request to download or update the game, which shows the spinner while the
    // space is checked.
    DownloadRequest downloadRequest(const Game& game, bool update);
    void start() override;
    void gameShown(const std::optional<Game>& previous) override;
    void watchGame();
    void watchPlaytime(bool watch);
    void update();
    void setCheckingSpace(bool checking);
    // Play and Open: the launching flag that disables the button meanwhile, the event, the
    // launch and its message are the same for a game of our own and a Store app.
    QCoro::Task<> launch(Game game, Action action);
    // Starts the timer that gives the button back should a launch never end; returns the
    // launch's generation.
    quint64 startSafetyTimer(const QString& id);
    const AppLocalizations& texts() const;

    bool m_started = false;
    Choice m_choice;
    bool m_checkingSpace = false;
    state::AsyncValue<GameStatus> m_status = state::AsyncValue<GameStatus>::loading();
    bool m_launching = false;
    std::optional<GamePlaytimeState> m_playtime;
    state::Subscription m_statusWatch;
    state::Subscription m_launchingWatch;
    state::Subscription m_playtimeWatch;
    state::Subscription m_languageWatch;
    QTimer m_safetyTimer;
    quint64 m_launchGeneration = 0;
};
