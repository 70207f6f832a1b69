#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quillo::shell {

// Keeps a second start on the same data from running a second core: the first
// process holds an exclusive lock on "quillo.lock" in the data folder and
// listens on "quillo.sock" (mode 0600, peers of the same user only) for the
// one request a later start sends: show the main window.
class SingleInstance {
 public:
  enum class Outcome {
    primary,     // this process owns the data folder
    handed_over  // another process owns it and was asked to show its window
  };

  // Takes the lock, or hands over to the process that holds it. An error when
  // the folder or the lock file cannot be used at all.
  static std::expected<std::pair<Outcome, std::unique_ptr<SingleInstance>>, std::string> acquire(
      const std::filesystem::path& data_folder);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts listening for hand-overs; `on_show` runs on the listener's thread.
  // Without a usable socket path (too long for a unix socket) nothing listens,
  // and a later start only exits.
  void listen(std::function<void()> on_show);

 private:
  SingleInstance(int lock_fd, std::filesystem::path socket_path);
  int lock_fd_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  struct Listener;
  std::unique_ptr<Listener> listener_;
};

}  // namespace quillo::shell
