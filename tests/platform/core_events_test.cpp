#include "platform/core_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace quillo::platform::events {
namespace {

nlohmann::ordered_json names_json() {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["core"] = nlohmann::ordered_json::array();
  for (std::string_view name : kCoreEvents) out["core"].push_back(std::string(name));
  out["desktop"] = nlohmann::ordered_json::array();
  for (std::string_view name : kDesktopEvents) out["desktop"].push_back(std::string(name));
  return out;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// config/events.json is what the front end's CoreEvents is checked against; it must be exactly
// the declared names. QUILLO_WRITE_EVENTS_JSON=1 rewrites the file from them.
TEST(EventsJson, file_equals_the_declared_names) {
  const std::string expected = names_json().dump(2) + "\n";
  if (const char* write = std::getenv("QUILLO_WRITE_EVENTS_JSON");
      write != nullptr && std::string(write) == "1") {
    std::ofstream(QUILLO_EVENTS_JSON) << expected;
  }
  ASSERT_TRUE(std::filesystem::exists(QUILLO_EVENTS_JSON)) << QUILLO_EVENTS_JSON << " is missing";
  EXPECT_EQ(read_text(QUILLO_EVENTS_JSON), expected) << "regenerate with QUILLO_WRITE_EVENTS_JSON=1";
}

TEST(CoreEvents, no_name_is_declared_twice) {
  std::set<std::string_view> seen;
  for (std::string_view name : kCoreEvents) EXPECT_TRUE(seen.insert(name).second) << name;
  for (std::string_view name : kDesktopEvents) EXPECT_TRUE(seen.insert(name).second) << name;
}

// An event sent under a literal name escapes the list, and so the front end's check: every emit
// of src/ (and the GTK downloads' notices) names a declared constant.
TEST(CoreEvents, no_emit_of_src_names_an_event_by_literal) {
  // emit(event, payload), emit_to(label, event, payload), the downloads' tell(state, event, payload).
  const std::regex literal_name(R"re(\bemit\s*\(\s*"|\b(emit_to|tell)\s*\([^"();]*,\s*")re");
  const std::filesystem::path src(QUILLO_SOURCE_DIR);
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    ++files;
    std::istringstream lines(read_text(entry.path()));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
      EXPECT_FALSE(std::regex_search(line, literal_name))
          << entry.path().string() << ":" << number << ": " << line;
  }
  EXPECT_GT(files, 100U);
}

}  // namespace
}  // namespace quillo::platform::events
