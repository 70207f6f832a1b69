/*
 * Keeps JSON key-value stores in files of one folder and serves them to pages through resource
 * ids. A "load" call checks the file name, joins the store already open under it or reads the
 * file, and answers an id; the other commands find their store by that id. Changes happen in
 * memory under the store's own lock, and a save writes the whole object to a temporary file that
 * then replaces the old one. The plugin's lock guards just the tables of ids and names, so reads
 * and writes on different stores do not wait for each other.
 */
#include "desktop/store_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "desktop/app_context.h"
#include "platform/folders.h"
#include "platform/json_parse.h"

namespace quillo::desktop {

std::string to_string(const StoreError& error) {
  std::string kind;
  switch (error.kind) {
    case StoreErrorKind::invalid_path:
      kind = "invalid store path";
      break;
    case StoreErrorKind::io:
      kind = "store file error";
      break;
    case StoreErrorKind::corrupt:
      kind = "store file is not a JSON object";
      break;
    case StoreErrorKind::unknown_resource:
      kind = "no store open under this resource id";
      break;
    case StoreErrorKind::invalid_args:
      kind = "invalid store arguments";
      break;
  }
  return error.detail.empty() ? kind : kind + ": " + error.detail;
}

namespace {

// Reads errno, so it must run before another system call can overwrite the value.
StoreError io_error(std::string what) {
  return StoreError{StoreErrorKind::io, what + ": " + std::strerror(errno)};
}

// Creates the folder when missing and takes the group's and others' access
// away (0700 at most; a bit the user took away stays away).
std::expected<void, StoreError> ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return std::unexpected(
        StoreError{StoreErrorKind::io, "cannot create " + folder.string() + ": " + ec.message()});
  // Runs for a folder that already existed too, so one created earlier with wider access is
  // narrowed before a store uses it.
  if (int error = platform::remove_shared_access(folder); error != 0) {
    // The helper returns its error code, while io_error takes it from errno.
    errno = error;
    return std::unexpected(io_error("cannot protect " + folder.string()));
  }
  return {};
}

// The temporary file a save writes before it renames it over `file`.
std::string temporary_prefix(const std::filesystem::path& file) {
  return "." + file.filename().string() + ".tmp-";
}
constexpr std::size_t kTemporarySuffixSize = 6;  // mkstemp's XXXXXX

// A process killed between mkstemp and rename leaves its temporary file; the
// store's next load removes those of its file. No save of this file can be
// running then: a store is loaded once per process, and one process runs.
void remove_leftover_temporaries(const std::filesystem::path& file) {
  const std::string prefix = temporary_prefix(file);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // The exact length keeps other files with a similar start out of the removal. For "a.json" the
    // prefix ".a.json.tmp-" has 12 characters, so only names of 18 qualify.
    if (name.size() == prefix.size() + kTemporarySuffixSize && name.starts_with(prefix) &&
        entry.is_regular_file(ec))
      std::filesystem::remove(entry.path(), ec);
  }
}

// The temporary file lies in the target's own folder, because rename replaces a file in one step
// only within a file system. Each failure up to the rename removes the temporary file and leaves
// the old store as it was.
std::expected<void, StoreError> write_file_atomically(const std::filesystem::path& file,
                                                      const std::string& text) {
  if (auto ok = ensure_private_folder(file.parent_path()); !ok) return ok;
  std::string tmpl =
      (file.parent_path() / (temporary_prefix(file) + std::string(kTemporarySuffixSize, 'X'))).string();
  // mkstemp writes the chosen name back into `tmpl`, which the later rename and unlink calls rely
  // on.
  int fd = ::mkstemp(tmpl.data());  // mkstemp creates the file 0600
  if (fd < 0) return std::unexpected(io_error("cannot create temporary file"));
  auto fail = [&](std::string what) {
    // The error is built first, since close and unlink may change errno.
    auto error = io_error(std::move(what));
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(error);
  };
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the loop goes on from the count reached. An
  // interrupted call is repeated and not reported as a failure.
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write store file");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0) return fail("cannot protect store file");
  // The data must reach the disk before the rename. Otherwise a power loss could leave the store's
  // name on a file with missing content.
  if (::fsync(fd) != 0) return fail("cannot flush store file");
  // Does not go through `fail`, which would close the descriptor a second time; another thread
  // might have been given that number by then.
  if (::close(fd) != 0) {
    auto error = io_error("cannot close store file");
    ::unlink(tmpl.c_str());
    return std::unexpected(error);
  }
  if (::rename(tmpl.c_str(), file.c_str()) != 0) {
    auto error = io_error("cannot replace store file");
    ::unlink(tmpl.c_str());
    return std::unexpected(error);
  }
  // The rename is durable only once the folder entry is flushed.
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported, because the new content already stands under the store's name.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Refuses separators and the two folder names, so joining the name to the folder cannot lead out
// of it. "a..b" passes, since dots matter only when they are the whole name.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

}  // namespace

KeyValueStore::KeyValueStore(std::filesystem::path file, Json values, bool auto_save)
    : file_(std::move(file)), auto_save_(auto_save), values_(std::move(values)) {}

std::expected<std::shared_ptr<KeyValueStore>, StoreError> KeyValueStore::open(std::filesystem::path file,
                                                                              Json defaults, bool auto_save) {
  if (!defaults.is_object()) defaults = Json::object();
  Json values;
  std::error_code ec;
  // Defaults apply only when the file is known to be missing. If the check itself fails, the read
  // below is tried, so an unreachable file is not mistaken for a new store and later overwritten.
  if (!std::filesystem::exists(file, ec) && !ec) {
    // Nothing is written yet; the file appears with the first save.
    values = std::move(defaults);
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in)
      return std::unexpected(StoreError{StoreErrorKind::io, "cannot read " + file.filename().string()});
    std::stringstream text;
    text << in.rdbuf();
    // A parse failure becomes a discarded value, so broken text and valid JSON of another type,
    // such as an array, both end as corrupt.
    values = platform::parse_json<Json>(text.str()).value_or(Json(Json::value_t::discarded));
    if (values.is_discarded() || !values.is_object())
      return std::unexpected(StoreError{StoreErrorKind::corrupt, file.filename().string()});
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<KeyValueStore>(new KeyValueStore(std::move(file), std::move(values), auto_save));
}

std::optional<Json> KeyValueStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::expected<void, StoreError> KeyValueStore::set(std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  // Memory changes before the save and keeps the new value if the save fails; a later successful
  // save then writes it.
  values_[std::string(key)] = std::move(value);
  return auto_save_ ? save_locked() : std::expected<void, StoreError>{};
}

std::expected<bool, StoreError> KeyValueStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  bool present = values_.erase(std::string(key)) > 0;
  // Removing an absent key changes nothing, so the file is not rewritten.
  if (present && auto_save_) {
    if (auto ok = save_locked(); !ok) return std::unexpected(ok.error());
  }
  return present;
}

std::expected<void, StoreError> KeyValueStore::clear() {
  std::lock_guard lock(mutex_);
  values_ = Json::object();
  return auto_save_ ? save_locked() : std::expected<void, StoreError>{};
}

std::expected<void, StoreError> KeyValueStore::save() {
  std::lock_guard lock(mutex_);
  return save_locked();
}

// The caller must hold mutex_. The public save() cannot stand in for it inside set, remove or
// clear, because it would lock the same non-recursive mutex again. Holding the lock while writing
// also keeps saves of one store in order.
std::expected<void, StoreError> KeyValueStore::save_locked() {
  return write_file_atomically(file_, platform::json_text(values_));
}

Json KeyValueStore::entries() const {
  std::lock_guard lock(mutex_);
  return values_;
}

StorePlugin::StorePlugin(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::expected<std::uint64_t, StoreError> StorePlugin::load(std::string_view name, Json defaults,
                                                           bool auto_save) {
  // The name comes from a page: only a plain file name inside our folder.
  if (!is_plain_file_name(name))
    return std::unexpected(StoreError{StoreErrorKind::invalid_path, std::string(name)});
  // Held from the lookup to the registration, so two simultaneous loads of one name cannot create
  // two stores that overwrite each other's file.
  std::lock_guard lock(mutex_);
  std::shared_ptr<KeyValueStore> store;
  // by_name_ holds weak pointers, so a store lives only as long as an id or a running call uses
  // it; after that the file is read afresh. Joining a live store ignores `defaults` and
  // `auto_save`: the first load's settings stay.
  if (auto it = by_name_.find(name); it != by_name_.end()) store = it->second.lock();
  if (!store) {
    if (auto ok = ensure_private_folder(folder_); !ok) return std::unexpected(ok.error());
    remove_leftover_temporaries(folder_ / std::string(name));
    auto opened = KeyValueStore::open(folder_ / std::string(name), std::move(defaults), auto_save);
    if (!opened) return std::unexpected(opened.error());
    store = *opened;
    by_name_[std::string(name)] = store;
  }
  // Ids count up from 1 and are not handed out again after a close, so an old id cannot reach a
  // store opened later. Two loads of one file give two ids, each closed on its own.
  std::uint64_t rid = next_rid_++;
  resources_[rid] = std::move(store);
  return rid;
}

// The returned pointer shares ownership, so a close on another thread cannot destroy the store in
// the middle of a call.
std::shared_ptr<KeyValueStore> StorePlugin::resource(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

// Releasing an id does not save. Without automatic saving, unsaved changes are lost once the last
// owner is gone.
bool StorePlugin::close(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  return resources_.erase(rid) > 0;
}

namespace {

std::unexpected<std::string> bad_args(std::string_view command, std::string_view what) {
  return std::unexpected(
      to_string(StoreError{StoreErrorKind::invalid_args, std::string(command) + ": " + std::string(what)}));
}

}  // namespace

// "load" is handled first because it is the one command that needs no `rid`. For the rest the id
// is checked before the command name, so an unknown command with a bad id reports the id.
std::expected<Json, std::string> StorePlugin::call(std::string_view command, const Json& args) {
  if (!args.is_object()) return bad_args(command, "arguments must be an object");
  if (command == "load") {
    auto path = args.find("path");
    if (path == args.end() || !path->is_string()) return bad_args(command, "missing text `path`");
    Json defaults = Json::object();
    bool auto_save = true;
    // A null option counts as left out, here and for `autoSave`.
    if (auto d = args.find("defaults"); d != args.end() && !d->is_null()) {
      if (!d->is_object()) return bad_args(command, "`defaults` must be an object");
      defaults = *d;
    }
    if (auto a = args.find("autoSave"); a != args.end() && !a->is_null()) {
      if (!a->is_boolean()) return bad_args(command, "`autoSave` must be a boolean");
      auto_save = a->get<bool>();
    }
    auto rid = load(path->get<std::string>(), std::move(defaults), auto_save);
    if (!rid) return std::unexpected(to_string(rid.error()));
    return Json(*rid);
  }

  auto rid_it = args.find("rid");
  // Negative and fractional numbers are refused here, before the conversion to an unsigned id
  // could alter them.
  if (rid_it == args.end() || !rid_it->is_number_unsigned())
    return bad_args(command, "missing resource id `rid`");
  auto store = resource(rid_it->get<std::uint64_t>());
  if (!store) return std::unexpected(to_string(StoreError{StoreErrorKind::unknown_resource, {}}));

  auto key_arg = [&]() -> std::optional<std::string> {
    auto k = args.find("key");
    if (k == args.end() || !k->is_string()) return std::nullopt;
    return k->get<std::string>();
  };
  auto done = [](std::expected<void, StoreError> r) -> std::expected<Json, std::string> {
    if (!r) return std::unexpected(to_string(r.error()));
    return Json(nullptr);
  };

  if (command == "get") {
    auto key = key_arg();
    if (!key) return bad_args(command, "missing text `key`");
    auto value = store->get(*key);
    // `exists` tells a stored null from a missing key, as both give a null `value`.
    return Json{{"value", value ? *value : Json(nullptr)}, {"exists", value.has_value()}};
  }
  if (command == "set") {
    auto key = key_arg();
    if (!key) return bad_args(command, "missing text `key`");
    auto value = args.find("value");
    // A missing `value` stores null, and the key then exists.
    return done(store->set(*key, value == args.end() ? Json(nullptr) : *value));
  }
  if (command == "delete") {
    auto key = key_arg();
    if (!key) return bad_args(command, "missing text `key`");
    auto removed = store->remove(*key);
    if (!removed) return std::unexpected(to_string(removed.error()));
    return Json(*removed);
  }
  if (command == "save") return done(store->save());
  if (command == "clear") return done(store->clear());
  if (command == "entries") {
    Json list = Json::array();
    const Json all = store->entries();  // the loop must not iterate a destroyed temporary
    // Each entry becomes a pair: {"a": 1} is answered as [["a", 1]].
    for (auto& [k, v] : all.items()) list.push_back(Json::array({k, v}));
    return list;
  }
  if (command == "keys") {
    Json list = Json::array();
    const Json all = store->entries();
    for (auto& [k, v] : all.items()) list.push_back(k);
    return list;
  }
  if (command == "has") {
    auto key = key_arg();
    if (!key) return bad_args(command, "missing text `key`");
    return Json(store->get(*key).has_value());
  }
  if (command == "length") return Json(store->entries().size());
  return std::unexpected("unknown store command: " + std::string(command));
}

std::optional<std::filesystem::path> default_store_folder(const platform::EnvLookup& env) {
  auto data = platform::roaming_app_data_dir(env);
  if (!data) return std::nullopt;
  return *data / std::string(kAppIdentifier);
}

}  // namespace quillo::desktop
