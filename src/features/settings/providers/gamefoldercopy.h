#pragma once

#include "state/ref.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

// The file work of a games folder move: copying one game's folder (recursively, one entry after
// another) and one file, and deleting the old folder. The disk work runs on worker threads; the
// event loop only receives the results and the progress.
class GameFolderCopy {
public:
    // Copies the contents of `source` into `destination` (created with its parents if missing),
    // entries in listing order, folders recursively. Before each file moveProgressProvider gets
    // (gameTitle, gameNumber, totalGames, the file's name, 0.0), then the fractions of its copy, then
    // 1.0. A link is copied as a link with the same target, never followed; the ".etag" marker
    // is copied last. Entries that are neither file, folder nor link (devices) are skipped. Fails
    // with the first error; what was copied before it stays.
    static QCoro::Task<> copyDirectory(QString source, QString destination, int gameNumber, QString gameTitle,
                                       state::Ref ref, int totalGames);

    // Copies the contents of one file (not its times or attributes), replacing `destination`.
    // `onProgress` gets the fraction copied on the event loop, at most once per progressInterval
    // while the copy runs, and always once at the end (1.0 for a file that kept its size; an
    // empty file gives 1.0 at once). A read or write failure fails the copy and leaves whatever
    // part of the destination was written.
    static QCoro::Task<> copyFileWithProgress(QString source, QString destination,
                                              std::function<void(double)> onProgress);

    // Deletes a game's folder, which must lie directly inside `gamesFolder`, with everything in it
    // (links as links); fails when something could not be deleted or the folder lies elsewhere.
    static QCoro::Task<> deleteDirectory(QString gamesFolder, QString path);

    // How often a running copy reports its progress: about 30 times a second.
    static constexpr std::chrono::milliseconds progressInterval{33};
    // The largest piece copied at once; the read and write buffer where the system cannot copy
    // between files by itself.
    static constexpr qint64 chunkSize = 8 * 1024 * 1024;
    static constexpr qint64 bufferSize = 1024 * 1024;
};
