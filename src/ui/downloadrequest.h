#pragma once

#include "core/catalogue/game.h"
#include "core/installation/gamestatus.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

class AppLocalizations;
class TransientMessages;

namespace state {
class Container;
}

// The one way to start a game's download, shared by the action button and by install links: it
// asks whether the archive fits on the disk, reports the press, starts the game's task (queued
// behind another game's, continued where a pause left it, or a check of an installed game's files
// when a link names a game that is already there), and tells the player in a message whatever
// keeps the task from going ahead or ends it in a failure.
class DownloadRequest {
public:
    // Who asks; it decides the event sent and the wording of a refusal.
    enum class Origin { downloadButton, updateButton, link };

    DownloadRequest(state::Container& container, TransientMessages& messages, Game game, Origin origin);

    // Whether the container and the messages are still there; nothing more happens once they are
    // gone. Always true unless set.
    std::function<bool()> reachable;
    // Whether whoever asked is still on screen: a refusal is told only then. Always true unless set.
    std::function<bool()> shown;
    // Told once the space check has answered, also when nothing else happens afterwards.
    std::function<void()> spaceChecked;
    // The game's status as the asker knows it; when none, the request determines it.
    std::optional<GameStatus> knownStatus;

    // Completes once the task has started or was refused; the task's own end is not awaited, but
    // its failure is shown. A failure to determine a link's game's status reaches the caller.
    static QCoro::Task<> start(DownloadRequest request);

    // A download that failed, as the player reads it: a plain sentence chosen by the failure's
    // kind, and the failure's text as the detail below it.
    static void showFailure(TransientMessages& messages, const AppLocalizations& texts,
                            const std::exception_ptr& failure);

private:
    state::Container* m_container;
    QPointer<TransientMessages> m_messages;
    Game m_game;
    Origin m_origin;
};
