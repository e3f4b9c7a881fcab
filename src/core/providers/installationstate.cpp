#include "core/providers/installationstate.h"

QString installStageName(InstallStage stage) {
    switch (stage) {
    case InstallStage::idle:
        return QStringLiteral("InstallStage.idle");
    case InstallStage::downloading:
        return QStringLiteral("InstallStage.downloading");
    case InstallStage::extracting:
        return QStringLiteral("InstallStage.extracting");
    }
    return QStringLiteral("InstallStage.unknown");
}
