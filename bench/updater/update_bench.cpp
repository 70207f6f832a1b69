// Download-and-verify throughput of a signed 50 MiB package served by the fake
// update server on loopback: the updater (libcurl, the signature's BLAKE2b
// digest computed while the bytes arrive, libsodium) beside `curl -o` followed
// by `minisign -V` of the same file, in one run. Prints both medians and their
// ratio.
//
// Usage: quillo_update_bench [ROUNDS]   (default 5; needs curl and minisign)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "desktop/updater.h"
#include "fake_update.h"
#include "update_package.h"

namespace {

using namespace quillo;
using Clock = std::chrono::steady_clock;

// Takes the values as a copy, so sorting leaves the caller's order of rounds alone. The list must
// not be empty. An even count gives the upper of the two middle values: with 4 values, index 2 is
// the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number; raising that to 1 keeps at least one time in each
  // list, which median needs.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!testing::have_minisign() || testing::run_quietly("command -v curl") != 0) {
    std::fprintf(stderr, "update bench: needs minisign and curl\n");
    return 1;
  }
  char pattern[] = "/tmp/quillo-update-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;

  // 50 shifted left by 20 is 52,428,800 bytes, a multiple of 8, so the loop below fills the whole
  // buffer in 8-byte words. The fixed seed gives the same package on every run.
  constexpr std::size_t kBytes = 50u << 20;
  std::string package(kBytes, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(package.data() + i, &word, 8);
  }
  // The file on disk is what gets signed, while the server hands out the same bytes from memory,
  // so one signature fits both sides of the comparison.
  testing::write_text(dir / "package.tar.gz", package);
  auto keys = testing::make_minisign_keys(dir / "keys");
  const std::string signature = testing::sign_file(keys, dir / "package.tar.gz");

  fakes::FakeUpdateServer server;
  server.set_package("package.tar.gz", package);
  // The offered 9.0.0 is higher than the installed 1.0.9 set below, so the check has an update to
  // offer.
  server.set_manifest(testing::manifest_json(
      "9.0.0", {{desktop::update_target(), {server.package_url("package.tar.gz"), signature}}}));
  const auto install = dir / "opt" / "quillo";
  testing::lay_out_installation(install, "1.0.9", desktop::update_target(), "#!/bin/sh\n");

  desktop::UpdaterOptions options;
  options.settings = {{"endpoints", {server.manifest_url()}}, {"pubkey", keys.public_key}};
  options.current_version = "1.0.9";
  options.installation = install;
  desktop::Updater updater(options);
  auto offer = updater.check();
  if (!offer || !offer->is_object()) {
    std::fprintf(stderr, "update bench: no offer\n");
    return 1;
  }
  // The id from this single check is used for the download in every round, which keeps the check
  // out of the measured time.
  const auto rid = (*offer)["rid"].get<std::uint64_t>();

  // The && makes the command's exit status cover both steps. The download goes to a file of its
  // own, so -x has to name the signature made for package.tar.gz.
  const std::string baseline = "curl -sS -o '" + (dir / "curl.bin").string() + "' '" +
                               server.package_url("package.tar.gz") + "' && minisign -V -q -p '" +
                               keys.public_file.string() + "' -m '" + (dir / "curl.bin").string() + "' -x '" +
                               (dir / "package.tar.gz.minisig").string() + "'";
  std::vector<double> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    auto done = updater.download(rid, {});
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!done) {
      std::fprintf(stderr, "update bench: %s\n", desktop::to_string(done.error()).c_str());
      return 1;
    }
    start = Clock::now();
    if (testing::run_quietly(baseline) != 0) {
      std::fprintf(stderr, "update bench: curl or minisign -V failed\n");
      return 1;
    }
    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double mib = static_cast<double>(kBytes) / (1 << 20);
  const double a = median(ours), b = median(theirs);
  std::printf("download and verify, %d rounds, 50 MiB on loopback (medians)\n", rounds);
  std::printf("  updater:              %7.1f ms  %7.1f MiB/s\n", a * 1000, mib / a);
  std::printf("  curl + minisign -V:   %7.1f ms  %7.1f MiB/s\n", b * 1000, mib / b);
  // Throughput is the inverse of time, so the baseline's time goes on top: 0.5 s for the updater
  // against 0.6 s gives 1.20, and above 1 the updater is the faster.
  std::printf("  throughput ratio (updater / baseline): %.2f\n", b / a);
  std::filesystem::remove_all(dir);
  return 0;
}
