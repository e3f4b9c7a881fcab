/*
 * Maps each absolute file path to one live queue, and gives each queue a pool of a single thread,
 * which is what keeps its work in order. The table holds only weak references, so a queue lives as
 * long as its callers hold it.
 */
#include "platform/filewritequeue.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <vector>

namespace {

struct Registry {
    QMutex mutex;
    QHash<QString, std::weak_ptr<FileWriteQueue>> queues;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

std::shared_ptr<FileWriteQueue> FileWriteQueue::forFile(const QString& filePath) {
    const QString key = QFileInfo(filePath).absoluteFilePath();
    Registry& shared = registry();
    const QMutexLocker lock(&shared.mutex);
    // Lookup and insertion happen under one lock, so two threads asking for the same path cannot
    // each create a queue.
    if (std::shared_ptr<FileWriteQueue> alive = shared.queues.value(key).lock())
        return alive;
    // Queues of files nobody writes any more are forgotten on the way.
    for (auto it = shared.queues.begin(); it != shared.queues.end();)
        it = it->expired() ? shared.queues.erase(it) : std::next(it);
    auto queue = std::make_shared<FileWriteQueue>(key);
    shared.queues.insert(key, queue);
    return queue;
}

void FileWriteQueue::finishAll() {
    std::vector<std::shared_ptr<FileWriteQueue>> alive;
    {
        Registry& shared = registry();
        const QMutexLocker lock(&shared.mutex);
        for (const std::weak_ptr<FileWriteQueue>& queue : std::as_const(shared.queues))
            if (std::shared_ptr<FileWriteQueue> held = queue.lock())
                alive.push_back(std::move(held));
    }
    // The waiting happens after the mutex is released, so a slow write does not block forFile() in
    // the meantime.
    for (const std::shared_ptr<FileWriteQueue>& queue : alive)
        queue->finish();
}

FileWriteQueue::FileWriteQueue(QString filePath)
    : m_filePath(std::move(filePath)) {
    m_thread.setMaxThreadCount(1);
    // A negative timeout keeps the idle thread from expiring between writes.
    m_thread.setExpiryTimeout(-1);
}

FileWriteQueue::~FileWriteQueue() {
    m_thread.waitForDone();
}

void FileWriteQueue::finish() {
    m_thread.waitForDone();
}
