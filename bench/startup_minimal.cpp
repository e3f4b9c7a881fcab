// The yardstick of the start-up benchmark: the least a Qt Quick program needs to show a Material
// window with a list of N text rows (N from the command line). With "redraw" after N, a small
// square changes colour 30 times a second: the cost of redrawing the window for a moving picture. Its
// window takes the keyboard when it opens. With
// PAVLORA_REPORT_FRAMES set it writes the same "frame-report first-frame <ns>" line as the launcher, at its
// first drawn frame.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickStyle::setStyle(u"Material"_s);
    QGuiApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    QStringList titles;
    titles.reserve(rows);
    for (int i = 0; i < rows; ++i)
        titles.append(u"Game number %1"_s.arg(i));

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(u"titles"_s, titles);
    engine.rootContext()->setContextProperty(u"redraw"_s,
                                             argc > 2 && QString::fromLocal8Bit(argv[2]) == u"redraw"_s);
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1280; height: 720; visible: true
    Material.theme: Material.Dark
    ListView {
        anchors.fill: parent
        model: titles
        delegate: ItemDelegate { width: ListView.view.width; text: modelData }
    }
    Rectangle {
        id: square
        width: 4; height: 4
        Timer { running: redraw; repeat: true; interval: 33; onTriggered: square.color = Qt.rgba(Math.random(), 0, 0, 1) }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    // Takes the keyboard as a newly opened program does, so a launcher started before it is left
    // shown but not active.
    if (window)
        window->requestActivate();
    if (window && qEnvironmentVariableIsSet("PAVLORA_REPORT_FRAMES")) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
                std::fprintf(stderr, "frame-report first-frame %lld\n",
                             static_cast<long long>(ticks.count()));
                std::fflush(stderr);
            },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    return QGuiApplication::exec();
}
