// Turning catalogues with huge fields into games (ApiService::processResponse, as the catalogue
// client does on its worker thread): an entry with a title of 50 MB, one with a million tags, one
// with 200,000 gallery entries, each beside an ordinary entry. Reports the time of each and the
// size of what the games keep (the characters of their texts and the number of their list items),
// which the window then lays out and lists.
//
// Prints one line per case and "BENCH hugefields_<case>_ms <ms>" and
// "BENCH hugefields_<case>_kept <count>" lines.

#include "core/catalogue/apiservice.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QByteArray repeated(const QByteArray& element, int count) {
    QByteArray list;
    list.reserve(count * (element.size() + 1));
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            list += ',';
        list += element;
    }
    return list;
}

QString catalogue(const QByteArray& members) {
    return QString::fromUtf8(
        "{\"projects\":[{\"slug\":\"plain\",\"translations\":{\"en\":{\"title\":\"Plain\"}}},"
        "{\"slug\":\"huge\"," +
        members + "}]}");
}

// Characters of the texts and items of the lists the games keep.
qsizetype kept(const QList<Game>& games) {
    qsizetype total = 0;
    for (const Game& game : games) {
        total += game.title().size() + game.synopsis().size() + game.media().size();
        for (const QString& tag : game.tags())
            total += 1 + tag.size();
    }
    return total;
}

} // namespace

int main() {
    const std::vector<std::pair<const char*, QString>> cases = {
        {"title_50mb",
         catalogue("\"translations\":{\"en\":{\"title\":\"" + QByteArray(50'000'000, 'T') + "\"}}")},
        {"tags_1m", catalogue("\"tags\":[" + repeated("\"tag\"", 1'000'000) + "]")},
        {"media_200k",
         catalogue("\"media\":[" + repeated("{\"src\":\"https://cdn.example/m.png\"}", 200'000) + "]")},
    };
    for (const auto& [name, text] : cases) {
        QElapsedTimer timer;
        timer.start();
        const QList<Game> games = ApiService::processResponse(text, u"en"_s);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const qsizetype size = kept(games);
        std::printf("%s: %lld characters of catalogue read in %.1f ms, %lld characters and items kept\n",
                    name, static_cast<long long>(text.size()), ms, static_cast<long long>(size));
        std::printf("BENCH hugefields_%s_ms %.1f\n", name, ms);
        std::printf("BENCH hugefields_%s_kept %lld\n", name, static_cast<long long>(size));
        std::fflush(stdout);
    }
    return 0;
}
