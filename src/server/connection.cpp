#include "coro.hpp"
#include "server/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "log.hpp"
#include "server/peer_allowed.hpp"
#include "server/session.hpp"

namespace kestrova::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using WebSocket = websocket::stream<beast::tcp_stream>;

namespace {
const log::Logger lg{"kestrova_server::server"};
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> read_frames(std::shared_ptr<WebSocket> ws, InboundPtr inbound) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws->async_read(buffer, kNoThrow);
    if (ec) break;
    Incoming item{!ws->got_text(), beast::buffers_to_string(buffer.data())};
    buffer.consume(n);
    auto sent = co_await inbound->channel.async_send(boost::system::error_code{}, std::move(item), kNoThrow);
    if (std::get<0>(sent)) break;  // the session is gone
    inbound->wake.notify();
  }
  inbound->ended.store(true, std::memory_order_release);
  inbound->wake.notify();
}

// The frame for one item: false when a message cannot be written as JSON
// (it is then skipped).
bool encode(const Outgoing& item, std::string& text, bool& is_text) {
  if (const auto* msg = std::get_if<protocol::ServerMsg>(&item)) {
    text.clear();
    text.reserve(128);
    try {
      protocol::write_to(*msg, text);
    } catch (...) {
      return false;
    }
    is_text = true;
  } else {
    const auto& bytes = std::get<BinaryFrame>(item).bytes;
    text.assign(bytes.begin(), bytes.end());
    is_text = false;
  }
  return true;
}

asio::awaitable<void> write_frames(std::shared_ptr<WebSocket> ws, OutboxPtr out) {
  std::string frame;
  bool healthy = true;
  while (healthy) {
    std::optional<Outgoing> item = co_await out->receive();
    if (!item) break;
    bool is_text = true;
    if (encode(*item, frame, is_text)) {
      ws->text(is_text);
      auto written = co_await ws->async_write(asio::buffer(frame), kNoThrow);
      healthy = !std::get<0>(written);
    }
  }
  out->shut();
  co_await ws->async_close(websocket::close_code::normal, kNoThrow);
}

std::optional<std::string_view> header(const http::request<http::string_body>& req, http::field f) {
  auto it = req.find(f);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// Reads the upgrade request and completes the handshake, or refuses it.
// Returns false when there is no WebSocket to serve.
asio::awaitable<bool> upgrade(WebSocket& ws, const std::string& peer) {
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  auto& tcp = beast::get_lowest_layer(ws);
  tcp.expires_after(kUpgradeTimeLimit);
  auto [read_ec, n] = co_await http::async_read(tcp, buffer, req, kNoThrow);
  (void)n;
  if (read_ec) throw Error("reading the upgrade request", Error(read_ec.message()));

  const auto host = header(req, http::field::host).value_or("");
  if (!origin_allowed(header(req, http::field::origin), host)) {
    lg.warn({{"peer", peer}, {"origin", *header(req, http::field::origin)}}, "refused a cross-site WebSocket request");
    http::response<http::string_body> res{http::status::forbidden, req.version()};
    res.set(http::field::content_type, "text/plain");
    res.keep_alive(false);
    res.body() = "cross-site WebSocket requests are refused\n";
    res.prepare_payload();
    co_await http::async_write(tcp, res, kNoThrow);
    tcp.socket().shutdown(asio::ip::tcp::socket::shutdown_both);
    co_return false;
  }

  // From here the WebSocket's own timer guards the opening and closing
  // handshakes; an idle phone is the session's business, not the socket's.
  tcp.expires_never();
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = kUpgradeTimeLimit;
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws.set_option(limits);
  auto [accept_ec] = co_await ws.async_accept(req, kNoThrow);
  if (accept_ec) throw Error("WebSocket handshake", Error(accept_ec.message()));
  co_return true;
}

}  // namespace

asio::awaitable<void> handle_conn(asio::ip::tcp::socket socket, std::string peer, SharedPtr shared) {
  auto ex = socket.get_executor();
  auto ws = std::make_shared<WebSocket>(std::move(socket));
  try {
    if (!co_await upgrade(*ws, peer)) co_return;
  } catch (const Error& e) {
    lg.debug({{"peer", peer}}, "session ended: {}", e.full());
    co_return;
  }

  auto out = std::make_shared<Outbox>(ex);
  auto inbound = std::make_shared<Inbound>(ex);
  asio::co_spawn(ex, write_frames(ws, out), asio::detached);
  asio::co_spawn(ex, read_frames(ws, inbound), asio::detached);

  std::optional<Error> failure;
  try {
    co_await run_session(std::move(shared), inbound, out);
  } catch (...) {
    failure = current_error();
  }
  // Stop taking frames, then let the writer send what is queued (the last
  // reply among it) before it starts the closing handshake.
  inbound->channel.close();
  co_await out->finish();
  if (failure) lg.debug({{"peer", peer}}, "session ended: {}", failure->full());
}

}  // namespace kestrova::server
