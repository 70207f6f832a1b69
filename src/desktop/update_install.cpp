// The updater plugin's installation side: offers by resource id, the package
// download with its signature check, unpacking beside the running version and
// the switch to it.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "desktop/update_fetch.h"
#include "desktop/updater.h"
#include "platform/json_parse.h"

namespace quillo::desktop {

// The steps follow the order in which an installation reports them. The first of each pair comes
// when work has visibly begun: downloading after the first chunk is written, unpacking after the
// first file is complete.
std::string_view to_string(InstallStep step) {
  switch (step) {
    case InstallStep::downloading:
      return "downloading";
    case InstallStep::downloaded:
      return "downloaded";
    case InstallStep::unpacking:
      return "unpacking";
    case InstallStep::unpacked:
      return "unpacked";
    case InstallStep::switched:
      return "switched";
  }
  // Reached only by a value outside the listed steps, such as one made by a cast.
  return "unknown";
}

namespace {

namespace fs = std::filesystem;

// Resource ids of offers start far above the store's, so one resources|close
// can tell them apart.
constexpr std::uint64_t kFirstOfferRid = 1ULL << 32;
// installation() accepts no other name inside bin/ or lib/, and check_unpacked() looks for the
// program under this name.
constexpr std::string_view kProgramName = "quillo";

UpdateError install_error(std::string detail) {
  return UpdateError{UpdateErrorKind::install, std::move(detail)};
}
// Reads errno, so it has to run before any cleanup call. Where it is passed to a closing lambda,
// the argument is evaluated before the lambda's body calls close or unlink.
UpdateError errno_error(const std::string& what) { return install_error(what + ": " + std::strerror(errno)); }

// The siblings of the installation folder INSTALL that an installation uses.
struct UpdatePaths {
  // All of these share the installation's parent folder, so the renames between them stay within
  // one folder. For /opt/app the staged folder is /opt/.app.staged and the lock is
  // /opt/.app.update.lock.
  fs::path install, lock, package, staged, previous;
  explicit UpdatePaths(const fs::path& folder) : install(folder) {
    const fs::path parent = folder.parent_path();
    // A path that ends in a slash has an empty filename, so the folder has to be given without
    // one.
    const std::string name = folder.filename().string();
    lock = parent / ("." + name + ".update.lock");
    package = parent / ("." + name + ".update.tar.gz");
    staged = parent / ("." + name + ".staged");
    previous = parent / ("." + name + ".previous");
  }
};

// Flushing a file does not flush its name in the folder, so the folder is flushed as well. This is
// best effort: a failure is ignored and the installation goes on.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A missing path is no error here and a failed removal is not reported. Callers that need the name
// free find out from their next call, as the mkdir in install_locked() does.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// The lock file beside the installation, held for a whole download or
// installation; other processes on the same installation are refused.
class FileLock {
 public:
  // The file is created when missing and is not deleted afterwards: with a fresh file under the
  // same name, two processes could each hold a lock on a different file.
  static std::expected<FileLock, UpdateError> take(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_error("cannot open " + file.string()));
    // The lock belongs to the open descriptor, so the kernel drops it when the process ends, even
    // by a crash. LOCK_NB makes a second taker fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return std::unexpected(UpdateError{UpdateErrorKind::busy, "by another Quillo process"});
    }
    return FileLock(fd);
  }
  // The source gives up its descriptor, otherwise its destructor would close it and release the
  // lock while the new object still counts on it.
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// write may take fewer bytes than asked for. If 40000 of 65536 bytes are taken, the next round
// offers the remaining 25536. An interrupted call is simply repeated.
std::expected<void, UpdateError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("cannot write the package"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A package entry's path as a relative path of plain components, or none.
std::optional<fs::path> safe_entry_path(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  // An entry such as "./" names the target folder itself and gives an empty path, which is
  // different from no path.
  if (name.empty() || name == ".") return fs::path();
  // Joining an absolute path to the target would replace the target altogether.
  if (name.front() == '/') return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // "./bin/app" has become "bin/app" by now and passes. "bin/../x" and "bin//x" are refused
    // here, as is a name with a null character, which would end early in a system call.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
      return std::nullopt;
    out /= std::string(part);
    start = end + 1;
  }
  return out;
}

// The archive library's error text may be null (a package cut inside a
// header): appending that to a string ended the program.
UpdateError unreadable(archive* reader) {
  const char* why = archive_error_string(reader);
  return install_error(std::string("the package is not readable: ") +
                       (why ? why : "it is damaged or cut short"));
}

}  // namespace

// Unpacks into TARGET, which must exist and be empty of the package's files. An error leaves the
// files written so far for the caller to remove, and PACKAGE_FD stays open in both cases.
std::expected<void, UpdateError> unpack_package(int package_fd, const fs::path& target,
                                                std::uint64_t max_bytes,
                                                const std::function<void(InstallStep)>& on_step) {
  // The download left the file position at the end of the package, so reading has to start over.
  if (::lseek(package_fd, 0, SEEK_SET) != 0) return std::unexpected(errno_error("cannot read the package"));
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), package_fd, 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(unreadable(reader.get()));
  // Collects each folder once, however many files it holds, so that it is flushed a single time
  // after its content is complete.
  std::set<fs::path> folders{target};
  std::uint64_t total = 0;
  bool first_file = true;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Anything but a plain success ends the unpacking, so an entry read with a mere warning is
    // refused too.
    if (rc != ARCHIVE_OK) return std::unexpected(unreadable(reader.get()));
    const char* raw_name = archive_entry_pathname(entry);
    auto relative = safe_entry_path(raw_name ? raw_name : "");
    if (!relative) return std::unexpected(install_error("the package holds an unsafe path"));
    const fs::path path = target / *relative;
    const auto type = archive_entry_filetype(entry);
    std::error_code ec;
    if (type == AE_IFDIR) {
      // The permissions the package gives for a folder are not applied; the process's defaults
      // hold.
      fs::create_directories(path, ec);
      if (ec) return std::unexpected(install_error("cannot create " + path.string() + ": " + ec.message()));
      for (fs::path p = path; p != target && !p.empty(); p = p.parent_path()) folders.insert(p);
      continue;
    }
    // Links and devices are refused. A hard link may show up as a regular file type, hence the
    // separate test.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
      return std::unexpected(install_error("the package holds an entry that is not a plain file or folder"));
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(install_error("cannot create " + path.parent_path().string()));
    for (fs::path p = path.parent_path(); p != target && !p.empty(); p = p.parent_path()) folders.insert(p);
    // O_EXCL makes a second entry with the same path fail instead of overwriting the first. The
    // file stays private to the user until its content is complete.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_error("cannot create " + path.string()));
    auto fail = [&](UpdateError error) {
      ::close(fd);
      return std::unexpected(std::move(error));
    };
    for (;;) {
      la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
      if (n < 0) return fail(unreadable(reader.get()));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // The sum runs over all entries and is tested before the write, so no more than max_bytes
      // ever reach the disk, whatever sizes the entry headers claim.
      if (total > max_bytes) return fail(install_error("the package unpacks to more than allowed"));
      if (auto written = write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
          !written)
        return fail(written.error());
    }
    // Keeps read and execute bits, drops write access for others and special bits, and lets the
    // owner read and write: 0777 becomes 0755 and 0444 becomes 0644. fchmod is used because the
    // umask would trim a mode given to open.
    const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
      return fail(errno_error("cannot write " + path.string()));
    // A late write error can surface here. The descriptor is given up either way, so this returns
    // directly instead of through fail, which would close it again.
    if (::close(fd) != 0) return std::unexpected(errno_error("cannot write " + path.string()));
    if (first_file) {
      first_file = false;
      if (on_step) on_step(InstallStep::unpacking);
    }
  }
  // Runs after the last file, so the flushed folders already hold all their names before the
  // caller switches versions.
  for (const auto& folder : folders) sync_folder(folder);
  return {};
}

namespace {

// Lets "v1.4.0" and "1.4.0" count as the same version.
std::string without_v(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  return std::string(version);
}

// The unpacked folder must be one whole version of this program for this
// platform, and the one offered.
std::expected<void, UpdateError> check_unpacked(const fs::path& folder, const UpdateOffer& offer) {
  struct stat info {};
  const fs::path program = folder / "bin" / std::string(kProgramName);
  // lstat does not follow a link, so the program has to be a regular file itself, and its owner
  // must be able to execute it.
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0100) == 0)
    return std::unexpected(install_error("the package has no program bin/quillo"));
  std::ifstream in(folder / "share" / "quillo" / "package.json");
  std::stringstream text;
  text << in.rdbuf();
  auto description = platform::parse_json<nlohmann::json>(text.str());
  if (!in || !description || !description->is_object())
    return std::unexpected(install_error("the package has no description share/quillo/package.json"));
  const std::string version = description->value("version", "");
  const std::string target = description->value("target", "");
  if (target != update_target())
    return std::unexpected(
        install_error("the package is for " + (target.empty() ? "another platform" : target)));
  // The signature shows who made the package, not which release it is. This comparison refuses a
  // correctly signed package of some other version.
  if (without_v(version) != without_v(offer.version))
    return std::unexpected(
        install_error("the package holds version " + version + ", not the offered " + offer.version));
  return {};
}

}  // namespace

// One offer and, after a download, the open package that belongs to it. It owns the descriptor and
// therefore cannot be copied: two owners would close the same number twice.
struct Updater::Offer {
  UpdateOffer offer;
  nlohmann::json answer;
  int package_fd = -1;  // the downloaded package, its signature checked
  Offer() = default;
  Offer(const Offer&) = delete;
  Offer& operator=(const Offer&) = delete;
  ~Offer() { drop_package(); }
  void drop_package() {
    if (package_fd >= 0) ::close(package_fd);
    // The reset makes repeated calls harmless and tells install_locked() that there is nothing to
    // install.
    package_fd = -1;
  }
};

Updater::Updater(UpdaterOptions options) : options_(std::move(options)), next_rid_(kFirstOfferRid) {
  if (!options_.fetch) options_.fetch = curl_update_fetch();
  if (!options_.download) options_.download = curl_package_download();
  // Taken now: once a switch moved the running version aside, the program's
  // own path names the previous version's folder.
  if (options_.installation.empty()) {
    std::error_code ec;
    // The installation is two levels above the program: /opt/app/bin/quillo gives /opt/app. If the
    // link cannot be resolved the path stays empty and installation() answers "unsupported".
    fs::path program = fs::canonical("/proc/self/exe", ec);
    if (!ec) options_.installation = program.parent_path().parent_path();
  }
}

// Asks the server and stores a found offer under a new id, which goes out as "rid" in the answer.
// JSON null means there is nothing newer. The fetch runs before the mutex is taken, so a slow
// server does not hold up the other methods.
std::expected<nlohmann::json, UpdateError> Updater::check() {
  auto current = parse_semver(options_.current_version);
  auto found = check_for_update(options_.settings, current.value_or(SemVer{}), options_.fetch);
  if (!found) return std::unexpected(found.error());
  if (!*found) return nlohmann::json(nullptr);
  auto offer = std::make_shared<Offer>();
  offer->offer = std::move(**found);
  std::lock_guard lock(mutex_);
  const std::uint64_t rid = next_rid_++;
  offer->answer = to_json(offer->offer, options_.current_version);
  offer->answer["rid"] = rid;
  offers_[rid] = offer;
  return offer->answer;
}

// Hands out shared ownership, so close() may drop the id while a download or installation still
// works on the offer.
std::shared_ptr<Updater::Offer> Updater::offer(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  return it == offers_.end() ? nullptr : it->second;
}

// False means the id is unknown or was already closed. The package descriptor closes with the last
// reference, which may be a running step's.
bool Updater::close(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  return offers_.erase(rid) > 0;
}

// Empty until a switch has succeeded in this process; from then on it is the path of the new
// program.
std::optional<std::filesystem::path> Updater::installed_program() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

std::expected<std::filesystem::path, UpdateError> Updater::installation() const {
  std::error_code ec;
  const fs::path folder = options_.installation;
  if (folder.empty())
    return std::unexpected(UpdateError{UpdateErrorKind::unsupported, "the program's path is unknown"});
  // Only a folder that holds nothing but this program is replaced whole: a
  // program installed into a shared prefix (/usr, ~/.local) is left alone.
  auto not_own = [&folder] {
    return std::unexpected(
        UpdateError{UpdateErrorKind::unsupported,
                    "the program is not in an installation folder of its own (" + folder.string() + ")"});
  };
  if (!fs::exists(folder / "share" / "quillo" / "package.json", ec)) return not_own();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // One foreign name is enough to refuse: the switch exchanges the whole folder, so another
    // program's files would move away with it.
    if (name != "bin" && name != "lib" && name != "share") return not_own();
  }
  for (const auto& entry : fs::directory_iterator(folder / "bin", ec)) {
    if (entry.path().filename() != kProgramName) return not_own();
  }
  if (ec) return not_own();
  // lib/ holds the program's own folder alone (its web process's module), or is missing.
  std::error_code lib_ec;
  if (fs::exists(folder / "lib", lib_ec)) {
    for (const auto& entry : fs::directory_iterator(folder / "lib", lib_ec)) {
      if (entry.path().filename() != kProgramName) return not_own();
    }
    if (lib_ec) return not_own();
  }
  return folder;
}

// The common frame of download and installation: finds the offer and the folder, takes both locks,
// then runs STEP. The locks and the reference to the offer last until STEP returns.
std::expected<void, UpdateError> Updater::locked(
    std::uint64_t rid, const std::function<std::expected<void, UpdateError>(Offer&, const fs::path&)>& step) {
  auto found = offer(rid);
  if (!found) return std::unexpected(UpdateError{UpdateErrorKind::unknown_offer, std::to_string(rid)});
  auto folder = installation();
  if (!folder) return std::unexpected(folder.error());
  // The mutex keeps threads of this process apart, the file lock other processes. Neither waits; a
  // second caller gets "busy" at once.
  std::unique_lock in_process(install_mutex_, std::try_to_lock);
  if (!in_process.owns_lock()) return std::unexpected(UpdateError{UpdateErrorKind::busy, ""});
  auto lock = FileLock::take(UpdatePaths(*folder).lock);
  if (!lock) return std::unexpected(lock.error());
  return step(*found, *folder);
}

std::expected<void, UpdateError> Updater::download(std::uint64_t rid, const InstallProgress& progress) {
  return locked(
      rid, [&](Offer& offer, const fs::path& folder) { return download_locked(offer, folder, progress); });
}

std::expected<void, UpdateError> Updater::install(std::uint64_t rid) {
  return locked(rid, [&](Offer& offer, const fs::path& folder) { return install_locked(offer, folder); });
}

std::expected<void, UpdateError> Updater::download_and_install(std::uint64_t rid,
                                                               const InstallProgress& progress) {
  // Both parts run under one hold of the locks, so no other installation can slip in between.
  return locked(rid, [&](Offer& offer, const fs::path& folder) -> std::expected<void, UpdateError> {
    if (auto downloaded = download_locked(offer, folder, progress); !downloaded) return downloaded;
    return install_locked(offer, folder);
  });
}

std::expected<void, UpdateError> Updater::download_locked(Offer& offer, const fs::path& install,
                                                          const InstallProgress& progress) {
  // After a switch the previous folder holds the version that is still running. Another round
  // would delete it, so nothing more is accepted until the restart.
  if (installed_program())
    return std::unexpected(UpdateError{UpdateErrorKind::busy, "an update waits for the restart"});
  // The key and the signature are read before a byte is fetched.
  const std::string key = options_.settings.value("pubkey", "");
  // This also initialises the crypto library, which has to happen before the hashing below.
  auto check = read_minisign(key, offer.offer.signature);
  if (!check) return std::unexpected(check.error());

  const UpdatePaths paths(install);
  // An earlier download of this offer has the same file open, and the next line may empty it.
  // Dropping the descriptor first keeps a failed attempt from passing as downloaded.
  offer.drop_package();
  int fd = ::open(paths.package.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_error("cannot create " + paths.package.string()));
  // Serves the failures before the descriptor is handed to the offer; after that the offer closes
  // it.
  auto discard = [&](UpdateError error) {
    ::close(fd);
    ::unlink(paths.package.c_str());
    return std::unexpected(std::move(error));
  };
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  // Kept apart from the download's own error, so a full disk is reported as such and not as a
  // download that was stopped.
  std::optional<UpdateError> write_failure;
  bool first_chunk = true;
  auto on_start = [&](std::optional<std::uint64_t> length) {
    if (progress)
      progress({{"event", "Started"},
                {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}});
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (auto written = write_all(fd, chunk); !written) {
      write_failure = written.error();
      return false;
    }
    crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    if (progress) progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    if (first_chunk) {
      first_chunk = false;
      if (options_.on_step) options_.on_step(InstallStep::downloading);
    }
    return true;
  };
  auto fetched = options_.download(offer.offer.url, options_.max_package_bytes, on_start, on_chunk);
  if (write_failure) return discard(*write_failure);
  if (!fetched) return discard(fetched.error());
  // The package file is not flushed: after a crash it is fetched again, and
  // what is unpacked from it is flushed before the switch.

  std::expected<void, UpdateError> verified;
  // The hash was built while the chunks came in, so a signature over the digest needs no second
  // pass over the file.
  if (check->prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash, digest.data(), digest.size());
    verified = verify_minisign(*check,
                               std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  } else {
    // A signature over the whole file: read it back (it is within the size cap).
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return discard(errno_error("cannot read the package"));
    bytes.resize(static_cast<std::size_t>(info.st_size));
    // pread starts at offset 0 whatever the file position, which the writes left at the end. A
    // short read counts as a failure.
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      return discard(errno_error("cannot read the package"));
    verified = verify_minisign(*check, bytes);
  }
  if (!verified) return discard(verified.error());
  // Sent after the signature check, so a listener that sees "Finished" knows the package was
  // accepted.
  if (progress) progress({{"event", "Finished"}});
  // Ownership moves to the offer here; discard must not be called beyond this point.
  offer.package_fd = fd;
  if (options_.on_step) options_.on_step(InstallStep::downloaded);
  return {};
}

std::expected<void, UpdateError> Updater::install_locked(Offer& offer, const fs::path& install) {
  if (installed_program())
    return std::unexpected(UpdateError{UpdateErrorKind::busy, "an update waits for the restart"});
  // A failed installation drops the package as well, so a retry has to download again.
  if (offer.package_fd < 0) return std::unexpected(install_error("the update was not downloaded"));
  const UpdatePaths paths(install);
  // Nothing outside the staged folder changes until the one exchange below.
  auto abandon = [&](UpdateError error) {
    // Valid only before the exchange. Afterwards the staged name holds the running version, and
    // this would delete it.
    remove_tree(paths.staged);
    offer.drop_package();
    ::unlink(paths.package.c_str());
    return std::unexpected(std::move(error));
  };
  // Clears what an interrupted installation left. If something remains, mkdir fails on the
  // existing name and old and new files are not mixed.
  remove_tree(paths.staged);
  if (::mkdir(paths.staged.c_str(), 0755) != 0)
    return abandon(errno_error("cannot create " + paths.staged.string()));
  // The unpacked files together may take four times the package limit: a limit of 100 MiB allows
  // 400 MiB.
  if (auto unpacked =
          unpack_package(offer.package_fd, paths.staged, 4 * options_.max_package_bytes, options_.on_step);
      !unpacked)
    return abandon(unpacked.error());
  if (auto whole = check_unpacked(paths.staged, offer.offer); !whole) return abandon(whole.error());
  if (options_.on_step) options_.on_step(InstallStep::unpacked);

  const fs::path parent = install.parent_path();
  // Swaps the two names in one atomic step, so the installation path leads to a whole version at
  // every moment. A file system without this operation returns an error and the old version stays
  // in place.
  if (::renameat2(AT_FDCWD, paths.staged.c_str(), AT_FDCWD, install.c_str(), RENAME_EXCHANGE) != 0)
    return abandon(errno_error("cannot switch to the new version"));
  sync_folder(parent);
  {
    std::lock_guard lock(mutex_);
    // Set right after the exchange, under the mutex that installed_program() takes, so later calls
    // are refused from here on.
    installed_ = install / "bin" / std::string(kProgramName);
  }
  if (options_.on_step) options_.on_step(InstallStep::switched);
  // The staged name now holds the running version: it is kept, as the
  // previous version, until the new one has started.
  remove_tree(paths.previous);
  (void)::rename(paths.staged.c_str(), paths.previous.c_str());
  // Flushes the rename to the previous name. Should that rename fail, the installation still
  // counts as done, since the new version is already in place.
  sync_folder(parent);
  offer.drop_package();
  ::unlink(paths.package.c_str());
  return {};
}

// Deletes what earlier installations left beside the program. A process that still runs from the
// previous folder must not call this, because its files would go.
void Updater::remove_leftovers() {
  auto folder = installation();
  if (!folder) return;
  std::unique_lock in_process(install_mutex_, std::try_to_lock);
  if (!in_process.owns_lock()) return;
  const UpdatePaths paths(*folder);
  auto lock = FileLock::take(paths.lock);
  if (!lock) return;  // another process installs right now; its files stay
  remove_tree(paths.previous);
  remove_tree(paths.staged);
  ::unlink(paths.package.c_str());
}

}  // namespace quillo::desktop
