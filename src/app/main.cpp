#include "app/qmlmodules.h"
#include "app/startup.h"
#include "base/buildsettings.h"

#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    // Video frames are drawn with OpenGL; this must be chosen before the application exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // The views are drawn in Material only: named before any view loads, so the default style is
    // never loaded beside it.
    QQuickStyle::setStyle(u"Material"_s);
    // Dark everywhere, also in what is made before it has a window to take the theme from (the
    // shared tooltip, dialogs): the window's own setting reaches only what is placed inside it.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_MATERIAL_THEME"))
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Pavlora Launcher"_s);
    QApplication::setOrganizationName(u"Pavlora"_s);
    QApplication::setApplicationVersion(BuildSettings::applicationVersion());
    // Every window of the launcher wears its icon, the one its executable has on Windows.
    QApplication::setWindowIcon(QIcon(u":/pavlora/tray.ico"_s));

    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    Startup startup(args);
    startup.run();
    const int code = QApplication::exec();
    startup.shutDown();
    return code;
}
