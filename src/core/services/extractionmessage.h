#pragma once

#include <QString>

// The start message of an extraction worker: which archive to extract into which folder.
struct ExtractionMessage {
    QString zipPath;
    QString outPath;
    // A top-level entry of this name (and all below it) is not extracted; empty: none skipped.
    QString skippedTopLevelName = {};
};
