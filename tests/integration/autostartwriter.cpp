// Turns the autostart entry on and off in a loop, for two executables in turn, until it is killed;
// says "round N" after each change, so a test can kill it at every stage of the writes.
#include "platform/autostartentry.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> toggleForever(QString first, QString second) {
    for (int round = 0;; ++round) {
        AutostartEntry entry(round % 4 < 2 ? first : second);
        QCoro::Task<bool> changing = entry.setEnabled(round % 2 == 0);
        co_await changing;
        std::printf("round %d\n", round);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString first = QString::fromLocal8Bit(argv[1]);
    const QString second = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, [first, second]() { toggleForever(first, second); });
    return QCoreApplication::exec();
}
