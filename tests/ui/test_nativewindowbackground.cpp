// A window's native background under a real X server: a window that draws nothing yet shows the
// colour it was given, not black.

#include "platform/nativewindowbackground.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

class NativeWindowBackgroundTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWindowShowsItsColourBeforeItDrawsAnything() {
        QVERIFY2(QGuiApplication::platformName() == u"xcb"_s, "run under xvfb-run");
        // A window that never draws: what shows is its native background alone.
        QWindow window;
        window.setSurfaceType(QSurface::RasterSurface);
        window.setGeometry(100, 100, 200, 120);
        const QColor surface(0x1E, 0x1E, 0x1E);
        QVERIFY(NativeWindowBackground::apply(window, surface));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QImage shown = window.screen()->grabWindow(0, 100, 100, 200, 120).toImage();
        QCOMPARE(shown.pixelColor(100, 60), surface);
        QCOMPARE(shown.pixelColor(5, 5), surface);
    }
};

QTEST_MAIN(NativeWindowBackgroundTest)
#include "test_nativewindowbackground.moc"
