#pragma once

#include <QByteArray>
#include <QString>

// Replacing a small file so that a crash or a power cut leaves either the old or the new content:
// a new file beside it, flushed to disk, renamed over the old one, and the folder flushed too.
// Blocking: call it from a worker thread.
namespace AtomicFile {

// Creates the folder when needed. False (with a debug line naming `what`) when any step fails;
// the old file is then untouched.
bool write(const QString& filePath, const QByteArray& bytes, const QString& what);

} // namespace AtomicFile
