// A second launcher process in miniature for the single-instance tests:
//
//     pavlora-single-instance-helper SERVER EXPECTED [ARG...]
//
// Asks whether it is the first instance on SERVER. If so it prints "first", then one line
// "request <compact JSON>" for each request it receives, and exits with 0 after EXPECTED requests
// (with 2 when they do not come within 20 s). Otherwise it sends {"args": [ARG...]}, prints "sent"
// and exits with 0, or prints the failure on standard error and exits with 3.
//
// PAVLORA_HELPER_MAX_FILES=N lowers the process's descriptor limit to N before anything else.

#include "base/exception.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

void printLine(const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<> run(SingleInstance* instance, QStringList arguments, int expected) {
    try {
        QCoro::Task<bool> asking = instance->isFirstInstance();
        const bool first = co_await asking;
        if (first) {
            printLine(u"first"_s);
            if (expected == 0)
                QCoreApplication::exit(0);
            co_return;
        }
        QCoro::Task<> sending = instance->sendFocusRequest({{u"args"_s, arguments}});
        co_await sending;
        printLine(u"sent"_s);
        QCoreApplication::exit(0);
    } catch (const Exception& error) {
        std::fputs(error.message().toUtf8().append('\n').constData(), stderr);
        QCoreApplication::exit(3);
    }
}

} // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_UNIX
    if (const char* limit = std::getenv("PAVLORA_HELPER_MAX_FILES")) {
        const rlimit files{static_cast<rlim_t>(std::atoi(limit)), static_cast<rlim_t>(std::atoi(limit))};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
            std::perror("setrlimit");
            return 65;
        }
    }
#endif
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        std::fputs("usage: pavlora-single-instance-helper SERVER EXPECTED [ARG...]\n", stderr);
        return 64;
    }
    SingleInstance instance(arguments.takeFirst());
    const int expected = arguments.takeFirst().toInt();
    int received = 0;
    QObject::connect(
        &instance, &InstanceChannel::focusRequested, &app, [&received, expected](const QVariantMap& map) {
            printLine(u"request "_s +
                      QString::fromUtf8(
                          QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact)));
            if (++received == expected)
                QCoreApplication::exit(0);
        });
    QTimer::singleShot(20000, &app, []() { QCoreApplication::exit(2); });
    QTimer::singleShot(0, &app, [&instance, arguments, expected]() { run(&instance, arguments, expected); });
    return app.exec();
}
