/*
 * Sends 3000 generated requests to the local API, one after another, and accepts only a 200 or a
 * 4xx for each. The generator starts from a fixed number, so a failure comes back on the next run
 * of the same build, and the index in the message tells which request it was.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api_fixture.h"

namespace quillo::testing {
namespace {

// Random and mutated bodies, headers and query strings against every route:
// each answer is a 4xx (or a 200 for the few that fit), and the server keeps serving.
TEST_F(LocalApiTest, fuzzed_requests_always_get_an_answer) {
  remove_config();
  std::mt19937 rng(20261216);
  const std::vector<std::string> seeds = {
      R"({"tickets":[{"issueKey":"A-1","issueSummary":"x"}],"activeIssue":null})",
      R"({"issueKey":"A-1","issueSummary":"x"})", R"(["A-1"])", "access_token=a&refresh_token=b&relay=zz",
      "code=x&error=y&error_description=z"};
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"POST", "/visible-tickets"}, {"POST", "/active-ticket"}, {"POST", "/start-timer"},
      {"POST", "/auth/token"},      {"GET", "/auth/callback"},  {"GET", "/status"}};
  // The literal is split because a and b are hex digits: written right after \xff they would be
  // read as part of that escape.
  const std::string alphabet =
      "{}[]\",:\\ \t\n0123456789.eE+-truefalsnul%&=?#\x01\x80\xff"
      "ab";
  // Works on its own copy and makes one to six edits: erase, insert, overwrite or repeat a piece.
  // For an empty string the position is 0, which insert and substr still accept, while erasing and
  // overwriting are skipped.
  auto mutate = [&](std::string s) {
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) {
      std::size_t at = s.empty() ? 0 : rng() % s.size();
      switch (rng() % 4) {
        case 0:
          if (!s.empty()) s.erase(at, 1 + rng() % 4);
          break;
        case 1:
          s.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:
          if (!s.empty()) s[at] = alphabet[rng() % alphabet.size()];
          break;
        default:
          s.insert(at, s.substr(at, rng() % 16));
          break;
      }
    }
    return s;
  };
  const std::vector<std::string> types = {"application/json",
                                          "application/x+json",
                                          "text/plain",
                                          "",
                                          "application/x-www-form-urlencoded",
                                          "application/json; charset=\x7f"};
  for (int i = 0; i < 3000; ++i) {
    const auto& [method, path] = routes[rng() % routes.size()];
    // One body in five is a run of up to 63 copies of one character, possibly none; the others are
    // mutated seeds.
    std::string body = rng() % 5 == 0 ? std::string(rng() % 64, alphabet[rng() % alphabet.size()])
                                      : mutate(seeds[rng() % seeds.size()]);
    std::string headers;
    const std::string& type = types[rng() % types.size()];
    // The empty type stands for a request without the header.
    if (!type.empty()) headers += "Content-Type: " + type + "\r\n";
    if (rng() % 2) headers += kExtOrigin;
    std::string target = path;
    // The mutated query may hold spaces and line breaks, so the request line itself can come out
    // broken.
    if (method == "GET") target += "?" + mutate(seeds[4]);
    auto a = call(method, target, headers, method == "POST" ? body : "");
    ASSERT_TRUE(a.status == 200 || (a.status >= 400 && a.status < 500))
        << i << " " << path << " " << a.status;
    // Runs what this request queued before the next one is sent.
    t.runner->run_all();
  }
  EXPECT_EQ(call("GET", "/status").status, 200);
}

}  // namespace
}  // namespace quillo::testing
