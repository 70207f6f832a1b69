#pragma once
// The fake Jira beside a probe of the whole program, in a process of its own.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_jira.h"

namespace quillo::bench {

struct JiraIssue {
  std::string id;
  std::string key;
  std::string summary;
};

// The fake Jira in a process of its own, so that the readings of a probe's process are the
// program's (with the probe's few threads) and not the fake's: its server threads and what they
// hold. Made before any thread starts, seeded with `issues`; the two talk over a socket pair, a
// line each way: the probe asks "worklogs" (every worklog of the seeded issues, as JSON) or
// "requests" (how many requests the fake answered since the last asking, its record then
// dropped). The fake ends when the probe closes its end or dies.
class JiraApart {
 public:
  explicit JiraApart(std::vector<JiraIssue> issues) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::runtime_error("socketpair");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(ends[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      serve(ends[1], issues);
      ::_exit(0);
    }
    ::close(ends[1]);
    fd_ = ends[0];
    base_url_ = read_line();
    if (base_url_.rfind("http://", 0) != 0)
      throw std::runtime_error("the fake Jira did not start: " + base_url_);
  }
  ~JiraApart() {
    ::close(fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  JiraApart(const JiraApart&) = delete;
  JiraApart& operator=(const JiraApart&) = delete;

  const std::string& base_url() const { return base_url_; }
  int pid() const { return pid_; }
  // {"SOAK-1": [{"comment": TEXT, "seconds": N}, ...], ...}
  nlohmann::json worklogs() { return ask("worklogs"); }
  std::size_t worklog_count() {
    std::size_t n = 0;
    const nlohmann::json all = worklogs();
    for (const auto& [key, list] : all.items()) n += list.size();
    return n;
  }
  std::size_t take_request_count() {
    const nlohmann::json n = ask("requests");
    return n.is_number_unsigned() ? n.get<std::size_t>() : 0;
  }

 private:
  static void write_line(int fd, const std::string& text) {
    const std::string line = text + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
      const ssize_t n = ::write(fd, line.data() + sent, line.size() - sent);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  static std::string read_line(int fd, std::string& buffered) {
    for (;;) {
      const auto end = buffered.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffered.append(chunk, static_cast<std::size_t>(n));
    }
  }
  std::string read_line() { return read_line(fd_, buffered_); }
  nlohmann::json ask(const std::string& what) {
    write_line(fd_, what);
    return nlohmann::json::parse(read_line(), nullptr, false);
  }

  static void serve(int fd, const std::vector<JiraIssue>& issues) {
    quillo::fakes::FakeJira jira;
    for (const auto& issue : issues)
      jira.seed_issue(quillo::fakes::make_issue(issue.id, issue.key, issue.summary));
    try {
      jira.start();
    } catch (const std::exception& e) {
      write_line(fd, std::string("no: ") + e.what());
      return;
    }
    write_line(fd, jira.base_url());
    std::string buffered;
    for (std::string line; !(line = read_line(fd, buffered)).empty();) {
      nlohmann::json answer;
      if (line == "worklogs") {
        answer = nlohmann::json::object();
        for (const auto& issue : issues) {
          nlohmann::json list = nlohmann::json::array();
          for (const auto& w : jira.worklogs(issue.key))
            list.push_back(
                {{"comment", w.comment ? w.comment->dump() : ""}, {"seconds", w.time_spent_seconds}});
          answer[issue.key] = list;
        }
      } else if (line == "requests") {
        answer = jira.requests().size();
        jira.clear_requests();
      }
      write_line(fd, answer.dump());
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string base_url_;
  std::string buffered_;
};

}  // namespace quillo::bench
