#include "features/shelf/shelfstate.h"

void ShelfState::show(const AppLocalizations& l10n) {
    m_messages.show(l10n.shelfEmpty());
    m_messages.show(lookupAppLocalizations(m_scope->container().read(languageCodeProvider, std::nullopt))
                        .shelfCount(m_shelf.countOfGamesOnTheShelf()));
    // A call on something that is no texts object does not count.
    m_shelf.shelfForgotten();
}
