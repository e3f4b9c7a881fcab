/*
 * Runs a task inside a small wrapper coroutine that nobody awaits. The wrapper catches whatever
 * the task throws and writes it to the log category, after telling the callback in the overload
 * that takes one.
 */
#include "base/detach.h"

#include "base/exception.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(tasksCategory, "pavlora.tasks", QtCriticalMsg)
} // namespace

void detach(QCoro::Task<> task, QString what, std::function<void(const std::exception_ptr&)> onFailure) {
    // The lambda captures nothing on purpose: parameters move into the coroutine's frame and
    // outlive a suspension, while captures would die with the temporary lambda.
    [](QCoro::Task<> running, QString name,
       std::function<void(const std::exception_ptr&)> tell) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (...) {
            tell(std::current_exception());
            qCWarning(tasksCategory).noquote() << name << u"failed:"_s << errorText(std::current_exception());
        }
    }(std::move(task), std::move(what), std::move(onFailure));
}

void detach(QCoro::Task<> task, QString what, std::shared_ptr<const void> keepAlive) {
    // The unnamed parameter holds its reference until the frame is destroyed.
    [](QCoro::Task<> running, QString name, std::shared_ptr<const void>) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (...) {
            qCWarning(tasksCategory).noquote() << name << u"failed:"_s << errorText(std::current_exception());
        }
    }(std::move(task), std::move(what), std::move(keepAlive));
}
