#pragma once
// Asking the person at the computer whether a phone that has no token may take
// control. The dialog blocks a thread of its own for as long as it stays open;
// the session waits for it only a bounded time and then falls back to the PIN.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace kestrova::approval {

enum class Decision {
  Approved,  // the user chose Yes
  Denied,    // the user chose No or dismissed the dialog
  NoAnswer,  // no answer in time, or no dialog could be shown
};

// What the user is told they have; the wait adds a margin for the dialog to appear.
inline constexpr std::chrono::seconds kAnswerWindow{40};
inline constexpr std::chrono::seconds kWait = kAnswerWindow + std::chrono::seconds{5};
inline constexpr std::size_t kNameLimit = 40;
inline constexpr std::string_view kFallbackName = "A phone";
inline constexpr std::string_view kCaption = "Kestrova";

// The name as it may appear in a dialog: no line breaks, quotes or
// backslashes, at most 40 characters, never blank.
std::string sanitize(std::string_view text);

// The question shown to the user, from names already sanitized.
std::string prompt_text(std::string_view phone, std::string_view computer);

// Shows the platform's dialog and blocks until it is answered. Names are
// already sanitized. NoAnswer when no dialog can be shown here.
Decision show(const std::string& phone, const std::string& computer);

using ShowFn = std::function<Decision(const std::string& phone, const std::string& computer)>;

// Sanitizes both names, runs `show_fn` on the blocking pool and waits for it
// at most `wait`. A dialog still open after the wait is left to its user; its
// late answer is dropped.
boost::asio::awaitable<Decision> ask_with(ShowFn show_fn, std::string phone_name, std::string computer_name,
                                          std::chrono::steady_clock::duration wait);

// The real prompt with the real wait.
boost::asio::awaitable<Decision> ask(std::string phone_name, std::string computer_name);

}  // namespace kestrova::approval
