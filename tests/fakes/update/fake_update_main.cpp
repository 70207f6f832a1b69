// The fake update server as a program, for end-to-end tests: serves one
// release manifest offering VERSION for this platform with PACKAGE and its
// minisign signature file, prints "manifest: URL" and runs until it is ended.
//
// Usage: fake_update --version V --package FILE --signature FILE.minisig [--notes TEXT]
#include <sodium.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include "fake_update.h"
#include "update_package.h"

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (!args.contains("--version") || !args.contains("--package") || !args.contains("--signature")) {
    std::fprintf(stderr, "usage: fake_update --version V --package FILE --signature FILE [--notes TEXT]\n");
    return 2;
  }
  const std::string signature_text = quillo::testing::read_text(args["--signature"]);
  std::string signature(sodium_base64_encoded_len(signature_text.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
  sodium_bin2base64(signature.data(), signature.size(),
                    reinterpret_cast<const unsigned char*>(signature_text.data()), signature_text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  signature.pop_back();

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's thread exists

  quillo::fakes::FakeUpdateServer server;
  server.set_package("package.tar.gz", quillo::testing::read_text(args["--package"]));
  std::string target =
#if defined(__x86_64__)
      "linux-x86_64";
#elif defined(__aarch64__)
      "linux-aarch64";
#else
      "linux-unknown";
#endif
  server.set_manifest(quillo::testing::manifest_json(
      args["--version"], {{target, {server.package_url("package.tar.gz"), signature}}},
      args.contains("--notes") ? args["--notes"] : "Faster sync.\nFewer clicks."));
  std::printf("manifest: %s\n", server.manifest_url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
