// One start of the launcher's analytics in a process of its own, for the tests of a password
// store that answers late:
//
//     pavlora-securestore-helper SERVICE DEADLINE_MS [wait-late]
//
// Loads or creates the installation id through the real secure storage (entries of the service
// name SERVICE, each request given DEADLINE_MS) and prints "ID uuid". With "wait-late" it then
// keeps running until the password store's late answer has arrived, prints "LATE", and goes on
// for a few more turns of the event loop before it ends normally.

#include "core/analytics/analyticsservice.h"
#include "core/services/securestorageservice.h"
#include "platform/keychainsecurestore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void printLine(const QString& line) {
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

bool lateAnswer = false;
QtMessageHandler previousHandler = nullptr;

void noteLateAnswer(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "pavlora.securestore") == 0 &&
        message.startsWith(u"The password store answered after the deadline:"_s))
        lateAnswer = true;
    if (previousHandler)
        previousHandler(type, context, message);
}

QCoro::Task<int> run(QString serviceName, std::chrono::milliseconds deadline, bool waitLate) {
    AnalyticsService analytics(
        QString(), std::make_unique<QNetworkAccessManager>(),
        std::make_shared<SecureStorageService>(std::make_shared<KeychainSecureStore>(serviceName, deadline)));
    QCoro::Task<> initialising = analytics.init();
    co_await initialising;
    printLine(u"ID "_s + analytics.distinctId().value_or(QString()));
    if (!waitLate)
        co_return 0;
    // The bus gives up on a request nobody answers after its own time limit (25 s).
    for (int turn = 0; turn < 600 && !lateAnswer; ++turn) {
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(100));
        co_await waiting;
    }
    if (!lateAnswer)
        co_return 2;
    printLine(u"LATE"_s);
    // Whatever the late answer left to do runs before the end.
    for (int turn = 0; turn < 5; ++turn) {
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(20));
        co_await waiting;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 64;
    QLoggingCategory::setFilterRules(u"pavlora.securestore.debug=true"_s);
    previousHandler = qInstallMessageHandler(noteLateAnswer);
    int status = 1;
    QTimer::singleShot(0, &app, [&] {
        [](QString name, std::chrono::milliseconds deadline, bool waitLate, int& result) -> QCoro::Task<> {
            QCoro::Task<int> running = run(name, deadline, waitLate);
            result = co_await running;
            QCoreApplication::exit(0);
        }(args.at(1), std::chrono::milliseconds(args.at(2).toInt()), args.value(3) == u"wait-late"_s, status);
    });
    app.exec();
    return status;
}
