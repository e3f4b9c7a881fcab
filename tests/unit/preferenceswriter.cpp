// Writes large values to a preference store in a loop until it is killed; used to show that a
// process killed mid-write leaves a complete file behind.
#include "platform/filesharedpreferences.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<> writeForever(QString path) {
    auto store = co_await FileSharedPreferences::open(path);
    for (int round = 0;; ++round) {
        const QString value = QString(200000, QChar(u'a' + round % 26));
        co_await store->setString(u"big"_s, value);
        co_await store->setString(u"round"_s, QString::number(round));
        if (round == 0) {
            std::puts("writing");
            std::fflush(stdout);
        }
    }
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, [path]() { writeForever(path); });
    return QCoreApplication::exec();
}
