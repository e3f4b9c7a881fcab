#pragma once

#include <QString>

class QQuickItem;

// Looking up the items of a real window the way the window tests read it.
namespace QuickItems {

// The item below (or at) `root` with that object name, or null.
QQuickItem* findItem(QQuickItem* root, const QString& objectName);

// Whether the item stands on screen: it and every item above it visible, and it has a size.
bool shown(QQuickItem* item);

} // namespace QuickItems
