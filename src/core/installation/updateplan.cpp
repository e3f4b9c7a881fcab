/*
 * Sorts the new archive's entries into files to carry over from the old installation and files to
 * fetch, and gathers the folders both need. The installed manifest is indexed by path first, then
 * each entry is looked up once. The result is only a plan: nothing here touches the disk.
 */
#include "core/installation/updateplan.h"

#include "core/installation/gamefolders.h"
#include "core/installation/installedfolder.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

bool UpdatePlan::isInstallersOwn(const QString& path) {
    // Only the first path part counts, so anything below a folder of such a name matches too,
    // whereas the same name deeper down does not.
    const QString top = path.section(u'/', 0, 0);
    for (const QString& own :
         {GameFolders::markerFileName, InstallManifest::fileName, InstalledFolder::versionFileName}) {
        if (top.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

UpdatePlan UpdatePlan::make(const QList<ZipCentralDirectory::Entry>& entries,
                            const std::optional<InstallManifest>& installed) {
    QHash<QString, InstallManifest::File> recorded;
    if (installed) {
        for (const InstallManifest::File& file : installed->files)
            recorded.insert(file.path, file);
    }
    UpdatePlan plan;
    QSet<QString> folders;
    // "a/b/c.txt" adds "a/b" and then "a". The climb stops at a folder already known, because its
    // parents were added along with it.
    const auto addFolders = [&](const QString& path, bool itself) {
        QString folder = itself ? path : path.section(u'/', 0, -2);
        while (!folder.isEmpty() && !folders.contains(folder)) {
            folders.insert(folder);
            folder = folder.section(u'/', 0, -2);
        }
    };
    for (const ZipCentralDirectory::Entry& entry : entries) {
        const QString top = entry.name.section(u'/', 0, 0);
        // The archive's own marker is never taken, as in a full installation.
        if (top.compare(GameFolders::markerFileName, Qt::CaseInsensitive) == 0)
            continue;
        addFolders(entry.name, entry.folder);
        if (entry.folder)
            continue;
        // A file taken from the old folder may still have to be fetched once its bytes disagree.
        if ((entry.flags & 0x1) || (entry.method != 0 && entry.method != 8))
            plan.fetchable = false;
        const auto old = recorded.constFind(entry.name);
        // With a manifest, a path it lacks or a differing size or CRC-32 means fetching. Without
        // one every file passes here.
        const bool unchanged = installed
                                   ? old != recorded.constEnd() && old->size == entry.uncompressedSize &&
                                         old->crc32 == entry.crc32
                                   : true;
        // The installer's own files are fetched even when the manifest matches them.
        if (unchanged && !isInstallersOwn(entry.name)) {
            plan.carried.append(entry);
            continue;
        }
        plan.fetched.append(entry.name);
    }
    plan.folders = QStringList(folders.cbegin(), folders.cend());
    // Parents before their children.
    std::sort(plan.folders.begin(), plan.folders.end(), [](const QString& a, const QString& b) {
        // Sorting by the number of slashes puts "b" (0) before "a/c" (1). Equal depths go by name,
        // which gives the unordered set a fixed order.
        return std::pair(a.count(u'/'), a) < std::pair(b.count(u'/'), b);
    });
    return plan;
}
