/*
 * Checks how a filter text such as "warn,quillo=trace" becomes log levels. A table of texts covers
 * which ones parse and the most verbose level they yield, and a separate test asks the parsed
 * filter about single loggers.
 */
#include "shell/log_filter.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillo::shell {
namespace {

struct FilterCase {
  const char* name;
  const char* text;
  bool parses;
  // Compared only when the text parses; in the failing rows it is a filler.
  LogLevel most_verbose;
};

// Rows print by name in test output.
void PrintTo(const FilterCase& row, std::ostream* out) { *out << row.name; }

class LogFilterParsing : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterParsing, plain_level_names_work) {
  const auto& c = GetParam();
  auto filter = parse_log_filter(c.text);
  // Fatal on a mismatch, because the filter is dereferenced below.
  ASSERT_EQ(filter.has_value(), c.parses);
  if (c.parses) {
    EXPECT_EQ(filter->most_verbose(), c.most_verbose);
  }
}

// The row name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, LogFilterParsing,
                         ::testing::Values(FilterCase{"Warn", "warn", true, LogLevel::warn},
                                           FilterCase{"Debug", "debug", true, LogLevel::debug},
                                           FilterCase{"UpperCase", "INFO", true, LogLevel::info},
                                           FilterCase{"PerLogger", "warn,quillo=trace", true,
                                                      LogLevel::trace},
                                           FilterCase{"Empty", "", false, LogLevel::warn},
                                           FilterCase{"UnknownLevel", "loud", false, LogLevel::warn},
                                           FilterCase{"NamelessDirective", "=debug", false, LogLevel::warn}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LogFilter, per_logger_directive_overrides_the_default) {
  auto filter = parse_log_filter("error,curl=debug");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->enabled("curl", LogLevel::debug));
  // A logger without its own directive falls back to "error", which shuts out warn.
  EXPECT_FALSE(filter->enabled("other", LogLevel::warn));
  EXPECT_TRUE(filter->enabled("other", LogLevel::error));
}

}  // namespace
}  // namespace quillo::shell
