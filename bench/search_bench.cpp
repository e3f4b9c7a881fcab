// Times one recomputation of the searched game list (FuzzySearch::rank over the whole catalogue)
// for a generated catalogue of 10,000 games, beside the plain transcription of the same rules, and
// checks that both give the same score to every game for every query.
//
// Prints a line per query and, last, "BENCH search_worst_ms <ms>" (the slowest single ranking of
// FuzzySearch) and "BENCH search_speedup_vs_direct <factor>" (total time of the plain
// transcription over total time of FuzzySearch, same queries and run counts).

#include "fuzzysearchreference.h"

#include "core/models/game.h"
#include "features/home/providers/fuzzysearch.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kGameCount = 10000;
constexpr int kRuns = 15;

class CatalogueGenerator {
public:
    explicit CatalogueGenerator(std::uint32_t seed)
        : m_random(seed) {}

    QList<Game> games(int count) {
        QList<Game> games;
        games.reserve(count);
        for (int i = 0; i < count; ++i) {
            const QString title = this->title();
            std::optional<QString> engine;
            if (below(5) != 0)
                engine = pick(engines());
            QStringList tags;
            const int tagCount = 2 + below(4);
            for (int t = 0; t < tagCount; ++t)
                tags.append(pick(tagNames()));
            games.append(Game({.id = slug(title) + u"-%1"_s.arg(i),
                               .title = title,
                               .engine = engine,
                               .synopsis = synopsis(),
                               .tags = tags}));
        }
        return games;
    }

private:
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

    int below(int bound) { return int(m_random() % std::uint32_t(bound)); }

    const QString& pick(const QStringList& list) { return list[below(int(list.size()))]; }

    QString title() {
        const int wordCount = 2 + below(3);
        QStringList words;
        for (int i = 0; i < wordCount; ++i) {
            if (i > 0 && below(4) == 0)
                words.append(pick(connectors()));
            words.append(pick(titleWords()));
        }
        return words.join(u' ');
    }

    QString synopsis() {
        const int wordCount = 45 + below(30);
        QString text;
        for (int i = 0; i < wordCount; ++i) {
            QString word = pick(prose());
            if (i == 0 || below(12) == 0)
                word[0] = word[0].toUpper();
            if (i > 0)
                text += below(15) == 0 ? u". "_s : u" "_s;
            text += word;
        }
        return text + u"."_s;
    }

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

    std::mt19937 m_random;
};

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timings {
    std::vector<double> runs;

    double median() const {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return *std::max_element(runs.begin(), runs.end()); }
    double total() const {
        double sum = 0;
        for (double run : runs)
            sum += run;
        return sum;
    }
};

template <typename Rank>
Timings timeRanking(const QList<Game>& games, const QString& query, Rank&& rank, qsizetype expected) {
    Timings timings;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        const QList<Game> ranked = rank(games, query);
        timings.runs.push_back(millisecondsSince(start));
        if (ranked.size() != expected) {
            std::fprintf(stderr, "ranking changed between runs\n");
            std::exit(1);
        }
    }
    return timings;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Checks every game's score for `query` in both implementations; returns the number of mismatches.
int compareScores(const QList<Game>& games, const QString& query) {
    int mismatches = 0;
    const QString prepared = query.toLower().trimmed();
    for (const Game& game : games) {
        const QString tags = game.tags().join(u' ');
        const QString engine = game.engine().value_or(QString());
        const double actual =
            FuzzySearch::_bestFuzzyScore(prepared, game.title(), tags, engine, game.synopsis(), game.id());
        const double expected = FuzzySearchReference::gameScore(prepared, game);
        if (!sameBits(actual, expected)) {
            if (++mismatches <= 5)
                std::fprintf(stderr, "score mismatch for \"%s\" on %s: %.17g vs %.17g\n", qPrintable(query),
                             qPrintable(game.id()), actual, expected);
        }
    }
    const QList<FuzzySearch::Result> results = FuzzySearch::search(games, query);
    const auto expected = FuzzySearchReference::search(games, query);
    bool sameResults = std::size_t(results.size()) == expected.size();
    for (std::size_t i = 0; sameResults && i < expected.size(); ++i) {
        sameResults = results[qsizetype(i)].game.instanceKey() == expected[i].first.instanceKey() &&
                      sameBits(results[qsizetype(i)].score, expected[i].second);
    }
    if (!sameResults) {
        std::fprintf(stderr, "ranked results differ for \"%s\"\n", qPrintable(query));
        ++mismatches;
    }
    return mismatches;
}

} // namespace

int main() {
    const Clock::time_point tableStart = Clock::now();
    (void)FuzzySearch::_toLower(u"A"_s);
    const double tableMs = millisecondsSince(tableStart);

    CatalogueGenerator generator(20240611);
    const QList<Game> games = generator.games(kGameCount);
    qsizetype synopsisUnits = 0;
    for (const Game& game : games)
        synopsisUnits += game.synopsis().size();

#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "NOT optimised";
#endif
    std::printf("search_bench: %d games (synopsis %lld units on average), %d runs per query, %s build\n",
                kGameCount, static_cast<long long>(synopsisUnits / kGameCount), kRuns, build);
    std::printf("one-time lower-case table: %.2f ms\n", tableMs);
    // Timings are wall-clock times: a busy machine makes them longer.
    QFile loadAverage(u"/proc/loadavg"_s);
    if (loadAverage.open(QIODevice::ReadOnly))
        std::printf("load average at start: %s\n", loadAverage.readLine().trimmed().constData());

    const QStringList queries = {u"a"_s, u"fazen"_s, u"fazneda"_s, u"dragon quest"_s, u"0123456789"_s};
    int mismatches = 0;
    double worst = 0;
    double realTotal = 0;
    double directTotal = 0;
    for (const QString& query : queries) {
        mismatches += compareScores(games, query);
        const qsizetype matches = FuzzySearch::rank(games, query).size();
        const Timings real = timeRanking(games, query, &FuzzySearch::rank, matches);
        const Timings direct = timeRanking(games, query, &FuzzySearchReference::rank, matches);
        worst = std::max(worst, real.worst());
        realTotal += real.total();
        directTotal += direct.total();
        std::printf("query %-14s matches %5lld | FuzzySearch median %7.2f ms worst %7.2f ms"
                    " | direct median %8.2f ms worst %8.2f ms | x%.1f\n",
                    qPrintable(u"\""_s + query + u"\""_s), static_cast<long long>(matches), real.median(),
                    real.worst(), direct.median(), direct.worst(), direct.median() / real.median());
    }
    if (mismatches != 0) {
        std::fprintf(stderr, "%d score mismatches between FuzzySearch and the plain transcription\n",
                     mismatches);
        return 1;
    }
    std::printf("scores identical for every game and query\n");
    std::printf("BENCH search_worst_ms %.3f\n", worst);
    // Total time of the plain transcription over total time of FuzzySearch, all queries and runs.
    std::printf("BENCH search_speedup_vs_direct %.1f\n", directTotal / realTotal);
    return 0;
}
