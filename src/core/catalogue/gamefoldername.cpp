#include "core/catalogue/gamefoldername.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

QString GameFolderName::of(const QString& gameId) {
    static const QRegularExpression invalidCharacters(u"[<>:\"/\\\\|?*]"_s);
    QString folderName = gameId;
    folderName.replace(invalidCharacters, u"_"_s);
    return folderName;
}

bool GameFolderName::isInstallable(const QString& folderName) {
    // A name ending like a staging or old folder would be taken for another game's leftover; a
    // control character (a NUL above all) would make the system see another path than this one.
    const bool plain =
        !folderName.isEmpty() && std::none_of(folderName.cbegin(), folderName.cend(),
                                              [](QChar c) { return c.category() == QChar::Other_Control; });
    return plain && folderName != u"." && folderName != u".." &&
           !folderName.endsWith(stagingSuffix, Qt::CaseInsensitive) &&
           !folderName.endsWith(retiredSuffix, Qt::CaseInsensitive) &&
           !folderName.endsWith(removalSuffix, Qt::CaseInsensitive);
}
