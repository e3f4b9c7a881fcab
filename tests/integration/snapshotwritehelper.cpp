// Writes the catalogue snapshot over and over for the kill tests:
//
//     pavlora-snapshot-write-helper CACHE_FILE LANGUAGE [STAGE]
//
// The snapshot is made for the catalogue CACHE_FILE holds. It alternates two large lists of games,
// every title "One" or every title "Two", printing "writing <n>" before each write, "placing <n>"
// before the new file is put in place, "renaming <n>" before it replaces the old one, "placed <n>"
// once it is in place and "wrote <n>" after the write, until it is killed. With STAGE (one of those lines) it
// kills itself with SIGKILL right after printing that line, so that the kill lands at an exact point of the
// write.

#include "core/catalogue/cataloguecache.h"
#include "core/catalogue/cataloguesnapshot.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

namespace {

int writeRound = 0;
const char* killStage = nullptr;
std::string snapshotPath;
int placingSaid = 0;

void say(const char* stage) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %d", stage, writeRound);
    std::printf("%s\n", line);
    std::fflush(stdout);
    if (killStage && std::strcmp(line, killStage) == 0)
        ::kill(::getpid(), SIGKILL);
}

// Whether a call names the snapshot, or a file beside it named after it.
bool isSnapshot(const char* target) {
    return writeRound > 0 && std::string_view(target).starts_with(snapshotPath);
}

// Before the first attempt of a round to put the new file in place.
void sayPlacing() {
    if (placingSaid != writeRound) {
        placingSaid = writeRound;
        say("placing");
    }
}

} // namespace

// The calls that put the new snapshot in place, seen from inside: this program's own definitions
// come before the C library's for every library it loads. The unnamed file the snapshot was written
// to is linked in place when no snapshot is there yet; otherwise linked under a name of its own
// and renamed over the old one.
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    using Link = int (*)(int, const char*, int, const char*, int);
    static const auto next = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "linkat"));
    if (!isSnapshot(to))
        return next(fromFolder, from, toFolder, to, flags);
    sayPlacing();
    const int result = next(fromFolder, from, toFolder, to, flags);
    if (result == 0 && to == snapshotPath)
        say("placed");
    return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    if (!isSnapshot(to))
        return next(from, to);
    sayPlacing();
    say("renaming");
    const int result = next(from, to);
    if (result == 0)
        say("placed");
    return result;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    if (argc > 3)
        killStage = argv[3];
    const CatalogueCache cache(QString::fromLocal8Bit(argv[1]));
    const std::optional<CatalogueCache::Stamp> stamp = cache.readStamp();
    if (!stamp || !stamp->tag)
        return 3;
    const CatalogueSnapshot snapshot(QString::fromLocal8Bit(argv[1]) + QStringLiteral(".snapshot"));
    const CatalogueSnapshot::Source source{*stamp->tag, stamp->length, QString::fromLocal8Bit(argv[2])};
    snapshotPath = QFile::encodeName(snapshot.filePath(source.languageCode)).toStdString();
    const auto games = [](const QString& title) {
        QList<Game> list;
        for (int i = 0; i < 40000; ++i) {
            Game::Data data;
            data.id = QString::number(i);
            data.title = title;
            data.synopsis = QString(64, QLatin1Char('s'));
            list.append(Game(std::move(data)));
        }
        return list;
    };
    const QList<Game> lists[] = {games(QStringLiteral("Two")), games(QStringLiteral("One"))};
    for (writeRound = 1;; ++writeRound) {
        say("writing");
        if (!snapshot.write(source, lists[writeRound % 2]))
            return 1;
        say("wrote");
    }
}
