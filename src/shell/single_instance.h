#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillo::shell {

// Keeps a second start on the same data from running a second core: the first
// process holds an exclusive lock on "quillo.lock" in the data folder and
// listens on "quillo.sock" (mode 0600, peers of the same user only) for the
// one request a later start sends: show the main window, or open a link
// ("open LINK", a link of the application's scheme) and show the window.
class SingleInstance {
 public:
  enum class Outcome {
    primary,     // this process owns the data folder
    handed_over  // another process owns it and was asked to show its window
  };

  // Takes the lock, or hands over to the process that holds it (with `link`,
  // when given, for it to open). An error when the folder or the lock file
  // cannot be used at all.
  static std::expected<std::pair<Outcome, std::unique_ptr<SingleInstance>>, std::string> acquire(
      const std::filesystem::path& data_folder, const std::optional<std::string>& link = std::nullopt);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts listening for hand-overs; `on_show` and `on_link` run on the
  // listener's thread, `on_link` (with a checked link) before `on_show`.
  // Without a usable socket path (too long for a unix socket) nothing listens,
  // and a later start only exits.
  void listen(std::function<void()> on_show, std::function<void(const std::string&)> on_link = {});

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
