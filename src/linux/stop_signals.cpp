#include "stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "error.hpp"
#include "log.hpp"

namespace kestrova {
namespace {

// The signal handler only writes the signal number into this pipe (the one
// thing a handler may safely do); a plain thread reads it and does the work.
int g_pipe[2] = {-1, -1};

extern "C" void on_signal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] auto written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

[[noreturn]] void wait_and_exit(std::function<void()> before_exit) {
  unsigned char signal_number = 0;
  while (::read(g_pipe[0], &signal_number, 1) != 1) {
    if (errno != EINTR) std::_Exit(1);
  }
  try {
    before_exit();
  } catch (...) {
    log::Logger("kestrova_server").warn("while stopping: {}", current_error().full());
  }
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(128 + signal_number);
}

}  // namespace

void on_stop_request(std::function<void()> before_exit) {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    throw_if(std::error_code(errno, std::system_category()), "creating the stop pipe");
  }
  std::thread(wait_and_exit, std::move(before_exit)).detach();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM}) {
    if (::sigaction(s, &action, nullptr) != 0) {
      throw_if(std::error_code(errno, std::system_category()), "installing the stop handler");
    }
  }
}

}  // namespace kestrova
