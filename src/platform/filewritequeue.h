#pragma once

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

// The one writer of a file in this process: whoever writes the file hands the work to its queue,
// which runs it on a thread of its own, one piece after the other, in the order handed over. So
// two writes of one file never overlap and the last one asked is the last one done, however many
// objects write it. A queue lives while anyone holds it and finishes its work before it goes.
class FileWriteQueue {
public:
    // The queue of the file at `filePath` (made absolute), shared by every caller while it lives.
    static std::shared_ptr<FileWriteQueue> forFile(const QString& filePath);
    // Waits until every queue alive has done the work handed to it so far; for the end of the
    // program, so that nothing asked to be stored is lost with the process.
    static void finishAll();

    explicit FileWriteQueue(QString filePath);
    ~FileWriteQueue();
    FileWriteQueue(const FileWriteQueue&) = delete;
    FileWriteQueue& operator=(const FileWriteQueue&) = delete;

    template <typename Work> auto run(Work work) { return QtConcurrent::run(&m_thread, std::move(work)); }
    // Blocks until the work handed over so far is done.
    void finish();

    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
    QThreadPool m_thread;
};
