/*
 * Derives the first window's size from the display's geometry and adds fixed placement, minimum
 * and title.
 */
#include "platform/windowmanager.h"

#include <cmath>

using namespace Qt::StringLiterals;

WindowManager::Options WindowManager::firstWindowOptions(std::optional<QRect> availableArea, QRect fullArea) {
    // An empty available area counts as none. For 1920 × 1040 the size is 1344 × 832.
    const QRect area = availableArea && !availableArea->isEmpty() ? *availableArea : fullArea;
    Options options;
    options.size = QSize(static_cast<int>(std::lround(area.width() * 0.7)),
                         static_cast<int>(std::lround(area.height() * 0.8)));
    options.centred = true;
    options.minimumSize = QSize(896, 504);
    options.title = u"Pavlora Launcher"_s;
    return options;
}
