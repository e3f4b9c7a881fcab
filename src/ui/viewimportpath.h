#pragma once

class QQmlEngine;

// Lets `engine` import the views' QML modules by name (`import Pavlora.Home`). They are built into
// the program's resources, where Qt 6.4 does not look for modules unless told to.
void addViewImportPath(QQmlEngine& engine);
