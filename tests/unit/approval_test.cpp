/*
 * Tests the approval module: `sanitize` cleans a phone name for display, `prompt_text` builds the
 * question, `ask_with` runs a show function on a coroutine under a time limit, and `show` runs the
 * Linux dialog program. `run_ask` drives `ask_with` to completion on its own io_context and hands
 * back the Decision through a future. The LinuxDialog fixture puts a temporary folder holding a
 * scripted zenity first on PATH, sets DISPLAY and clears WAYLAND_DISPLAY, and restores all three
 * afterwards. Each `show` call in those tests then turns the script's exit status into a Decision
 * and leaves behind the argument file the script wrote.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "approval.hpp"

namespace kestrova::approval {
namespace {

using namespace std::chrono_literals;

// Quotes, backslashes, CR and LF are dropped. What is left is cut to 40 characters, and a result
// made only of white space becomes "A phone".
TEST(ApprovalSanitize, Table) {
  struct Case {
    std::string in, out;
  };
  const std::string fifty(50, 'x');
  // In the fourth case the two quotes are removed before counting, so 39 x's plus "y" fill the 40
  // and "z" is cut. In the last case the invalid byte 0xFF becomes the three-byte U+FFFD
  // replacement character.
  const std::vector<Case> cases = {
      {"Ann's \"best\" \\phone\n", "Ann's best phone"},
      {"a\r\nb\tc\x01", "ab\tc\x01"},  // tab and other controls stay
      {fifty, std::string(40, 'x')},
      {std::string(39, 'x') + "\"\"yz", std::string(39, 'x') + "y"},  // left-out characters do not count
      {"", "A phone"},
      {"   ", "A phone"},
      {"\n\"\\", "A phone"},
      {"\t\xE3\x80\x80\xC2\xA0", "A phone"},  // tab, ideographic and no-break spaces are white space
      {"  x ", "  x "},                        // not trimmed
      {std::string(45, ' ') + "x", "A phone"},  // the 40 kept are all blank
      // Forty characters, not forty bytes: each é is two bytes.
      {[] { std::string s; for (int i = 0; i < 45; ++i) s += "\xC3\xA9"; return s; }(),
       [] { std::string s; for (int i = 0; i < 40; ++i) s += "\xC3\xA9"; return s; }()},
      {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
  };
  // Streaming the input makes a failure show which case broke.
  for (const auto& c : cases) EXPECT_EQ(sanitize(c.in), c.out) << "input: " << c.in;
}

TEST(ApprovalPrompt, Text) {
  // The expected string pins the exact wording: the phone name and computer name are inserted
  // verbatim into a two-paragraph question.
  EXPECT_EQ(prompt_text("Ann's phone", "desk"),
            "Ann's phone wants to control desk.\n\nAllow it to move the pointer, type, and use the clipboard?");
}

// The runtime outlives every dialog in the server; `linger` keeps the test's
// runtime alive long enough for a late answer to land, as it would there.
// `ran_for`, when given, receives how long the ask itself took.
Decision run_ask(ShowFn fn, std::string phone, std::string computer, std::chrono::milliseconds wait,
                 std::chrono::milliseconds linger = 0ms, std::chrono::steady_clock::duration* ran_for = nullptr) {
  // The start time is taken before the io_context exists, so `ran_for` covers setup as well as the
  // wait.
  const auto start = std::chrono::steady_clock::now();
  boost::asio::io_context io;
  // With use_future, co_spawn returns a std::future at once. The coroutine does not run until
  // io.run() below.
  auto result = boost::asio::co_spawn(io, ask_with(std::move(fn), std::move(phone), std::move(computer), wait),
                                      boost::asio::use_future);
  // run returns once `ask_with` finishes. In the time-limit test that is at the limit, before the
  // show function has returned.
  io.run();
  if (ran_for) *ran_for = std::chrono::steady_clock::now() - start;
  std::this_thread::sleep_for(linger);
  // get would rethrow anything the coroutine threw. These tests expect `ask_with` to turn failures
  // into NoAnswer instead.
  return result.get();
}

TEST(ApprovalAsk, PassesSanitizedNamesAndReturnsTheAnswer) {
  // The pair sits behind a shared_ptr so every copy of the lambda moved into `ask_with` writes to
  // the same pair the test reads afterwards.
  auto seen = std::make_shared<std::pair<std::string, std::string>>();
  // `answer(d)` builds a show function that records the two names it was given and returns `d`.
  auto answer = [seen](Decision d) {
    return [seen, d](const std::string& p, const std::string& c) {
      *seen = {p, c};
      return d;
    };
  };
  // Both names go through `sanitize` before reaching the show function: quotes and the newline are
  // stripped from the phone name, and the blank computer name becomes "A phone".
  EXPECT_EQ(run_ask(answer(Decision::Approved), "\"Ann\"\n", "   ", 5s), Decision::Approved);
  EXPECT_EQ(seen->first, "Ann");
  EXPECT_EQ(seen->second, "A phone");
  EXPECT_EQ(run_ask(answer(Decision::Denied), "p", "c", 5s), Decision::Denied);
}

TEST(ApprovalAsk, FailingPromptIsNoAnswer) {
  // A show function that throws must not escape `ask_with`; the result is NoAnswer.
  EXPECT_EQ(run_ask([](const std::string&, const std::string&) -> Decision { throw std::runtime_error("boom"); },
                    "p", "c", 5s),
            Decision::NoAnswer);
}

TEST(ApprovalAsk, StopsWaitingAtTheLimitAndDropsTheLateAnswer) {
  std::chrono::steady_clock::duration waited{};
  // The show function takes 400ms against a 50ms limit. The 500ms linger keeps the test alive
  // until its late Approved has been delivered.
  const Decision d = run_ask(
      [](const std::string&, const std::string&) {
        std::this_thread::sleep_for(400ms);
        return Decision::Approved;
      },
      "p", "c", 50ms, 500ms, &waited);  // the late answer lands in a channel nobody reads
  EXPECT_EQ(d, Decision::NoAnswer);
  // 300ms leaves slack above the 50ms limit but stays below the 400ms the show function takes, so
  // passing proves the wait was cut short.
  EXPECT_LT(waited, 300ms);
}

// The Linux dialog, with a stand-in "zenity" on PATH that records its
// arguments (one per line) and answers with a chosen exit status.
class LinuxDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at the same time from sharing
    // one script.
    dir_ = std::filesystem::temp_directory_path() / ("kestrova-approval-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // getenv may return null. An unset variable is saved as an empty string, which `restore` later
    // turns back into unset.
    saved_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    saved_wayland_ = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    ::setenv("PATH", (dir_.string() + ":/usr/bin:/bin").c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":77", 1);
  }
  // The environment is put back before the folder is removed, so PATH never names a deleted folder
  // while the test process continues.
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    restore("DISPLAY", saved_display_);
    restore("WAYLAND_DISPLAY", saved_wayland_);
    std::filesystem::remove_all(dir_);
  }
  // An empty saved value is read as "was unset", so a variable that was set but empty comes back
  // unset.
  static void restore(const char* name, const std::string& value) {
    if (value.empty()) ::unsetenv(name); else ::setenv(name, value.c_str(), 1);
  }
  // The script prints each argument followed by a "--" line into the args file, then exits with
  // the given status. Rewriting it on each call lets one test try several statuses.
  void fake_zenity(int exit_status) {
    const auto script = dir_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << args_file().string()
                          << "'\nexit " << exit_status << "\n";
    // owner_all includes the execute bit; without it the script found on PATH could not be run.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::filesystem::path args_file() const { return dir_ / "args"; }
  std::string recorded() const {
    std::ifstream in(args_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
  std::string saved_path_, saved_display_, saved_wayland_;
};

TEST_F(LinuxDialog, ExitStatusBecomesTheDecision) {
  // Exit status 0 maps to Approved, 1 to Denied and 5 to NoAnswer.
  for (auto [status, expected] : std::vector<std::pair<int, Decision>>{
           {0, Decision::Approved}, {1, Decision::Denied}, {5, Decision::NoAnswer}}) {
    fake_zenity(status);
    EXPECT_EQ(show("p", "c"), expected) << "exit " << status;
  }
}

TEST_F(LinuxDialog, NameTravelsAsOneArgumentWithoutAShell) {
  fake_zenity(0);
  // The name holds ";", "$(...)", backticks and a lone quote. If a shell read it, a file named
  // pwned could appear or the text would split into several arguments.
  const std::string name = "x; touch pwned $(id) `id` '";
  ASSERT_EQ(show(name, "desk"), Decision::Approved);
  // The record holds exactly four arguments in order. The last one carries the whole prompt with
  // the name unchanged, which shows the name arrived as a single argv entry.
  EXPECT_EQ(recorded(), "--question\n--\n--no-markup\n--\n--title=Kestrova\n--\n--text=" + prompt_text(name, "desk") +
                            "\n--\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(LinuxDialog, NoDisplayMeansNobodyIsAsked) {
  fake_zenity(0);
  ::unsetenv("DISPLAY");
  // With DISPLAY unset and WAYLAND_DISPLAY already cleared in SetUp, `show` returns NoAnswer
  // without starting the program, so no argument file is written.
  EXPECT_EQ(show("p", "c"), Decision::NoAnswer);
  EXPECT_FALSE(std::filesystem::exists(args_file()));
}

}  // namespace
}  // namespace kestrova::approval
