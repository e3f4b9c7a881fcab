/*
 * Keeps a copy of the selected game for the detail pane: start() reads it once, then onSelection()
 * takes each change and queues the write that resets the gallery's item.
 */
#include "features/home/detail/gamedetailstate.h"

#include "core/catalogue/catalogueproviders.h"
#include "features/home/detail/gamehandle.h"
#include "features/home/providers/detailproviders.h"
#include "ui/appscope.h"

#include <QTimer>

GameDetailState::GameDetailState(QObject* parent)
    : ScopedViewState(parent) {}

GameDetailState::~GameDetailState() = default;

QVariant GameDetailState::game() const {
    return GameHandle::wrap(m_game);
}

void GameDetailState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    state::Container& container = m_scope->container();
    // Read directly and not through onSelection(), which would also queue a reset of the media
    // item.
    m_game = container.read(selectedGameProvider);
    if (m_game)
        Q_EMIT gameChanged();
    m_selection = container.listen(selectedGameProvider,
                                   [this](const std::optional<Game>& selected) { onSelection(selected); });
}

void GameDetailState::onSelection(const std::optional<Game>& selected) {
    // Compares record instances and not ids, so a new record of the same game counts as a change.
    const bool sameRecord = selected && m_game && selected->instanceKey() == m_game->instanceKey();
    if (sameRecord || (!selected && !m_game))
        return;
    m_game = selected;
    Q_EMIT gameChanged();
    if (!selected)
        return;
    // Not inside the change notification: the write follows once the change has been handled,
    // also when the pane goes away meanwhile.
    const Game game = *selected;
    // The scope is the timer's context object, so the write survives the pane but is dropped with
    // the scope.
    QTimer::singleShot(0, m_scope.data(), [scope = m_scope, game]() {
        if (!scope)
            return;
        const QList<MediaItem>& media = game.media();
        scope->container().set(selectedMediaItemProvider, media.isEmpty()
                                                              ? std::optional<MediaItem>()
                                                              : std::optional<MediaItem>(media.first()));
    });
}
