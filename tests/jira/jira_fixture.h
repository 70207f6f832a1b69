/*
 * Gives each test a started fake server with one seeded issue, and builds clients that point at
 * it.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "fake_jira.h"
#include "jira/jira.h"

namespace quillo::jira {

inline constexpr const char* kEmail = "user@example.com";
inline constexpr const char* kToken = "s3cr3t-token";

// A fake Jira per test and a client for it with short time-outs.
class JiraFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.start();
    fake_.seed_issue(fakes::make_issue("10001", "PROJ-1", "First issue"));
  }

  // Reads the server's address at the time of the call, so it relies on SetUp having started the
  // fake, unless base_url is given.
  JiraClient client(std::optional<std::string> base_url = std::nullopt) const {
    JiraConfig config;
    config.jira_base_url = base_url ? *base_url : fake_.base_url();
    config.email = kEmail;
    config.api_token = kToken;
    return build_jira_client(
        config, ClientOptions{std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)});
  }

  JiraClient short_client(std::chrono::milliseconds total) const {
    auto c = client();
    // Set after building, so only the total limit differs from client().
    c.options.total_timeout = total;
    return c;
  }

  fakes::FakeJira fake_;
};

}  // namespace quillo::jira
