#include "macros.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "blocking_pool.hpp"
#include "error.hpp"
#include "log.hpp"
#include "media_dispatch.hpp"
#include "quoted.hpp"
#include "utf8.hpp"

namespace kestrova::macros {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
namespace st = protocol::step;
namespace sm = protocol::server;

namespace {

const log::Logger lg{"kestrova_server::macros"};
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// A closed queue (the session has gone) is not the run's concern. The message
// is taken by reference from a named object of the caller: g++ 12 destroys a
// by-value coroutine argument that was converted from another type twice.
asio::awaitable<void> deliver(const MacroContext& ctx, const protocol::ServerMsg& msg) {
  try {
    co_await ctx.send(msg);
  } catch (...) {
  }
}

// Runs blocking work on the pool (callers pass a named job: see deliver); anything but our own error means the job
// itself broke, and is reported as such.
template <class F>
asio::awaitable<void> on_blocking_pool(F fn) {
  std::optional<Error> broken;
  try {
    co_await blocking::run(std::move(fn));
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    broken = Error(std::string("task panicked: ") + e.what());
  } catch (...) {
    broken = Error("task panicked: unknown exception");
  }
  if (broken) throw *broken;
}

asio::awaitable<void> wait(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(kNoThrow);
}

asio::awaitable<void> open_step(const MacroContext& ctx, const st::Url& step) {
  check_url(step.url);
  if (ctx.dry_run) {
    lg.info({{"url", step.url}}, "dry-run: macro url step suppressed");
    co_return;
  }
  co_await spawn_open(step.url);
}

asio::awaitable<void> app_step(const MacroContext& ctx, const st::App& step) {
  if (ctx.dry_run) {
    lg.info({{"app", step.app}}, "dry-run: macro app step suppressed");
    co_return;
  }
  co_await spawn_open(step.app);
}

asio::awaitable<void> media_step(const MacroContext& ctx, const st::Media& step) {
  if (ctx.dry_run) {
    lg.info({{"act", step.act}}, "dry-run: macro media step suppressed");
    co_return;
  }
  auto job = [act = step.act, value = step.value] { actions::dispatch_media(act, value); };
  co_await on_blocking_pool(std::move(job));
}

asio::awaitable<void> shell_step(const MacroContext& ctx, const st::Shell& step) {
  if (!ctx.allow_shell) throw Error("shell steps are disabled on this server (start it with --allow-shell)");
  if (ctx.dry_run) {
    lg.info({{"cmd", step.cmd}}, "dry-run: macro shell step suppressed");
    co_return;
  }
  auto job = [command = step.cmd] { run_shell_command(command); };
  co_await on_blocking_pool(std::move(job));
}

}  // namespace

asio::awaitable<void> run(MacroContext ctx, std::string name, std::uint64_t id, std::vector<protocol::MacroStep> steps) {
  const std::uint64_t total = steps.size();
  lg.info({{"macro_name", name}, {"steps", std::to_string(total)}}, "running macro");
  for (std::uint64_t i = 0; i < total; ++i) {
    const protocol::ServerMsg running = sm::MacroProgress{id, i, total, "running"};
    co_await deliver(ctx, running);
    std::optional<Error> failure;
    try {
      co_await exec_step(ctx, steps[i]);
    } catch (...) {
      failure = current_error();
    }
    if (!failure) {
      const protocol::ServerMsg done = sm::MacroProgress{id, i, total, "done"};
      co_await deliver(ctx, done);
      continue;
    }
    const std::string_view kind = protocol::kind_name(steps[i]);
    lg.warn({{"macro_name", name}, {"step", std::to_string(i)}, {"kind", kind}}, "macro step failed: {}",
            failure->full());
    const protocol::ServerMsg failed = sm::MacroProgress{id, i, total, "failed"};
    co_await deliver(ctx, failed);
    const protocol::ServerMsg nack = sm::Nack{id, fmt::format("macro_step_{}", kind),
                                              fmt::format("step {} ({}): {}", i + 1, kind, failure->full())};
    co_await deliver(ctx, nack);
    co_return;
  }
  const protocol::ServerMsg ack = sm::Ack{id};
  co_await deliver(ctx, ack);
}

asio::awaitable<void> exec_step(const MacroContext& ctx, const protocol::MacroStep& step) {
  // Commands are built as named objects before the co_await (see deliver).
  if (auto* s = std::get_if<st::Shortcut>(&step)) {
    input::InputCmd combo = input::cmd::Combo{s->mods, s->key};
    co_await inject(ctx.injector, std::move(combo));
  } else if (auto* t = std::get_if<st::Text>(&step)) {
    input::InputCmd text = input::cmd::Text{t->text};
    co_await inject(ctx.injector, std::move(text));
  } else if (auto* d = std::get_if<st::Delay>(&step)) {
    co_await wait(capped_delay(d->ms));
  } else if (auto* u = std::get_if<st::Url>(&step)) {
    co_await open_step(ctx, *u);
  } else if (auto* a = std::get_if<st::App>(&step)) {
    co_await app_step(ctx, *a);
  } else if (auto* m = std::get_if<st::Media>(&step)) {
    co_await media_step(ctx, *m);
  } else if (auto* sh = std::get_if<st::Shell>(&step)) {
    co_await shell_step(ctx, *sh);
  }
}

asio::awaitable<void> inject(const input::InputSender& injector, input::InputCmd command) {
  if (!injector) throw Error("injector unavailable");
  auto ex = co_await asio::this_coro::executor;
  auto reply = std::make_shared<input::ReplyChannel>(ex, 1);
  input::InputRequest request{input::Reply(reply), std::move(command)};
  auto [send_ec] = co_await injector->async_send(boost::system::error_code{}, std::move(request), kNoThrow);
  if (send_ec) throw Error("injector unavailable");

  asio::steady_timer timer(ex, kInjectorWait);
  auto outcome = co_await (reply->async_receive(kNoThrow) || timer.async_wait(kNoThrow));
  if (outcome.index() == 1) throw Error("injector timed out");
  auto& [ec, result] = std::get<0>(outcome);
  if (ec) throw Error("injector dropped the request");
  if (result) throw *result;
}

asio::awaitable<void> spawn_open(std::string target) {
  auto job = [target = std::move(target)] { open_target(target); };
  co_await on_blocking_pool(std::move(job));
}

void check_url(std::string_view url) {
  if (url.find("://") == std::string_view::npos) throw Error("not a URL: " + debug_quoted(url));
}

std::chrono::milliseconds capped_delay(std::uint64_t ms) {
  return std::chrono::milliseconds(std::min(ms, kMaxDelayMs));
}

std::string shell_failure_text(std::int32_t exit_code, std::string_view error_output) {
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < error_output.size();) chars.push_back(utf8::next(error_output, pos));
  auto first = std::find_if_not(chars.begin(), chars.end(), utf8::is_white_space);
  auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), utf8::is_white_space).base();
  if (static_cast<std::size_t>(last - first) > kShellErrorChars) last = first + kShellErrorChars;
  std::string text;
  for (auto it = first; it != last; ++it) utf8::append(text, *it);
  return fmt::format("exit {}: {}", exit_code, text);
}

}  // namespace kestrova::macros
