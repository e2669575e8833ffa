// The macro runner against a real injector thread with a recording backend,
// its messages to the phone recorded in order.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "input/backend.hpp"
#include "input/win_records.hpp"
#include "macros.hpp"

namespace kestrova::macros {
namespace {

namespace asio = boost::asio;
namespace st = protocol::step;
namespace sm = protocol::server;
using protocol::MacroStep;

// Remembers every command the injector hands it, typed text in full;
// combinations are checked against the real key tables, so a bad key name
// fails as it would on Windows.
class RecordingBackend final : public input::Backend {
 public:
  // The vector is shared with the fixture, so the test can read what was executed after the
  // injector has run the commands.
  explicit RecordingBackend(std::shared_ptr<std::vector<std::string>> seen) : seen_(std::move(seen)) {}
  void exec(const input::InputCmd& command) override {
    // combo_records is called only for its check; its result is discarded, and a bad key name
    // throws before anything is recorded.
    if (auto* combo = std::get_if<input::cmd::Combo>(&command)) win::input::combo_records(combo->mods, combo->key);
    auto* text = std::get_if<input::cmd::Text>(&command);
    // Typed text is stored with a "Text " prefix and in full; every other command uses debug_form,
    // which would hide the text.
    seen_->push_back(text ? "Text " + text->text : input::debug_form(command));
  }

 private:
  std::shared_ptr<std::vector<std::string>> seen_;
};

// Flattens the three message kinds the runner sends into short strings that are easy to compare;
// any other kind becomes "other".
std::string describe(const protocol::ServerMsg& msg) {
  if (auto* p = std::get_if<sm::MacroProgress>(&msg)) return fmt::format("progress {}/{} {}", p->step, p->total, p->state);
  if (auto* a = std::get_if<sm::Ack>(&msg)) return fmt::format("ack {}", a->id);
  if (auto* n = std::get_if<sm::Nack>(&msg)) return fmt::format("nack {} {} {}", n->id, n->code, n->msg);
  return "other";
}

class MacroRun : public ::testing::Test {
 protected:
  MacroRun() : seen_(std::make_shared<std::vector<std::string>>()) {
    // The factory lambda gets its own copy of the pointer, so the backend never refers back to the
    // fixture itself.
    auto seen = seen_;
    injector_ = input::spawn_with([seen] {
      return input::BackendChoice{std::make_unique<RecordingBackend>(seen), "recording"};
    });
  }

  // Runs the macro to its end and returns the messages it sent.
  std::vector<std::string> run_macro(std::vector<MacroStep> steps, bool allow_shell = false, bool dry_run = true,
                                     input::InputSender injector = nullptr) {
    std::vector<std::string> sent;
    // Uses the fixture's recording injector unless the test passes one of its own.
    MacroContext ctx{injector ? injector : injector_,
                     [&sent](const protocol::ServerMsg& m) -> asio::awaitable<void> {
                       sent.push_back(describe(m));
                       co_return;
                     },
                     allow_shell, dry_run};
    // The run is named "test" with id 7, which is why every ack and nack below carries 7.
    asio::co_spawn(io_, run(std::move(ctx), "test", 7, std::move(steps)), asio::detached);
    // run returns once io_ has no more work and leaves it stopped, so without restart a second
    // run_macro in the same test would not execute anything.
    io_.restart();
    io_.run();
    return sent;
  }

  // Commands executed so far; the injector answers only after executing, so
  // by the time a run has ended every command it sent is here.
  std::vector<std::string> seen() const { return *seen_; }

  std::shared_ptr<std::vector<std::string>> seen_;
  input::InputSender injector_;
  // Outlives the test's own objects: requests a test keeps unanswered hold
  // reply channels that belong to it.
  asio::io_context io_;
};

TEST_F(MacroRun, EmptyMacroIsJustAcknowledged) {
  // An empty step list sends no progress messages, only the ack.
  EXPECT_EQ(run_macro({}), std::vector<std::string>{"ack 7"});
}

TEST_F(MacroRun, ReportsEachStepThenAcknowledges) {
  // Every step is bracketed by running and done, with a zero-based step index. The delay step
  // sends nothing to the injector, so only two commands are recorded, and the accented text
  // reaches the backend unchanged.
  const auto sent = run_macro({st::Shortcut{{"ctrl"}, "a"}, st::Text{"hé"}, st::Delay{0}});
  EXPECT_EQ(sent, (std::vector<std::string>{"progress 0/3 running", "progress 0/3 done", "progress 1/3 running",
                                            "progress 1/3 done", "progress 2/3 running", "progress 2/3 done",
                                            "ack 7"}));
  EXPECT_EQ(seen(), (std::vector<std::string>{R"(Combo { mods: ["ctrl"], key: "a" })", "Text hé"}));
}

TEST_F(MacroRun, FirstFailingStepEndsTheRun) {
  // f13 is not in the key tables, so the backend throws and the runner stops at the second step.
  // Progress counts from 0 while the nack names "step 2", counting from 1, followed by the step
  // kind and the backend's message.
  const auto sent = run_macro({st::Text{"x"}, st::Shortcut{{"ctrl"}, "f13"}, st::Text{"never"}});
  EXPECT_EQ(sent, (std::vector<std::string>{"progress 0/3 running", "progress 0/3 done", "progress 1/3 running",
                                            "progress 1/3 failed",
                                            R"(nack 7 macro_step_shortcut step 2 (shortcut): no key known for "f13")"}));
  // The failing combination is refused by the backend, the third step never reaches it.
  EXPECT_EQ(seen(), std::vector<std::string>{"Text x"});
}

TEST_F(MacroRun, ShellStepsNeedTheOperatorsPermission) {
  // Shell steps are refused without permission whether dry run is on or off; with permission, the
  // dry run simply acknowledges.
  const std::string refused =
      "nack 7 macro_step_shell step 1 (shell): shell steps are disabled on this server (start it with --allow-shell)";
  EXPECT_EQ(run_macro({st::Shell{"echo hi"}}, false, true).back(), refused);
  EXPECT_EQ(run_macro({st::Shell{"echo hi"}}, false, false).back(), refused);
  EXPECT_EQ(run_macro({st::Shell{"echo hi"}}, true, true).back(), "ack 7");
}

TEST_F(MacroRun, UrlsAreCheckedAlsoInDryRun) {
  // The URL is checked even in a dry run, so a string without a scheme fails; a full https URL, an
  // app and a media key all pass in dry run.
  EXPECT_EQ(run_macro({st::Url{"example.com"}}).back(),
            R"(nack 7 macro_step_url step 1 (url): not a URL: "example.com")");
  EXPECT_EQ(run_macro({st::Url{"https://example.com/?a=1&b=2"}, st::App{"notepad"}, st::Media{"vol_up", {}}}).back(),
            "ack 7");
}

TEST_F(MacroRun, DesktopStepsFailPlainlyWhereTheyDoNotExist) {
  // With dry run off, url and media steps report that they are unavailable here instead of failing
  // some other way.
  EXPECT_EQ(run_macro({st::Url{"https://example.com"}}, false, false).back(),
            "nack 7 macro_step_url step 1 (url): not available on this platform");
  EXPECT_EQ(run_macro({st::Media{"play_pause", {}}}, false, false).back(),
            "nack 7 macro_step_media step 1 (media): not available on this platform");
}

TEST_F(MacroRun, InjectorGone) {
  asio::io_context elsewhere;
  // A channel closed before any request is sent makes the send fail, which the runner reports as
  // the injector being unavailable; elsewhere is never run.
  auto closed = std::make_shared<input::InputChannel>(elsewhere.get_executor(), 1);
  closed->close();
  EXPECT_EQ(run_macro({st::Text{"x"}}, false, true, closed).back(),
            "nack 7 macro_step_text step 1 (text): injector unavailable");
}

// An injector that takes requests and then drops them, or keeps them unanswered.
class SilentInjector {
 public:
  // Takes a single request on its own thread, then either destroys it, and with it the reply end,
  // or keeps it so that no reply ever comes.
  explicit SilentInjector(bool keep)
      : channel_(std::make_shared<input::InputChannel>(io_.get_executor(), 4)), work_(io_.get_executor()) {
    // Only one async_receive is posted, so at most one request is taken. When keep is false, the
    // request goes out of scope as the handler returns.
    channel_->async_receive([this, keep](boost::system::error_code, input::InputRequest request) {
      if (keep) kept_.emplace_back(std::move(request));
    });
    // work_ keeps run from returning after the single handler has finished, so the thread stays up
    // while the test runs.
    thread_ = std::thread([this] { io_.run(); });
  }
  // Resetting the guard lets run return once no work is left, so the join below can finish.
  ~SilentInjector() {
    work_.reset();
    thread_.join();
  }
  input::InputSender sender() const { return channel_; }

 private:
  asio::io_context io_;
  std::shared_ptr<input::InputChannel> channel_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<input::InputRequest> kept_;
  std::thread thread_;
};

// The reply end is destroyed without an answer, which the runner reports as dropped, not timed
// out.
TEST_F(MacroRun, InjectorDroppedTheRequest) {
  SilentInjector dropping(false);
  EXPECT_EQ(run_macro({st::Text{"x"}}, false, true, dropping.sender()).back(),
            "nack 7 macro_step_text step 1 (text): injector dropped the request");
}

TEST_F(MacroRun, InjectorTimedOutAfterFiveSeconds) {
  SilentInjector keeping(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_macro({st::Text{"x"}}, false, true, keeping.sender()).back(),
            "nack 7 macro_step_text step 1 (text): injector timed out");
  // A kept request never gets an answer, so the nack may come only after the full kInjectorWait
  // has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kInjectorWait);
}

TEST(MacroSteps, DelaysAreCappedAtOneMinute) {
  // Anything above 60 000 ms is cut to one minute; exactly one minute and zero pass through
  // unchanged.
  EXPECT_EQ(capped_delay(120'000), std::chrono::seconds(60));
  EXPECT_EQ(capped_delay(60'000), std::chrono::seconds(60));
  EXPECT_EQ(capped_delay(0), std::chrono::milliseconds(0));
}

TEST(MacroSteps, ShellFailureText) {
  // Surrounding whitespace and line endings are trimmed, leaving only the message after the exit
  // code.
  EXPECT_EQ(shell_failure_text(1, "  \r\n'foo' is not recognized\r\n"), "exit 1: 'foo' is not recognized");
  // The invalid 0xff byte is replaced by the three bytes shown, so the text stays valid UTF-8.
  EXPECT_EQ(shell_failure_text(-1073741510, "\xff" "bad"), "exit -1073741510: \xEF\xBF\xBD" "bad");
  const std::string long_text = "  " + std::string(150, 'x') + std::string(100, 'y');
  // The two leading spaces are trimmed first, then 200 characters are kept: all 150 x and the
  // first 50 y.
  EXPECT_EQ(shell_failure_text(2, long_text), "exit 2: " + std::string(150, 'x') + std::string(50, 'y'));
  // The cut counts characters, not bytes.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  std::string first200;
  for (int i = 0; i < 200; ++i) first200 += "é";
  EXPECT_EQ(shell_failure_text(3, accents), "exit 3: " + first200);
  // Empty output still gives the exit code with its trailing ": ".
  EXPECT_EQ(shell_failure_text(4, ""), "exit 4: ");
}

}  // namespace
}  // namespace kestrova::macros
