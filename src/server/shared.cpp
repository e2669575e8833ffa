#include "coro.hpp"
#include "server/shared.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrova::server {

namespace asio = boost::asio;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> WakeSignal::wait() { co_await channel_.async_receive(kNoThrow); }

asio::awaitable<void> Outbox::send(Outgoing item) {
  if (closed_.load(std::memory_order_acquire)) co_return;
  queued_.fetch_add(1, std::memory_order_relaxed);
  auto [ec] = co_await channel_.async_send(boost::system::error_code{}, std::optional<Outgoing>(std::move(item)), kNoThrow);
  if (ec) queued_.fetch_sub(1, std::memory_order_relaxed);
}

bool Outbox::try_send(Outgoing item) {
  if (closed_.load(std::memory_order_acquire)) return false;
  queued_.fetch_add(1, std::memory_order_relaxed);
  if (channel_.try_send(boost::system::error_code{}, std::optional<Outgoing>(std::move(item)))) return true;
  queued_.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

std::size_t Outbox::free_places() const {
  const std::size_t q = queued_.load(std::memory_order_relaxed);
  return q >= kQueueCapacity ? 0 : kQueueCapacity - q;
}

asio::awaitable<std::optional<Outgoing>> Outbox::receive() {
  auto [ec, item] = co_await channel_.async_receive(kNoThrow);
  if (ec || !item) co_return std::nullopt;
  queued_.fetch_sub(1, std::memory_order_relaxed);
  co_return std::move(item);
}

asio::awaitable<void> Outbox::finish() {
  closed_.store(true, std::memory_order_release);
  co_await channel_.async_send(boost::system::error_code{}, std::optional<Outgoing>(), kNoThrow);
}

void Outbox::shut() {
  closed_.store(true, std::memory_order_release);
  channel_.close();
}

}  // namespace kestrova::server
