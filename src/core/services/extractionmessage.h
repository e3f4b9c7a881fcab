#pragma once

#include <QString>

// The start message of an extraction worker: which archive to extract into which folder.
struct ExtractionMessage {
    QString zipPath;
    QString outPath;
};
