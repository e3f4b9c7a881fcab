#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The record of a games folder move under way, kept in the application-data folder from before
// the first game is copied until every old folder is gone. A move cut off by the end of the process
// is put right from it at the next start: once the new folder is the stored setting, the old
// folders go (the move is finished); before that, the copies it made go (the move is undone).
class MoveJournal {
public:
    struct Entry {
        QString from;
        QString to;
        // The game folders the move copies from `from` (and removes there once finished), by name.
        QStringList folders;
        // Those of them the move creates in `to` (and removes there when it is undone); a folder
        // that stood there before is not the move's to remove.
        QStringList created;
    };

    // The journal's file in the application-data folder.
    static QString filePath(const QString& appDataDirectory);
    // Stores the entry, replacing any earlier one whole; fails with the reason.
    static void write(const QString& appDataDirectory, const Entry& entry);
    // The move under way; none when there is none. A journal that cannot be read is set aside
    // beside itself (logged) and counts as none.
    static std::optional<Entry> read(const QString& appDataDirectory);
    static void remove(const QString& appDataDirectory);
};
