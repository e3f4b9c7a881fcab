#pragma once

#include "features/home/selectedgamefollower.h"
#include "ui/scopedviewstate.h"

#include "core/models/game.h"
#include "state/container.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The synopsis below the gallery: the selected game's Markdown as rich text, and its links. A link is
// reported as "outbound_link_clicked" with its target as written, then opened when it is a web or
// mail address; anything else is refused with a message.
class SynopsisSectionState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString richText READ richText NOTIFY gameChanged)

public:
    explicit SynopsisSectionState(QObject* parent = nullptr);

    // Shows this game from now on instead of the selected one (tests give their own).
    void setGame(const std::optional<Game>& game);
    QString richText() const { return m_richText; }

    Q_INVOKABLE void openLink(const QString& target);

Q_SIGNALS:
    void gameChanged();

private:
    void start() override;
    void showGame(const std::optional<Game>& game);

    bool m_started = false;
    SelectedGameFollower m_follower;
    std::optional<Game> m_game;
    QString m_richText;
};
