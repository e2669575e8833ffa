#pragma once
// The server under measurement as a child process. Its standard output and
// error are read by a thread that keeps the dry-run backend's latest counters
// and the last lines (shown when a run fails).

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The dry-run backend's counters as of one of its counter log lines.
struct MoveCount {
  long moves = 0;
  long clicks = 0;
};

class ServerProcess {
 public:
  // Runs `command` followed by `--serve --port PORT --config DIR/config.json`, with
  // XDG_CONFIG_HOME, XDG_STATE_HOME and HOME pointing at `dir`. `hide_desktop`
  // removes DISPLAY and WAYLAND_DISPLAY, so that a dry-run server cannot reach the
  // user's desktop; a real backend keeps the display its caller chose.
  ServerProcess(const std::vector<std::string>& command, const std::filesystem::path& dir, unsigned short port,
                bool hide_desktop);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool running();
  MoveCount latest_counters() const;
  std::string output_tail() const;

 private:
  void read_output();
  void take_line(const std::string& line);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  MoveCount counters_;
  std::deque<std::string> tail_;
};

}  // namespace bench
