/*
 * Keeps the rich text of one game's synopsis and opens the links in it. The game comes either from
 * the follower set up in start() or from setGame(), and both end in showGame(), which converts the
 * Markdown once per change so that reading the property costs nothing. openLink() reports a link
 * first and checks it afterwards.
 */
#include "features/home/detail/synopsissectionstate.h"

#include "base/exception.h"
#include "core/providers/catalogueproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/analyticsservice.h"
#include "core/services/backgroundreports.h"
#include "features/home/detail/externalurl.h"
#include "features/home/detail/synopsisrichtext.h"
#include "l10n/applocalizations.h"
#include "state/container.h"
#include "ui/appscope.h"

using namespace Qt::StringLiterals;

SynopsisSectionState::SynopsisSectionState(QObject* parent)
    : ScopedViewState(parent) {}

void SynopsisSectionState::setGame(const std::optional<Game>& game) {
    m_follower.keep();
    showGame(game);
}

void SynopsisSectionState::start() {
    // Returning without a scope leaves m_started false, so a later call can still begin following.
    // Once it is set, further calls add no second follower.
    if (m_started || !m_scope)
        return;
    m_started = true;
    m_follower.follow(m_scope->container(),
                      [this](const std::optional<Game>& selected) { showGame(selected); });
}

void SynopsisSectionState::showGame(const std::optional<Game>& game) {
    // Skips the parsing and the signal when the follower reports the game already shown.
    if (SelectedGameFollower::same(game, m_game))
        return;
    m_game = game;
    m_richText = m_game ? SynopsisRichText::fromMarkdown(m_game->synopsis()) : QString();
    Q_EMIT gameChanged();
}

void SynopsisSectionState::openLink(const QString& target) {
    if (!m_scope || !m_game || target.isEmpty())
        return;
    state::Container& container = m_scope->container();
    // Sent before the address is checked, so a refused link is reported too.
    sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::outboundLinkClicked,
              {{u"url"_s, target}, {u"game_id"_s, m_game->id()}, {u"source"_s, u"synopsis"_s}});
    try {
        // A synopsis may link to web pages and mail addresses, never to files or programs.
        const QUrl address = ExternalUrl::checked(target, ExternalUrl::Kind::link);
        container.read(externalUrlOpenerProvider)(address);
    } catch (...) {
        const AppLocalizations& texts = lookupAppLocalizations(container.read(languageCodeProvider));
        m_scope->messages()->show(texts.couldNotOpenLink(errorText(std::current_exception())));
    }
}
