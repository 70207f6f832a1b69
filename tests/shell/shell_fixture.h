#pragma once

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "cache/database.h"
#include "desktop/bridge_types.h"
#include "shell/dispatcher.h"
#include "shell/startup.h"
#include "test_support.h"

namespace quillo::testing {

// A fresh database in a temporary folder with every managed state registered
// on a test application (recording backend, queued tasks, manual clock).
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = cache::open_database(dir_.path() / "hourlens.db", test_.clock.get());
    ASSERT_TRUE(db) << cache::to_string(db.error());
    states_ = shell::create_managed_states(std::move(*db));
    shell::register_states(test_.app, states_);
  }

  // Queued tasks and posted tray rebuilds hold copies of the application
  // handle, which holds the queues: run them so nothing keeps the other alive.
  void TearDown() override { drain(test_); }
  static void drain(TestApp& app) {
    while (app.runner->run_all() + app.backend->run_posted() > 0) {
    }
    app.backend->clear();
  }

  // Calls the dispatcher; asynchronous commands stay queued until run_tasks().
  struct Call {
    bool handled = false;
    std::shared_ptr<std::optional<desktop::Answer>> answer;
    int answers() const { return answer->has_value() ? 1 : 0; }
  };
  Call call(const std::string& command, platform::Json args = platform::Json::object()) {
    Call result;
    result.answer = std::make_shared<std::optional<desktop::Answer>>();
    auto count = std::make_shared<int>(0);
    counts_.push_back(count);
    desktop::Reply reply([slot = result.answer, count](desktop::Answer a) {
      ++*count;
      *slot = std::move(a);
    });
    desktop::Invocation invocation{
        test_.app, "main", command, std::move(args),
        [this](std::uint64_t id, const platform::Json& message) -> std::expected<void, std::string> {
          channel_messages_.emplace_back(id, message);
          return {};
        }};
    result.handled = shell::invoke_handler(invocation, reply);
    replies_.push_back(reply);  // the bridge keeps its reply until answered
    return result;
  }
  // Runs queued tasks and answers the call's error text ("" when it succeeded).
  std::string error_of(const Call& c) {
    test_.runner->run_all();
    if (!c.answer->has_value()) return "<no answer>";
    if (c.answer->value()) return "";
    return c.answer->value().error().is_string() ? c.answer->value().error().get<std::string>()
                                                 : c.answer->value().error().dump();
  }
  platform::Json ok_of(const Call& c) {
    test_.runner->run_all();
    EXPECT_TRUE(c.answer->has_value());
    if (!c.answer->has_value() || !c.answer->value()) {
      ADD_FAILURE() << (c.answer->has_value() ? c.answer->value().error().dump() : "no answer");
      return nullptr;
    }
    return *c.answer->value();
  }
  bool every_call_answered_once() const {
    for (const auto& count : counts_) {
      if (*count != 1) return false;
    }
    return true;
  }

  TempDir dir_;
  TestApp test_;
  shell::ManagedStates states_;
  std::vector<std::shared_ptr<int>> counts_;
  std::vector<desktop::Reply> replies_;
  std::vector<std::pair<std::uint64_t, platform::Json>> channel_messages_;
};

}  // namespace quillo::testing
