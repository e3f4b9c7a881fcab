/*
 * Stores the record of a games folder move as one compact JSON object in the application-data
 * folder and reads it back strictly. Writing goes through an atomic replacement and throws when
 * that fails, so a caller that gets past it has a record on disk. Reading yields an entry only if
 * every field has its expected type; anything else is renamed aside and counts as no move.
 */
#include "core/installation/movejournal.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// A journal of more than this is no journal of this program.
constexpr qint64 maxJournalBytes = 4 * 1024 * 1024;

} // namespace

QString MoveJournal::filePath(const QString& appDataDirectory) {
    return QDir(appDataDirectory).filePath(u"games-folder-move.json"_s);
}

void MoveJournal::write(const QString& appDataDirectory, const Entry& entry) {
    const QJsonObject object{{u"from"_s, entry.from},
                             {u"to"_s, entry.to},
                             {u"folders"_s, QJsonArray::fromStringList(entry.folders)},
                             {u"created"_s, QJsonArray::fromStringList(entry.created)}};
    const QString path = filePath(appDataDirectory);
    if (!AtomicFile::write(path, QJsonDocument(object).toJson(QJsonDocument::Compact),
                           u"o registro da mudança de pasta"_s))
        throw Exception(u"Não foi possível gravar %1"_s.arg(path));
}

std::optional<MoveJournal::Entry> MoveJournal::read(const QString& appDataDirectory) {
    const QString path = filePath(appDataDirectory);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    QByteArray bytes;
    // A file that is too large or cannot be opened leaves `bytes` empty, which parses to no object
    // and so ends in the unreadable branch below.
    if (file.size() <= maxJournalBytes && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.close();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    Entry entry{object.value(u"from"_s).toString(), object.value(u"to"_s).toString(), {}, {}};
    // The array checks matter because toArray() turns a missing or mistyped value into an empty
    // list, which would pass for a move with no folders. Empty arrays themselves are accepted.
    bool readable = document.isObject() && !entry.from.isEmpty() && !entry.to.isEmpty() &&
                    object.value(u"folders"_s).isArray() && object.value(u"created"_s).isArray();
    for (const auto& [key, names] :
         {std::pair{u"folders"_s, &entry.folders}, std::pair{u"created"_s, &entry.created}}) {
        for (const QJsonValue& folder : object.value(key).toArray()) {
            // One name that is not a string spoils the whole record, since toString() would make
            // it an empty folder name.
            readable = readable && folder.isString();
            names->append(folder.toString());
        }
    }
    if (readable)
        return entry;
    // Kept for a person to look at; without a readable record nothing is removed.
    const QString aside = path + u".unreadable"_s;
    // QFile::rename does not overwrite, so an earlier set-aside file has to go first.
    QFile::remove(aside);
    QFile::rename(path, aside);
    debugPrint(u"WARNING: unreadable games folder move record, kept at %1"_s.arg(aside));
    return std::nullopt;
}

void MoveJournal::remove(const QString& appDataDirectory) {
    QFile::remove(filePath(appDataDirectory));
}
