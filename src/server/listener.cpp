#include "coro.hpp"
#include "server/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "log.hpp"
#include "server/connection.hpp"
#include "server/peer_allowed.hpp"

namespace kestrova::server {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {
const log::Logger lg{"kestrova_server::server"};

template <class Fn>
void step(std::string_view context, Fn&& fn) {
  boost::system::error_code ec;
  fn(ec);
  if (ec) throw Error(std::string(context), Error(ec.message()));
}

// A connection's strand. Its reader, session and writer hand work to each
// other through queues, and every such hand-off posts to the strand. Marked as
// continuations, those posts stay queued on the thread that made them instead
// of waking another runtime thread for each hop; work from outside the runtime
// (the injector's replies, socket readiness) still reaches any idle thread.
asio::any_io_executor connection_strand(const asio::any_io_executor& ex) {
  return asio::make_strand(asio::prefer(ex, asio::execution::relationship.continuation));
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, SharedPtr shared) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    tcp::socket socket = co_await acceptor.async_accept(connection_strand(ex), asio::use_awaitable);
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) continue;  // gone before we looked
    const std::string peer = peer_text(remote.address(), remote.port());
    if (!peer_allowed(remote.address())) {
      lg.warn({{"peer", peer}}, "rejected non-local peer");
      socket.close(ec);
      continue;
    }
    auto conn_ex = socket.get_executor();
    asio::co_spawn(conn_ex, handle_conn(std::move(socket), peer, shared), [peer](std::exception_ptr e) {
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (...) {
        lg.debug({{"peer", peer}}, "session ended: {}", current_error().full());
      }
    });
  }
}

}  // namespace

tcp::acceptor listen_v4(const asio::any_io_executor& ex, std::uint16_t port) {
  // No address-reuse option, on purpose: a second server must fail to bind.
  const auto context = fmt::format("binding 0.0.0.0:{}", port);
  tcp::acceptor acceptor(ex);
  step(context, [&](auto& ec) { acceptor.open(tcp::v4(), ec); });
  step(context, [&](auto& ec) { acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec); });
  step(context, [&](auto& ec) { acceptor.listen(kBacklog, ec); });
  return acceptor;
}

tcp::acceptor listen_v6(const asio::any_io_executor& ex, std::uint16_t port) {
  tcp::acceptor acceptor(ex);
  step("creating IPv6 socket", [&](auto& ec) { acceptor.open(tcp::v6(), ec); });
  step("setting v6-only", [&](auto& ec) { acceptor.set_option(asio::ip::v6_only(true), ec); });
  step("setting nonblocking", [&](auto& ec) { acceptor.non_blocking(true, ec); });
  step(fmt::format("binding [::]:{}", port),
       [&](auto& ec) { acceptor.bind(tcp::endpoint(asio::ip::address_v6::any(), port), ec); });
  step("listening on IPv6", [&](auto& ec) { acceptor.listen(kBacklog, ec); });
  return acceptor;
}

asio::awaitable<void> run(SharedPtr shared) {
  auto ex = co_await asio::this_coro::executor;
  std::uint16_t port;
  {
    std::lock_guard lock(shared->config_mutex);
    port = shared->config.port;
  }
  tcp::acceptor v4 = listen_v4(ex, port);
  lg.info("listening on 0.0.0.0:{}", port);
  std::optional<tcp::acceptor> v6;
  try {
    v6.emplace(listen_v6(ex, port));
    lg.info("listening on [::]:{}", port);
  } catch (const Error& e) {
    lg.warn("no IPv6 listener ({}); phones can only dial IPv4", e.full());
  }
  if (v6) {
    co_await (accept_loop(v4, shared) || accept_loop(*v6, shared));
  } else {
    co_await accept_loop(v4, shared);
  }
}

}  // namespace kestrova::server
