#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/dispatcher.h"
#include "test_support.h"

namespace quillo::shell {
namespace {

// config/commands.json is what the front end's wrappers are checked against;
// it must be exactly the dispatcher's table. QUILLO_WRITE_COMMANDS_JSON=1
// rewrites the file from the table.
TEST(CommandsJson, file_equals_the_dispatcher_table) {
  const std::string expected = command_table_json().dump(2) + "\n";
  if (const char* write = std::getenv("QUILLO_WRITE_COMMANDS_JSON");
      write != nullptr && std::string(write) == "1") {
    std::ofstream(QUILLO_COMMANDS_JSON) << expected;
  }
  std::ifstream in(QUILLO_COMMANDS_JSON);
  ASSERT_TRUE(in) << QUILLO_COMMANDS_JSON << " is missing";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), expected) << "regenerate with QUILLO_WRITE_COMMANDS_JSON=1";
}

}  // namespace
}  // namespace quillo::shell
