/*
 * Tests three parts of the updater without a server: `verify_minisign` on keys and signatures,
 * `check_for_update` on manifests, and `is_allowed_update_url` on addresses. The signature tests
 * run the `minisign` program in a temporary folder and are skipped where it is missing. The update
 * checks pass in a callback in place of the network fetch, so a test picks the answer and sees
 * whether and with which address it was called.
 */
#include "desktop/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop/update_fetch.h"
#include "test_support.h"

namespace quillo::desktop {
namespace {

using quillo::testing::TempDir;

using quillo::testing::read_file;

// The length from libsodium counts the terminating NUL: three bytes of text give 5, of which 4 are
// Base64 characters. The string is made that large so the encoder can write the NUL, which is then
// dropped.
std::string base64(const std::string& text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Keys and signatures made by the real minisign program.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    dir_ = tmp_.path().string();
    // `-W` makes a key without a password, so neither this command nor the signing below needs to
    // prompt.
    ASSERT_EQ(run("minisign -G -W -p " + dir_ + "/pub.key -s " + dir_ + "/sec.key"), 0);
    { std::ofstream(tmp_.path() / "package.bin") << "the package bytes"; }
    // `-t` sets the trusted comment, which the signature file protects along with the package; a
    // test below alters exactly this text.
    ASSERT_EQ(run("minisign -S -s " + dir_ + "/sec.key -m " + dir_ + "/package.bin -t 'quillo 1.1.0'"), 0);
    key_file_ = read_file(tmp_.path() / "pub.key");
    signature_ = read_file(tmp_.path() / "package.bin.minisig");
  }
  static int run(const std::string& command) {
    // Input comes from /dev/null, so a command that does prompt reads end of file instead of
    // hanging the test run.
    return std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  }

  TempDir tmp_;
  std::string dir_;
  std::string key_file_;
  std::string signature_;
};

TEST_F(MinisignTest, accepts_a_package_signed_with_our_key) {
  // Key and signature are given here as Base64 of the whole file, the wrapped form; the second
  // check uses them unwrapped.
  EXPECT_TRUE(verify_minisign(base64(key_file_), base64(signature_), "the package bytes"));
  // The key's own Base64 line and the plain signature text are read too.
  std::string key_line = key_file_.substr(key_file_.find('\n') + 1);
  // Skips the comment line of the key file and keeps the line with the key, including its newline.
  EXPECT_TRUE(verify_minisign(key_line, signature_, "the package bytes"));
}

TEST_F(MinisignTest, tampered_package_is_refused) {
  auto r = verify_minisign(base64(key_file_), base64(signature_), "the package bytes!");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UpdateErrorKind::signature);
}

TEST_F(MinisignTest, tampered_trusted_comment_is_refused) {
  std::string forged = signature_;
  // Both texts are 12 characters long, so the layout of the file is unchanged. The package bytes
  // still match; only the signature over the trusted comment can fail.
  forged.replace(forged.find("quillo 1.1.0"), 12, "quillo 9.9.9");
  EXPECT_FALSE(verify_minisign(base64(key_file_), forged, "the package bytes"));
}

TEST_F(MinisignTest, package_signed_with_another_key_is_refused) {
  ASSERT_EQ(run("minisign -G -W -p " + dir_ + "/other.key -s " + dir_ + "/other.sec"), 0);
  // Both the signature and the package are intact, but they belong to the first key pair.
  auto r = verify_minisign(base64(read_file(tmp_.path() / "other.key")), signature_, "the package bytes");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UpdateErrorKind::signature);
}

// Empty lines used to reach the Base64 decoder as a null buffer.
TEST(Minisign, empty_key_or_signature_is_a_clear_error) {
  const std::string key = "RWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string error;
  };
  // The rows compare the full error text, so a missing key, a malformed key and a bad signature
  // stay distinguishable. A line of blanks or line ends counts as empty, and the last row has a
  // key file with a comment but no key after it.
  const Case cases[] = {
      {"empty_key", "", "c2ln", "update signature check failed: no key"},
      {"blank_key_line", " \r\n", "c2ln", "update signature check failed: no key"},
      {"empty_signature", key, "", "update signature check failed: bad signature"},
      {"blank_signature_line", key, "\n", "update signature check failed: bad signature"},
      {"key_file_without_its_key_line", base64("untrusted comment: k\n\n"), "c2ln",
       "update signature check failed: the public key is not a minisign Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(c.key, c.signature, "data");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(to_string(r.error()), c.error) << c.name;
  }
}

TEST(UpdateCheck, offers_only_a_newer_version_for_this_platform) {
  const SemVer current{1, 0, 9, ""};
  // Builds a manifest that lists this platform, so the version alone decides whether there is an
  // offer.
  auto manifest = [](std::string version) {
    return nlohmann::json{
        {"version", version},
        {"notes", "Fixes"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{update_target(), {{"url", "https://u/p.tar.gz"}, {"signature", "sig"}}}}}}
        .dump();
  };
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> offered;  // version offered; empty: none
  };
  // Version parts compare as numbers: 1.0.10 is newer than 1.0.9, although it sorts before it as
  // text. A leading "v" is accepted and kept in the offered version. A pre-release ranks below its
  // release, so 1.0.9-rc.1 is older than the running 1.0.9.
  const Case cases[] = {
      {"newer patch", manifest("1.0.10"), "1.0.10"},
      {"newer with v prefix", manifest("v1.1.0"), "v1.1.0"},
      {"same version", manifest("1.0.9"), std::nullopt},
      {"older version", manifest("1.0.8"), std::nullopt},
      {"pre-release of the running version", manifest("1.0.9-rc.1"), std::nullopt},
  };
  nlohmann::json settings = {{"endpoints", {"https://updates.example/api/updates/latest.json"}}};
  for (const auto& c : cases) {
    std::string asked;
    auto fetch = [&](const std::string& url) -> std::expected<std::string, UpdateError> {
      asked = url;
      return c.body;
    };
    auto offer = check_for_update(settings, current, fetch);
    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether there is an offer. "Same version" is a success with an empty inner value.
    ASSERT_TRUE(offer) << c.name;
    EXPECT_EQ(asked, "https://updates.example/api/updates/latest.json");
    EXPECT_EQ(offer->has_value(), c.offered.has_value()) << c.name;
    if (*offer && c.offered) {
      EXPECT_EQ((*offer)->version, *c.offered);
      // The manifest's "notes" reach the page under the name "body".
      EXPECT_EQ(to_json(**offer, "1.0.9")["body"], "Fixes");
    }
  }
}

TEST(UpdateCheck, failures_are_errors_and_no_endpoint_is_no_update) {
  const SemVer current{1, 0, 9, ""};
  nlohmann::json settings = {{"endpoints", {"https://u/latest.json"}}};
  struct Case {
    const char* name;
    std::expected<std::string, UpdateError> answer;
    UpdateErrorKind kind;
  };
  // A fetch error keeps its own kind, while an answer that arrives but cannot be used becomes a
  // format error. The deeply nested rows must end that way too, not in an exhausted stack.
  const Case cases[] = {
      {"unreachable", std::unexpected(UpdateError{UpdateErrorKind::network, "down"}),
       UpdateErrorKind::network},
      {"not json", std::string("<html>"), UpdateErrorKind::format},
      {"no package for this platform",
       std::string(R"({"version":"2.0.0","platforms":{"windows-x86_64":{}}})"), UpdateErrorKind::format},
      {"version does not parse", std::string(R"({"version":"two","url":"https://u/p","signature":"s"})"),
       UpdateErrorKind::format},
      {"manifest nested a hundred thousand deep",
       R"({"version":"2.0.0","notes":)" + quillo::testing::nested_arrays(100'000) + "}",
       UpdateErrorKind::format},
      {"manifest nested a million deep", quillo::testing::nested_arrays(1'000'000), UpdateErrorKind::format},
  };
  for (const auto& c : cases) {
    auto offer = check_for_update(settings, current, [&](const std::string&) { return c.answer; });
    ASSERT_FALSE(offer) << c.name;
    EXPECT_EQ(offer.error().kind, c.kind) << c.name;
  }
  bool fetched = false;
  // An empty endpoint list means updates are not configured: the result is a success without an
  // offer, and the callback must not run.
  auto none = check_for_update(nlohmann::json{{"endpoints", nlohmann::json::array()}}, current,
                               [&](const std::string&) -> std::expected<std::string, UpdateError> {
                                 fetched = true;
                                 return std::string();
                               });
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(fetched);
}

}  // namespace
}  // namespace quillo::desktop

namespace quillo::desktop {
namespace {

// Plain http only from this machine; a prefix test let a user part name
// another host.
TEST(UpdateUrl, plain_http_only_to_loopback_without_a_user_part) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example.com/latest.json", true},
      {"http://127.0.0.1:8080/latest.json", true},
      {"http://localhost:8080/p.tar.gz", true},
      {"http://127.0.0.1/latest.json", true},
      {"http://127.0.0.1:1@other-host:8080/p.tar.gz", false},
      {"http://user:pw@127.0.0.1:8080/p.tar.gz", false},
      {"http://localhost.other-host:8080/p.tar.gz", false},
      {"http://127.0.0.1.nip.io:8080/p.tar.gz", false},
      {"http://other-host/p.tar.gz", false},
      {"ftp://127.0.0.1/p.tar.gz", false},
      {"http://[::1]:8080/p.tar.gz", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_update_url(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace quillo::desktop
