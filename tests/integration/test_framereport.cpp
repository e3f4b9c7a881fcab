// The start-up benchmark's frame lines, on a real window: "list-ready" only for the first frame in
// which a card of the list is drawn, however early the list itself has its games.

#include "asynctest.h"

#include "app/framereport.h"
#include "base/debugconsole.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A list of three red cards whose `hold` keeps them off screen in one way or another.
const QByteArray scene = R"(
import QtQuick
Item {
    id: root
    width: 400; height: 300
    property string hold
    Item {
        anchors.fill: parent
        opacity: root.hold === "faded" ? 0 : 1
        ListView {
            objectName: "gameCards"
            x: root.hold === "outside" ? 1000 : 0
            width: 400
            height: root.hold === "unsized" ? 0 : 300
            visible: root.hold !== "hidden"
            model: root.hold === "empty" ? 0 : 3
            delegate: Rectangle { objectName: "gameCard_" + index; width: 400; height: 100; color: "red" }
        }
    }
}
)";

bool hasLine(const DebugConsole::Capture& console, const QString& start) {
    for (const QString& line : console.lines())
        if (line.startsWith(start))
            return true;
    return false;
}

} // namespace

class FrameReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listReadyWaitsForDrawnCards_data() {
        QTest::addColumn<QString>("hold");
        QTest::newRow("no games yet") << u"empty"_s;
        QTest::newRow("list hidden") << u"hidden"_s;
        QTest::newRow("list faded out") << u"faded"_s;
        QTest::newRow("list without a height, so no card is built") << u"unsized"_s;
        QTest::newRow("list outside the window") << u"outside"_s;
    }
    void listReadyWaitsForDrawnCards() {
        QFETCH(QString, hold);
        DebugConsole::Capture console;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(scene, QUrl());
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setProperty("hold", hold);
        QQuickWindow window;
        window.resize(400, 300);
        root->setParentItem(window.contentItem());
        new FrameReport(window);
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(AsyncTest::waitUntil([&] { return hasLine(console, u"frame-report first-frame "_s); }));
        // More frames of the same scene: still no cards on screen.
        for (int round = 0; round < 3; ++round) {
            const qsizetype before = frames.size();
            window.update();
            QVERIFY(AsyncTest::waitUntil([&] { return frames.size() > before; }));
        }
        QCoreApplication::processEvents();
        QVERIFY2(!hasLine(console, u"frame-report list-ready "_s), qPrintable(console.lines().join(u'\n')));

        // The cards come on screen: the next frame is reported, and it shows them.
        root->setProperty("hold", QString());
        QVERIFY(AsyncTest::waitUntil([&] { return hasLine(console, u"frame-report list-ready "_s); }));
        QCOMPARE(window.grabWindow().pixelColor(200, 50), QColor(Qt::red));
        QCOMPARE(console.lines().filter(u"list-ready"_s).size(), 1);
    }
};

QTEST_MAIN(FrameReportTest)
#include "test_framereport.moc"
