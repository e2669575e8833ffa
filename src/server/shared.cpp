/*
 * Implements the connection's outbox on a bounded concurrent channel. An atomic count of queued
 * items and waiting senders lets free_places answer without touching the channel. finish queues an
 * empty optional as the end marker, which receive turns into nothing. shut closes the channel so
 * that waiting senders and the writer fail at once.
 */
#include "coro.hpp"
#include "server/shared.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrova::server {

namespace asio = boost::asio;
// as_tuple returns the error code in the result instead of throwing, so a closed channel just ends
// the wait.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> WakeSignal::wait() { co_await channel_.async_receive(kNoThrow); }

asio::awaitable<void> Outbox::send(Outgoing item) {
  if (closed_.load(std::memory_order_acquire)) co_return;
  // Counted before the send, so a sender still waiting for room already counts and the total can
  // pass the capacity.
  queued_.fetch_add(1, std::memory_order_relaxed);
  std::optional<Outgoing> wrapped(std::move(item));
  auto sent = co_await channel_.async_send(boost::system::error_code{}, std::move(wrapped), kNoThrow);
  // A failed send was never queued; receive uncounts the ones that succeed.
  if (std::get<0>(sent)) queued_.fetch_sub(1, std::memory_order_relaxed);
}

asio::awaitable<void> Outbox::send_msg(protocol::ServerMsg msg) {
  Outgoing item(std::move(msg));
  co_await send(std::move(item));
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
  // Clamped to zero because waiting senders can push the count past the capacity.
  return q >= kQueueCapacity ? 0 : kQueueCapacity - q;
}

asio::awaitable<std::optional<Outgoing>> Outbox::receive() {
  // No structured binding here: GCC 12 destroys a bound non-trivial object
  // of a coroutine frame twice.
  auto received = co_await channel_.async_receive(kNoThrow);
  if (std::get<0>(received) || !std::get<1>(received)) co_return std::nullopt;
  queued_.fetch_sub(1, std::memory_order_relaxed);
  co_return std::move(std::get<1>(received));
}

asio::awaitable<void> Outbox::finish() {
  closed_.store(true, std::memory_order_release);
  std::optional<Outgoing> end_marker;
  co_await channel_.async_send(boost::system::error_code{}, std::move(end_marker), kNoThrow);
}

void Outbox::shut() {
  closed_.store(true, std::memory_order_release);
  channel_.close();
}

}  // namespace kestrova::server
