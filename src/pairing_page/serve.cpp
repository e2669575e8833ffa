/*
 * Listens for HTTP on the loopback address at a port derived by page_port from the configured
 * server port, and answers each accepted connection in its own detached coroutine. A connection is
 * read once under size and time limits and turned into a Request. That Request goes to handle with
 * a Context whose callbacks render the page and forget a device against the shared state; the
 * response is then written and the socket closed. The server port is read once, under the
 * configuration lock, when serving starts. Bind and accept failures leave serve as Error, while a
 * failing connection is only logged at debug level.
 */
#include "pairing_page/serve.hpp"

#include <chrono>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "error.hpp"
#include "log.hpp"
#include "pairing_page/address.hpp"
#include "pairing_page/rebind.hpp"
#include "server/shared.hpp"

namespace kestrova::pairing_page {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request is small (a page fetch or a one-field form); anything bigger or
// slower is not one of ours.
constexpr std::size_t kHeaderLimit = 4096;
// Bodies over this make the parser fail; the read buffer is capped at header plus body limits, so
// one read can never grow past both together.
constexpr std::size_t kBodyLimit = 2048;
// Applied separately to the read and to the write, since each expires_after starts a fresh
// deadline.
constexpr std::chrono::seconds kIoLimit{10};

// Built on first use as a function-local static and shared by every connection.
const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::pairing_page"};
  return lg;
}

// Copies out only what handle needs; host stays empty when the header is absent, and local_header
// records whether kLocalHeader is present, not its value.
Request to_request(const http::request<http::string_body>& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  if (auto host = message.find(http::field::host); host != message.end()) request.host = std::string(host->value());
  request.local_header = message.find(kLocalHeader) != message.end();
  request.body = message.body();
  return request;
}

// Reads one whole request: the header, then the body up to its Content-Length,
// however the client splits them across packets. Nothing when the request is
// malformed, too big, or does not arrive in time.
asio::awaitable<std::optional<Request>> read_request(beast::tcp_stream& stream) {
  beast::flat_buffer buffer(kHeaderLimit + kBodyLimit);
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
  // One deadline covers the whole async_read; if it passes, the read completes with an error and
  // the request counts as unreadable.
  stream.expires_after(kIoLimit);
  auto [ec, bytes] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)bytes;
  // Any failure lands here, whether malformed syntax, an exceeded limit, a timeout or the peer
  // closing early; the caller then answers 400.
  if (ec) co_return std::nullopt;
  co_return to_request(parser.get());
}

asio::awaitable<void> write_response(beast::tcp_stream& stream, const Response& response, bool head) {
  // The status integer is cast straight to Beast's enum; 11 selects HTTP/1.1.
  http::response<http::string_body> message{static_cast<http::status>(response.status), 11};
  message.reason(reason(response.status));
  message.set(http::field::content_type, "text/html; charset=utf-8");
  message.set(http::field::cache_control, "no-store");
  // Content-Length is set from the full body before HEAD drops it, so a HEAD reply reports the
  // length a GET would receive.
  message.content_length(response.body.size());
  // Matches the one-request-per-connection design: the socket is closed right after this write.
  message.set(http::field::connection, "close");
  if (!head) message.body() = response.body;
  stream.expires_after(kIoLimit);
  co_await http::async_write(stream, message, asio::as_tuple(asio::use_awaitable));
}

// Socket and shared_ptr are taken by value, so the coroutine owns its connection and keeps the
// shared state alive after serve has moved on.
asio::awaitable<void> answer(tcp::socket socket, std::shared_ptr<server::Shared> shared, std::uint16_t port) {
  try {
    beast::tcp_stream stream(std::move(socket));
    const std::optional<Request> request = co_await read_request(stream);
    // The default answer, sent unchanged when no request could be read.
    Response response{400, "<h1>Bad request</h1>"};
    bool head = false;
    if (request) {
      // The lambdas capture locals by reference; this is sound because handle runs synchronously
      // and returns before they go out of scope.
      const Context context{
          port, [&] { return render(*shared); }, [&](const std::string& key) { return forget(*shared, key); }};
      response = handle(*request, context);
      // handle still builds the full page for HEAD; only write_response omits the body.
      head = request->method == "HEAD";
    }
    co_await write_response(stream, response, head);
    // Shutdown and close errors are discarded because the peer may already have gone.
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
  } catch (...) {
    logger().debug("pairing page connection ended: {}", current_error().full());
  }
}

}  // namespace

asio::awaitable<void> serve(std::shared_ptr<server::Shared> shared) {
  std::uint16_t server_port = 0;
  {
    // The lock is held just long enough to copy the port.
    std::lock_guard lock(shared->config_mutex);
    server_port = shared->config.port;
  }
  const auto port = page_port(server_port);
  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  // Built before the port check, so the message for an unusable server port names port 0.
  const std::string context = fmt::format("binding the pairing page on 127.0.0.1:{}", port.value_or(0));
  if (!port) throw Error(context, Error(fmt::format("the server port {} leaves no port for the page", server_port)));
  boost::system::error_code ec;
  // Converts whichever call last set ec into an Error wrapped in the binding context.
  const auto check = [&] {
    if (ec) throw Error(context, Error(ec.message()));
  };
  // Loopback only, so other machines cannot reach the page.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), *port);
  acceptor.open(endpoint.protocol(), ec);
  check();
  // Runs between open and bind, acting on the open socket before the address is taken.
  allow_quick_rebind(acceptor);
  acceptor.bind(endpoint, ec);
  check();
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  check();
  logger().info("pairing page on http://127.0.0.1:{}/", *port);

  for (;;) {
    auto [accept_error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    // An accept error ends the loop and with it the whole page server.
    if (accept_error) throw Error(accept_error.message());
    // Each connection gets its own coroutine and copy of the shared_ptr; the loop goes straight
    // back to accepting.
    asio::co_spawn(executor, answer(std::move(socket), shared, *port), asio::detached);
  }
}

}  // namespace kestrova::pairing_page
