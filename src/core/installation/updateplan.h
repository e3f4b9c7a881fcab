#pragma once

#include "archive/zipcentraldirectory.h"
#include "core/installation/installmanifest.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What an update in parts does with each entry of the new archive's directory, against what the
// installed version's manifest says it holds: files recorded there with the same path, size and
// CRC-32 are taken from the old installation (once their bytes prove it), the others are fetched,
// and what the old version had beyond the new archive is simply not carried over. Without a
// manifest every file is a candidate, to be proven by its bytes alone.
class UpdatePlan {
public:
    // Folders to create, including those that only the files' paths imply.
    QStringList folders;
    // Entries that may come from the old installation, each still to be checked there.
    QList<ZipCentralDirectory::Entry> carried;
    // Entries to fetch from the server, by path.
    QStringList fetched;
    // Whether every file is one the entry fetcher can read (stored or deflated, not encrypted),
    // should it have to be fetched; an entry of another kind leaves only a full installation.
    bool fetchable = true;

    static UpdatePlan make(const QList<ZipCentralDirectory::Entry>& entries,
                           const std::optional<InstallManifest>& installed);

    // The entries an installation writes itself and that are never taken from an old folder: the
    // marker, the manifest and the version record, at the folder's top.
    static bool isInstallersOwn(const QString& path);
};
