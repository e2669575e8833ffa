#pragma once
// One admitted TCP connection: the WebSocket upgrade, the reader and writer
// tasks around the two queues, and the session that owns the conversation.

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/shared.hpp"

namespace kestrova::server {

inline constexpr std::chrono::seconds kUpgradeTimeLimit{30};

// The inbound side of a connection as the session sees it. The reader never
// closes the channel (that would discard frames still queued); it raises
// `ended` after its last frame instead, and every arrival wakes the session.
struct Inbound {
  explicit Inbound(const boost::asio::any_io_executor& ex) : channel(ex, kQueueCapacity), wake(ex) {}
  InboundChannel channel;
  WakeSignal wake;
  std::atomic<bool> ended{false};

  enum class Poll { Item, Empty, Closed };
  Poll poll(Incoming& out);
};
using InboundPtr = std::shared_ptr<Inbound>;

boost::asio::awaitable<void> handle_conn(boost::asio::ip::tcp::socket socket, std::string peer, SharedPtr shared);

}  // namespace kestrova::server
