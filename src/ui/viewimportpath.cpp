/*
 * Adds the resource root to the engine's QML import paths.
 */
#include "ui/viewimportpath.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

void addViewImportPath(QQmlEngine& engine) {
    engine.addImportPath(u"qrc:/"_s);
}
