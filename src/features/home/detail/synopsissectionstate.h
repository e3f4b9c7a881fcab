#pragma once

#include "features/home/selectedgameviewstate.h"

#include "core/catalogue/game.h"
#include "state/container.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The synopsis below the gallery: the selected game's Markdown as rich text, and its links. A link is
// reported as "outbound_link_clicked" with its target as written, then opened when it is a web or
// mail address; anything else is refused with a message.
//
// The rich text is made, and laid out once as a trial, on a worker thread of its own, so that no
// synopsis holds the window: until it is ready, and for good when the trial itself took longer
// than layoutBudgetMs, the synopsis shows as plain text.
class SynopsisSectionState : public SelectedGameViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString richText READ richText NOTIFY gameChanged)
    // The synopsis as a screen reader reads it: the rendered text without its markup.
    Q_PROPERTY(QString plainText READ plainText NOTIFY gameChanged)

public:
    explicit SynopsisSectionState(QObject* parent = nullptr);

    QString richText() const { return m_richText; }
    QString plainText() const { return m_plainText; }

    Q_INVOKABLE void openLink(const QString& target);
    // Where each link of `richText` lies when it is laid out as a Text item of `font` and `width`
    // lays it out: a list of maps with the link's "href" and "text" and its box ("x", "y",
    // "width", "height") on the line where it starts, in the order the text holds them; the
    // keyboard reaches the links through these boxes.
    Q_INVOKABLE static QVariantList linkAreas(const QString& richText, const QFont& font, qreal width);

    static constexpr int layoutBudgetMs = 500;
    // The width at which the trial lays the text out: about the detail pane's.
    static constexpr int trialWidth = 800;

Q_SIGNALS:
    void gameChanged();

private:
    void start() override;
    void gameShown(const std::optional<Game>& previous) override;
    // Shows the rendering of that generation: the rich text replaces the plain one.
    void showText(quint64 generation, const QString& text, bool rich);

    bool m_started = false;
    QString m_richText;
    // Counts the games shown, so that a late rendering of an earlier one is dropped.
    quint64 m_generation = 0;
    bool m_richShown = false;
    bool m_plainShown = false;
    QString m_plainText;
};
