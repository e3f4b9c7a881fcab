#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QFile;

// Writes a download's chunks to its file on a thread of its own, in the order given, so that the
// window's thread never waits on the disk. The file is the writer's from the first chunk until
// finish(): nobody else touches it meanwhile. A failed write keeps its reason and drops every later
// chunk. On the writer's thread, `onWritten` learns the file's length after each chunk and `onRoom`
// that the queue, once full, fell below roomBytes again.
class ChunkWriter {
public:
    ChunkWriter(std::shared_ptr<QFile> file, std::function<void(qint64)> onWritten,
                std::function<void()> onRoom);
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void write(QByteArray chunk);
    // Bytes given and not yet written.
    qint64 queuedBytes() const;
    // Whether the caller should wait for room before it gives more.
    bool isFull() const { return queuedBytes() >= roomBytes; }
    // The first write's failure, empty while none failed.
    QString problem() const;
    // Completes once every chunk given so far is written (or dropped after a failure).
    QCoro::Task<> drained();
    // Writes what is queued and ends the thread; blocking, at most roomBytes and a chunk to write.
    void finish();

    static constexpr qint64 roomBytes = 16 * 1024 * 1024;

private:
    void run();

    std::shared_ptr<QFile> m_file;
    std::function<void(qint64)> m_onWritten;
    std::function<void()> m_onRoom;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0;
    qint64 m_written = 0;
    bool m_stopping = false;
    QString m_problem;
    std::function<void()> m_drainedWaiter;
    std::thread m_thread;
};
