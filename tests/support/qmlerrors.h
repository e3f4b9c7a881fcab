#pragma once

#include <QRegularExpression>
#include <QTest>

// Makes the running test fail on a script error of the QML it loads (a name that does not resolve,
// a type that is not found): the view would still appear, only wrong, so nothing else would fail.
// Called from init(), since each test function starts without it.
inline void failOnQmlErrors() {
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("ReferenceError|TypeError|is not a type|is not defined")));
}
