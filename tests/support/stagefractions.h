#pragma once

#include "core/providers/installationstate.h"

#include <functional>

// An installation's one progress value taken apart again for tests that look at one stage's
// fractions: the download's (only those of a known total, as the transfer computes them) and the
// extraction's.
class StageFractions {
public:
    static std::function<void(const InstallationState&)> split(std::function<void(double)> onDownload,
                                                               std::function<void(double)> onExtract = {}) {
        return [onDownload, onExtract](const InstallationState& progress) {
            if (progress.stage == InstallStage::downloading && progress.totalBytes > 0 && onDownload)
                onDownload(progress.progress);
            else if (progress.stage == InstallStage::extracting && onExtract)
                onExtract(progress.progress);
        };
    }
};
