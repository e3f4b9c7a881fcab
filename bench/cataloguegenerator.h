/*
 * Builds a list of Game values from one seeded random engine. Each game takes its draws in a fixed
 * order: title, engine, tags, then synopsis, with the id derived from the title and the loop
 * index. The word lists are static and shared, so the engine is the only state that changes
 * between draws. An added, removed or reordered draw therefore changes what comes after it, and
 * the same seed then gives another catalogue.
 */
#pragma once

// A reproducible catalogue of generated games for the search benchmarks: titles, tags, engines
// and synopses drawn from Portuguese and English words, with accents, like the real catalogue's.

#include "core/catalogue/game.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <random>

namespace benchdata {

using namespace Qt::Literals::StringLiterals;

class CatalogueGenerator {
public:
    explicit CatalogueGenerator(std::uint32_t seed)
        : m_random(seed) {}

    // A second call on the same generator goes on in the random sequence, so it returns other
    // games, while the index in the ids starts again at 0. With a fresh generator, a smaller count
    // gives the first games of a larger one.
    QList<Game> games(int count) {
        QList<Game> games;
        games.reserve(count);
        for (int i = 0; i < count; ++i) {
            const QString title = this->title();
            std::optional<QString> engine;
            // Four games in five get an engine. The rest keep an empty optional and use no draw
            // for the name.
            if (below(5) != 0)
                engine = pick(engines());
            // Two to five tags, each drawn from the full list, so a game can carry the same tag
            // twice.
            QStringList tags;
            const int tagCount = 2 + below(4);
            for (int t = 0; t < tagCount; ++t)
                tags.append(pick(tagNames()));
            // The index keeps ids unique within one call even when two titles are equal: "Missão
            // da Ilha" at index 7 becomes "missao-da-ilha-7".
            games.append(Game({.id = slug(title) + u"-%1"_s.arg(i),
                               .title = title,
                               .engine = engine,
                               .synopsis = synopsis(),
                               .tags = tags}));
        }
        return games;
    }

private:
    // Changing the number or order of the words changes titles and ids but not the engines, tags
    // or synopses, because a pick takes one draw whatever the list's size.
    static const QStringList& titleWords() {
        static const QStringList words = {
            u"Fazenda"_s,      u"M\u00E1gica"_s, u"Dragon"_s,      u"Quest"_s,    u"Aventura"_s,
            u"Reino"_s,        u"Espada"_s,      u"Cidade"_s,      u"Sombra"_s,   u"Lenda"_s,
            u"Her\u00F3i"_s,   u"Mundo"_s,       u"Corrida"_s,     u"Estrela"_s,  u"Gal\u00E1xia"_s,
            u"Pirata"_s,       u"Ilha"_s,        u"Castelo"_s,     u"Dungeon"_s,  u"Knight"_s,
            u"Legend"_s,       u"Farm"_s,        u"Space"_s,       u"Racer"_s,    u"Puzzle"_s,
            u"Ninja"_s,        u"Rob\u00F4"_s,   u"Cozinha"_s,     u"Floresta"_s, u"Noite"_s,
            u"Fantasma"_s,     u"Tesouro"_s,     u"Jardim"_s,      u"Monstro"_s,  u"Magic"_s,
            u"Kingdom"_s,      u"Shadow"_s,      u"Hero"_s,        u"World"_s,    u"Star"_s,
            u"Ca\u00E7ador"_s, u"Miss\u00E3o"_s, u"Drag\u00E3o"_s, u"Planeta"_s,  u"Tower"_s,
            u"Defense"_s,      u"Runner"_s,      u"Blocos"_s,
        };
        return words;
    }

    static const QStringList& connectors() {
        static const QStringList words = {u"da"_s, u"do"_s, u"de"_s, u"of"_s, u"the"_s, u"e"_s};
        return words;
    }

    static const QStringList& tagNames() {
        static const QStringList words = {
            u"a\u00E7\u00E3o"_s,
            u"aventura"_s,
            u"puzzle"_s,
            u"plataforma"_s,
            u"rpg"_s,
            u"corrida"_s,
            u"estrat\u00E9gia"_s,
            u"casual"_s,
            u"multijogador"_s,
            u"mundo aberto"_s,
            u"pixel art"_s,
            u"terror"_s,
            u"educativo"_s,
            u"simula\u00E7\u00E3o"_s,
            u"fazenda"_s,
            u"roguelike"_s,
            u"arcade"_s,
            u"cooperativo"_s,
            u"narrativa"_s,
            u"explora\u00E7\u00E3o"_s,
        };
        return words;
    }

    static const QStringList& engines() {
        static const QStringList words = {
            u"Unity"_s,       u"Godot"_s,   u"Unreal Engine"_s,      u"GameMaker"_s,
            u"Construct 3"_s, u"Flutter"_s, u"Engine pr\u00F3pria"_s};
        return words;
    }

    // "a" is listed twice, as a Portuguese and as an English word, so it is drawn twice as often
    // as the others.
    static const QStringList& prose() {
        static const QStringList words = {
            u"o"_s,
            u"a"_s,
            u"um"_s,
            u"uma"_s,
            u"jogador"_s,
            u"explora"_s,
            u"mundo"_s,
            u"cheio"_s,
            u"de"_s,
            u"segredos"_s,
            u"e"_s,
            u"desafios"_s,
            u"para"_s,
            u"salvar"_s,
            u"reino"_s,
            u"enquanto"_s,
            u"enfrenta"_s,
            u"monstros"_s,
            u"constr\u00F3i"_s,
            u"sua"_s,
            u"fazenda"_s,
            u"com"_s,
            u"amigos"_s,
            u"em"_s,
            u"miss\u00F5es"_s,
            u"cooperativas"_s,
            u"hist\u00F3ria"_s,
            u"emocionante"_s,
            u"cen\u00E1rios"_s,
            u"coloridos"_s,
            u"the"_s,
            u"player"_s,
            u"explores"_s,
            u"a"_s,
            u"vast"_s,
            u"world"_s,
            u"full"_s,
            u"of"_s,
            u"secrets"_s,
            u"and"_s,
            u"battles"_s,
            u"dragons"_s,
            u"to"_s,
            u"save"_s,
            u"kingdom"_s,
            u"while"_s,
            u"building"_s,
            u"n\u00EDveis"_s,
            u"quebra-cabe\u00E7as"_s,
            u"criativos"_s,
            u"trilha"_s,
            u"sonora"_s,
            u"original"_s,
            u"magia"_s,
            u"antiga"_s,
            u"cidade"_s,
            u"perdida"_s,
            u"tempo"_s,
            u"corrida"_s,
        };
        return words;
    }

    // Returns 0 to bound - 1; bound must be above zero, since it is the divisor. The standard
    // fixes the output of mt19937 but not that of its distributions, so the plain remainder gives
    // the same numbers with every standard library.
    int below(int bound) { return int(m_random() % std::uint32_t(bound)); }

    // The list must not be empty, and the reference lives only as long as the list, which the
    // static lists here satisfy.
    const QString& pick(const QStringList& list) { return list[below(int(list.size()))]; }

    QString title() {
        const int wordCount = 2 + below(3);
        QStringList words;
        for (int i = 0; i < wordCount; ++i) {
            // The first word never has a connector before it and uses no draw for one. With two to
            // four title words, a title has at most seven words.
            if (i > 0 && below(4) == 0)
                words.append(pick(connectors()));
            words.append(pick(titleWords()));
        }
        return words.join(u' ');
    }

    // Joins 45 to 74 words and closes with a full stop.
    QString synopsis() {
        const int wordCount = 45 + below(30);
        QString text;
        for (int i = 0; i < wordCount; ++i) {
            QString word = pick(prose());
            // The word is a copy, so the capital does not reach the shared list. Capitals and the
            // full stops between words are drawn separately.
            if (i == 0 || below(12) == 0)
                word[0] = word[0].toUpper();
            if (i > 0)
                text += below(15) == 0 ? u". "_s : u" "_s;
            text += word;
        }
        return text + u"."_s;
    }

    // Decomposition splits an accented letter into its base letter and a combining mark; the mark
    // matches neither branch and is dropped, so "Galáxia" gives "galaxia". Without it the whole
    // letter would be lost.
    static QString slug(const QString& title) {
        QString out;
        for (const QChar unit : title.normalized(QString::NormalizationForm_D).toLower()) {
            if ((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9'))
                out += unit;
            else if (unit == u' ')
                out += u'-';
        }
        return out;
    }

    // Advanced by every draw, so the result depends on the seed and on all calls made before.
    std::mt19937 m_random;
};

} // namespace benchdata
