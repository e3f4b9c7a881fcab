#pragma once

#include <QtGlobal>

class QFileDevice;

// Writes every byte, or fails with the system's reason in the file's errorString(): a write cut
// short (a full disk) is tried again for the rest, which is where the system names the cause.
bool writeFully(QFileDevice& file, const char* data, qint64 size);
