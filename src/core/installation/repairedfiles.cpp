/*
 * Moves files by renaming them one at a time, after checking or creating the folders above each.
 * It stops at the first problem, and files already moved stay in their new places. A rename does
 * not copy, so staging and game folder must share a volume.
 */
#include "core/installation/repairedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

using namespace Qt::StringLiterals;

QString RepairedFiles::moveIntoPlace(const QString& staging, const QString& installPath,
                                     const QStringList& paths) {
    const QDir root(installPath);
    for (const QString& path : paths) {
        // Nothing is written through a link: each folder on the way must be a real one.
        const QStringList parts = path.split(u'/');
        QString folder = installPath;
        // The last part, the file itself, is left out: "a/b/c.dat" checks "a" and then "a/b".
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            folder = QDir(folder).filePath(parts[i]);
            const QFileInfo info(folder);
            // The link test comes first because exists() follows links and is false for a dangling
            // one.
            if (info.isSymLink() || (info.exists() && !info.isDir()))
                return u"O caminho %1 passa por um link ou arquivo"_s.arg(folder);
            if (!info.exists() && !QDir().mkdir(folder))
                return u"Não foi possível criar a pasta %1"_s.arg(folder);
        }
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(QDir(staging).filePath(path)).toStdString(),
                                QFile::encodeName(root.filePath(path)).toStdString(), error);
        if (error)
            return u"Não foi possível pôr %1 no lugar: %2"_s.arg(path,
                                                                 QString::fromStdString(error.message()));
    }
    return {};
}
