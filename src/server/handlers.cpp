// What an authenticated session does with each request, and the reply
// conventions they share (ack / nack, tasks of their own for slow work).

#include "coro.hpp"
#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "actions.hpp"
#include "blocking_pool.hpp"
#include "screen/gate.hpp"
#include "server/clip_wire.hpp"
#include "macros.hpp"
#include "media_dispatch.hpp"
#include "server/clipboard_handlers.hpp"
#include "server/session.hpp"

namespace kestrova::server {

namespace asio = boost::asio;
using protocol::ServerMsg;
namespace cl = protocol::client;
namespace sm = protocol::server;

namespace {
const log::Logger lg{"kestrova_server::server"};
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// The answer for one injected command. The connection's ReplyDeadlines
// cancels the wait when the injector takes too long; a request the injector
// dropped closes the channel. Both end in the same refusal.
asio::awaitable<void> await_inject_reply(std::shared_ptr<input::ReplyChannel> reply, std::uint64_t id, OutboxPtr out) {
  // as_tuple turns a cancelled or closed channel into an error code instead of an exception, so
  // both keep the timeout refusal set below.
  auto received = co_await reply->async_receive(kNoThrow);
  ServerMsg answer = sm::Nack{id, "timeout", "no result from injector"};
  if (!std::get<0>(received)) {
    const auto& result = std::get<1>(received);
    // A received value that tests true carries the injector's error and becomes an inject refusal;
    // an empty one means the command ran, and the id is acked.
    answer = result ? ServerMsg(sm::Nack{id, "inject", result->full()}) : ServerMsg(sm::Ack{id});
  }
  // The deadline keeper holds the channel only weakly, so once nothing else holds it, its entry
  // expires and a later watch call pops it.
  reply.reset();  // answered: the deadline keeper may forget it
  co_await out->send_msg(std::move(answer));
}

// Runs `job` on the blocking pool and reports its outcome on `out`.
asio::awaitable<void> blocking_task(std::optional<std::uint64_t> id,
                                    std::function<std::optional<ServerMsg>()> job, OutboxPtr out) {
  // co_await is not allowed inside a catch handler, so the refusal is kept here and sent after the
  // try block.
  std::optional<ServerMsg> failure;
  try {
    auto extra = co_await blocking::run(std::move(job));
    // The ack goes out before any extra message the job returned, such as a volume level.
    if (id) { ServerMsg reply = sm::Ack{*id}; co_await out->send_msg(std::move(reply)); }
    if (extra) co_await out->send_msg(std::move(*extra));
  } catch (const Error& e) {
    // Without an id a failure is not reported to the phone.
    if (id) failure = sm::Nack{*id, "action", e.full()};
  } catch (...) {
    if (id) failure = sm::Nack{*id, "panic", blocking::panic_text(std::current_exception())};
  }
  if (failure) co_await out->send_msg(std::move(*failure));
}

ServerMsg screen_refused() {
  sm::ScreenStatus status;
  status.available = false;
  status.reason = std::string(screen::unavailable_reason());
  return status;
}

// Keeps the simulated volume within 0..100: 97 raised by 6 gives 100, and 3 lowered by 6 gives 0.
std::int64_t clamp_level(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 100); }

}  // namespace

asio::awaitable<void> Session::inject(std::optional<std::uint64_t> id, input::InputCmd command) {
  auto& queue = *shared->injector;
  // Without an id nobody waits for the answer: the command is queued, waiting only for queue
  // space, and the session moves on.
  if (!id) {
    input::InputRequest request{std::nullopt, std::move(command)};
    co_await queue.async_send(boost::system::error_code{}, std::move(request), kNoThrow);
    co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  auto reply = std::make_shared<input::ReplyChannel>(ex, 1);
  input::InputRequest request{input::Reply(reply), std::move(command)};
  auto sent = co_await queue.async_send(boost::system::error_code{}, std::move(request), kNoThrow);
  // An error here means the injector queue refused the request, so the phone is refused at once
  // and no deadline is set.
  if (std::get<0>(sent)) {
    { ServerMsg refusal = sm::Nack{*id, "injector", "injector unavailable"}; co_await send(std::move(refusal)); }
    co_return;
  }
  // The deadline is registered before the waiter starts, and the waiter runs as its own task so
  // the session keeps reading while the injector works.
  reply_deadlines_->watch(reply);
  asio::co_spawn(ex, await_inject_reply(std::move(reply), *id, out), asio::detached);
}

void Session::run_blocking(std::optional<std::uint64_t> id, std::function<std::optional<ServerMsg>()> job) {
  // Spawned detached on the outbox's executor: the session does not wait for the job, and its
  // replies reach the phone in outbox order.
  asio::co_spawn(out->executor(), blocking_task(id, std::move(job), out), asio::detached);
}

asio::awaitable<void> Session::handle_media(const cl::Media& request) {
  const std::string& act = request.act;
  const bool volume_act = act == "vol_up" || act == "vol_down" || act == "vol_set";
  // In dry-run, volume actions change a simulated level shared by every session instead of
  // touching the system.
  if (shared->dry_run) {
    if (volume_act) {
      std::int64_t level;
      {
        std::lock_guard lock(shared->volume_mutex);
        level = shared->simulated_volume;
        // Each step is 6, so from 50 vol_up gives 56; vol_set without a value leaves the level
        // unchanged.
        if (act == "vol_up") level += 6;
        else if (act == "vol_down") level -= 6;
        else if (request.value) level = *request.value;
        level = clamp_level(level);
        shared->simulated_volume = level;
      }
      // The ack precedes the new level, and the lock is released before either send waits.
      if (request.id) { ServerMsg reply = sm::Ack{*request.id}; co_await send(std::move(reply)); }
      { ServerMsg reply = sm::Volume{level}; co_await send(std::move(reply)); }
    } else {
      lg.info({{"device", device_name}, {"act", act}}, "dry-run: media action suppressed");
      if (request.id) { ServerMsg reply = sm::Ack{*request.id}; co_await send(std::move(reply)); }
    }
    co_return;
  }
  // act and value are copied into the job because it runs on a blocking-pool thread after this
  // coroutine has returned.
  run_blocking(request.id, [act, value = request.value]() -> std::optional<ServerMsg> {
    if (auto level = actions::dispatch_media(act, value)) return sm::Volume{*level};
    return std::nullopt;
  });
}

asio::awaitable<bool> Session::handle(protocol::ClientMsg msg) {
  // Ping is answered before the authentication check, even for a phone that has not paired.
  if (auto* ping = std::get_if<cl::Ping>(&msg)) {
    { ServerMsg reply = sm::Pong{ping->id}; co_await send(std::move(reply)); }
    co_return true;
  }
  if (!authenticated) {
    // Before authentication only a pair request is handled, and its result decides whether the
    // session goes on; anything else is refused but keeps the session open.
    if (auto* pair = std::get_if<cl::PairRequest>(&msg)) co_return co_await handle_pair(*pair);
    { ServerMsg reply = sm::Error{"unauthorized", "pair first"}; co_await send(std::move(reply)); }
    co_return true;
  }
  if (std::holds_alternative<cl::Hello>(msg) || std::holds_alternative<cl::PairRequest>(msg)) co_return true;

  if (auto* m = std::get_if<cl::Click>(&msg)) {
    co_await inject(m->id, input::cmd::Click{m->btn});
  } else if (auto* b = std::get_if<cl::Button>(&msg)) {
    // held_buttons mirrors what the phone holds down: a Down adds a button once even if repeated,
    // and an Up removes it, so the destructor can release what is left.
    const auto at = std::find(held_buttons.begin(), held_buttons.end(), b->btn);
    if (b->dir == protocol::Dir::Down) {
      if (at == held_buttons.end()) held_buttons.push_back(b->btn);
    } else if (at != held_buttons.end()) {
      held_buttons.erase(at);
    }
    co_await inject(b->id, input::cmd::ButtonDir{b->btn, b->dir});
  } else if (auto* a = std::get_if<cl::MoveAbs>(&msg)) {
    co_await inject(a->id, input::cmd::MoveAbs{a->x, a->y});
  } else if (auto* t = std::get_if<cl::KeyText>(&msg)) {
    input::InputCmd command = input::cmd::Text{std::move(t->text)};
    co_await inject(t->id, std::move(command));
  } else if (auto* k = std::get_if<cl::KeyCombo>(&msg)) {
    input::InputCmd command = input::cmd::Combo{std::move(k->mods), std::move(k->key)};
    co_await inject(k->id, std::move(command));
  } else if (auto* media = std::get_if<cl::Media>(&msg)) {
    co_await handle_media(*media);
  } else if (auto* p = std::get_if<cl::Power>(&msg)) {
    if (shared->dry_run) {
      lg.info({{"device", device_name}, {"act", p->act}}, "dry-run: power action suppressed");
      if (p->id) { ServerMsg reply = sm::Ack{*p->id}; co_await send(std::move(reply)); }
    } else {
      // Locking too is the system's own lock program: no key combination
      // locks Windows when synthesised (ctrl+win+q opens remote assistance,
      // and the system ignores a synthetic win+l).
      run_blocking(p->id, [act = p->act]() -> std::optional<ServerMsg> {
        actions::power(act);
        return std::nullopt;
      });
    }
  } else if (auto* w = std::get_if<cl::ScreenWatch>(&msg)) {
    // Turning watching on is refused when capture is not advertised; a request to stop gets no
    // reply.
    if (w->on && !screen::capture_advertised()) {
      { ServerMsg reply = screen_refused(); co_await send(std::move(reply)); }
    }
    // Watching stops only when it had started, which it cannot on this build.
  } else {
    // Requests not matched above go to handle_desktop_state, which answers nothing for kinds it
    // does not know.
    co_await handle_desktop_state(std::move(msg));
  }
  co_return true;
}

// Clipboard, application list and macros.
asio::awaitable<void> Session::handle_desktop_state(protocol::ClientMsg msg) {
  if (co_await handle_clipboard_request(*this, msg)) co_return;
  if (auto* a = std::get_if<cl::AppsList>(&msg)) {
    auto ex = out->executor();
    // The listing runs as its own task, so a slow listing does not hold up the session's reading.
    asio::co_spawn(ex, list_apps(a->id, out), asio::detached);
  } else if (auto* m = std::get_if<cl::MacroRun>(&msg)) {
    // The macro runs as a task of its own so the session keeps reading; its
    // progress and replies interleave with the session's in queue order.
    macros::MacroContext ctx{shared->injector,
                             [o = out](const ServerMsg& reply) -> asio::awaitable<void> {
                               // The sender receives a const reference, so the message is copied
                               // before it is queued.
                               ServerMsg item = reply;
                               co_await o->send_msg(std::move(item));
                             },
                             shared->allow_shell, shared->dry_run};
    asio::co_spawn(out->executor(), macros::run(std::move(ctx), std::move(m->name), m->id, std::move(m->steps)),
                   asio::detached);
  }
}

asio::awaitable<void> Session::list_apps(std::uint64_t id, OutboxPtr out) {
  std::optional<ServerMsg> failure;
  try {
    // The app list is gathered on the blocking pool; Apps is sent before the ack.
    auto apps = co_await blocking::run([] { return actions::running_apps(); });
    { ServerMsg reply = sm::Apps{std::move(apps)}; co_await out->send_msg(std::move(reply)); }
    { ServerMsg reply = sm::Ack{id}; co_await out->send_msg(std::move(reply)); }
  } catch (const Error& e) {
    failure = sm::Nack{id, "apps", e.full()};
  } catch (...) {
    failure = sm::Nack{id, "panic", blocking::panic_text(std::current_exception())};
  }
  if (failure) co_await out->send_msg(std::move(*failure));
}

}  // namespace kestrova::server
