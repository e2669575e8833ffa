#pragma once
// Time limits on the injector's answers for one connection, kept by a single
// timer. A timer of its own per request would be armed and cancelled once per
// click; the cancellation is handed to whichever runtime thread is free, so
// every click paid a second thread's wake-up. Here the timer is armed only
// when no limit is pending and otherwise fires once per limit period.

#include <chrono>
#include <deque>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "input/command.hpp"

namespace kestrova::server {

class ReplyDeadlines : public std::enable_shared_from_this<ReplyDeadlines> {
 public:
  // `strand` is the connection's; every call is made on it.
  ReplyDeadlines(const boost::asio::any_io_executor& strand, std::chrono::steady_clock::duration limit);

  // Once `limit` has passed, a wait for `reply` still in progress is
  // cancelled. Answered replies are forgotten as soon as their waiter lets go.
  void watch(const std::shared_ptr<input::ReplyChannel>& reply);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point deadline;
    std::weak_ptr<input::ReplyChannel> reply;
  };
  boost::asio::awaitable<void> expire_in_turn();

  std::chrono::steady_clock::duration limit_;
  boost::asio::steady_timer timer_;
  std::deque<Entry> entries_;
  bool timing_ = false;
};

}  // namespace kestrova::server
