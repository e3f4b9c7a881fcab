/*
 * Hands chunks from the caller to one worker thread through a queue under a mutex. write() queues
 * and wakes run(), which writes one chunk at a time with the mutex released, then updates the
 * counters under it. After a failed write, write() refuses chunks and run() discards the queued
 * ones, still lowering the count so that drained() completes. finish() stops intake, lets the
 * queue empty and joins the thread.
 */
#include "core/installation/chunkwriter.h"

#include "base/writefully.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPromise>

// Counting starts at the file's present size, so a continued download reports the whole length:
// 100 bytes on disk plus a chunk of 50 gives 150.
ChunkWriter::ChunkWriter(std::shared_ptr<QFile> file, std::function<void(qint64)> onWritten,
                         std::function<void()> onRoom)
    : m_file(std::move(file))
    , m_onWritten(std::move(onWritten))
    , m_onRoom(std::move(onRoom))
    , m_written(m_file->size())
    , m_thread([this] { run(); }) {}

ChunkWriter::~ChunkWriter() {
    finish();
}

void ChunkWriter::write(QByteArray chunk) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping || !m_problem.isEmpty())
            return;
        m_queued += chunk.size();
        m_queue.push_back(std::move(chunk));
    }
    m_wake.notify_all();
}

qint64 ChunkWriter::queuedBytes() const {
    const std::lock_guard lock(m_mutex);
    return m_queued;
}

QString ChunkWriter::problem() const {
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

QCoro::Task<> ChunkWriter::drained() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    {
        const std::lock_guard lock(m_mutex);
        if (m_queued == 0 || !m_thread.joinable()) {
            promise->finish();
        } else {
            m_drainedWaiter = [promise] { promise->finish(); };
        }
    }
    co_await done;
}

void ChunkWriter::finish() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    const std::lock_guard lock(m_mutex);
    if (m_drainedWaiter)
        std::exchange(m_drainedWaiter, {})();
}

void ChunkWriter::run() {
    for (;;) {
        QByteArray chunk;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Waking to an empty queue means stopping, so chunks queued before finish() are
            // handled first.
            if (m_queue.empty())
                return;
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
        }
        bool failed = false;
        QString reason;
        {
            std::unique_lock lock(m_mutex);
            failed = !m_problem.isEmpty();
        }
        if (!failed && !writeFully(*m_file, chunk.constData(), chunk.size())) {
            failed = true;
            reason = m_file->errorString();
        }
        std::function<void()> drainedWaiter;
        bool room = false;
        qint64 written = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (!reason.isEmpty() && m_problem.isEmpty())
                m_problem = reason;
            const bool wasFull = m_queued >= roomBytes;
            // Subtracted here rather than at the pop, so that drained() also waits for the chunk
            // being written.
            m_queued -= chunk.size();
            if (!failed)
                m_written += chunk.size();
            written = m_written;
            // True only on crossing the limit: a 2 MiB chunk taking 17 MiB to 15 signals room, the
            // next one does not.
            room = wasFull && m_queued < roomBytes;
            if (m_queued == 0 && m_drainedWaiter)
                drainedWaiter = std::exchange(m_drainedWaiter, {});
        }
        // Callbacks run with the mutex released, so they can call write() or queuedBytes() without
        // deadlock.
        if (!failed && m_onWritten)
            m_onWritten(written);
        if (room && m_onRoom)
            m_onRoom();
        if (drainedWaiter)
            drainedWaiter();
    }
}
