#pragma once

#include <QByteArray>
#include <QString>

// Files that tests lay out and read back.
namespace TestFiles {

// Writes the bytes to the path, creating its folders; false when anything fails.
bool write(const QString& path, const QByteArray& bytes);
// The whole file, or "<missing>" when it cannot be read.
QByteArray read(const QString& path);

} // namespace TestFiles
