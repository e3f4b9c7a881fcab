#include "quickitems.h"

#include <QQuickItem>

namespace QuickItems {

QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

bool shown(QQuickItem* item) {
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible())
            return false;
    }
    return item && item->width() > 0 && item->height() > 0;
}

} // namespace QuickItems
