#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Starts a task that nobody awaits. Whatever it throws, std::exception or
// not, ends as one ERROR line naming the task: an exception in a detached
// coroutine is otherwise lost, and the tool must keep running.
void startGuarded(QString what, QCoro::Task<void> task);

// How many of those tasks have not ended yet (tests wait for none before
// their peers go).
int guardedTasksRunning();
