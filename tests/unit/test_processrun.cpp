// The start-and-wait loop under the command runner and the URL scheme registrar's tools, with real
// child processes: a program that ends by itself (exit code, crash), one that would read input,
// one that cannot be started, and one still running at the time limit, while the event loop goes
// on turning.

#include "asynctest.h"

#include "platform/processrun.h"

#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ProcessRun::Outcome)

class ProcessRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsToTheEnd_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("limitMs"); // 0: none
        QTest::addColumn<ProcessRun::Outcome>("outcome");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");

        using Outcome = ProcessRun::Outcome;
        QTest::newRow("ends with an exit code")
            << u"/bin/sh"_s << QStringList{u"-c"_s, u"exit 3"_s} << 0 << Outcome::ended << 3 << false;
        // Standard input is empty: a program reading it to its end stops at once.
        QTest::newRow("reads no input") << u"/bin/sh"_s << QStringList{u"-c"_s, u"cat; exit 0"_s} << 60'000
                                        << Outcome::ended << 0 << false;
        QTest::newRow("crashes") << u"/bin/sh"_s << QStringList{u"-c"_s, u"kill -SEGV $$"_s} << 0
                                 << Outcome::ended << int(SIGSEGV) << true;
        QTest::newRow("cannot be started") << u"/nonexistent/pavlora-program"_s << QStringList() << 0
                                           << Outcome::failedToStart << 0 << false;
        QTest::newRow("over the time limit")
            << u"/bin/sh"_s << QStringList{u"-c"_s, u"sleep 60"_s} << 300 << Outcome::overTime << 0 << false;
    }

    void runsToTheEnd() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, limitMs);
        QFETCH(ProcessRun::Outcome, outcome);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);

        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        int ticks = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticking.start(10);
        const std::optional<std::chrono::milliseconds> limit =
            limitMs > 0 ? std::optional(std::chrono::milliseconds(limitMs)) : std::nullopt;
        QCOMPARE(AsyncTest::run(ProcessRun::toEnd(process, limit), std::chrono::seconds(30)), outcome);
        QCOMPARE(process.state(), QProcess::NotRunning);
        if (outcome == ProcessRun::Outcome::ended) {
            QCOMPARE(process.exitStatus() == QProcess::CrashExit, crashed);
            if (!crashed)
                QCOMPARE(process.exitCode(), exitCode);
            else
                QCOMPARE(exitCode, int(SIGSEGV));
        }
        if (outcome == ProcessRun::Outcome::failedToStart)
            QVERIFY(!process.errorString().isEmpty());
        // The wait for the time limit let the event loop turn.
        if (outcome == ProcessRun::Outcome::overTime)
            QVERIFY2(ticks > 0, "the event loop stood still while the program ran");
    }
};

QTEST_GUILESS_MAIN(ProcessRunTest)
#include "test_processrun.moc"
