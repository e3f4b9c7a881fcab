/*
 * Checks the scoring and ranking of the game search, first on cases worked out by hand and then on
 * pseudo-random texts against the plain version in FuzzySearchReference. The tables go from the
 * score of one text to the weighted score of a game and on to whole rankings. TextSource supplies
 * the random queries and games, and both versions get the same ones. An index is built from games
 * before a search uses it, and a continuation is carried from one search to the next; neither may
 * change a result, and scores are mostly compared bit for bit.
 */
#include "fuzzysearchreference.h"

#include "core/catalogue/fuzzysearch.h"
#include "core/catalogue/game.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

// A text with every unit outside printable ASCII written as \uXXXX, for failure messages.
QString visible(QStringView text) {
    QString out;
    for (const QChar unit : text) {
        if (unit.unicode() >= 0x20 && unit.unicode() < 0x7F)
            out += unit;
        else
            out += u"\\u%1"_s.arg(unit.unicode(), 4, 16, QLatin1Char('0'));
    }
    // The quotes make blanks at either end of the text visible.
    return u"\""_s + out + u"\""_s;
}

// Stricter than ==: it tells 0.0 from -0.0 and accepts no rounding difference, so a changed order
// of floating-point steps can be enough to fail a test.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Compares a score with its expected value: exactly when `tolerance` is 0, else within it.
bool scoreMatches(double actual, double expected, double tolerance) {
    return tolerance == 0.0 ? sameBits(actual, expected) : std::abs(actual - expected) <= tolerance;
}

// With 17 significant digits two different doubles never print alike, so even a difference in the
// last bit can be seen.
QString scoreMismatch(double actual, double expected) {
    return u"score %1, expected %2"_s.arg(actual, 0, 'g', 17).arg(expected, 0, 'g', 17);
}

// The synopsis is "-" unless given, a text that adds nothing to the score of queries such as
// "zelda". Tags and engine are left out by default.
Game makeGame(const QString& id, const QString& title, const QStringList& tags = {},
              const std::optional<QString>& engine = std::nullopt, const QString& synopsis = u"-"_s) {
    return Game({.id = id, .title = title, .engine = engine, .synopsis = synopsis, .tags = tags});
}

QStringList idsOf(const QList<Game>& games) {
    QStringList ids;
    for (const Game& game : games)
        ids.append(game.id());
    return ids;
}

// A small catalogue in which the query "zelda" meets every rule and two games tie.
QList<Game> zeldaCatalogue() {
    // The two games titled "Zelda" score alike for that query. b-1 stands before a-2, so a tie
    // settled by id and not by catalogue order would be noticed.
    return {
        makeGame(u"b-1"_s, u"Zelda"_s),
        makeGame(u"mario"_s, u"Mario Kart"_s, {u"Racing"_s}, u"Unity"_s, u"Corridas de kart."_s),
        makeGame(u"a-2"_s, u"Zelda"_s),
        makeGame(u"tag-only"_s, u"Outro"_s, {u"zelda-like"_s, u"aventura"_s}),
        makeGame(u"zelda-saga"_s, u"Legend of Zelda"_s),
    };
}

// Random texts over a small alphabet with upper case, accents, several kinds of white space,
// a character that lowers to two units and one outside the BMP.
class TextSource {
public:
    // The standard fixes the sequence mt19937 yields for a seed. The methods reduce its numbers
    // with % and use no standard distribution, whose results may differ between libraries.
    explicit TextSource(std::uint32_t seed)
        : m_random(seed) {}

    QString text(int maxPieces) {
        // So few letters make equal words, shared parts and near misses common. U+00A0 and U+3000
        // look like blanks but must not split words, U+0130 grows to two units in lower case, and
        // the last piece is a surrogate pair.
        static const QStringList pieces = {
            u"a"_s,      u"b"_s,   u"c"_s,      u"A"_s,      u"B"_s,      u"\u00E9"_s,     u"\u00C9"_s,
            u"\u00E3"_s, u" "_s,   u"  "_s,     u"\t"_s,     u"\n"_s,     u"-"_s,          u"ab"_s,
            u"ba"_s,     u"abc"_s, u"\u00A0"_s, u"\u3000"_s, u"\u0130"_s, u"\U0001F3AE"_s,
        };
        // Draws from 0 to maxPieces pieces, so the text may be empty; with pieces of up to three
        // units it has at most three times maxPieces units.
        const int count = int(m_random() % std::uint32_t(maxPieces + 1));
        QString out;
        for (int i = 0; i < count; ++i)
            out += pieces[qsizetype(m_random() % std::uint32_t(pieces.size()))];
        return out;
    }

    // A text of long words, so that words of more than 64 units are compared too.
    QString longWords() {
        QString out;
        // Gives 40 to 159 units.
        const int length = 40 + int(m_random() % 120);
        for (int i = 0; i < length; ++i) {
            // Of 40 picks one is a blank, 19 are "a", 15 are "b" and 5 are "C". A blank is rare
            // enough for many words to pass 64 units, and the capital makes lower-casing matter
            // here too.
            const std::uint32_t pick = m_random() % 40;
            out += pick == 0 ? QChar(u' ') : pick < 20 ? QChar(u'a') : pick < 35 ? QChar(u'b') : QChar(u'C');
        }
        return out;
    }

    std::uint32_t next() { return m_random(); }

private:
    // Every draw moves this state on, so one draw more or less changes all texts that follow.
    std::mt19937 m_random;
};

// How a list is searched: without index, through an index of the whole list, or through an
// index of every other game with the list in reverse order (the rest scored without it).
enum class Indexing { none, whole, partReversed };

// Games with random texts in every field; engines and tags often recur.
QList<Game> randomGames(TextSource& source, int count) {
    // Builds games with 0 to 3 tags and an engine in about half of them. Random texts may be
    // empty, so empty titles and tags occur as well as games without an engine.
    QList<Game> games;
    for (int i = 0; i < count; ++i) {
        QStringList tags;
        const int tagCount = int(source.next() % 4);
        for (int t = 0; t < tagCount; ++t)
            tags.append(source.text(4));
        std::optional<QString> engine;
        if (source.next() % 2 == 0)
            engine = source.text(3);
        // No piece of random text holds a digit, so the number after "g" keeps the ids distinct
        // even where their random ends agree.
        games.append(
            makeGame(u"g%1"_s.arg(i) + source.text(3), source.text(8), tags, engine, source.text(30)));
    }
    return games;
}

} // namespace

class FuzzySearchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a query, a target and the expected score. Tolerance 0 asks for the very same
    // bits; 1e-12 allows for rounding where the expected number is written as a decimal or with
    // another order of steps.
    void fuzzyScore_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("target");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance");

        // A query found whole in the target scores 0.85 + 0.15 * its share of the length: 5 of 10
        // units give 0.925. This comes before the comparison of words, where "mario" would equal a
        // word and score 1.
        QTest::newRow("substring") << u"mario"_s << u"Mario Kart"_s << 0.925 << 1e-12;
        // The whole query does not occur in the target, so the words are compared in pairs and the
        // best pair counts: "kart" equals "kart" and gives 1, though "racer" finds no equal.
        QTest::newRow("word equal to a word") << u"kart racer"_s << u"mario kart"_s << 1.0 << 0.0;
        // The nearest word is "mario", 2 edits away over 5 units: 1 - 2/5 = 0.6. The letters m, r,
        // o also occur in order, which alone would give at least 0.7, so a usable pair of words is
        // taken before that later step is tried.
        QTest::newRow("edit distance 2 over 5") << u"mro"_s << u"mario kart"_s << 0.6 << 1e-12;
        // No word is near enough, but f, z and m occur in this order. None of them are neighbours
        // in the target, so the score stays at the base of 0.7.
        QTest::newRow("subsequence without runs") << u"fzm"_s << u"fazenda magica"_s << 0.7 << 0.0;
        QTest::newRow("equal texts") << u"Mario Kart"_s << u"mario kart"_s << 1.0 << 0.0;
        QTest::newRow("empty query") << QString() << u"mario"_s << 0.0 << 0.0;
        QTest::newRow("empty target") << u"mario"_s << QString() << 0.0 << 0.0;
        QTest::newRow("both empty") << QString() << QString() << 0.0 << 0.0;
        QTest::newRow("substring inside a word") << u"abc"_s << u"xabcx"_s << 0.94 << 1e-12;
        // A query word inside a target word scores 0.7 + 0.3 * its share: "art" has 3 of the 4
        // units of "kart", so 0.925. The base is lower than the 0.85 for a whole query found in
        // the target.
        QTest::newRow("query word inside a target word")
            << u"art zzzzzzzz"_s << u"mario kart"_s << 0.925 << 1e-12;
        // "kart" inside "karts" already gives 0.7 + 0.3 * 4/5 = 0.94, and the equal word comes
        // later. The search for the best pair must not stop at the first good one.
        QTest::newRow("best pair found after a good one") << u"kart zz"_s << u"karts kart"_s << 1.0 << 0.0;
        // The first target word shares its first and last four units with the query word and
        // differs only in between. A comparison that looked at the ends alone would take the two
        // for equal.
        QTest::newRow("words alike at both ends are told apart")
            << u"abcdxxxxefgh zz"_s << u"abcdyyyyefgh abcdxxxxefgh"_s << 1.0 << 0.0;
        // 1 - 2/4 would be 0.5, but a similarity this low counts as 0, while the 0.6 of the row
        // with "mro" is kept.
        QTest::newRow("distance 2 over length 4 is 0") << u"abcd"_s << u"abxy"_s << 0.0 << 0.0;
        QTest::newRow("distance 1 over length 4") << u"cafe"_s << u"caf\u00E9"_s << 0.75 << 1e-12;
        // The bonus is 0.21 * neighbouring pairs / query length. "ab" is one pair and "z" stands
        // apart, so 1 of 3 gives 0.77.
        QTest::newRow("subsequence, one run of 2") << u"abz"_s << u"abqqqqz"_s << 0.7 + 0.21 * 1 / 3 << 1e-12;
        // A run of three units holds two neighbouring pairs, so two such runs give 4 pairs over 6
        // units, 0.84 in all.
        QTest::newRow("subsequence, two runs of 3")
            << u"abcxyz"_s << u"abc-------xyz"_s << 0.7 + 0.21 * 4 / 6 << 1e-12;
        QTest::newRow("subsequence, run broken by another unit")
            << u"abab"_s << u"ab-------ab"_s << 0.7 + 0.21 * 2 / 4 << 1e-12;
        QTest::newRow("subsequence takes the earliest match")
            << u"aab"_s << u"a-ab-------"_s << 0.7 + 0.21 * 1 / 3 << 1e-12;
        QTest::newRow("no match at all") << u"0123456789"_s << u"mario kart"_s << 0.0 << 0.0;
        QTest::newRow("accent differs from plain letter") << u"\u00E9"_s << u"e"_s << 0.0 << 0.0;
        // Only the two accented letters differ once the case is levelled. That is 2 edits over 4
        // units, which falls to 0 like the row with "abxy".
        QTest::newRow("accented words stay apart") << u"a\u00E7\u00E3o"_s << u"ACAO"_s << 0.0 << 0.0;
        QTest::newRow("upper case accent") << u"\u00C9"_s << u"\u00E9"_s << 1.0 << 0.0;
        QTest::newRow("letter case ignored") << u"MARIO"_s << u"mario kart"_s << 0.925 << 1e-12;
        QTest::newRow("split at tabs and newlines")
            << u"racer kart"_s << u"mario\tkart\n\nracing"_s << 1.0 << 0.0;
        QTest::newRow("split at several blanks and CR, VT, FF")
            << u"kart racer"_s << u"mario  \r\v\fkart"_s << 1.0 << 0.0;
        // The no-break space leaves the target one word of 10 units that contains the 4 of "kart":
        // 0.7 + 0.3 * 4/10 = 0.82. Had it split, the equal word would have given 1.
        QTest::newRow("no split at no-break space")
            << u"kart racer"_s << u"mario\u00A0kart"_s << 0.7 + 0.3 * 4 / 10 << 1e-12;
        QTest::newRow("no split at ideographic space")
            << u"kart racer"_s << u"mario\u3000kart"_s << 0.7 + 0.3 * 4 / 10 << 1e-12;
        // The blanks do not occur in the target as a run of three, and splitting them leaves no
        // words to compare.
        QTest::newRow("query of blanks only") << u"   "_s << u"a b"_s << 0.0 << 0.0;
        // Lengths are counted in UTF-16 units: 5 for "mario", 1 for the blank and 2 for the emoji
        // make 8.
        QTest::newRow("emoji counts two units")
            << u"mario"_s << u"mario \U0001F3AE"_s << 0.85 + 0.15 * 5 / 8 << 1e-12;
        // The target becomes "i" and a combining dot in lower case. Its length must be taken after
        // that step: 0.85 + 0.15 * 1/2 = 0.925.
        QTest::newRow("dotted capital I lowers to two units") << u"i"_s << u"\u0130"_s << 0.925 << 1e-12;
        // Two units at the end differ, so the score is 1 - 2/65. The added "zz" makes the query
        // two words, and the long word alone decides the score. This row and the next lie just
        // beyond 64 units, where the distance must stay exact.
        QTest::newRow("query word of 65 units")
            << QString(65, u'a') + u" zz"_s << QString(63, u'a') + u"bb"_s << 1 - 2.0 / 65 << 0.0;
        QTest::newRow("words longer than 64 units")
            << QString(70, u'a') + u" zz"_s << QString(68, u'a') + u"bb"_s << 1 - 2.0 / 70 << 0.0;
    }

    void fuzzyScore() {
        QFETCH(QString, query);
        QFETCH(QString, target);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        const double actual = FuzzySearch::fuzzyScore(query, target);
        QVERIFY2(scoreMatches(actual, expected, tolerance), qPrintable(scoreMismatch(actual, expected)));
    }

    // The similarity is 1 - distance / length of the longer text, and 0 where that comes to one
    // half or less, as the rows with 2 edits over 4 units show.
    void levenshtein_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("distance");
        QTest::addColumn<double>("similarity");

        QTest::newRow("classic") << u"kitten"_s << u"sitting"_s << 3 << 1 - 3.0 / 7;
        QTest::newRow("empty a") << QString() << u"abc"_s << 3 << 0.0;
        QTest::newRow("empty b") << u"abc"_s << QString() << 3 << 0.0;
        // Two empty texts are fully similar here, while fuzzyScore gives 0 for them.
        QTest::newRow("both empty") << QString() << QString() << 0 << 1.0;
        QTest::newRow("equal") << u"fazenda"_s << u"fazenda"_s << 0 << 1.0;
        QTest::newRow("distance 2 over 4 gives 0") << u"abcd"_s << u"abxy"_s << 2 << 0.0;
        QTest::newRow("distance 1 over 4") << u"abcd"_s << u"abxd"_s << 1 << 0.75;
        // These functions take the texts as they are; only fuzzyScore levels the case first.
        QTest::newRow("case counts here") << u"Abc"_s << u"abc"_s << 1 << 1 - 1.0 / 3;
        // Swapping two neighbours is not an edit of its own: it costs two replacements.
        QTest::newRow("transposition costs 2") << u"fazenda"_s << u"fazneda"_s << 2 << 1 - 2.0 / 7;
        QTest::newRow("emoji is two units") << u"\U0001F3AE"_s << u"x"_s << 2 << 0.0;
        QTest::newRow("64 units") << QString(64, u'a') << QString(60, u'a') + u"bbbb"_s << 4 << 1 - 4.0 / 64;
        // The first and the last unit both differ, so neither end can be skipped as equal and the
        // whole 65 units have to be compared.
        QTest::newRow("65 units against 65")
            << QString(65, u'a') << u"b"_s + QString(63, u'a') + u"b"_s << 2 << 1 - 2.0 / 65;
        // One "x" becomes "y" and 97 units are removed, 98 edits in all. The similarity of 0.02
        // then falls to 0.
        QTest::newRow("long against short") << QString(100, u'x') << u"xyx"_s << 98 << 0.0;
    }

    void levenshtein() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, distance);
        QFETCH(double, similarity);
        QCOMPARE(FuzzySearch::levenshteinDistance(a, b), distance);
        // The distance must not depend on which text comes first, also where one is empty or much
        // longer.
        QCOMPARE(FuzzySearch::levenshteinDistance(b, a), distance);
        const double actual = FuzzySearch::levenshteinSimilarity(a, b);
        QVERIFY2(sameBits(actual, similarity), qPrintable(scoreMismatch(actual, similarity)));
    }

    // The score is the weighted sum of the field scores divided by 11: title 4, synopsis 2.5,
    // engine 2, tags 1.5 and id 1. An empty field adds nothing, but its weight stays in the
    // divisor.
    void bestFuzzyScore_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("synopsis");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance");

        // "mario" scores 0.925 in the title and also in the id, which has 10 units too. So (4 + 1)
        // * 0.925 / 11 = 0.42045, which this row checks as rounded and the next to 1e-12.
        QTest::newRow("worked example") << u"mario"_s << u"Mario Kart"_s << QString() << QString() << u"-"_s
                                        << u"mario-kart"_s << 0.420 << 5e-4;
        QTest::newRow("worked example, unrounded") << u"mario"_s << u"Mario Kart"_s << QString() << QString()
                                                   << u"-"_s << u"mario-kart"_s << 5 * 0.925 / 11 << 1e-12;
        // Only the title matches, and fully, so the score is 4/11 even though tags and engine are
        // empty.
        QTest::newRow("title only") << u"zelda"_s << u"Zelda"_s << QString() << QString() << u"-"_s << u"g1"_s
                                    << 4.0 / 11 << 0.0;
        QTest::newRow("every field equal")
            << u"x"_s << u"X"_s << u"x"_s << u"x"_s << u"x"_s << u"x"_s << 1.0 << 0.0;
        // Scored as one text the tags would give 0.85 + 0.15 * 4/18, about 0.883. Word by word
        // "kart" gives 1, hence the full 1.5/11.
        QTest::newRow("tags scored word by word, best word")
            << u"kart"_s << u"-"_s << u"racing  kart mundo"_s << QString() << u"-"_s << u"-"_s << 1.5 / 11
            << 0.0;
        QTest::newRow("engine weighs 2")
            << u"godot"_s << u"-"_s << QString() << u"Godot"_s << u"-"_s << u"-"_s << 2.0 / 11 << 0.0;
        QTest::newRow("synopsis weighs 2.5")
            << u"godot"_s << u"-"_s << QString() << QString() << u"Godot"_s << u"-"_s << 2.5 / 11 << 0.0;
        QTest::newRow("nothing matches") << u"0123456789"_s << u"Mario Kart"_s << u"racing"_s << u"Unity"_s
                                         << u"Corridas."_s << u"mario-kart"_s << 0.0 << 0.0;
        QTest::newRow("empty query") << QString() << u"Mario Kart"_s << u"racing"_s << u"Unity"_s << u"-"_s
                                     << u"mario-kart"_s << 0.0 << 0.0;
    }

    void bestFuzzyScore() {
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFETCH(QString, tags);
        QFETCH(QString, engine);
        QFETCH(QString, synopsis);
        QFETCH(QString, id);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        // All arguments are strings, so two fields swapped in this call would still compile. The
        // rows where a single field matches catch it, as each field has another weight.
        const double actual = FuzzySearch::bestFuzzyScore(query, title, tags, engine, synopsis, id);
        QVERIFY2(scoreMatches(actual, expected, tolerance), qPrintable(scoreMismatch(actual, expected)));
    }

    // Words are split exactly where QRegularExpression("\\s+") splits them in this Qt: at ASCII white
    // space only, not at the other Unicode spaces.
    void wordSeparators_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("splits");

        // Holds the six ASCII separators, which split, and other characters that are blanks,
        // separators or invisible in Unicode, which do not.
        const QList<std::pair<char16_t, bool>> table = {
            {u' ', true},       {u'\t', true},      {u'\n', true},      {u'\v', true},
            {u'\f', true},      {u'\r', true},      {u'\u001C', false}, {u'\u0085', false},
            {u'\u00A0', false}, {u'\u1680', false}, {u'\u180E', false}, {u'\u2000', false},
            {u'\u2005', false}, {u'\u200A', false}, {u'\u200B', false}, {u'\u2028', false},
            {u'\u2029', false}, {u'\u202F', false}, {u'\u205F', false}, {u'\u3000', false},
            {u'\uFEFF', false},
        };
        for (const auto& [unit, splits] : table) {
            QTest::addRow("U+%04X", unsigned(unit)) << QString(QChar(unit)) << splits;
        }
    }

    void wordSeparators() {
        QFETCH(QString, separator);
        QFETCH(bool, splits);
        static const QRegularExpression whiteSpace(u"\\s+"_s);
        // Checks the table itself against the regular expression first, so a wrong entry is not
        // mistaken for a fault of the search.
        QCOMPARE(whiteSpace.match(separator).hasMatch(), splits);
        // If the separator splits, "kart" is a word of its own and scores 1. If not, it is only a
        // part of one word of 10 units and scores 0.82, so the score tells whether the split took
        // place.
        const double score = FuzzySearch::fuzzyScore(u"kart racer"_s, u"mario"_s + separator + u"kart"_s);
        QCOMPARE(score == 1.0, splits);
    }

    void wordSeparatorsAgreeWithRegularExpressionForEveryUnit() {
        static const QRegularExpression whiteSpace(u"\\s"_s);
        // The counter is wider than 16 bits on purpose: a char16_t would wrap round after 0xFFFF
        // and the loop would never end.
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            // Half of a surrogate pair alone is not valid UTF-16, which the regular expression
            // needs in order to match.
            if (unit >= 0xD800 && unit < 0xE000)
                continue;
            const QString separator{QChar(char16_t(unit))};
            const bool splits = whiteSpace.match(separator).hasMatch();
            const double score = FuzzySearch::fuzzyScore(u"kart racer"_s, u"mario"_s + separator + u"kart"_s);
            QVERIFY2((score == 1.0) == splits,
                     qPrintable(u"U+%1"_s.arg(unsigned(unit), 4, 16, QLatin1Char('0'))));
        }
    }

    // Compares each unit by itself and then all of them in one text, where a unit that grows in
    // lower case shifts those behind it. Surrogates are included here, alone as well as in the
    // long text.
    void lowerCaseMatchesQString() {
        QString everyUnit;
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            const QString one{QChar(char16_t(unit))};
            QVERIFY2(FuzzySearch::toLower(one) == one.toLower(), qPrintable(visible(one)));
            everyUnit += one;
        }
        QCOMPARE(FuzzySearch::toLower(everyUnit), everyUnit.toLower());
        // Adds what single units cannot show: a capital letter outside the BMP, an emoji without
        // case and U+0130 within a word. The lone surrogate is appended as a QChar because a
        // string literal may not contain one.
        const QString mixed = u"\U00010400\U0001F3AE Caf\u00C9 \u0130stanbul \u03A3\u0391 "_s +
                              QChar(char16_t(0xD800)) + u"x"_s;
        QCOMPARE(FuzzySearch::toLower(mixed), mixed.toLower());
    }

    // For "zelda" the game zelda-saga gets 0.9 for its title and 0.925 for its id, (4 * 0.9 +
    // 0.925) / 11 = 0.411. The two equal titles get 4/11 = 0.364 each, and tag-only gets 1.5 *
    // 0.925 / 11 = 0.126. The game mario scores 0 and is left out.
    void rank_data() {
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<QStringList>("ids");

        const QStringList catalogueOrder = {u"b-1"_s, u"mario"_s, u"a-2"_s, u"tag-only"_s, u"zelda-saga"_s};
        QTest::newRow("empty text keeps the catalogue") << QString() << catalogueOrder;
        QTest::newRow("blank text keeps the catalogue") << u" \t\n "_s << catalogueOrder;
        QTest::newRow("digits match nothing") << u"0123456789"_s << QStringList();
        // zelda-saga: title substring and id substring; b-1 and a-2 tie on the title and keep their order.
        QTest::newRow("best first, ties in catalogue order")
            << u"zelda"_s << QStringList{u"zelda-saga"_s, u"b-1"_s, u"a-2"_s, u"tag-only"_s};
        QTest::newRow("upper case and surrounding blanks")
            << u"  ZELDA\t"_s << QStringList{u"zelda-saga"_s, u"b-1"_s, u"a-2"_s, u"tag-only"_s};
        // The letter is in the title "Mario Kart", while the other game has it only in its tag
        // "zelda-like".
        QTest::newRow("one letter finds every game with it")
            << u"k"_s << QStringList{u"mario"_s, u"tag-only"_s};
    }

    void rank() {
        QFETCH(QString, searchText);
        QFETCH(QStringList, ids);
        const QList<Game> catalogue = zeldaCatalogue();
        const QList<Game> ranked = FuzzySearch::rank(catalogue, searchText);
        QCOMPARE(idsOf(ranked), ids);

        const QList<FuzzySearch::Result> results = FuzzySearch::search(catalogue, searchText);
        // For blank text the two functions differ: search finds nothing, while rank hands back the
        // whole catalogue in its order.
        if (searchText.trimmed().isEmpty()) {
            QVERIFY(results.isEmpty());
            for (qsizetype i = 0; i < catalogue.size(); ++i)
                QCOMPARE(ranked[i].instanceKey(), catalogue[i].instanceKey());
            return;
        }
        // In this catalogue the rule that titles come first and the order by score agree, so both
        // lists can be compared item by item. The sizes are compared first, which keeps the
        // indexes below in range.
        QCOMPARE(results.size(), ranked.size());
        for (qsizetype i = 0; i < results.size(); ++i) {
            const Game& game = results[i].game;
            QCOMPARE(game.instanceKey(), ranked[i].instanceKey());
            // Repeats what search does with a game: the search text is lower-cased and trimmed,
            // the tags are joined with blanks, and a missing engine counts as empty text.
            const double expected = FuzzySearch::bestFuzzyScore(
                searchText.toLower().trimmed(), game.title(), game.tags().join(u' '),
                game.engine().value_or(QString()), game.synopsis(), game.id());
            QVERIFY(sameBits(results[i].score, expected));
            // Games with a score of 0 must not be listed, and the scores may never rise from one
            // result to the next.
            QVERIFY(results[i].score > 0.0);
            if (i > 0)
                QVERIFY(results[i - 1].score >= results[i].score);
        }
    }

    // Random inputs against the plain transcription in fuzzysearchreference.h, bit for bit.
    // A game whose title holds the text comes before every game that only mentions it in its
    // synopsis, tags, engine or id, however often they do.
    void titlesComeFirst_data() {
        // The column for the second game is empty where only the first place is checked.
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // By score alone tidal would win: engine, tags and synopsis give it about 0.515, against
        // about 0.406 for nightmare with its title and id. The title has to decide.
        QTest::newRow("a part of a title") << u"mare"_s << u"nightmare"_s << u"tidal"_s;
        QTest::newRow("a title word's beginning") << u"estu"_s << u"studio"_s << u"guide"_s;
        // The words of the search text may begin title words in any order: "har" belongs to
        // "Harbor", the second word, and "nig" to "Nightmare".
        QTest::newRow("each word's beginning") << u"har nig"_s << u"nightmare"_s << QString();
        QTest::newRow("upper case") << u"MARE"_s << u"nightmare"_s << u"tidal"_s;
        QTest::newRow("a whole title") << u"tidal quest"_s << u"tidal"_s << QString();
        // Without a match in a title the score decides. Both games have the word in the synopsis,
        // and tidal has it as a tag as well.
        QTest::newRow("no title holds it: the best score") << u"oceano"_s << u"tidal"_s << u"guide"_s;
    }
    void titlesComeFirst() {
        QFETCH(QString, searchText);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QList<Game> games{
            Game(Game::Data{.id = u"tidal"_s,
                            .title = u"Tidal Quest"_s,
                            .engine = u"mare"_s,
                            .synopsis = u"Mare mare, estudio do mare e do oceano"_s,
                            .tags = {u"mare"_s, u"oceano"_s}}),
            Game(Game::Data{.id = u"guide"_s,
                            .title = u"Field Guide"_s,
                            .synopsis = u"Estudio de campo, oceano"_s,
                            .tags = {u"estudio"_s}}),
            Game(Game::Data{.id = u"nightmare"_s, .title = u"Nightmare Harbor"_s}),
            Game(Game::Data{.id = u"studio"_s, .title = u"Estudio Nocturno"_s}),
        };
        const std::shared_ptr<const FuzzySearch::Index> index = FuzzySearch::index(games);
        // Runs every check without an index and then with one. The cast gives both entries of the
        // list the same pointer type, and the shared pointer above keeps the index alive
        // meanwhile.
        for (const FuzzySearch::Index* through :
             {static_cast<const FuzzySearch::Index*>(nullptr), index.get()}) {
            const QStringList ranked = idsOf(FuzzySearch::rank(games, searchText, through));
            QVERIFY(!ranked.isEmpty());
            QCOMPARE(ranked.first(), first);
            // value(1) gives an empty string if there is only one result, so the comparison fails
            // properly where an index out of range would stop the program.
            if (!second.isEmpty())
                QCOMPARE(ranked.value(1), second);
            QCOMPARE(ranked, idsOf(FuzzySearchReference::rank(games, searchText)));
        }
    }

    void agreesWithPlainTranscription() {
        TextSource source(20240611);
        for (int round = 0; round < 4000; ++round) {
            // Every tenth round uses long words, 400 of the 4000, and the rest use short mixed
            // texts.
            const bool longWords = round % 10 == 9;
            const QString query = longWords ? source.longWords() : source.text(6);
            const QString target = longWords ? source.longWords() : source.text(20);
            const QString context = visible(query) + u" / "_s + visible(target);

            const double score = FuzzySearch::fuzzyScore(query, target);
            const double expectedScore = FuzzySearchReference::fuzzyScore(query, target);
            QVERIFY2(sameBits(score, expectedScore),
                     qPrintable(context + u": "_s + scoreMismatch(score, expectedScore)));
            QVERIFY2(FuzzySearch::levenshteinDistance(query, target) ==
                         FuzzySearchReference::levenshteinDistance(query, target),
                     qPrintable(context));
            QVERIFY2(sameBits(FuzzySearch::levenshteinSimilarity(query, target),
                              FuzzySearchReference::levenshteinSimilarity(query, target)),
                     qPrintable(context));
        }
        // Repeats the comparison for the weighted score, with random texts in all five fields.
        for (int round = 0; round < 1000; ++round) {
            const QString query = source.text(4);
            const QString title = source.text(8);
            const QString tags = source.text(10);
            const QString engine = source.text(3);
            const QString synopsis = source.text(30);
            const QString id = source.text(6);
            const double score = FuzzySearch::bestFuzzyScore(query, title, tags, engine, synopsis, id);
            const double expected =
                FuzzySearchReference::bestFuzzyScore(query, title, tags, engine, synopsis, id);
            QVERIFY2(sameBits(score, expected),
                     qPrintable(visible(query) + u": "_s + scoreMismatch(score, expected)));
        }
    }

    void searchAgreesWithPlainTranscription_data() {
        QTest::addColumn<int>("gameCount");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<Indexing>("indexing");
        // The large list gets fewer rounds, since each round scores every game twice with each
        // version, once to search and once to rank.
        QTest::newRow("small list, one pass") << 300 << 60 << Indexing::none;
        // Large lists are scored in slices on several threads.
        QTest::newRow("large list, in slices") << 6000 << 8 << Indexing::none;
        QTest::newRow("through an index of the list") << 300 << 60 << Indexing::whole;
        QTest::newRow("through an index of part of the list, out of order")
            << 300 << 60 << Indexing::partReversed;
    }
    void searchAgreesWithPlainTranscription() {
        QFETCH(int, gameCount);
        QFETCH(int, rounds);
        QFETCH(Indexing, indexing);
        // The source starts anew for each row, so the rows with 300 games search the same games
        // and differ only in the way they are indexed.
        TextSource source(7);
        QList<Game> games = randomGames(source, gameCount);
        std::shared_ptr<const FuzzySearch::Index> index;
        if (indexing == Indexing::whole)
            index = FuzzySearch::index(games);
        // Indexes every second game, 150 of 300, and reverses the list only afterwards. A position
        // in the index then does not fit the position in the list, so an entry must be matched to
        // its game in another way. The list used for building ends with this block, while the
        // index lives on.
        if (indexing == Indexing::partReversed) {
            QList<Game> part;
            for (qsizetype i = 0; i < games.size(); i += 2)
                part.append(games[i]);
            index = FuzzySearch::index(part);
            std::reverse(games.begin(), games.end());
        }
        for (int round = 0; round < rounds; ++round) {
            const QString searchText = source.text(4);
            const QList<FuzzySearch::Result> results = FuzzySearch::search(games, searchText, index.get());
            const auto expected = FuzzySearchReference::search(games, searchText);
            // A different number of results ends the test here, before the loop could read past
            // the end of the shorter list.
            QCOMPARE(std::size_t(results.size()), expected.size());
            for (qsizetype i = 0; i < results.size(); ++i) {
                QCOMPARE(results[i].game.instanceKey(), expected[std::size_t(i)].first.instanceKey());
                QVERIFY(sameBits(results[i].score, expected[std::size_t(i)].second));
            }
            QCOMPARE(idsOf(FuzzySearch::rank(games, searchText, index.get())),
                     idsOf(FuzzySearchReference::rank(games, searchText)));
        }
    }

    // Typing, deleting and replacing the search text with one continuation gives at every step
    // exactly the ranking of a fresh search; so does a new index (a new catalogue) between steps.
    void continuedRankingsEqualFreshOnes_data() {
        // Each row is a sequence of search texts typed one after another. The step "#new" is not
        // searched: it stands for a change of catalogue.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("extending key by key")
            << QStringList{u"a"_s, u"ab"_s, u"abc"_s, u"abca"_s, u"abcab"_s};
        // Blanks at the ends come and go and the case is mixed, so one step may extend the one
        // before it only after trimming and lower-casing.
        QTest::newRow("extending across blanks and case")
            << QStringList{u" A"_s, u" Ab "_s, u" Ab c"_s, u" Ab c\u00C9"_s, u" Ab c\u00C9\u0130b"_s};
        QTest::newRow("shortening") << QStringList{u"abcab"_s, u"abca"_s, u"abc"_s, u"ab"_s, u"a"_s};
        QTest::newRow("replacing and clearing")
            << QStringList{u"ab"_s, u"ba"_s, u"bab"_s, QString(), u"b"_s, u"ba"_s, u"c"_s, u"ca"_s};
        // "abc" extends "ab", but the games have changed in between. What was remembered for "ab"
        // belongs to the old catalogue and must not narrow the new search.
        QTest::newRow("a new index between extensions") << QStringList{u"a"_s, u"ab"_s, u"#new"_s, u"abc"_s};
    }
    void continuedRankingsEqualFreshOnes() {
        QFETCH(QStringList, steps);
        TextSource source(11);
        QList<Game> games = randomGames(source, 400);
        std::shared_ptr<const FuzzySearch::Index> index = FuzzySearch::index(games);
        // One continuation serves all steps and is kept through a change of index too. It may save
        // work, but must not show in the results.
        const std::shared_ptr<FuzzySearch::Continuation> continuation = FuzzySearch::continuation();
        for (const QString& step : std::as_const(steps)) {
            if (step == u"#new"_s) {
                // The new index is built after the games are replaced, so that it belongs to the
                // list searched next.
                games = randomGames(source, 400);
                index = FuzzySearch::index(games);
                continue;
            }
            const QList<Game> continued = FuzzySearch::rank(games, step, index.get(), continuation.get());
            // The fresh ranking uses neither index nor continuation, so nothing can carry over
            // from an earlier step.
            const QList<Game> fresh = FuzzySearch::rank(games, step);
            QCOMPARE(continued.size(), fresh.size());
            for (qsizetype i = 0; i < fresh.size(); ++i)
                QVERIFY2(continued[i].instanceKey() == fresh[i].instanceKey(), qPrintable(visible(step)));
        }
    }

    // Random typing sessions over random games: each step extends, shortens or replaces the text.
    void continuedRankingsEqualFreshOnesWhileTyping() {
        TextSource source(23);
        const QList<Game> games = randomGames(source, 300);
        const std::shared_ptr<const FuzzySearch::Index> index = FuzzySearch::index(games);
        const std::shared_ptr<FuzzySearch::Continuation> continuation = FuzzySearch::continuation();
        QString text;
        for (int step = 0; step < 300; ++step) {
            // Four picks in six append, one removes up to two units and one replaces the text. The
            // appended piece may be empty and the number removed may be 0, so the same text is
            // sometimes searched twice in a row. Chopping more than there is just empties the
            // text.
            const std::uint32_t pick = source.next() % 6;
            if (pick < 4)
                text += source.text(1);
            else if (pick == 4)
                text.chop(qsizetype(source.next() % 3));
            else
                text = source.text(3);
            // Compares with the plain version, so a mistake shared by all ways through FuzzySearch
            // would show here as well.
            QCOMPARE(idsOf(FuzzySearch::rank(games, text, index.get(), continuation.get())),
                     idsOf(FuzzySearchReference::rank(games, text)));
        }
    }
};

QTEST_GUILESS_MAIN(FuzzySearchTest)
#include "test_fuzzysearch.moc"
