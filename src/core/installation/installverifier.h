#pragma once

#include "core/installation/installmanifest.h"

#include <QStringList>

#include <atomic>
#include <functional>

// Checks a game's folder against its install manifest: first that every listed file is there as a
// regular file of its size, then the CRC-32 of those that are. Files the manifest does not list
// are never opened. Blocking: meant for a worker thread.
class InstallVerifier {
public:
    // Bytes checked so far and the bytes to check, after each read.
    using ProgressCallback = std::function<void(qint64, qint64)>;

    // The listed files that are missing, not regular files, of another size or another CRC-32, in
    // the manifest's order. Stops with an Exception (the cancel message) once `cancelled` is set.
    static QStringList findDamaged(const QString& folder, const InstallManifest& manifest,
                                   const ProgressCallback& onProgress, const std::atomic<bool>& cancelled);

    static quint32 crcOfFile(const QString& path, const std::function<void(qint64)>& onRead,
                             const std::atomic<bool>& cancelled, bool& readable);

    static constexpr qint64 readBlockSize = 1024 * 1024;
};
