/*
 * Asks the user through a dialog whether a phone may control this computer, within a time limit.
 * ask_with sanitizes both names, runs the blocking show function on the blocking pool, and races
 * its answer, which arrives through a one-slot channel, against a steady timer. ask plugs in the
 * real show function and kWait. A thrown exception or a late answer both give Decision::NoAnswer.
 */
#include "approval.hpp"

#include <memory>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "blocking_pool.hpp"
#include "log.hpp"
#include "utf8.hpp"

namespace kestrova::approval {
namespace {

namespace asio = boost::asio;
using DecisionChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Decision)>;

const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::approval"};
  return lg;
}

// Code points removed from names before they reach the dialog text.
bool left_out(char32_t c) { return c == U'\n' || c == U'\r' || c == U'"' || c == U'\\'; }

}  // namespace

std::string sanitize(std::string_view text) {
  std::string kept;
  std::size_t count = 0;
  bool blank = true;
  // Only kept code points count toward kNameLimit, and pos moves forward only through utf8::next.
  for (std::size_t pos = 0; pos < text.size() && count < kNameLimit;) {
    const char32_t c = utf8::next(text, pos);
    if (left_out(c)) continue;
    utf8::append(kept, c);
    ++count;
    blank = blank && utf8::is_white_space(c);
  }
  // An empty or all-white-space result, such as from "\n\r" or "   ", becomes kFallbackName.
  return blank ? std::string(kFallbackName) : kept;
}

std::string prompt_text(std::string_view phone, std::string_view computer) {
  return fmt::format("{} wants to control {}.\n\nAllow it to move the pointer, type, and use the clipboard?", phone,
                     computer);
}

asio::awaitable<Decision> ask_with(ShowFn show_fn, std::string phone_name, std::string computer_name,
                                   std::chrono::steady_clock::duration wait) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  // The channel outlives this coroutine when the dialog is answered late: the
  // dialog's pool thread holds it and drops the answer into its one slot.
  auto answer = std::make_shared<DecisionChannel>(executor, 1);
  // The task captures sanitized copies by value, so it does not depend on the coroutine frame,
  // which may be gone when the dialog returns.
  blocking::submit([answer, show_fn = std::move(show_fn), phone = sanitize(phone_name),
                    computer = sanitize(computer_name)] {
    Decision decision = Decision::NoAnswer;
    try {
      decision = show_fn(phone, computer);
    } catch (...) {
      // An exception from show_fn still produces one value, so the channel always gets an answer.
      decision = Decision::NoAnswer;
    }
    // The single send fills the one free slot without waiting for a receiver; after a timeout the
    // answer stays there unread.
    answer->try_send(boost::system::error_code{}, decision);
  });

  asio::steady_timer timer(executor, wait);
  // The awaitable || finishes with whichever operation completes first and cancels the other;
  // index 0 means the answer came before the timer.
  auto first = co_await (answer->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) co_return std::get<0>(first);
  logger().info("nobody answered the dialog in {}s; the PIN takes over", kAnswerWindow.count());
  co_return Decision::NoAnswer;
}

asio::awaitable<Decision> ask(std::string phone_name, std::string computer_name) {
  return ask_with(&show, std::move(phone_name), std::move(computer_name), kWait);
}

}  // namespace kestrova::approval
