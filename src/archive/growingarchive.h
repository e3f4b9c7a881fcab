#pragma once

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>

// An archive file that a download is still writing, as a reader on another thread sees it: the
// file's path and how many of its bytes are written, until the download ends. The download
// starting over in another file (the server sent another archive) shows as a new generation.
// Thread-safe: the download reports from its thread, the reader waits on its own.
class GrowingArchive {
public:
    struct State {
        QString path;
        qint64 size = 0;
        // The archive's whole length when the server announced it, else 0.
        qint64 total = 0;
        quint64 generation = 0;
        bool ended = false;
        // Whether the download ended with every byte of the archive.
        bool complete = false;
    };

    // `size` bytes of the file at `path` are written; a path other than the last one, or a file
    // begun afresh (`fresh`), starts a new generation.
    void grew(const QString& path, qint64 size, qint64 total, bool fresh);
    // The download ended; nothing grows any more. A complete file may have taken its final name,
    // `finalPath`.
    void end(bool complete, const QString& finalPath = {});

    // Blocks until the file holds more than `position` bytes, another generation began, the
    // download ended or `stop` says yes (asked a few times a second). Yields what is known then.
    State waitBeyond(qint64 position, quint64 generation, const std::function<bool()>& stop);
    State state() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state;
};
