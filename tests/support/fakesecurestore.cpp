/*
 * Serves reads and writes from a hash, counting each call before its pause and settling the
 * outcome after it.
 */
#include "fakesecurestore.h"

#include "base/exception.h"

#include <QCoro/QCoroTimer>

using namespace std::chrono_literals;

QCoro::Task<std::optional<QString>> FakeSecureStore::read(QString key) {
    ++reads;
    QCoro::Task<> pause = QCoro::sleepFor(0ms);
    co_await pause;
    // Checked after the pause, so a failure set while the read is pending still applies.
    if (readFailure)
        throw Exception(*readFailure);
    const auto it = values.constFind(key);
    co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> FakeSecureStore::write(QString key, QString value) {
    ++writes;
    QCoro::Task<> pause = QCoro::sleepFor(0ms);
    co_await pause;
    if (writeFailure)
        throw Exception(*writeFailure);
    values.insert(key, value);
}
