/*
 * Asks a running server's pairing page to unpair a device. It connects over loopback to the page
 * port, writes POST /forget carrying the local header and the URL-encoded key, then reads the
 * reply. One io_context runs twice, first for the write and then, after a restart, for the read.
 * Each phase has its own time limit.
 */
#include "pairing_page/client.hpp"

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "error.hpp"
#include "pairing_page/address.hpp"
#include "pairing_page/escape.hpp"
#include "pairing_page/handle.hpp"

namespace kestrova::pairing_page {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::chrono::seconds kAnswerLimit{5};

// The Host value matches the form host_allowed accepts, and the local header is what the page's
// forget handler requires; without either the answer is 403. "Connection: close" makes the server
// end the stream after answering, which ends the read.
http::request<http::string_body> forget_request(std::uint16_t port, std::string_view key) {
  http::request<http::string_body> request{http::verb::post, "/forget", 11};
  request.set(http::field::host, fmt::format("127.0.0.1:{}", port));
  request.set(kLocalHeader, "1");
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.body() = "id=" + url_encode(key);
  request.content_length(request.body().size());
  request.set(http::field::connection, "close");
  return request;
}

}  // namespace

ForgetOutcome forget_via_running_server(std::uint16_t server_port, std::string_view key) {
  const auto port = page_port(server_port);
  if (!port) return ForgetOutcome::NotRunning;

  asio::io_context io;
  beast::tcp_stream stream(io);
  boost::system::error_code ec;
  stream.socket().connect(tcp::endpoint(asio::ip::address_v4::loopback(), *port), ec);
  // A refused connect means nothing listens on the page port.
  if (ec) return ForgetOutcome::NotRunning;

  const auto request = forget_request(*port, key);
  stream.expires_after(kAnswerLimit);
  // The handler stores the result in `ec` by reference; run() returns once the write finishes or
  // the deadline closes the stream.
  http::async_write(stream, request, [&](boost::system::error_code e, std::size_t) { ec = e; });
  io.run();
  if (ec) throw Error("asking the running server to unpair", Error::from_code(ec));

  // Whatever arrives before the server closes or the time runs out is the
  // answer; only a complete status line of 200 counts as done.
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  stream.expires_after(kAnswerLimit);
  // Read errors, timeouts included, are ignored; the parser keeps whatever it managed to parse.
  http::async_read(stream, buffer, parser, [](boost::system::error_code, std::size_t) {});
  // run() returned when it ran out of work, and without restart() a second run() would return at
  // once.
  io.restart();
  io.run();
  // A 400, 403, 404, 500 or an unfinished header all count as NotFound.
  return parser.is_header_done() && parser.get().result_int() == 200 ? ForgetOutcome::Forgotten
                                                                      : ForgetOutcome::NotFound;
}

}  // namespace kestrova::pairing_page
