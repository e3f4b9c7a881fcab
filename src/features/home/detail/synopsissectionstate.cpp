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

#include <QAbstractTextDocumentLayout>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One thread renders synopses, apart from the pool that reads catalogues: a trial that takes long
// delays only later synopses, which then show as plain text until it ends.
QThreadPool& renderingThread() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

// The generation of the synopsis shown last, read by renderings waiting for their turn.
std::atomic<quint64> latestGeneration{0};

// The rich text, laid out once so that its cost is paid here rather than by the window.
QString render(const QString& markdown, quint64 generation) {
    if (latestGeneration.load() != generation)
        return {};
    QString html = SynopsisRichText::fromMarkdown(markdown);
    // Fonts exist only beside a graphical application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return html;
    QTextDocument trial;
    trial.setHtml(html);
    trial.setTextWidth(SynopsisSectionState::trialWidth);
    trial.documentLayout()->documentSize();
    return html;
}

} // namespace

SynopsisSectionState::SynopsisSectionState(QObject* parent)
    : ScopedViewState(parent) {}

void SynopsisSectionState::setGame(const std::optional<Game>& game) {
    m_follower.keep();
    showGame(game);
}

void SynopsisSectionState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    m_follower.follow(m_scope->container(),
                      [this](const std::optional<Game>& selected) { showGame(selected); });
}

void SynopsisSectionState::showGame(const std::optional<Game>& game) {
    if (SelectedGameFollower::same(game, m_game))
        return;
    m_game = game;
    m_richText.clear();
    m_rendered = false;
    const quint64 generation = ++m_generation;
    // Generations are counted per section; the shared one only lets stale renderings skip work.
    static std::atomic<quint64> sections{0};
    const quint64 shared = ++sections;
    latestGeneration.store(shared);
    Q_EMIT gameChanged();
    if (!m_game)
        return;

    const QString markdown = m_game->synopsis();
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (!watcher->future().isValid() || watcher->future().isCanceled())
            return;
        const QString html = watcher->result();
        if (!html.isNull())
            showRichText(generation, html);
    });
    watcher->setFuture(
        QtConcurrent::run(&renderingThread(), [markdown, shared] { return render(markdown, shared); }));
    QTimer::singleShot(layoutBudgetMs, this, [this, generation, markdown] {
        showRichText(generation, SynopsisRichText::plain(markdown));
    });
}

void SynopsisSectionState::showRichText(quint64 generation, const QString& text) {
    if (generation != m_generation || m_rendered)
        return;
    m_rendered = true;
    m_richText = text;
    Q_EMIT gameChanged();
}

void SynopsisSectionState::openLink(const QString& target) {
    if (!m_scope || !m_game || target.isEmpty())
        return;
    state::Container& container = m_scope->container();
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
