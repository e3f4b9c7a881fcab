/*
 * Maps a GameStatus to its qualified name with a switch; a value outside the enumerators falls
 * through to "GameStatus.unknown".
 */
#include "core/installation/gamestatus.h"

using namespace Qt::StringLiterals;

QString gameStatusName(GameStatus status) {
    switch (status) {
    case GameStatus::notInstalled:
        return u"GameStatus.notInstalled"_s;
    case GameStatus::installed:
        return u"GameStatus.installed"_s;
    case GameStatus::needsUpdate:
        return u"GameStatus.needsUpdate"_s;
    }
    return u"GameStatus.unknown"_s;
}
