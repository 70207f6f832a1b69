/*
 * Gives each test its own opened database, plus helpers that run raw SQL beside the store's
 * functions. The helpers go through db_ and hold its lock for the length of one call. They report
 * SQL failures to GoogleTest themselves, so tests can use them without checking a result.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "test_support.h"

namespace quillo::cache::testing {

// A fresh database file in a temporary folder, on a manual clock.
class StoreTest : public ::testing::Test {
 public:
  StoreTest() : clock_(1'700'000'000'000) {
    auto opened = open_database(path(), &clock_);
    // ASSERT macros return from the function they are in, which a constructor does not allow, so a
    // failed open is thrown.
    if (!opened) throw std::runtime_error(to_string(opened.error()));
    db_ = std::move(*opened);
  }

  std::filesystem::path path() const { return dir_.path() / "data" / "hourlens.db"; }
  Database& db() { return *db_; }

  void exec(const std::string& sql) {
    auto connection = db_->lock();
    auto done = connection->execute(sql);
    // A failure ends only exec; the calling test runs on with the failure recorded.
    ASSERT_TRUE(done.has_value()) << to_string(done.error()) << " in " << sql;
  }

  // Every row of a query, its columns joined by "|" (NULL written as "~").
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    auto connection = db_->lock();
    auto statement = connection->prepare(sql);
    if (!statement) {
      ADD_FAILURE() << to_string(statement.error());
      return out;
    }
    while (true) {
      auto row = statement->step();
      // A step has three outcomes: an error, false at the end of the rows, or true with a row to
      // read.
      if (!row) {
        ADD_FAILURE() << to_string(row.error());
        break;
      }
      if (!*row) break;
      std::string line;
      for (int column = 0; column < statement->column_count(); ++column) {
        // Integers are tried first, then text; a value that is neither stays "?". NULL reads as an
        // empty optional and becomes "~".
        std::string cell = "?";
        if (auto as_int = statement->optional_int64(column)) {
          cell = *as_int ? std::to_string(**as_int) : "~";
        } else if (auto as_text = statement->optional_text(column)) {
          cell = as_text->value_or("~");
        }
        if (column > 0) line += "|";
        line += cell;
      }
      out.push_back(line);
    }
    return out;
  }

  std::string one(const std::string& sql) {
    auto all = rows(sql);
    return all.empty() ? std::string("<none>") : all.front();
  }

  // Members are destroyed in reverse order, so the database goes before the clock it was given a
  // pointer to and before its folder.
  quillo::testing::TempDir dir_;
  quillo::testing::ManualClock clock_;
  std::shared_ptr<Database> db_;
};

}  // namespace quillo::cache::testing
