/*
 * Provides a private folder for the tray icon's images and writes files into it by replacement.
 * make_icon_folder() reuses a fixed folder below the runtime directory after checking its owner
 * and mode, or makes a fresh one below `temp`. write_file_replacing() fills a temporary file in
 * the same folder and renames it over the target, removing the temporary one if a step after its
 * creation fails.
 */
#include "desktop/icon_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace quillo::desktop {

namespace {

constexpr std::string_view kRuntimeFolderName = "quillo-tray-icons";
constexpr std::string_view kFreshFolderPattern = "quillo-tray-XXXXXX";
constexpr int kTempNameTries = 16;

std::string errno_text(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// The folder exists as a real folder of this user (not a link) with no access for others.
std::expected<void, std::string> check_own_folder(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the next test instead of passing as
  // its target.
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text("cannot look at", folder));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return std::unexpected(folder.string() + " belongs to another user");
  // Mode 0755 has 055 set for others and is cut to 0700; a folder that is already private is left
  // alone.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0)
    return std::unexpected(errno_text("cannot make private", folder));
  return {};
}

std::string temp_name(std::string_view name) {
  // One generator per thread, so no lock is needed.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out = ".";
  out += name;
  out += '.';
  for (int i = 0; i < 10; ++i) out += kLetters[generator() % kLetters.size()];
  return out;
}

}  // namespace

std::expected<IconFolder, std::string> make_icon_folder(const std::optional<std::string>& runtime_dir,
                                                        const std::filesystem::path& temp) {
  // An unset, empty or relative runtime directory falls through to the fresh folder.
  if (runtime_dir && !runtime_dir->empty() && runtime_dir->front() == '/') {
    const std::filesystem::path folder = std::filesystem::path(*runtime_dir) / kRuntimeFolderName;
    // An existing entry is normal after an earlier run; the check that follows decides whether it
    // may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(errno_text("cannot create", folder));
    if (auto own = check_own_folder(folder); !own) return std::unexpected(own.error());
    return IconFolder{folder, false};
  }
  std::string pattern = (temp / kFreshFolderPattern).string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    return std::unexpected(errno_text("cannot create a folder in", temp));
  return IconFolder{std::filesystem::path(buffer.data()), true};
}

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& folder,
                                                      std::string_view name, std::string_view bytes) {
  // The name must be a single path component, or the file could land outside `folder`.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return std::unexpected("not a file name: " + std::string(name));
  std::filesystem::path temp;
  int fd = -1;
  for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
    temp = folder / temp_name(name);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another try.
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno_text("cannot create", temp));
  }
  if (fd < 0) return std::unexpected("no free temporary name in " + folder.string());
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `written`.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is built first because close and unlink may overwrite errno.
      std::string why = errno_text("cannot write", temp);
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(why);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so this is checked before the rename.
  if (::close(fd) != 0) {
    std::string why = errno_text("cannot write", temp);
    ::unlink(temp.c_str());
    return std::unexpected(why);
  }
  const std::filesystem::path target = folder / name;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string why = errno_text("cannot replace", target);
    ::unlink(temp.c_str());
    return std::unexpected(why);
  }
  return {};
}

}  // namespace quillo::desktop
