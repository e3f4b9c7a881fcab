/*
 * Streams random entries as JSON into one memory buffer and returns the finished text. write()
 * opens the document and calls entry() for each index; entry() writes the members in a fixed order
 * and has translation() add each language, with sentence() making up the synopsis. They share the
 * JSON writer, which needs a key before each value in an object and an end for each start, and
 * m_random, which every draw advances. Optional members are left out, not written as null, so a
 * reader meets entries with and without them.
 */
#pragma once

// Catalogue text for the benchmarks, in the content server's format: a reproducible list of
// entries that look like the publisher's.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>

namespace benchdata {

// Where the entries' pictures, clips and archives are; every cover may point at one file
// instead (an empty coverUrl keeps one per entry, a fifth of them videos).
struct CatalogueOptions {
    // Must end with a slash, because paths such as "games/game-3.zip" are appended to it directly.
    std::string contentBase = "https://content.example.test/content/";
    std::string coverUrl;
    // Read only when coverUrl is set; otherwise each entry draws whether its cover is a video.
    bool videoCover = false;
    // Used only when coverUrl is set and videoCover is true.
    std::string coverPosterUrl;
};

// Writes a catalogue whose entries look like the publisher's: two translations with synopses of a
// few hundred characters (accented in Portuguese), tags, a gallery, links, dates and priorities;
// some entries secret, some of kinds that are not listed.
class CatalogueWriter {
public:
    explicit CatalogueWriter(unsigned seed, CatalogueOptions options = {})
        : m_options(std::move(options))
        , m_random(seed) {}

    // A count of 0 gives a valid document with an empty "projects" array. A second call continues
    // the random sequence, so its entries differ although their indexes start at 0 again.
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
        // Copies the text out, since the buffer ends with this call.
        return std::string(buffer.GetString(), buffer.GetSize());
    }

private:
    using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

    // Both ends are included. The distribution is made anew for each call, so m_random holds the
    // only state; how it maps a seed's values to numbers is up to the standard library.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) {
        return items[uniform(0, N - 1)];
    }

    // Passes the length in bytes, so the writer need not search for the end. The value is written
    // into the buffer at once, which lets callers pass temporaries.
    static void string(Writer& writer, const char* key, const std::string& value) {
        writer.Key(key);
        writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }

    // Adds whole phrases until the text has at least `length` bytes, so it overshoots by less than
    // one phrase and its space: 250 in English gives 251 to 270 bytes with the full stop. Accented
    // letters count as two bytes in UTF-8.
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

    // Each language draws its optional fields separately, so one translation can have a playtime
    // that the other lacks.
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
        // Unique within one document, as it comes from the index; the entry's own paths are built
        // from it, for example "game-3/game-3.exe".
        const std::string slug = "game-" + std::to_string(index);
        const std::string& base = m_options.contentBase;
        writer.StartObject();
        string(writer, "slug", slug);
        // One draw decides the type: 1 to 80 game, 81 to 90 app, 91, 93 and 95 tool, 92 and 94
        // asset. From 96 to 100 the member is left out.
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
            // Half the dates are a day alone, half carry a time in UTC; the longer form takes 20
            // characters and fits the buffer. Days stop at 28 so that every month has them.
            std::snprintf(date, sizeof date, chance(50) ? "%04d-%02d-%02d" : "%04d-%02d-%02dT12:30:00Z",
                          uniform(1995, 2025), uniform(1, 12), uniform(1, 28));
            string(writer, "releaseDate", date);
        }
        if (chance(70)) {
            writer.Key("priority");
            writer.Int(uniform(-3, 10));
        }
        string(writer, "latestVersion", "1." + std::to_string(uniform(0, 9)));
        // With a fixed cover there is no draw here, so from this point on the same seed gives
        // other values than with covers per entry.
        const bool videoCover = m_options.coverUrl.empty() ? chance(20) : m_options.videoCover;
        if (!m_options.coverUrl.empty())
            string(writer, "cover", m_options.coverUrl);
        else
            string(writer, "cover", base + "images/" + slug + (videoCover ? "/cover.mp4" : "/cover.jpg"));
        if (videoCover) {
            string(writer, "coverType", "video/mp4");
            string(writer, "coverPoster",
                   m_options.coverUrl.empty() ? base + "images/" + slug + "/cover-poster.jpg"
                                              : m_options.coverPosterUrl);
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
        // The count is drawn once, and the pictures are numbered downwards: 3 gives shot-3,
        // shot-2, shot-1.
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
        // May draw 0, which leaves an empty array under the key.
        for (int s = uniform(0, 4); s > 0; --s) {
            const std::string url =
                "https://cdn.example.test/steam/" + slug + "/ss_" + std::to_string(s) + ".jpg";
            writer.String(url.c_str(), static_cast<rapidjson::SizeType>(url.size()));
        }
        writer.EndArray();
        writer.Key("tags");
        writer.StartArray();
        // Independent picks, so a tag can repeat within an entry.
        for (int t = uniform(2, 6); t > 0; --t)
            writer.String(pick(tags));
        writer.EndArray();
        writer.EndObject();
    }

    CatalogueOptions m_options;
    std::mt19937 m_random;
};

} // namespace benchdata
