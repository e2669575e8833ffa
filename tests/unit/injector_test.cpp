// The injector thread with real queues: the request/reply contract and the
// dry-run backend's counters.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "blocking_pool.hpp"
#include "coro.hpp"
#include "input/backend.hpp"

namespace kestrova::input {
namespace {

namespace asio = boost::asio;

// Fails every Text command; counts the rest.
class PickyBackend final : public Backend {
 public:
  explicit PickyBackend(std::atomic<int>& executed) : executed_(executed) {}
  void exec(const InputCmd& c) override {
    if (std::holds_alternative<cmd::Text>(c)) throw Error("no key known for \"x\"");
    ++executed_;
  }

 private:
  std::atomic<int>& executed_;
};

// Sends one request with a reply and returns what came back.
InputResult round_trip(const InputSender& sender, const InputCmd& command) {
  asio::io_context ctx;
  auto reply = std::make_shared<ReplyChannel>(ctx.get_executor(), 1);
  InputRequest request{Reply(reply), command};
  EXPECT_TRUE(sender->try_send(boost::system::error_code{}, std::move(request)));
  auto fut = asio::co_spawn(
      ctx,
      [reply]() -> asio::awaitable<InputResult> {
        auto got = co_await reply->async_receive(asio::as_tuple(asio::use_awaitable));
        if (std::get<0>(got)) throw Error("reply channel closed");
        co_return std::move(std::get<1>(got));
      },
      asio::use_future);
  ctx.run();
  // The injector thread lets go of its end just after answering; the channel
  // must not outlive the context it was made on, as the server's runtime
  // always outlives it.
  while (reply.use_count() > 1) std::this_thread::yield();
  return fut.get();
}

TEST(Injector, ReplyCarriesTheErrorAndTheNextRequestStillRuns) {
  std::atomic<int> executed{0};
  auto sender = spawn_with([&] { return BackendChoice{std::make_unique<PickyBackend>(executed), "picky"}; });
  const InputCmd text = cmd::Text{"x"};
  const InputCmd click = cmd::Click{Btn::L};
  const auto failed = round_trip(sender, text);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->full(), "no key known for \"x\"");
  EXPECT_FALSE(round_trip(sender, click).has_value());
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(chosen_within(std::chrono::milliseconds(0)), "picky");
}

TEST(DryRun, CountsByKindAndDescribesTheCounts) {
  DryRun d;
  for (int i = 0; i < 96; ++i) d.exec(cmd::MoveRel{1, 1});
  d.exec(cmd::MoveAbs{0.5, 0.5});
  d.exec(cmd::Scroll{0, 1});
  d.exec(cmd::Scroll{0, -1});
  d.exec(cmd::ButtonDir{Btn::L, Dir::Down});
  d.exec(cmd::Combo{{"ctrl"}, "c"});
  EXPECT_EQ(d.counters(), "moves=97 scrolls=2 clicks=1 keys=1");
}

TEST(Command, DebugForms) {
  EXPECT_EQ(debug_form(cmd::ButtonDir{Btn::R, Dir::Up}), "ButtonDir { btn: R, dir: Up }");
  EXPECT_EQ(debug_form(cmd::Click{Btn::M}), "Click { btn: M }");
  // Names from the phone cannot break the log line; typed text never reaches it.
  EXPECT_EQ(debug_form(cmd::Combo{{"ctrl\n"}, "a\"b"}), R"(Combo { mods: ["ctrl\n"], key: "a\"b" })");
  EXPECT_EQ(debug_form(cmd::Text{"pässword 😀\n"}), "Text { text: (11 characters) }");
}

TEST(BlockingPool, AJobThatNeverEndsDoesNotStarveTheNext) {
  std::promise<void> release;
  auto held = release.get_future().share();
  blocking::submit([held] { held.wait(); });
  std::promise<int> second;
  blocking::submit([&second] { second.set_value(42); });
  auto got = second.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(got.get(), 42);
  release.set_value();
}

TEST(BlockingPool, RunResumesWithTheValueOrRethrows) {
  asio::io_context ctx;
  auto fut = asio::co_spawn(
      ctx,
      []() -> asio::awaitable<std::string> {
        auto v = co_await blocking::run([] { return std::string(40, 'v'); });
        std::string error;
        try {
          co_await blocking::run([]() -> int { throw Error("boom"); });
        } catch (const Error& e) {
          error = e.full();
        }
        co_return v.substr(0, 1) + error;
      },
      asio::use_future);
  ctx.run();
  EXPECT_EQ(fut.get(), "vboom");
}

}  // namespace
}  // namespace kestrova::input
