// Times one recomputation of the searched game list (FuzzySearch::rank over the whole catalogue,
// through the index the launcher keeps of it) for a generated catalogue of 10,000 games, beside the
// plain transcription of the same rules, and checks that both give the same score to every game
// for every query, with and without the index.
//
// Prints a line per query and, last, "BENCH search_worst_ms <ms>" (the slowest single ranking of
// FuzzySearch) and "BENCH search_speedup_vs_direct <factor>" (total time of the plain
// transcription over total time of FuzzySearch, same queries and run counts).

#include "cataloguegenerator.h"
#include "fuzzysearchreference.h"

#include "core/catalogue/fuzzysearch.h"
#include "core/catalogue/game.h"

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
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using benchdata::CatalogueGenerator;

constexpr int kGameCount = 10000;
constexpr int kRuns = 15;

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
int compareScores(const QList<Game>& games, const QString& query, const FuzzySearch::Index* index) {
    int mismatches = 0;
    const QString prepared = query.toLower().trimmed();
    for (const Game& game : games) {
        const QString tags = game.tags().join(u' ');
        const QString engine = game.engine().value_or(QString());
        const double actual =
            FuzzySearch::bestFuzzyScore(prepared, game.title(), tags, engine, game.synopsis(), game.id());
        const double expected = FuzzySearchReference::gameScore(prepared, game);
        if (!sameBits(actual, expected)) {
            if (++mismatches <= 5)
                std::fprintf(stderr, "score mismatch for \"%s\" on %s: %.17g vs %.17g\n", qPrintable(query),
                             qPrintable(game.id()), actual, expected);
        }
    }
    const auto expected = FuzzySearchReference::search(games, query);
    for (const FuzzySearch::Index* with : {static_cast<const FuzzySearch::Index*>(nullptr), index}) {
        const QList<FuzzySearch::Result> results = FuzzySearch::search(games, query, with);
        bool sameResults = std::size_t(results.size()) == expected.size();
        for (std::size_t i = 0; sameResults && i < expected.size(); ++i) {
            sameResults = results[qsizetype(i)].game.instanceKey() == expected[i].first.instanceKey() &&
                          sameBits(results[qsizetype(i)].score, expected[i].second);
        }
        if (!sameResults) {
            std::fprintf(stderr, "ranked results differ for \"%s\" %s the index\n", qPrintable(query),
                         with ? "with" : "without");
            ++mismatches;
        }
    }
    return mismatches;
}

} // namespace

int main() {
    const Clock::time_point tableStart = Clock::now();
    (void)FuzzySearch::toLower(u"A"_s);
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

    const Clock::time_point indexStart = Clock::now();
    const std::shared_ptr<const FuzzySearch::Index> index = FuzzySearch::index(games);
    std::printf("index of the catalogue, made once per catalogue off the event loop: %.2f ms\n",
                millisecondsSince(indexStart));
    const auto rankIndexed = [&index](const QList<Game>& list, const QString& query) {
        return FuzzySearch::rank(list, query, index.get());
    };

    const QStringList queries = {u"a"_s, u"fazen"_s, u"fazneda"_s, u"dragon quest"_s, u"0123456789"_s};
    int mismatches = 0;
    double worst = 0;
    double realTotal = 0;
    double directTotal = 0;
    for (const QString& query : queries) {
        mismatches += compareScores(games, query, index.get());
        const qsizetype matches = FuzzySearch::rank(games, query).size();
        const Timings real = timeRanking(games, query, rankIndexed, matches);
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
