#pragma once

#include <QtQml/QQmlExtensionPlugin>

// The views are static QML modules: a program that loads them imports their plugins once, in the
// file that holds its main(), by including this header there.
Q_IMPORT_QML_PLUGIN(PavloraPlugin)
Q_IMPORT_QML_PLUGIN(Pavlora_UiPlugin)
Q_IMPORT_QML_PLUGIN(Pavlora_HomePlugin)
Q_IMPORT_QML_PLUGIN(Pavlora_SettingsPlugin)
