#include "features/home/detail/synopsissectionstate.h"

#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/detail/externalurl.h"
#include "features/home/detail/synopsisrichtext.h"
#include "l10n/applocalizations.h"
#include "state/container.h"
#include "ui/appscope.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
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

// A synopsis's rich text and how long making it and laying it out took.
struct Rendering {
    QString html;
    qint64 elapsedMs = 0;
};

// The rich text, laid out once so that its cost is known here before the window pays it.
Rendering render(const QString& markdown, quint64 generation) {
    if (latestGeneration.load() != generation)
        return {};
    QElapsedTimer timer;
    timer.start();
    QString html = SynopsisRichText::fromMarkdown(markdown);
    // Fonts exist only beside a graphical application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QTextDocument trial;
        trial.setHtml(html);
        trial.setTextWidth(SynopsisSectionState::trialWidth);
        trial.documentLayout()->documentSize();
    }
    return {std::move(html), timer.elapsed()};
}

} // namespace

SynopsisSectionState::SynopsisSectionState(QObject* parent)
    : SelectedGameViewState(parent) {}

void SynopsisSectionState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    followSelection();
}

void SynopsisSectionState::gameShown(const std::optional<Game>&) {
    m_richText.clear();
    m_plainText.clear();
    m_richShown = false;
    m_plainShown = false;
    const quint64 generation = ++m_generation;
    // Generations are counted per section; the shared one only lets stale renderings skip work.
    static std::atomic<quint64> sections{0};
    const quint64 shared = ++sections;
    latestGeneration.store(shared);
    Q_EMIT gameChanged();
    if (!m_game)
        return;

    const QString markdown = m_game->synopsis();
    auto* watcher = new QFutureWatcher<Rendering>(this);
    connect(watcher, &QFutureWatcher<Rendering>::finished, this, [this, watcher, generation, markdown] {
        watcher->deleteLater();
        const Rendering rendering = watcher->result();
        if (rendering.html.isNull())
            return;
        // A rendering that came late because it waited for its turn is still taken; one that took
        // long itself would hold the window as long.
        if (rendering.elapsedMs <= layoutBudgetMs)
            showText(generation, rendering.html, true);
        else
            showText(generation, SynopsisRichText::plain(markdown), false);
    });
    watcher->setFuture(
        QtConcurrent::run(&renderingThread(), [markdown, shared] { return render(markdown, shared); }));
    QTimer::singleShot(layoutBudgetMs, this, [this, generation, markdown] {
        showText(generation, SynopsisRichText::plain(markdown), false);
    });
}

void SynopsisSectionState::showText(quint64 generation, const QString& text, bool rich) {
    if (generation != m_generation || m_richShown || (!rich && m_plainShown))
        return;
    (rich ? m_richShown : m_plainShown) = true;
    m_richText = text;
    // From the text as shown (already bounded for display), so a screen reader hears what is
    // drawn, without its markup.
    m_plainText = QTextDocumentFragment::fromHtml(text).toPlainText();
    Q_EMIT gameChanged();
}

void SynopsisSectionState::openLink(const QString& target) {
    if (!m_scope || !m_game || target.isEmpty())
        return;
    state::Container& container = m_scope->container();
    sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::outboundLinkClicked,
              {{AnalyticsKeys::url, target},
               {AnalyticsKeys::gameId, m_game->id()},
               {AnalyticsKeys::source, u"synopsis"_s}});
    try {
        // A synopsis may link to web pages and mail addresses, never to files or programs.
        const QUrl address = ExternalUrl::checked(target, ExternalUrl::Kind::link);
        container.read(externalUrlOpenerProvider)(address);
    } catch (...) {
        const AppLocalizations& texts = lookupAppLocalizations(container.read(languageCodeProvider));
        m_scope->messages()->show(texts.couldNotOpenLink(playerErrorText(std::current_exception())));
    }
}

QVariantList SynopsisSectionState::linkAreas(const QString& richText, const QFont& font, qreal width) {
    // Laid out as a Text item lays out its rich text: its font, its width, no margin.
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(richText);
    document.setTextWidth(width);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    QVariantList areas;
    QString href;
    int start = 0;
    QString text;
    const auto finish = [&](int end) {
        if (href.isEmpty())
            return;
        const QTextBlock block = document.findBlock(start);
        const QTextLine line = block.layout()->lineForTextPosition(start - block.position());
        if (line.isValid()) {
            const QPointF at = layout->blockBoundingRect(block).topLeft();
            const QTextBlock last = document.findBlock(end);
            const bool sameLine =
                last == block &&
                block.layout()->lineForTextPosition(end - block.position()).lineNumber() == line.lineNumber();
            const qreal left = line.cursorToX(start - block.position());
            const qreal right =
                sameLine ? line.cursorToX(end - block.position()) : line.x() + line.naturalTextWidth();
            areas.append(QVariantMap{{u"href"_s, href},
                                     {u"text"_s, text},
                                     {u"x"_s, at.x() + left},
                                     {u"y"_s, at.y() + line.y()},
                                     {u"width"_s, qMax<qreal>(right - left, 1)},
                                     {u"height"_s, line.height()}});
        }
        href.clear();
        text.clear();
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString target = format.isAnchor() ? format.anchorHref() : QString();
            if (target != href || target.isEmpty())
                finish(fragment.position());
            if (target.isEmpty())
                continue;
            if (href.isEmpty()) {
                href = target;
                start = fragment.position();
            }
            text += fragment.text();
        }
        // A link ends with its block.
        finish(block.position() + block.length() - 1);
    }
    return areas;
}
