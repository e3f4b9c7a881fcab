#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

// Lets `task` run on without anyone waiting for it. Its failure, which nobody could otherwise see,
// is written with `what` (what the task was doing) to the logging category "pavlora.tasks",
// silent unless enabled (QT_LOGGING_RULES="pavlora.tasks.warning=true"). `keepAlive` is held until
// the task ends: the object the task runs on, when nothing else may keep it.
void detach(QCoro::Task<> task, QString what, std::shared_ptr<const void> keepAlive = {});
// The same, with `onFailure` told of the failure (to tell the player, say) before it is written.
void detach(QCoro::Task<> task, QString what, std::function<void(const std::exception_ptr&)> onFailure);
