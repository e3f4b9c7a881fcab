// Times turning catalogue text into the listed games (ApiService::_processResponse) against parsing
// the same text alone (Json::parse), for a generated catalogue of 10,000 realistic entries. Both
// start from the same QString, so both include its conversion from UTF-16 to UTF-8.
//
// Prints both times (best of several runs after a warm-up) and, last,
// "BENCH catalogue_build_vs_parse_ratio <ratio>" (build time over parse time).

#include "base/json.h"
#include "core/api/apiservice.h"

#include <QJsonDocument>
#include <QString>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kEntryCount = 10000;
constexpr int kRuns = 7;

// Writes a catalogue whose entries look like the publisher's: two translations with synopses of a
// few hundred characters (accented in Portuguese), tags, a gallery, links, dates and priorities;
// some entries secret, some of kinds that are not listed.
class CatalogueWriter {
public:
    explicit CatalogueWriter(unsigned seed)
        : m_random(seed) {}

    std::string write(int count) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("version");
        writer.Int(2);
        writer.Key("projects");
        writer.StartArray();
        for (int i = 0; i < count; ++i)
            entry(writer, i);
        writer.EndArray();
        writer.EndObject();
        return std::string(buffer.GetString(), buffer.GetSize());
    }

private:
    using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) {
        return items[uniform(0, N - 1)];
    }

    static void string(Writer& writer, const char* key, const std::string& value) {
        writer.Key(key);
        writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }

    std::string sentence(bool portuguese, int length) {
        static const char* const english[] = {
            "a lighthouse keeper", "drifts across",   "the frozen sea", "builds",   "forgotten machines",
            "in a quiet town",     "at night",        "with rhythm",    "and salt", "under the aurora",
            "solves puzzles",      "between islands", "races",          "the tide"};
        static const char* const portuguese_[] = {"um faroleiro",
                                                  "atravessa",
                                                  "o mar gelado",
                                                  "constrói",
                                                  "máquinas esquecidas",
                                                  "numa vila tranquila",
                                                  "à noite",
                                                  "com ritmo",
                                                  "e sal",
                                                  "sob a aurora",
                                                  "resolve enigmas",
                                                  "entre ilhas",
                                                  "corre contra",
                                                  "a maré",
                                                  "coração",
                                                  "ação",
                                                  "memória"};
        std::string text;
        while (static_cast<int>(text.size()) < length) {
            if (!text.empty())
                text += ' ';
            text += portuguese ? pick(portuguese_) : pick(english);
        }
        text += '.';
        return text;
    }

    void translation(Writer& writer, const char* language, int index, bool portuguese) {
        writer.Key(language);
        writer.StartObject();
        string(writer, "title", (portuguese ? "Jogo número " : "Game number ") + std::to_string(index));
        string(writer, "synopsis", sentence(portuguese, uniform(250, 600)));
        if (chance(70))
            string(writer, "playtime", portuguese ? "2 a 3 horas" : "2 to 3 hours");
        if (chance(60))
            string(writer, "developmentTime", portuguese ? "48 horas" : "48 hours");
        writer.EndObject();
    }

    void entry(Writer& writer, int index) {
        static const char* const engines[] = {"Unity", "Godot", "Unreal", "GameMaker", "Custom"};
        static const char* const tags[] = {"puzzle",    "platformer", "narrative", "game jam", "co-op",
                                           "pixel art", "rhythm",     "racing",    "strategy", "horror"};
        const std::string slug = "game-" + std::to_string(index);
        const std::string base = "https://content.example.test/content/";
        writer.StartObject();
        string(writer, "slug", slug);
        const int kind = uniform(1, 100);
        if (kind <= 80)
            string(writer, "type", "game");
        else if (kind <= 90)
            string(writer, "type", "app");
        else if (kind <= 95)
            string(writer, "type", kind % 2 ? "tool" : "asset");
        string(writer, "status", chance(10) ? "secret" : "published");
        string(writer, "engine", pick(engines));
        string(writer, "executablePath", slug + "/" + slug + ".exe");
        if (chance(85)) {
            char date[32];
            std::snprintf(date, sizeof date, chance(50) ? "%04d-%02d-%02d" : "%04d-%02d-%02dT12:30:00Z",
                          uniform(1995, 2025), uniform(1, 12), uniform(1, 28));
            string(writer, "releaseDate", date);
        }
        if (chance(70)) {
            writer.Key("priority");
            writer.Int(uniform(-3, 10));
        }
        string(writer, "latestVersion", "1." + std::to_string(uniform(0, 9)));
        const bool videoCover = chance(20);
        string(writer, "cover", base + "images/" + slug + (videoCover ? "/cover.mp4" : "/cover.jpg"));
        if (videoCover) {
            string(writer, "coverType", "video/mp4");
            string(writer, "coverPoster", base + "images/" + slug + "/cover-poster.jpg");
        }
        if (chance(40))
            string(writer, "steamId", std::to_string(uniform(100000, 2999999)));

        writer.Key("translations");
        writer.StartObject();
        translation(writer, "en", index, false);
        translation(writer, "pt", index, true);
        writer.EndObject();

        writer.Key("links");
        writer.StartObject();
        string(writer, "download", base + "games/" + slug + ".zip");
        if (chance(30))
            string(writer, "web", base + "web/" + slug + "/index.html");
        if (chance(40))
            string(writer, "trailer", "https://video.example.test/watch?v=" + slug);
        if (chance(10)) {
            string(writer, "windows_store", "https://apps.example.test/detail/" + slug);
            string(writer, "windows_store_package", "Publisher." + slug);
        }
        writer.EndObject();

        writer.Key("media");
        writer.StartArray();
        for (int m = uniform(2, 6); m > 0; --m) {
            writer.StartObject();
            const bool video = chance(20);
            string(writer, "src",
                   base + "images/" + slug + "/shot-" + std::to_string(m) + (video ? ".webm" : ".jpg"));
            string(writer, "type", video ? "video" : "image");
            if (video)
                string(writer, "poster", base + "images/" + slug + "/poster-" + std::to_string(m) + ".jpg");
            writer.EndObject();
        }
        writer.EndArray();
        writer.Key("steamScreenshots");
        writer.StartArray();
        for (int s = uniform(0, 4); s > 0; --s) {
            const std::string url =
                "https://cdn.example.test/steam/" + slug + "/ss_" + std::to_string(s) + ".jpg";
            writer.String(url.c_str(), static_cast<rapidjson::SizeType>(url.size()));
        }
        writer.EndArray();
        writer.Key("tags");
        writer.StartArray();
        for (int t = uniform(2, 6); t > 0; --t)
            writer.String(pick(tags));
        writer.EndArray();
        writer.EndObject();
    }

    std::mt19937 m_random;
};

using Clock = std::chrono::steady_clock;

// Best time in milliseconds of `runs` calls after one warm-up call. Only the call is timed: its
// result is released after the clock stopped, as a caller would keep it.
template <typename Action> double bestOf(int runs, Action&& action) {
    { const auto warmUp = action(); }
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const auto result = action();
        const Clock::time_point end = Clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

} // namespace

int main() {
    const std::string utf8 = CatalogueWriter(20240601).write(kEntryCount);
    const QString text = QString::fromStdString(utf8);

    const QString language = QStringLiteral("pt");
    const double build = bestOf(kRuns, [&] { return ApiService::_processResponse(text, language); });
    const double parse = bestOf(kRuns, [&] { return Json::parse(text); });
    // For the record of the JSON library choice: Qt's own parser on the same input. It sorts the
    // members of every object, which the catalogue, playtime and analytics formats cannot have.
    const double qtParse = bestOf(kRuns, [&] { return QJsonDocument::fromJson(text.toUtf8()); });
    const qsizetype listed = ApiService::_processResponse(text, language).size();
    const std::size_t members = Json::parse(text).MemberCount();

    std::printf("catalogue: %d entries, %zu bytes of UTF-8, %lld listed, %zu top-level members\n",
                kEntryCount, utf8.size(), static_cast<long long>(listed), members);
    std::printf("input: the same QString for both (UTF-16 to UTF-8 conversion included in both)\n");
    std::printf("ApiService::_processResponse(text, \"pt\"): %.2f ms (best of %d)\n", build, kRuns);
    std::printf("Json::parse(text):                        %.2f ms (best of %d)\n", parse, kRuns);
    std::printf("QJsonDocument::fromJson(text.toUtf8()):   %.2f ms (best of %d; for comparison)\n", qtParse,
                kRuns);
    std::printf("BENCH catalogue_build_vs_parse_ratio %.2f\n", build / parse);
    return 0;
}
