// Times turning catalogue text into the listed games (ApiService::processResponse) against parsing
// the same text alone (Json::parse), for a generated catalogue of 10,000 realistic entries. Both
// start from the same QString, so both include its conversion from UTF-16 to UTF-8.
//
// Prints both times (best of several runs after a warm-up), then the time to load the same games
// from their binary snapshot (the file read included) beside the time to build them from the
// cached UTF-8 text, and last:
//   BENCH catalogue_build_vs_parse_ratio <build time over parse time>
//   BENCH snapshot_load_ms_10k <ms>

#include "base/json.h"
#include "cataloguewriter.h"
#include "core/catalogue/apiservice.h"
#include "core/catalogue/cataloguesnapshot.h"

#include <QJsonDocument>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kEntryCount = 10000;
constexpr int kRuns = 7;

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
    const std::string utf8 = benchdata::CatalogueWriter(20240601).write(kEntryCount);
    const QString text = QString::fromStdString(utf8);

    const QString language = u"pt"_s;
    const double build = bestOf(kRuns, [&] { return ApiService::processResponse(text, language); });
    const double parse = bestOf(kRuns, [&] { return Json::parse(text); });
    // For the record of the JSON library choice: Qt's own parser on the same input. It sorts the
    // members of every object, which the catalogue, playtime and analytics formats cannot have.
    const double qtParse = bestOf(kRuns, [&] { return QJsonDocument::fromJson(text.toUtf8()); });
    const qsizetype listed = ApiService::processResponse(text, language).size();
    const std::size_t members = Json::parse(text).MemberCount();

    std::printf("catalogue: %d entries, %zu bytes of UTF-8, %lld listed, %zu top-level members\n",
                kEntryCount, utf8.size(), static_cast<long long>(listed), members);
    std::printf("input: the same QString for both (UTF-16 to UTF-8 conversion included in both)\n");
    std::printf("ApiService::processResponse(text, \"pt\"): %.2f ms (best of %d)\n", build, kRuns);
    std::printf("Json::parse(text):                        %.2f ms (best of %d)\n", parse, kRuns);
    std::printf("QJsonDocument::fromJson(text.toUtf8()):   %.2f ms (best of %d; for comparison)\n", qtParse,
                kRuns);

    // A start with the catalogue cached: its games from the snapshot, or from the UTF-8 text.
    const QByteArray bytes = QByteArray::fromStdString(utf8);
    const double fromText = bestOf(kRuns, [&] { return ApiService::processResponse(bytes, language); });
    QTemporaryDir folder;
    const CatalogueSnapshot snapshot(folder.filePath(u"snapshot"_s));
    const CatalogueSnapshot::Source source{u"\"tag\""_s, bytes.size(), language};
    if (!snapshot.write(source, ApiService::processResponse(bytes, language)))
        return 1;
    const double fromSnapshot = bestOf(kRuns, [&] { return snapshot.read(source).value(); });
    const QByteArray encoded =
        CatalogueSnapshot::encode(source, ApiService::processResponse(bytes, language));
    const double decoding = bestOf(kRuns, [&] { return CatalogueSnapshot::decode(encoded, source).value(); });
    std::printf("snapshot: %lld bytes, decoded from memory in %.2f ms\n",
                static_cast<long long>(encoded.size()), decoding);
    std::printf("games from the snapshot (file read included): %.2f ms; from the UTF-8 text: %.2f ms\n",
                fromSnapshot, fromText);
    std::printf("BENCH catalogue_build_vs_parse_ratio %.2f\n", build / parse);
    std::printf("BENCH snapshot_load_ms_10k %.2f\n", fromSnapshot);
    return 0;
}
