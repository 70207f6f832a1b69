#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "desktop/deep_link.h"
#include "platform/thread_name.h"

namespace quillo::shell {

namespace {

constexpr const char* kLockName = "quillo.lock";
constexpr const char* kSocketName = "quillo.sock";
constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kOpenRequest = "open ";
// "open " and a link of at most 2048 bytes, and its newline.
constexpr std::size_t kMaxRequestBytes = 2100;

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A write that fails with EPIPE when the peer has gone, never a SIGPIPE.
void send_text(int fd, std::string_view text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Asks the process that holds the lock to show its main window (and open the
// link); best effort.
void request_show(const std::filesystem::path& socket_path, const std::optional<std::string>& link) {
  sockaddr_un address{};
  if (!socket_address(socket_path, address)) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  set_timeouts(fd, 2);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Only a checked link goes on the line: a line break in it would be a second request.
    const std::string request = link && desktop::is_deep_link(*link)
                                    ? std::string(kOpenRequest) + *link + "\n"
                                    : std::string(kShowRequest);
    send_text(fd, request);
    char ack[8];
    (void)!::read(fd, ack, sizeof ack);
  }
  ::close(fd);
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

// One request line without its newline; empty when none came in time or it
// was longer than any request.
std::string read_request(int fd) {
  std::string request;
  char buffer[512];
  while (request.size() <= kMaxRequestBytes) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    request.append(buffer, static_cast<std::size_t>(n));
    if (auto end = request.find('\n'); end != std::string::npos) return request.substr(0, end);
  }
  return {};
}

}  // namespace

struct SingleInstance::Listener {
  std::thread thread;
};

SingleInstance::SingleInstance(int lock_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), socket_path_(std::move(socket_path)) {}

std::expected<std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>>, std::string>
SingleInstance::acquire(const std::filesystem::path& data_folder, const std::optional<std::string>& link) {
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  if (ec) return std::unexpected("cannot create " + data_folder.string() + ": " + ec.message());
  const auto lock_path = data_folder / kLockName;
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK)
      return std::unexpected("cannot lock " + lock_path.string() + ": " + std::strerror(error));
    request_show(data_folder / kSocketName, link);
    return std::pair{Outcome::handed_over, std::unique_ptr<SingleInstance>()};
  }
  return std::pair{Outcome::primary,
                   std::unique_ptr<SingleInstance>(new SingleInstance(fd, data_folder / kSocketName))};
}

void SingleInstance::listen(std::function<void()> on_show, std::function<void(const std::string&)> on_link) {
  if (listener_) return;
  sockaddr_un address{};
  if (!socket_address(socket_path_, address)) return;
  // We hold the lock, so a socket file left here belongs to a finished run.
  ::unlink(socket_path_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Created without group or other access; peers are checked on accept as well.
  mode_t old_mask = ::umask(0077);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 ||
      ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(socket_path_.c_str());
    return;
  }
  listen_fd_ = fd;
  listener_ = std::make_unique<Listener>();
  listener_->thread = std::thread([this, on_show = std::move(on_show), on_link = std::move(on_link)] {
    platform::set_current_thread_name("single-instance");
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      set_timeouts(peer, 1);
      if (peer_is_same_user(peer)) {
        std::string request = read_request(peer);
        bool understood = request == "show";
        if (request.starts_with(kOpenRequest)) {
          const std::string link = request.substr(kOpenRequest.size());
          // A link that is not one of ours still shows the window.
          if (on_link && desktop::is_deep_link(link)) on_link(link);
          understood = true;
        }
        if (understood) {
          if (on_show) on_show();
          // The asker may have gone without reading (a script's "show").
          send_text(peer, "ok\n");
        }
      }
      ::close(peer);
    }
  });
}

SingleInstance::~SingleInstance() {
  if (listener_) {
    (void)!::write(wake_pipe_[1], "x", 1);
    if (listener_->thread.joinable()) listener_->thread.join();
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  for (int fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

}  // namespace quillo::shell
