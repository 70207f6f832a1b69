/*
 * Runs a batch of jobs on the runtime, with the waiting thread as a fallback worker. The spawned
 * task and the waiter both try to claim a job's slot, and whoever moves it from waiting to running
 * executes it.
 */
#include "commands/task_batch.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace quillo::commands {

namespace {

struct Slot {
  enum class Phase { waiting, running, done };

  std::mutex mutex;
  std::condition_variable finished;
  Phase phase = Phase::waiting;  // guarded by mutex
  bool ok = false;               // guarded by mutex
  // Needs no lock: it is set before the task is spawned and then called only by the one who
  // claimed the slot.
  std::function<bool()> job;

  // Answers false when somebody else already took the job.
  bool claim() {
    std::lock_guard lock(mutex);
    if (phase != Phase::waiting) return false;
    phase = Phase::running;
    return true;
  }

  void run_claimed() {
    bool result = false;
    try {
      // Runs outside the mutex, so a competing claim is refused at once instead of waiting for the
      // job.
      result = job();
    } catch (...) {
      result = false;  // a job that ends without an answer counts as failed
    }
    {
      std::lock_guard lock(mutex);
      ok = result;
      phase = Phase::done;
    }
    finished.notify_all();
  }
};

}  // namespace

std::vector<bool> run_tasks_and_wait(const platform::App& app, std::vector<std::function<bool()>> jobs) {
  std::vector<std::shared_ptr<Slot>> slots;
  slots.reserve(jobs.size());
  for (auto& job : jobs) {
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    slots.push_back(slot);
    // The task shares ownership of the slot because it may start after the waiter has returned.
    app.spawn([slot] {
      if (slot->claim()) slot->run_claimed();
    });
  }
  std::vector<bool> results;
  results.reserve(slots.size());
  for (auto& slot : slots) {
    if (slot->claim()) slot->run_claimed();
    std::unique_lock lock(slot->mutex);
    slot->finished.wait(lock, [&] { return slot->phase == Slot::Phase::done; });
    results.push_back(slot->ok);
  }
  return results;
}

}  // namespace quillo::commands
