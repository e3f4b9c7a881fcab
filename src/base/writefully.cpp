/*
 * Repeats a file write from where the last one stopped.
 */
#include "base/writefully.h"

#include <QFileDevice>

bool writeFully(QFileDevice& file, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file.write(data, size);
        // Zero fails too, or the loop could spin forever.
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}
