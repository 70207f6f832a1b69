#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/base_names.h"
#include "platform/env_folders.h"

namespace quillo::desktop {

enum class StoreErrorKind {
  invalid_path,      // not a plain file name
  io,                // the folder or file cannot be read or written
  corrupt,           // the file is not one JSON object; it is left untouched
  unknown_resource,  // no store open under this resource id
  invalid_args,      // a plugin call with missing or mistyped arguments
};

struct StoreError {
  StoreErrorKind kind;
  std::string detail;
};

std::string to_string(const StoreError& error);

// One key-value store file: a single JSON object mapping keys to values. The
// file is replaced whole (temporary file, flush, rename), so a crash leaves the
// old or the new content, never a mix; it is mode 0600. Thread-safe.
class KeyValueStore {
 public:
  // Reads the file; a missing file starts from `defaults`.
  static std::expected<std::shared_ptr<KeyValueStore>, StoreError> open(std::filesystem::path file,
                                                                        Json defaults, bool auto_save);

  const std::filesystem::path& file() const { return file_; }
  std::optional<Json> get(std::string_view key) const;
  // With automatic saving each change reaches the file before the call returns.
  std::expected<void, StoreError> set(std::string_view key, Json value);
  // Answers whether the key was present.
  std::expected<bool, StoreError> remove(std::string_view key);
  std::expected<void, StoreError> clear();
  std::expected<void, StoreError> save();
  Json entries() const;  // the whole object
  bool auto_save() const { return auto_save_; }

 private:
  KeyValueStore(std::filesystem::path file, Json values, bool auto_save);
  std::expected<void, StoreError> save_locked();
  std::filesystem::path file_;
  bool auto_save_;
  mutable std::mutex mutex_;
  Json values_;
};

// The key-value store plugin: opens store files by name inside the application
// data folder and hands out resource ids. Every handle on one file shares one
// store, so both windows see each other's writes. Thread-safe.
class StorePlugin {
 public:
  explicit StorePlugin(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  // Opens (or joins) the store of this file name; answers a new resource id.
  std::expected<std::uint64_t, StoreError> load(std::string_view name, Json defaults, bool auto_save);
  std::shared_ptr<KeyValueStore> resource(std::uint64_t rid) const;
  // Releases a resource id; false when it was not open.
  bool close(std::uint64_t rid);

  // One "plugin:store|{command}" call; `command` is the part after the bar.
  // Answers the ok value or the error text.
  std::expected<Json, std::string> call(std::string_view command, const Json& args);

 private:
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, std::shared_ptr<KeyValueStore>> resources_;
  std::map<std::string, std::weak_ptr<KeyValueStore>, std::less<>> by_name_;
};

// The folder of the front end's store files: the application data folder named
// by the application identifier.
std::optional<std::filesystem::path> default_store_folder(
    const platform::EnvLookup& env = platform::process_env());

}  // namespace quillo::desktop
