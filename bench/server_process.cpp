/*
 * Starts the measured server as a child process with its output piped back, and watches that
 * output from a reader thread. The constructor forks and execs the command with extra arguments
 * and an environment pointed at `dir`, then starts read_output, which splits the pipe into lines
 * and hands each to take_line. take_line keeps the latest counter line and a short tail under
 * mutex_, which latest_counters and output_tail read from other threads. The destructor ends the
 * child if it still runs, then stops and joins the reader before closing the pipe.
 */
#include "server_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace bench {
namespace {

// Lines kept for output_tail; older lines are dropped from the front.
constexpr std::size_t kTailLines = 40;

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& command, const std::filesystem::path& dir,
                             unsigned short port, bool hide_desktop) {
  std::vector<std::string> args = command;
  args.insert(args.end(), {"--serve", "--port", std::to_string(port), "--config", (dir / "config.json").string()});
  // argv points into the strings of args, so args must stay unchanged until execvp.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // fds[0] is the read end the parent keeps, and fds[1] is the write end the child gets.
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Standard output and error share one pipe, so error text and counter lines reach the same
    // reader in order.
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    if (hide_desktop) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    // execvp returns only on failure; perror then writes into the pipe, and _exit(127) leaves
    // without running the parent's copied destructors.
    execvp(argv[0], argv.data());
    std::perror("exec");
    _exit(127);
  }
  // The parent drops its write end; otherwise the pipe would always have a writer and the reader
  // could never see end of file.
  close(fds[1]);
  out_fd_ = fds[0];
  reader_ = std::thread([this] { read_output(); });
}

ServerProcess::~ServerProcess() {
  if (running()) {
    kill(pid_, SIGTERM);
    // Waits up to 100 × 100 ms = 10 s for SIGTERM to work, reaping through running().
    for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Helpers the server started (Wine's among them) may hold the pipe open after
  // the server is gone, so the reader stops on request rather than at end of file.
  stopping_ = true;
  reader_.join();
  close(out_fd_);
}

bool ServerProcess::running() {
  // WNOHANG reports the pid only once, and a later waitpid on a reaped pid fails, so reaped_
  // remembers the exit.
  if (!reaped_ && waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

MoveCount ServerProcess::latest_counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

std::string ServerProcess::output_tail() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& line : tail_) text += "  | " + line + "\n";
  return text;
}

void ServerProcess::read_output() {
  std::string pending;
  char chunk[4096];
  while (!stopping_) {
    pollfd p{out_fd_, POLLIN, 0};
    // The 100 ms timeout makes stopping_ get checked even when nothing is written; timeouts and
    // poll errors both loop again.
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = pending.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      take_line(line);
    }
    // Keeps the unterminated remainder for the next chunk: "a\nbc" hands over "a" and keeps "bc".
    pending.erase(0, start);
  }
}

void ServerProcess::take_line(const std::string& line) {
  // Matches anywhere in a line: "moves=120 scrolls=0 clicks=7" gives {120, 7}, and the scroll
  // count is not kept.
  static const std::regex counters(R"(moves=(\d+) scrolls=\d+ clicks=(\d+))");
  std::smatch m;
  std::lock_guard lock(mutex_);
  if (std::regex_search(line, m, counters)) counters_ = {std::stol(m[1].str()), std::stol(m[2].str())};
  tail_.push_back(line);
  if (tail_.size() > kTailLines) tail_.pop_front();
}

}  // namespace bench
