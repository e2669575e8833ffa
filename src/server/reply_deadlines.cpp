#include "coro.hpp"
#include "server/reply_deadlines.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrova::server {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

ReplyDeadlines::ReplyDeadlines(const asio::any_io_executor& strand, Clock::duration limit)
    : limit_(limit), timer_(strand) {}

void ReplyDeadlines::watch(const std::shared_ptr<input::ReplyChannel>& reply) {
  // Answers come back in request order, so the answered ones gather at the front.
  while (!entries_.empty() && entries_.front().reply.expired()) entries_.pop_front();
  entries_.push_back({Clock::now() + limit_, reply});
  if (timing_) return;
  timing_ = true;
  asio::co_spawn(timer_.get_executor(), expire_in_turn(), asio::detached);
}

asio::awaitable<void> ReplyDeadlines::expire_in_turn() {
  // Keeps this object alive for as long as a limit is pending, even after
  // the session that made it has ended.
  auto self = shared_from_this();
  while (!entries_.empty()) {
    timer_.expires_at(entries_.front().deadline);
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    const auto now = Clock::now();
    while (!entries_.empty() && entries_.front().deadline <= now) {
      if (auto reply = entries_.front().reply.lock()) reply->cancel();
      entries_.pop_front();
    }
  }
  timing_ = false;
}

}  // namespace kestrova::server
