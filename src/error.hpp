#pragma once
// The one error type of the program: a message plus the chain of causes that
// led to it, outermost first. It travels as a C++ exception (through
// coroutines too); `with_context` wraps whatever is in flight with one more
// layer of explanation, the way a caller adds "reading {path}" to an OS error.

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kestrova {

class Error : public std::exception {
 public:
  explicit Error(std::string message);
  // A new error whose message is `outer` and whose first cause is this error.
  Error(std::string outer, const Error& cause);

  static Error from_code(const std::error_code& ec) { return Error(ec.message()); }

  const std::string& message() const { return chain_.front(); }
  // Every layer below the message, outermost first.
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
  const std::vector<std::string>& chain() const { return chain_; }
  // The message and each cause joined by ": ".
  const std::string& full() const { return full_; }
  const char* what() const noexcept override { return full_.c_str(); }

  // The multi-line report of a failed one-shot command:
  // "Error: {message}\n\nCaused by:\n    {cause}\n..." (no trailing newline).
  std::string report() const;

 private:
  std::vector<std::string> chain_;
  std::string full_;
};

// Turns the exception currently being handled into an `Error` (a foreign
// exception's what() becomes the message). Call only inside a catch block.
Error current_error();

// Runs `fn`; any exception it throws comes out as an `Error` whose message is
// `context` and whose causes are the original error's chain.
template <class Fn>
auto with_context(std::string_view context, Fn&& fn) -> decltype(fn()) {
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    throw Error(std::string(context), current_error());
  }
}

// Throws the system error `ec` under `context` when `ec` is set.
void throw_if(const std::error_code& ec, std::string_view context);

}  // namespace kestrova
