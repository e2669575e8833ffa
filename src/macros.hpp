#pragma once
// Macros: a list of steps from the phone, performed in order, with progress
// reported per step and one ack, or one nack naming the step that failed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "input/command.hpp"
#include "protocol.hpp"

namespace kestrova::macros {

inline constexpr std::chrono::seconds kInjectorWait{5};
inline constexpr std::uint64_t kMaxDelayMs = 60'000;
inline constexpr std::size_t kShellErrorChars = 200;

// Puts one message on the phone's outbound queue, waiting while it is full.
using MessageSink = std::function<boost::asio::awaitable<void>(const protocol::ServerMsg&)>;

struct MacroContext {
  input::InputSender injector;
  MessageSink send;
  bool allow_shell = false;
  bool dry_run = false;
};

// Performs the steps and reports to the phone; never throws. Runs to its end
// even when the session has gone (its messages then go nowhere).
boost::asio::awaitable<void> run(MacroContext ctx, std::string name, std::uint64_t id,
                                 std::vector<protocol::MacroStep> steps);

// One step; throws kestrova::Error when it fails.
boost::asio::awaitable<void> exec_step(const MacroContext& ctx, const protocol::MacroStep& step);

// Hands the command to the injector and waits up to 5 s for its result.
// Throws the injector's error, or "injector unavailable", "injector timed
// out", "injector dropped the request".
boost::asio::awaitable<void> inject(const input::InputSender& injector, input::InputCmd command);

// Opens a URL or an application on the blocking pool.
boost::asio::awaitable<void> spawn_open(std::string target);

// Throws "not a URL: {}" unless the text contains "://".
void check_url(std::string_view url);
// A delay step waits at most a minute.
std::chrono::milliseconds capped_delay(std::uint64_t ms);
// "exit {code}: {first 200 characters of the trimmed error output}".
std::string shell_failure_text(std::int32_t exit_code, std::string_view error_output);

// Platform parts, blocking. The target goes to the desktop's own "open" as one
// item, never through a command interpreter.
void open_target(const std::string& target);
// Runs the text with the command interpreter in the user's home folder;
// throws the system's error text, or shell_failure_text on a non-zero exit.
void run_shell_command(const std::string& command);

}  // namespace kestrova::macros
