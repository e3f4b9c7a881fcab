// Writes the catalogue cache over and over for the kill tests:
//
//     pavlora-cache-write-helper CACHE_FILE
//
// Alternates two large catalogues, "A" (tag "a") and "B" (tag "b"), printing "writing <n>" before
// each write and "wrote <n>" after it, until it is killed.

#include "core/catalogue/cataloguecache.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const CatalogueCache cache(QString::fromLocal8Bit(argv[1]));
    const auto catalogue = [](char letter) {
        return "{\"projects\":[{\"slug\":\"" + QByteArray(1, letter) +
               "\",\"translations\":{\"en\":{\"title\":\"" + QByteArray(1, letter) + "\"}}}],\"filler\":\"" +
               QByteArray(8 << 20, letter) + "\"}";
    };
    const CatalogueCache::Entry entries[] = {{catalogue('A'), QStringLiteral("\"a\"")},
                                             {catalogue('B'), QStringLiteral("\"b\"")}};
    for (int n = 1;; ++n) {
        std::printf("writing %d\n", n);
        std::fflush(stdout);
        if (!cache.write(entries[n % 2]))
            return 1;
        std::printf("wrote %d\n", n);
        std::fflush(stdout);
    }
}
