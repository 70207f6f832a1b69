/*
 * Serves a settable manifest and named packages over a local HTTP server, so that update downloads
 * can be tested against broken or slow transfers. The constructor registers both handlers, binds a
 * port and starts the listening thread; the destructor ends that thread. Setters and handlers meet
 * in one mutex-guarded state, and a package handler copies its entry out before it sends anything.
 */
#include "fake_update.h"

#include <httplib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace quillo::fakes {

struct FakeUpdateServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::string manifest = "{}";
  int manifest_status = 200;
  struct Package {
    // Shared, so copying a Package under the lock is cheap, and a download under way keeps its old
    // bytes when set_package replaces the entry.
    std::shared_ptr<const std::string> bytes;
    PackageFaults faults;
  };
  std::map<std::string, Package> packages;
  std::size_t package_requests = 0;
};

FakeUpdateServer::FakeUpdateServer() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.server.Get("/api/updates/latest.json", [&s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(s.mutex);
    res.status = s.manifest_status;
    res.set_content(s.manifest, "application/json");
  });
  s.server.Get(R"(/packages/([^/]+))", [&s](const httplib::Request& req, httplib::Response& res) {
    Impl::Package package;
    {
      std::lock_guard lock(s.mutex);
      // Counted before the lookup, so a request for an unknown name, answered 404, counts too.
      ++s.package_requests;
      auto it = s.packages.find(req.matches[1].str());
      if (it == s.packages.end()) {
        res.status = 404;
        return;
      }
      package = it->second;
    }
    // A redirect wins over the other faults, and a chunked answer ignores the cut, slice and
    // pause.
    if (package.faults.redirect_to) {
      res.set_redirect(*package.faults.redirect_to);
      return;
    }
    const std::size_t total = package.bytes->size();
    if (package.faults.without_length) {
      res.set_chunked_content_provider(
          "application/gzip", [package](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= package.bytes->size()) {
              sink.done();
              return true;
            }
            sink.write(package.bytes->data() + offset,
                       std::min<std::size_t>(package.bytes->size() - offset, 4096));
            return true;
          });
      return;
    }
    res.set_content_provider(
        total, "application/gzip",
        [package, total](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const PackageFaults& f = package.faults;
          // Must come before the subtraction below, which would wrap around for an offset past the
          // cut. With a cut at 100000 in a 200000-byte package, the calls send 65536, then 34464
          // bytes, and the third ends here.
          if (f.cut_after && offset >= *f.cut_after) return false;  // drops the connection
          std::size_t n = std::min<std::size_t>(length, 64 * 1024);
          if (f.slice > 0) n = std::min(n, f.slice);
          if (f.cut_after) n = std::min(n, *f.cut_after - offset);
          // The first slice goes out at once; with a slice of 0, up to 64 KiB go between pauses.
          if (f.pause.count() > 0 && offset > 0) std::this_thread::sleep_for(f.pause);
          sink.write(package.bytes->data() + offset, n);
          (void)total;
          return true;
        });
  });
  // Bound here rather than on the thread, so port() and the URLs are valid once the constructor
  // returns.
  s.port = s.server.bind_to_any_port("127.0.0.1");
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
}

FakeUpdateServer::~FakeUpdateServer() {
  impl_->server.stop();
  // The thread and its handlers use Impl by reference, so it must end before impl_ is destroyed.
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeUpdateServer::port() const { return impl_->port; }
std::string FakeUpdateServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeUpdateServer::manifest_url() const { return base_url() + "/api/updates/latest.json"; }
std::string FakeUpdateServer::package_url(const std::string& name) const {
  return base_url() + "/packages/" + name;
}

void FakeUpdateServer::set_manifest(std::string body, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->manifest = std::move(body);
  impl_->manifest_status = status;
}

void FakeUpdateServer::set_package(const std::string& name, std::string bytes, PackageFaults faults) {
  std::lock_guard lock(impl_->mutex);
  impl_->packages[name] = Impl::Package{std::make_shared<const std::string>(std::move(bytes)), faults};
}

std::size_t FakeUpdateServer::package_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->package_requests;
}

}  // namespace quillo::fakes
