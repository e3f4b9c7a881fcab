#pragma once

#include "core/catalogue/game.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// A catalogue record as a QML value: it holds the record itself, so whoever takes the game from it
// uses the same record instance (the installation status cells are keyed by the instance). Empty
// when no game is given.
class GameHandle {
    Q_GADGET
    Q_PROPERTY(bool valid READ valid CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    GameHandle() = default;
    explicit GameHandle(Game game)
        : m_game(std::move(game)) {}

    bool valid() const { return m_game.has_value(); }
    QString id() const { return m_game ? m_game->id() : QString(); }
    QString title() const { return m_game ? m_game->title() : QString(); }
    const std::optional<Game>& game() const { return m_game; }

    static QVariant wrap(const std::optional<Game>& game);
    // The game a QML value holds; none for anything else.
    static std::optional<Game> unwrap(const QVariant& value);

private:
    std::optional<Game> m_game;
};

Q_DECLARE_METATYPE(GameHandle)
