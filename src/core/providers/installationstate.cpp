/*
 * Turns a stage into a text key through a plain switch, with one fixed string per enumerator and
 * no state of its own.
 */
#include "core/providers/installationstate.h"

using namespace Qt::StringLiterals;

QString installStageName(InstallStage stage) {
    switch (stage) {
    case InstallStage::idle:
        return u"InstallStage.idle"_s;
    case InstallStage::downloading:
        return u"InstallStage.downloading"_s;
    case InstallStage::extracting:
        return u"InstallStage.extracting"_s;
    case InstallStage::verifying:
        return u"InstallStage.verifying"_s;
    case InstallStage::repairing:
        return u"InstallStage.repairing"_s;
    case InstallStage::paused:
        return u"InstallStage.paused"_s;
    case InstallStage::queued:
        return u"InstallStage.queued"_s;
    }
    // Reached only by a value outside the enumerators, such as a bad cast.
    return u"InstallStage.unknown"_s;
}
