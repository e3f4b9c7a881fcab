#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// Replacing a small file so that a crash or a power cut leaves either the old or the new content:
// a new file beside it, flushed to disk, renamed over the old one, and the folder flushed too.
// Blocking: call it from a worker thread.
namespace AtomicFile {

// Creates the folder when needed. False (with a debug line naming `what`) when any step fails;
// the old file is then untouched.
// On Windows a file that another program holds open is tried again for up to this long.
bool write(const QString& filePath, const QByteArray& bytes, const QString& what);

inline constexpr std::chrono::milliseconds replaceRetryLimit{2000};

// Renames a file that could not be read to `<name>.unreadable-<UTC time>`, so that it is kept for
// inspection while a fresh one takes its place; returns that name.
QString moveAside(const QString& filePath);

} // namespace AtomicFile
