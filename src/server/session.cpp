/*
 * Runs one phone's conversation on the connection's strand. run waits for hello, authenticates by
 * token or starts approval, then subscribes to the focus, clipboard and unpaired broadcasts with a
 * callback that rings the inbound wake signal. The main loop then polls the sources from a random
 * start, handles the first one that has something, and sleeps on the wake signal only when none
 * had. Text frames are parsed and handed to handle, while binary pointer frames go to the injector
 * without waiting. Destroying the session releases any mouse button the phone left down.
 */
#include "coro.hpp"
#include "server/session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "blocking_pool.hpp"
#include "server/clip_wire.hpp"
#include "server/pointer_records.hpp"

namespace kestrova::server {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using protocol::ServerMsg;
namespace sm = protocol::server;

namespace {
const log::Logger lg{"kestrova_server::server"};

// Sources of the main loop, in declaration order. The screen and cursor
// sources take their places in the rotation but have nothing to deliver
// until the screen view exists on this build.
enum Source { kInbound, kClipboard, kScreen, kCursor, kUnpaired, kFocus, kSourceCount };
}  // namespace

Inbound::Poll Inbound::poll(Incoming& out) {
  // `ended` is read first: the reader raises it only after its last frame is
  // queued, so an empty queue seen after it means the phone is gone.
  const bool was_ended = ended.load(std::memory_order_acquire);
  if (channel.try_receive([&](boost::system::error_code, Incoming item) { out = std::move(item); })) return Poll::Item;
  return was_ended ? Poll::Closed : Poll::Empty;
}

// Made with make_shared because the deadline keeper takes shared_from_this to outlive the session
// while limits are pending; it runs on the outbox's executor.
Session::Session(SharedPtr shared_state, InboundPtr inbound, OutboxPtr outbox)
    : out(std::move(outbox)), shared(std::move(shared_state)), inbound_(std::move(inbound)),
      rng_(std::random_device{}()),
      reply_deadlines_(std::make_shared<ReplyDeadlines>(out->executor(), kInjectReplyWait)) {}

// A destructor cannot co_await, so each release is offered with try_send, which never waits.
Session::~Session() { release_held_buttons(); }

void Session::release_held_buttons() {
  auto held = std::exchange(held_buttons, {});
  for (protocol::Btn b : held) {
    lg.info({{"device", device_name}, {"btn", protocol::debug_name(b)}}, "session ended holding a button, letting go");
    shared->injector->try_send(boost::system::error_code{},
                               input::InputRequest{std::nullopt, input::cmd::ButtonDir{b, protocol::Dir::Up}});
  }
}

asio::awaitable<void> Session::send(ServerMsg msg) { co_await out->send_msg(std::move(msg)); }

void Session::send_frame(BinaryFrame frame) {
  // A binary frame is dropped rather than waited on when kFrameReserve or fewer places are free,
  // so frames never take the outbox's last places.
  if (out->free_places() <= kFrameReserve) return;
  out->try_send(std::move(frame));
}

asio::awaitable<std::optional<protocol::client::Hello>> Session::await_hello() {
  auto ex = co_await asio::this_coro::executor;
  const auto deadline = std::chrono::steady_clock::now() + kHelloTimeLimit;
  asio::steady_timer timer(ex);
  for (;;) {
    Incoming item;
    switch (inbound_->poll(item)) {
      case Inbound::Poll::Closed: throw Error("closed before hello");
      case Inbound::Poll::Item: {
        // A binary first frame ends the session without a reply; text that is not a hello gets
        // expected_hello and ends it too.
        if (item.binary) co_return std::nullopt;
        auto parsed = protocol::parse_client(item.data);
        if (parsed.msg) {
          if (auto* hello = std::get_if<protocol::client::Hello>(&*parsed.msg)) co_return std::move(*hello);
        }
        { ServerMsg reply = sm::Error{"expected_hello", "first message must be hello"}; co_await send(std::move(reply)); }
        co_return std::nullopt;
      }
      case Inbound::Poll::Empty: break;
    }
    // The deadline is checked only after an empty poll, so a hello already queued is read even if
    // it arrived at the deadline.
    if (std::chrono::steady_clock::now() >= deadline) throw Error("hello timeout", Error("deadline has elapsed"));
    timer.expires_at(deadline);
    // Whichever comes first, an arrival or the deadline, starts another round, and the other wait
    // is cancelled.
    co_await (inbound_->wake.wait() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
}

asio::awaitable<void> Session::run() {
  auto hello = co_await await_hello();
  if (!hello) co_return;
  device_name = hello->device_name;
  device_id = hello->device_id;
  if (hello->proto != protocol::kProtocolVersion) {
    { ServerMsg reply = sm::Error{"proto", fmt::format("server speaks v{}", protocol::kProtocolVersion)}; co_await send(std::move(reply)); }
  }
  co_await authenticate(*hello);

  // The callbacks only ring the wake signal; the broadcast items themselves are picked up by
  // poll_once on the strand.
  auto wake = [in = inbound_] { in->wake.notify(); };
  focus_rx_ = shared->focus->subscribe(wake);
  clip_rx_ = shared->clipboard->subscribe(wake);
  unpaired_rx_ = shared->unpaired->subscribe(wake);
  co_await main_loop();
}

asio::awaitable<void> Session::authenticate(const protocol::client::Hello& hello) {
  bool trusted = false;
  if (hello.token) {
    std::lock_guard lock(shared->config_mutex);
    trusted = shared->config.is_trusted(hello.device_id, *hello.token);
  }
  if (trusted) {
    authenticated = true;
    lg.info({{"device", device_name}}, "authenticated with token");
    co_await send_welcome();
  } else {
    co_await offer_approval();
  }
}

asio::awaitable<void> Session::main_loop() {
  for (;;) {
    bool go_on = true;
    if (co_await poll_once(go_on)) {
      if (!go_on) co_return;
      continue;
    }
    co_await inbound_->wake.wait();
  }
}

asio::awaitable<bool> Session::poll_once(bool& go_on) {
  // With six sources, a draw of 14 starts at kScreen, and the round visits Screen, Cursor,
  // Unpaired, Focus, Inbound, Clipboard; the random start keeps a busy source from starving the
  // others.
  const int start = static_cast<int>(rng_() % kSourceCount);
  for (int i = 0; i < kSourceCount; ++i) {
    const int source = (start + i) % kSourceCount;
    // Before authentication only the phone's own frames are read.
    if (source != kInbound && !authenticated) continue;
    switch (source) {
      case kInbound: {
        Incoming item;
        const auto polled = inbound_->poll(item);
        if (polled == Inbound::Poll::Empty) break;
        // Closed ends the loop without calling on_inbound; otherwise the handler's result decides.
        go_on = polled == Inbound::Poll::Item && co_await on_inbound(std::move(item));
        co_return true;
      }
      case kClipboard: {
        auto r = clip_rx_.try_recv();
        if (r.kind == Broadcast<clipboard::Clip>::Received::Kind::Empty) break;
        // A result without an item still counts as progress; a clip is forwarded only while
        // clip_watch is set.
        if (r.item && clip_watch) {
          { ServerMsg reply = clipboard_msg(*r.item); co_await send(std::move(reply)); }
        }
        co_return true;
      }
      case kUnpaired: {
        auto r = unpaired_rx_.try_recv();
        if (r.kind == Broadcast<std::string>::Received::Kind::Empty) break;
        // Only an unpair of this device ends the session; others are consumed and ignored.
        if (r.item && *r.item == device_id) {
          lg.info({{"device", device_name}}, "unpaired, closing the session");
          { ServerMsg reply = sm::Error{"unpaired", "this computer no longer trusts this phone"}; co_await send(std::move(reply)); }
          go_on = false;
        }
        co_return true;
      }
      case kFocus: {
        auto r = focus_rx_.try_recv();
        if (r.kind == Broadcast<protocol::AppInfo>::Received::Kind::Empty) break;
        if (r.item) { ServerMsg reply = sm::Focus{r.item->name, r.item->bundle}; co_await send(std::move(reply)); }
        co_return true;
      }
      default: break;  // screen packets and cursor: not produced on this build
    }
  }
  co_return false;
}

asio::awaitable<bool> Session::on_inbound(Incoming item) {
  if (item.binary) {
    // Pointer frames from an unauthenticated phone are dropped without a reply.
    if (authenticated) on_pointer_frame(item.data);
    co_return true;
  }
  auto parsed = protocol::parse_client(item.data);
  if (!parsed.msg) {
    { ServerMsg reply = sm::Error{"bad_json", parsed.error}; co_await send(std::move(reply)); }
    co_return true;
  }
  // A false result from handle ends the session.
  co_return co_await handle(std::move(*parsed.msg));
}

void Session::on_pointer_frame(std::string_view bytes) {
  auto& queue = *shared->injector;
  for_each_pointer_record(bytes, [&queue](input::InputCmd command) {
    // Never waits: under load a move is dropped rather than delayed.
    queue.try_send(boost::system::error_code{}, input::InputRequest{std::nullopt, std::move(command)});
  });
}

asio::awaitable<void> run_session(SharedPtr shared, InboundPtr inbound, OutboxPtr out) {
  // The session lives in this coroutine frame, so its destructor and the button release run when
  // run returns or throws.
  Session session(std::move(shared), std::move(inbound), std::move(out));
  co_await session.run();
}

}  // namespace kestrova::server
