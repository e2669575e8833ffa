#pragma once
// The server-wide state shared by the listener, every session and the pairing
// page, and the items of a connection's two queues.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include "broadcast.hpp"
#include "clipboard.hpp"
#include "config.hpp"
#include "input/command.hpp"
#include "pairing.hpp"
#include "protocol.hpp"

namespace kestrova::server {

inline constexpr std::size_t kQueueCapacity = 256;       // each way, per connection
inline constexpr std::size_t kUnpairedCapacity = 8;

struct Shared {
  // Simulated output volume for dry-run mode, 0..100.
  std::mutex volume_mutex;
  std::int64_t simulated_volume = 50;

  // The one live configuration; also held while the file is written.
  std::mutex config_mutex;
  config::Config config;

  std::mutex pairing_mutex;
  pairing::PairingState pairing;

  input::InputSender injector;
  BroadcastPtr<protocol::AppInfo> focus;          // capacity 32
  BroadcastPtr<clipboard::Clip> clipboard;        // capacity 16
  BroadcastPtr<std::string> unpaired;             // device ids, capacity 8

  bool dry_run = false;
  bool allow_shell = false;
};
using SharedPtr = std::shared_ptr<Shared>;

// One received WebSocket data frame.
struct Incoming {
  bool binary = false;
  std::string data;
};

// Bytes sent as one binary frame.
struct BinaryFrame {
  std::vector<std::uint8_t> bytes;
};
// A message sent as one JSON text frame, or a binary frame.
using Outgoing = std::variant<protocol::ServerMsg, BinaryFrame>;

// A level-triggered wake-up: any number of notifications collapse into one
// pending wake. A session sleeps on it while all its sources are empty.
class WakeSignal {
 public:
  explicit WakeSignal(const boost::asio::any_io_executor& ex) : channel_(ex, 1) {}
  void notify() { channel_.try_send(boost::system::error_code{}); }
  boost::asio::awaitable<void> wait();

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

using InboundChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Incoming)>;

// The outbound queue of one connection, shared by the session, the tasks it
// spawns and the writer. Sends wait while 256 items are queued; once the
// connection ends, the queue refuses new items but the writer still writes
// what was queued before.
class Outbox {
 public:
  explicit Outbox(const boost::asio::any_io_executor& ex) : channel_(ex, kQueueCapacity) {}

  // Waits while full. A closed queue drops the item silently.
  boost::asio::awaitable<void> send(Outgoing item);
  boost::asio::awaitable<void> send_msg(protocol::ServerMsg msg);
  // Never waits; false when full or closed.
  bool try_send(Outgoing item);
  std::size_t free_places() const;
  // The connection's strand: tasks that answer the phone run there.
  boost::asio::any_io_executor executor() { return channel_.get_executor(); }

  // Writer side: the next item, or nothing once the queue has ended.
  boost::asio::awaitable<std::optional<Outgoing>> receive();
  // Refuses new items and queues the end marker behind the ones waiting.
  boost::asio::awaitable<void> finish();
  // The writer is gone: wake and fail every waiting sender.
  void shut();

 private:
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<Outgoing>)>;
  Channel channel_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<bool> closed_{false};
};
using OutboxPtr = std::shared_ptr<Outbox>;

}  // namespace kestrova::server
