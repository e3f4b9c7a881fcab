/*
 * Measures a game folder and reads or writes the version record kept in it. read() runs readNow()
 * on a worker thread, which sums the file sizes first and looks for a version only if the folder
 * could be measured. A version is accepted when the tag stored with it matches the marker's tag,
 * so writeVersion() must be given the tag in its cleaned form.
 */
#include "core/installation/installedfolder.h"

#include "base/exception.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/gamefolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// A small text file's contents, or none when it is missing, unreadable or too large to be ours.
std::optional<QByteArray> smallFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit reveals an oversized file without loading it whole: with a
    // limit of 4096, a file of 4097 bytes or more is refused.
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<qint64> folderSize(const QString& folder) {
    const QFileInfo root(folder);
    if (!root.isDir() || root.isSymLink())
        return std::nullopt;
    qint64 total = 0;
    // Without FollowSymlinks the walk does not enter linked folders.
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        if (info.isSymLink() || info.isJunction() || !info.isFile())
            continue;
        total += info.size();
    }
    return total;
}

std::optional<QString> recordedVersion(const QString& folder) {
    const std::optional<QByteArray> marker =
        smallFile(QDir(folder).filePath(GameFolders::markerFileName), InstalledFolder::largestVersionFile);
    const std::optional<QByteArray> record = smallFile(
        QDir(folder).filePath(InstalledFolder::versionFileName), InstalledFolder::largestVersionFile);
    if (!marker || !record)
        return std::nullopt;
    const QString tag = cleanEtag(QString::fromUtf8(*marker));
    const QStringList lines = QString::fromUtf8(*record).split(u'\n');
    // A record "abc\n1.2\n" splits into "abc", "1.2" and an empty string, and passes only when the
    // marker's cleaned tag is "abc".
    if (tag.isEmpty() || lines.size() < 2 || lines.at(0) != tag)
        return std::nullopt;
    const QString version = lines.at(1).trimmed();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

} // namespace

QFuture<InstalledFolder::Facts> InstalledFolder::read(const QString& folder) {
    return QtConcurrent::run([folder] { return readNow(folder); });
}

InstalledFolder::Facts InstalledFolder::readNow(const QString& folder) {
    Facts facts;
    facts.size = folderSize(folder);
    if (facts.size)
        facts.version = recordedVersion(folder);
    return facts;
}

void InstalledFolder::writeVersion(const QString& folder, const QString& etag, const QString& version) {
    const QString path = QDir(folder).filePath(versionFileName);
    QSaveFile file(path);
    // simplified() turns line breaks inside the version into spaces, which keeps the version on
    // the single line that recordedVersion() reads.
    const QByteArray bytes = (etag + u'\n' + version.simplified() + u'\n').toUtf8();
    // QSaveFile puts the new contents in place at commit(), so a failed write leaves no
    // half-written record under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(u"Falha ao salvar a versão em %1: %2"_s.arg(path, file.errorString()));
}
