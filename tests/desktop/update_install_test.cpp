/*
 * Runs complete updates against a fake server: a package is built, signed and served, a manifest
 * offers it, and an `Updater` checks and installs it into a temporary installation. `check()`
 * answers with an offer whose "rid" is then handed to `download_and_install()`. The tests look at
 * the returned error and at the folders on disk, since a refused update must leave the old program
 * in place. They also cover the clean-up at the next start and two installations that overlap.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "desktop/updater.h"
#include "fake_update.h"
#include "test_support.h"
#include "update_package.h"

namespace quillo::desktop {
namespace {

namespace fs = std::filesystem;
using namespace quillo::testing;
using quillo::fakes::FakeUpdateServer;
using quillo::fakes::PackageFaults;

// The two programs differ in their text, so reading `bin/quillo` tells which version is in place.
constexpr const char* kOldProgram = "#!/bin/sh\necho old\n";
constexpr const char* kNewProgram = "#!/bin/sh\necho new\n";

// An installation of version 1.0.9 in its own folder, a key pair, and the fake
// update server offering 1.1.0.
class UpdateInstallTest : public ::testing::Test {
 protected:
  // A skip here also skips the test body. The installation sits one level down in `opt` because
  // the updater's staged, previous and lock entries are looked for in its parent folder, which
  // thus stays inside the temporary directory.
  void SetUp() override {
    if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    install_ = tmp_.path() / "opt" / "quillo";
    lay_out_installation(install_, "1.0.9", update_target(), kOldProgram);
    keys_ = make_minisign_keys(tmp_.path() / "keys");
  }

  // A signed package of `version` for `target` served as `name`.
  std::string serve_package(const std::string& name, const std::string& version, const std::string& target,
                            PackageFaults faults = {}, const MinisignKeys* signer = nullptr) {
    // Packing comes before signing, because the signature is made over the archive
    // `build/<name>.tar.gz`. `faults` goes only to the server, so the signature still belongs to
    // the undamaged package. Without a `signer` the fixture's own key is used, the one whose
    // public half `options()` hands to the updater.
    const fs::path folder = tmp_.path() / "build" / name;
    lay_out_installation(folder, version, target, kNewProgram);
    std::string bytes = tar_gz_of(folder);
    const fs::path file = tmp_.path() / "build" / (name + ".tar.gz");
    std::string signature = sign_file(signer ? *signer : keys_, file);
    server_.set_package(name, bytes, faults);
    return signature;
  }
  // The version and target given here are independent of those inside the package, which lets a
  // test offer one thing and serve another.
  void offer(const std::string& version, const std::string& url, const std::string& signature,
             const std::string& target = update_target()) {
    server_.set_manifest(manifest_json(version, {{target, {url, signature}}}));
  }
  // Reads the keys and the server's address when called, so it needs a finished `SetUp`. The
  // current version is fixed at 1.0.9, even for an updater made after a successful install.
  UpdaterOptions options() const {
    UpdaterOptions o;
    o.settings = {{"endpoints", {server_.manifest_url()}}, {"pubkey", keys_.public_key}};
    o.current_version = "1.0.9";
    o.installation = install_;
    return o;
  }
  // The running version is still the only one, and nothing was left beside it.
  void expect_untouched(const std::string& name) {
    EXPECT_EQ(read_text(install_ / "bin" / "quillo"), kOldProgram) << name;
    // The lock file `.quillo.update.lock` is not in this list, so it may remain after an attempt.
    for (const char* leftover : {".quillo.staged", ".quillo.previous", ".quillo.update.tar.gz"})
      EXPECT_FALSE(fs::exists(install_.parent_path() / leftover)) << name << ": " << leftover;
  }

  TempDir tmp_;
  fs::path install_;
  MinisignKeys keys_;
  FakeUpdateServer server_;
};

TEST_F(UpdateInstallTest, good_update_switches_and_keeps_the_previous_version_until_the_next_start) {
  offer("1.1.0", server_.package_url("good"), serve_package("good", "1.1.0", update_target()));
  Updater updater(options());
  auto answer = updater.check();
  ASSERT_TRUE(answer) << to_string(answer.error());
  ASSERT_TRUE(answer->is_object());
  EXPECT_EQ((*answer)["version"], "1.1.0");
  EXPECT_EQ((*answer)["currentVersion"], "1.0.9");
  EXPECT_EQ((*answer)["body"], "Faster sync.\nFewer clicks.");
  std::vector<nlohmann::json> progress;
  // Messages are copied in order of arrival; their order and sums are checked once the install has
  // returned.
  auto done = updater.download_and_install((*answer)["rid"].get<std::uint64_t>(),
                                           [&](const nlohmann::json& m) { progress.push_back(m); });
  ASSERT_TRUE(done) << to_string(done.error());

  // Program, metadata and library are checked separately, because the whole folder has to switch
  // and not just the executable.
  EXPECT_EQ(read_text(install_ / "bin" / "quillo"), kNewProgram);
  EXPECT_NE(read_text(install_ / "share" / "quillo" / "package.json").find("1.1.0"), std::string::npos);
  EXPECT_EQ(read_text(install_ / "lib" / "quillo" / "web-extensions" / "libquillo-web-extension.so"),
            "1.1.0");
  EXPECT_EQ(read_text(install_.parent_path() / ".quillo.previous" / "bin" / "quillo"), kOldProgram);
  EXPECT_FALSE(fs::exists(install_.parent_path() / ".quillo.update.tar.gz"));
  // Set once an install has succeeded; the refused updates further down expect it to be empty.
  ASSERT_TRUE(updater.installed_program());
  EXPECT_EQ(*updater.installed_program(), install_ / "bin" / "quillo");

  // At least one "Started", one "Progress" and one "Finished".
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front()["event"], "Started");
  EXPECT_TRUE(progress.front()["data"]["contentLength"].is_number());
  std::uint64_t sum = 0;
  // Skips the first and last message: with three messages only index 1 is visited. The chunk
  // lengths are increments, not running totals, so their sum must equal the announced length.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["event"], "Progress");
    sum += progress[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, progress.front()["data"]["contentLength"].get<std::uint64_t>());
  EXPECT_EQ(progress.back(), nlohmann::json({{"event", "Finished"}}));

  // A second installation before the restart is refused.
  auto again = updater.download_and_install((*answer)["rid"].get<std::uint64_t>(), {});
  ASSERT_FALSE(again);
  // The first install has already finished, yet the same updater still answers busy, so the kept
  // previous version is not overwritten by a second switch.
  EXPECT_EQ(again.error().kind, UpdateErrorKind::busy);

  // A new `Updater` stands for the restarted program. Only then is the previous version deleted,
  // and the new one must survive that clean-up.
  Updater next_start(options());
  next_start.remove_leftovers();
  EXPECT_FALSE(fs::exists(install_.parent_path() / ".quillo.previous"));
  EXPECT_EQ(read_text(install_ / "bin" / "quillo"), kNewProgram);
}

// Every row leaves the running version as it was, with a clear error.
TEST_F(UpdateInstallTest, faulty_updates_install_nothing) {
  const MinisignKeys other = make_minisign_keys(tmp_.path() / "keys", "other");
  // `arrange` sets up the server and the installation before the updater exists. `adjust` changes
  // the options and may be empty. The cases run in one fixture and reuse the package name "p", so
  // each `arrange` replaces what the one before it served.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void(UpdaterOptions&)> adjust;
    UpdateErrorKind kind;
    std::string error;  // a part of the error text
  };
  const Case cases[] = {
      {"signature_from_another_key",
       [&] {
         // The manifest and the package agree with each other; only the signing key differs from
         // the public key in the options.
         offer("1.1.0", server_.package_url("p"), serve_package("p", "1.1.0", update_target(), {}, &other));
       },
       {},
       UpdateErrorKind::signature,
       "signed with another key"},
      {"package_changed_after_signing",
       [&] {
         std::string signature = serve_package("p", "1.1.0", update_target());
         std::string forged = read_text(tmp_.path() / "build" / "p.tar.gz");
         // Flips one bit in the middle of the archive. The length stays the same, so the download
         // completes and the signature check is what has to notice.
         forged[forged.size() / 2] ^= 0x01;
         server_.set_package("p", forged);
         offer("1.1.0", server_.package_url("p"), signature);
       },
       {},
       UpdateErrorKind::signature,
       "does not match its signature"},
      {"truncated_download",
       [&] {
         // The signature fits the full package, but the error must be about the download: an
         // incomplete file is reported as such before its signature is judged.
         offer("1.1.0", server_.package_url("p"),
               serve_package("p", "1.1.0", update_target(), PackageFaults::cut(100)));
       },
       {},
       UpdateErrorKind::download,
       "incomplete"},
      {"oversized_package",
       [&] { offer("1.1.0", server_.package_url("p"), serve_package("p", "1.1.0", update_target())); },
       [](UpdaterOptions& o) { o.max_package_bytes = 64; }, UpdateErrorKind::download,
       "larger than 64 bytes"},
      // A package sent without a length is held to the cap while it arrives.
      {"oversized_package_without_a_length",
       [&] {
         offer("1.1.0", server_.package_url("p"),
               serve_package("p", "1.1.0", update_target(), PackageFaults::unsized()));
       },
       [](UpdaterOptions& o) { o.max_package_bytes = 64; }, UpdateErrorKind::download,
       "larger than 64 bytes"},
      {"redirect_to_plain_http",
       [&] {
         std::string signature = serve_package("p", "1.1.0", update_target());
         // "r" answers with a redirect to the address of "p". That address works when the manifest
         // names it directly, as in other rows; it is refused when reached through a redirect.
         server_.set_package("r", "", PackageFaults::redirect(server_.package_url("p")));
         offer("1.1.0", server_.package_url("r"), signature);
       },
       {},
       UpdateErrorKind::network,
       ""},
      {"package_for_another_platform",
       [&] { offer("1.1.0", server_.package_url("p"), serve_package("p", "1.1.0", "windows-x86_64")); },
       {},
       UpdateErrorKind::install,
       "the package is for windows-x86_64"},
      {"package_of_another_version_than_offered",
       [&] { offer("1.1.0", server_.package_url("p"), serve_package("p", "1.0.5", update_target())); },
       {},
       UpdateErrorKind::install,
       "holds version 1.0.5"},
      // The archive library has no error text for a gzip stream cut in its trailer.
      {"signed_package_cut_short",
       [&] {
         (void)serve_package("p", "1.1.0", update_target());
         const fs::path cut = tmp_.path() / "build" / "cut.tar.gz";
         std::string bytes = read_text(tmp_.path() / "build" / "p.tar.gz");
         // A gzip stream ends in an eight-byte trailer, a checksum followed by a length. Dropping
         // four bytes removes the length. The shortened file is then signed itself, so the
         // signature holds and the failure comes from unpacking.
         bytes.resize(bytes.size() - 4);
         write_text(cut, bytes);
         server_.set_package("cut", bytes);
         offer("1.1.0", server_.package_url("cut"), sign_file(keys_, cut));
       },
       {},
       UpdateErrorKind::install,
       "update installation failed: the package is not readable"},
      {"program_in_a_shared_prefix",
       [&] {
         offer("1.1.0", server_.package_url("p"), serve_package("p", "1.1.0", update_target()));
         // An update swaps the whole folder, so a foreign program in `bin` would disappear with
         // the old version. The updater must refuse instead.
         write_text(install_ / "bin" / "other-tool", "x");
       },
       {},
       UpdateErrorKind::unsupported,
       "not in an installation folder of its own"},
      {"libraries_of_other_programs_beside_it",
       [&] {
         offer("1.1.0", server_.package_url("p"), serve_package("p", "1.1.0", update_target()));
         write_text(install_ / "lib" / "other" / "libother.so", "x");
       },
       {},
       UpdateErrorKind::unsupported,
       "not in an installation folder of its own"},
  };
  for (const auto& c : cases) {
    c.arrange();
    UpdaterOptions o = options();
    // Calling an empty `std::function` throws, and many rows leave `adjust` empty.
    if (c.adjust) c.adjust(o);
    Updater updater(o);
    auto answer = updater.check();
    // The check itself succeeds in every row; the faults show only during download and install.
    ASSERT_TRUE(answer && answer->is_object()) << c.name;
    auto done = updater.download_and_install((*answer)["rid"].get<std::uint64_t>(), {});
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().kind, c.kind) << c.name << ": " << to_string(done.error());
    // An empty `error` is found at position 0, so the redirect row is judged by its kind alone.
    EXPECT_NE(to_string(done.error()).find(c.error), std::string::npos)
        << c.name << ": " << to_string(done.error());
    EXPECT_FALSE(updater.installed_program()) << c.name;
    // The rows share one installation, so the foreign files of the last two are removed again;
    // otherwise a row added after them would be refused for the wrong reason. Removing a path that
    // does not exist is not an error.
    fs::remove(install_ / "bin" / "other-tool");
    fs::remove_all(install_ / "lib" / "other");
    expect_untouched(c.name);
  }
}

TEST_F(UpdateInstallTest, manifest_for_another_platform_or_an_older_version_offers_nothing) {
  const std::string signature = serve_package("p", "1.1.0", update_target());
  // The only package listed is for another platform, which is reported as an error, unlike a
  // version that is not newer.
  offer("1.1.0", server_.package_url("p"), signature, "windows-x86_64");
  Updater updater(options());
  auto other_platform = updater.check();
  ASSERT_FALSE(other_platform);
  EXPECT_EQ(to_string(other_platform.error()), "invalid update manifest: no package for " + update_target());
  offer("1.0.9", server_.package_url("p"), signature);
  auto same = updater.check();
  ASSERT_TRUE(same);
  // A null answer means there is no update. It is a success, so callers must test for an object
  // before reading "rid".
  EXPECT_TRUE(same->is_null());
  // Checking reads the manifest only; the package is not requested until an install is asked for.
  EXPECT_EQ(server_.package_requests(), 0u);
  expect_untouched("check only");
}

// Archive entries that would write outside the new version's folder, or
// links that would point out of it.
TEST_F(UpdateInstallTest, package_escaping_its_folder_is_refused) {
  struct Case {
    const char* name;
    const char* python;  // adds the hostile entry to the tar `t`
  };
  const Case cases[] = {
      {"dot_dot_path", "i=tarfile.TarInfo('../escaped'); i.size=1; t.addfile(i, io.BytesIO(b'x'))"},
      {"absolute_path", "i=tarfile.TarInfo('/tmp/quillo-escaped'); i.size=1; t.addfile(i, io.BytesIO(b'x'))"},
      {"symlink", "i=tarfile.TarInfo('share/link'); i.type=tarfile.SYMTYPE; i.linkname='/etc'; t.addfile(i)"},
  };
  for (const auto& c : cases) {
    const fs::path folder = tmp_.path() / "build" / c.name;
    lay_out_installation(folder, "1.1.0", update_target(), kNewProgram);
    const fs::path file = tmp_.path() / "build" / (std::string(c.name) + ".tar.gz");
    // Adds a complete, valid installation first and the extra entry last, so that entry is the
    // only reason to refuse the archive.
    ASSERT_EQ(run_quietly("python3 -c \"import tarfile, io; t=tarfile.open('" + file.string() +
                          "', 'w:gz'); t.add('" + folder.string() + "', arcname='.'); " + c.python +
                          "; t.close()\""),
              0)
        << c.name;
    // The archive is signed with the accepted key, so it passes the signature check and has to be
    // stopped while unpacking.
    server_.set_package(c.name, read_text(file));
    offer("1.1.0", server_.package_url(c.name), sign_file(keys_, file));
    Updater updater(options());
    auto answer = updater.check();
    ASSERT_TRUE(answer && answer->is_object()) << c.name;
    auto done = updater.download_and_install((*answer)["rid"].get<std::uint64_t>(), {});
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().kind, UpdateErrorKind::install) << c.name << ": " << to_string(done.error());
    // Where "../escaped" would land when unpacked in a staging folder beside the installation.
    EXPECT_FALSE(fs::exists(install_.parent_path() / "escaped")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/quillo-escaped")) << c.name;
    expect_untouched(c.name);
  }
}

TEST_F(UpdateInstallTest, two_installations_at_once_are_refused) {
  // The package trickles in, so that the first installation is still running.
  offer("1.1.0", server_.package_url("slow"),
        serve_package("slow", "1.1.0", update_target(),
                      PackageFaults::paced(64, std::chrono::milliseconds(20))));
  // These three let the installing thread tell the test that its download has begun.
  std::mutex mutex;
  std::condition_variable changed;
  bool downloading = false;
  UpdaterOptions o = options();
  o.on_step = [&](InstallStep step) {
    if (step != InstallStep::downloading) return;
    // The flag changes under the mutex, so the waiting thread cannot miss the change between
    // testing the flag and going to sleep.
    std::lock_guard lock(mutex);
    downloading = true;
    changed.notify_all();
  };
  Updater updater(o);
  auto answer = updater.check();
  ASSERT_TRUE(answer && answer->is_object());
  const auto rid = (*answer)["rid"].get<std::uint64_t>();
  // `first` is written by the installing thread and read only after `join()`. `first_done` is
  // atomic because it is read while that thread may still be running.
  std::expected<void, UpdateError> first;
  std::atomic<bool> first_done{false};
  std::thread installing([&] {
    first = updater.download_and_install(rid, {});
    first_done.store(true);
  });
  {
    std::unique_lock lock(mutex);
    // The predicate also covers a download that began before this wait: the flag is already true
    // and the wait returns at once.
    changed.wait(lock, [&] { return downloading; });
  }
  auto second = updater.download_and_install(rid, {});
  // A second program on the same installation is held off by the lock file
  // for the whole download and install, not only while it is taken.
  Updater other_program(options());
  // Another program may still check for updates while one is being installed; only the
  // installation itself is exclusive.
  auto other_offer = other_program.check();
  ASSERT_TRUE(other_offer && other_offer->is_object());
  auto other_install = other_program.download_and_install((*other_offer)["rid"].get<std::uint64_t>(), {});
  // Sampled before the join. If it were false, the refusals above would not prove that the lock is
  // held during the download.
  const bool first_still_running = !first_done.load();
  // Joined before the asserts below, since an early return that destroys a joinable thread ends
  // the process.
  installing.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(to_string(second.error()), "an update is already being installed");
  ASSERT_TRUE(first_still_running) << "the package must trickle in slower";
  ASSERT_FALSE(other_install);
  EXPECT_EQ(other_install.error().kind, UpdateErrorKind::busy) << to_string(other_install.error());
  ASSERT_TRUE(first) << to_string(first.error());
  EXPECT_EQ(read_text(install_ / "bin" / "quillo"), kNewProgram);
}

TEST_F(UpdateInstallTest, installation_locked_by_another_process_is_refused) {
  offer("1.1.0", server_.package_url("p"), serve_package("p", "1.1.0", update_target()));
  // flock locks belong to the open file: another open of the lock file stands
  // for another process.
  int fd = ::open((install_.parent_path() / ".quillo.update.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The lock is held until `close(fd)`, which comes after the install attempt, so the updater
  // meets a taken lock throughout.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Updater updater(options());
  auto answer = updater.check();
  ASSERT_TRUE(answer && answer->is_object());
  auto done = updater.download_and_install((*answer)["rid"].get<std::uint64_t>(), {});
  ::close(fd);
  ASSERT_FALSE(done);
  // The added "by another Quillo process" tells this case from a second call on the same updater,
  // whose text ends before the colon.
  EXPECT_EQ(to_string(done.error()), "an update is already being installed: by another Quillo process");
  expect_untouched("locked");
}

TEST_F(UpdateInstallTest, unknown_offer_is_an_error) {
  Updater updater(options());
  // No `check()` has run on this updater, so it has handed out no offer and any number is unknown
  // to it.
  auto done = updater.download_and_install(12345, {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, UpdateErrorKind::unknown_offer);
}

}  // namespace
}  // namespace quillo::desktop
