#pragma once

// An in-process fake update server on 127.0.0.1 (any free port): the release
// manifest at /api/updates/latest.json and package files under /packages/.
//
// Faults, per package: the body cut off after N bytes (the announced length
// stays whole), the body paced in slices with a pause between them, or a
// redirect to another address.
//
// Thread rule: every method may be called from any thread while the server
// runs; state is behind one mutex, never held while a handler sends or sleeps.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace quillo::fakes {

struct PackageFaults {
  std::optional<std::size_t> cut_after;    // close the connection after this many bytes
  std::optional<std::string> redirect_to;  // answer 302 to this location instead
  std::size_t slice = 0;                   // with a pause: bytes sent between pauses
  std::chrono::milliseconds pause{0};
  bool without_length = false;  // chunked, with no Content-Length

  static PackageFaults unsized() {
    PackageFaults f;
    f.without_length = true;
    return f;
  }

  static PackageFaults cut(std::size_t after) {
    PackageFaults f;
    f.cut_after = after;
    return f;
  }
  static PackageFaults redirect(std::string location) {
    PackageFaults f;
    f.redirect_to = std::move(location);
    return f;
  }
  static PackageFaults paced(std::size_t slice, std::chrono::milliseconds pause) {
    PackageFaults f;
    f.slice = slice;
    f.pause = pause;
    return f;
  }
};

class FakeUpdateServer {
 public:
  FakeUpdateServer();
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  std::string manifest_url() const;
  // The address of a package served under /packages/NAME.
  std::string package_url(const std::string& name) const;

  void set_manifest(std::string body, int status = 200);
  void set_package(const std::string& name, std::string bytes, PackageFaults faults = {});
  // How many requests reached /packages/.
  std::size_t package_requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillo::fakes
