#pragma once

#include "archive/growingarchive.h"
#include "archive/streamingzipextractor.h"
#include "core/installation/archivedownloader.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// The extraction of a game's archive into its staging folder while the download is still writing
// the archive, on a thread of its own so that the window never waits on the disk. The download
// reports each write through storedCallback() and its end through downloadEnded(); result() yields
// what the extractor found, the archive's checked directory or the reason to extract the whole file
// the usual way instead. Destroying it ends the extraction and waits for its thread.
class StreamingUnpack {
public:
    // `staging` must be an empty folder. `onProgress` gets entry fractions on the event loop.
    StreamingUnpack(QString staging, QString skippedTopLevelName,
                    std::shared_ptr<const std::atomic<bool>> cancelled,
                    std::function<void(double)> onProgress);
    ~StreamingUnpack();
    StreamingUnpack(const StreamingUnpack&) = delete;
    StreamingUnpack& operator=(const StreamingUnpack&) = delete;

    ArchiveDownloader::StoredCallback storedCallback() const;
    // A complete archive lies at `archivePath` now.
    void downloadEnded(bool complete, const QString& archivePath = {});
    // Throws the extractor's failure.
    QCoro::Task<StreamingZipExtractor::Result> result();

private:
    struct Outcome {
        StreamingZipExtractor::Result result;
        QString failure;
        QString stackTrace;
    };
    std::shared_ptr<GrowingArchive> m_source = std::make_shared<GrowingArchive>();
    // Set when the extraction is abandoned, so that the thread stops at once.
    std::shared_ptr<std::atomic<bool>> m_abandoned = std::make_shared<std::atomic<bool>>(false);
    // Progress reports queued before this object went are dropped.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    QFuture<Outcome> m_future;
    std::unique_ptr<QThread> m_thread;
};
