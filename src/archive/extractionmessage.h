#pragma once

#include <QString>

#include <atomic>
#include <memory>

// The start message of an extraction worker: which archive to extract into which folder.
struct ExtractionMessage {
    QString zipPath;
    QString outPath;
    // A top-level entry of this name (and all below it) is not extracted; empty: none skipped.
    QString skippedTopLevelName = {};
    // Set from the event loop to stop the extraction between chunks; none: only the worker's own.
    std::shared_ptr<const std::atomic<bool>> cancelled = {};
};
