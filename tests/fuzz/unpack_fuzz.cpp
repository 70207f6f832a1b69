// The update package's unpacker: whatever the archive holds, only plain files
// and folders inside the target folder come out, and a damaged archive is an
// error, never a crash.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "desktop/updater.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per input, removed with what it holds after the input.
fs::path make_work_folder() {
  std::string pattern = (fs::temp_directory_path() / "quillo-unpack-fuzz-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  quillo::fuzz::check(made != nullptr, "a work folder can be made");
  return fs::path(pattern);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  const fs::path work = make_work_folder();
  const fs::path target = work / "target";
  std::error_code ec;
  fs::remove_all(target, ec);
  fuzz::check(fs::create_directory(target, ec), "the target folder can be made");

  const int fd = ::memfd_create("package", MFD_CLOEXEC);
  fuzz::check(fd >= 0, "a package file can be made");
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    fuzz::check(n > 0, "the package can be written");
    written += static_cast<std::size_t>(n);
  }
  const std::uint64_t max_bytes = 1 << 20;
  auto unpacked = desktop::unpack_package(fd, target, max_bytes);
  ::close(fd);
  if (!unpacked) fuzz::check(!desktop::to_string(unpacked.error()).empty(), "a refusal says why");

  // Nothing beside the target, and only plain files and folders in it.
  std::size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(work)) beside += entry.path() == target ? 0 : 1;
  fuzz::check(beside == 0, "nothing is unpacked beside the target folder");
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    const auto status = entry.symlink_status();
    fuzz::check(fs::is_regular_file(status) || fs::is_directory(status), "only plain files and folders");
    if (fs::is_regular_file(status)) total += entry.file_size();
  }
  fuzz::check(total <= max_bytes, "no more than allowed is unpacked");
  fs::remove_all(work, ec);
  return 0;
}
