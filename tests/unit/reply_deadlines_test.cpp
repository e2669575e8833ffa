// The per-connection keeper of the injector answers' time limit, on a real
// strand and timer.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "coro.hpp"
#include "server/reply_deadlines.hpp"

namespace kestrova::server {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Outcome {
  bool answered = false;
  Clock::duration after{};
};

// Waits on `reply` as a session's answer task does, recording how it ended.
asio::awaitable<void> await_answer(std::shared_ptr<input::ReplyChannel> reply, Outcome& outcome) {
  const auto start = Clock::now();
  auto got = co_await reply->async_receive(asio::as_tuple(asio::use_awaitable));
  outcome.answered = !std::get<0>(got);
  outcome.after = Clock::now() - start;
}

TEST(ReplyDeadlines, UnansweredWaitsEndAtTheLimitAnsweredOnesAreDelivered) {
  asio::io_context ctx;
  auto strand = asio::any_io_executor(asio::make_strand(ctx));
  auto deadlines = std::make_shared<ReplyDeadlines>(strand, 60ms);
  Outcome first, answered, late;
  asio::co_spawn(strand, [&, keeper = deadlines]() mutable -> asio::awaitable<void> {
    auto silent = std::make_shared<input::ReplyChannel>(strand, 1);
    keeper->watch(silent);
    asio::co_spawn(strand, await_answer(silent, first), asio::detached);

    auto quick = std::make_shared<input::ReplyChannel>(strand, 1);
    keeper->watch(quick);
    asio::co_spawn(strand, await_answer(quick, answered), asio::detached);
    quick->try_send(boost::system::error_code{}, std::nullopt);

    // Watched while the timer already runs for the first: it gets a full
    // limit of its own, not the remainder of the first one's.
    asio::steady_timer pause(strand, 40ms);
    co_await pause.async_wait(asio::use_awaitable);
    auto later = std::make_shared<input::ReplyChannel>(strand, 1);
    keeper->watch(later);
    keeper.reset();  // the keeper outlives its owners while a limit is pending
    co_await await_answer(later, late);
  }, asio::detached);
  deadlines.reset();
  ctx.run_for(std::chrono::seconds(5));  // a wait that never ends fails below instead of hanging

  EXPECT_FALSE(first.answered);
  EXPECT_GE(first.after, 55ms);
  EXPECT_TRUE(answered.answered);
  EXPECT_LT(answered.after, 55ms);
  EXPECT_FALSE(late.answered);
  EXPECT_GE(late.after, 55ms);
}

}  // namespace
}  // namespace kestrova::server
