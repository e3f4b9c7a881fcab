#include "core/models/gamestatus.h"

QString gameStatusName(GameStatus status) {
    switch (status) {
    case GameStatus::notInstalled:
        return QStringLiteral("GameStatus.notInstalled");
    case GameStatus::installed:
        return QStringLiteral("GameStatus.installed");
    case GameStatus::needsUpdate:
        return QStringLiteral("GameStatus.needsUpdate");
    }
    return QStringLiteral("GameStatus.unknown");
}
