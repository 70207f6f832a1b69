#pragma once

#include <functional>
#include <vector>

#include "platform/app.h"

namespace quillo::commands {

// Runs the jobs as tasks of the asynchronous runtime and waits for all of them,
// in start order; answers each job's result (false for a job that threw).
//
// A job whose task has not started by the time it is waited for is run on the
// waiting thread instead, so a busy or stopped runtime (or a test runner that
// holds tasks back) can never leave the waiter blocked on work nobody runs; the
// task, when it starts later, finds the job taken and does nothing.
std::vector<bool> run_tasks_and_wait(const platform::App& app, std::vector<std::function<bool()>> jobs);

}  // namespace quillo::commands
