/*
 * Keeps a small JSON record beside a temporary archive and finds such records again in the
 * temporary folder. The record supplies the game's id and the announced total, while the received
 * size is measured from the partial file on disk. A record therefore yields an entry only while a
 * usable partial file lies next to it.
 */
#include "core/installation/pauseddownloads.h"

#include "base/debugconsole.h"
#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QString recordSuffix = u".paused"_s;

// The size of the newest partial file kept for the archive, the one a download continues.
std::optional<qint64> partialSize(const QString& archivePath) {
    const QFileInfo archive(archivePath);
    // For "game.zip" the prefix is "game.zip.", so "game.zip.abc.part" qualifies, while the bare
    // "game.zip.part" does not.
    const QString prefix = archive.fileName() + u'.';
    // QDir::Time sorts the newest first, so the first match below is the latest partial file.
    const QFileInfoList candidates =
        QDir(archive.path()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo& candidate : candidates) {
        const QString name = candidate.fileName();
        // Only a file tied to an entity tag is ever continued.
        if (name.startsWith(prefix) && name.endsWith(u".part"_s) && name != prefix + u"part"_s &&
            !candidate.isSymLink() && candidate.size() > 0)
            return candidate.size();
    }
    return std::nullopt;
}

} // namespace

QString PausedDownloads::recordPath(const QString& archivePath) {
    return archivePath + recordSuffix;
}

bool PausedDownloads::write(const QString& archivePath, const QString& gameId, qint64 totalBytes) {
    // JSON numbers are doubles, which hold whole byte counts exactly up to 2^53.
    const QJsonObject record{{u"gameId"_s, gameId}, {u"totalBytes"_s, static_cast<double>(totalBytes)}};
    return AtomicFile::write(recordPath(archivePath), QJsonDocument(record).toJson(QJsonDocument::Compact),
                             u"the paused download of "_s + gameId);
}

void PausedDownloads::remove(const QString& archivePath) {
    QFile::remove(recordPath(archivePath));
}

QList<PausedDownloads::Entry> PausedDownloads::findAll() {
    QList<Entry> found;
    const QDir folder(QDir::tempPath());
    const QFileInfoList records =
        folder.entryInfoList({u"*.zip"_s + recordSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& info : records) {
        // "game.zip.paused" gives back "game.zip", the reverse of recordPath().
        const QString archivePath = info.filePath().chopped(recordSuffix.size());
        QFile file(info.filePath());
        QJsonObject record;
        // A link, an oversized file or one that does not open leaves the record empty, so the
        // missing game id rejects it below.
        if (!info.isSymLink() && info.size() <= maxRecordBytes && file.open(QIODevice::ReadOnly))
            record = QJsonDocument::fromJson(file.read(maxRecordBytes)).object();
        const QString gameId = record.value(u"gameId"_s).toString();
        // A missing total reads as 0, which is accepted as no announced size; only a negative one
        // is rejected.
        const qint64 total = static_cast<qint64>(record.value(u"totalBytes"_s).toDouble());
        const std::optional<qint64> kept = partialSize(archivePath);
        if (gameId.isEmpty() || total < 0 || !kept) {
            debugPrint(u"Removing an unused paused download record: %1"_s.arg(info.filePath()));
            QFile::remove(info.filePath());
            continue;
        }
        found.append({gameId, *kept, total});
    }
    return found;
}
