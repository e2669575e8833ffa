#pragma once
// One phone's conversation: the hello, authentication, the main loop over the
// phone's frames and the server-wide broadcasts, and the clean-up at the end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broadcast.hpp"
#include "log.hpp"
#include "protocol.hpp"
#include "server/connection.hpp"
#include "server/reply_deadlines.hpp"
#include "server/shared.hpp"

namespace kestrova::server {

inline constexpr std::chrono::seconds kHelloTimeLimit{10};
inline constexpr std::chrono::seconds kInjectReplyWait{3};
// Frames that may be dropped (cursor, frame-mode pictures) are dropped once
// this few places are left, keeping room for replies.
inline constexpr std::size_t kFrameReserve = 31;

// Runs one session to its end. Throws Error "hello timeout" or
// "closed before hello"; every other ending returns normally.
boost::asio::awaitable<void> run_session(SharedPtr shared, InboundPtr inbound, OutboxPtr out);

class Session {
 public:
  Session(SharedPtr shared_state, InboundPtr inbound, OutboxPtr outbox);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  boost::asio::awaitable<void> run();

  // Dispatches one message; false ends the session.
  boost::asio::awaitable<bool> handle(protocol::ClientMsg msg);
  boost::asio::awaitable<void> send(protocol::ServerMsg msg);
  void send_frame(BinaryFrame frame);
  boost::asio::awaitable<void> send_welcome();

  boost::asio::awaitable<void> inject(std::optional<std::uint64_t> id, input::InputCmd command);
  // Runs `job` on the blocking pool in a task of its own and answers the phone;
  // a message that `job` returns follows the acknowledgement.
  void run_blocking(std::optional<std::uint64_t> id, std::function<std::optional<protocol::ServerMsg>()> job);
  boost::asio::awaitable<void> handle_media(const protocol::client::Media& request);

  boost::asio::awaitable<void> handle_desktop_state(protocol::ClientMsg msg);
  static boost::asio::awaitable<void> list_apps(std::uint64_t id, OutboxPtr out);

  boost::asio::awaitable<void> offer_approval();
  // Records the phone as trusted under `name`; the new token, or nothing
  // (logged) when the configuration could not be saved.
  std::optional<std::string> trust(const std::string& name);
  boost::asio::awaitable<bool> handle_pair(const protocol::client::PairRequest& request);

  std::vector<protocol::Btn> held_buttons;
  std::string device_name;
  std::string device_id;
  OutboxPtr out;
  SharedPtr shared;
  bool authenticated = false;
  bool clip_watch = false;
  bool watching = false;
  bool watch_tiles = false;
  bool lagging = false;

 private:
  // The outcome of waiting for the hello.
  boost::asio::awaitable<std::optional<protocol::client::Hello>> await_hello();
  boost::asio::awaitable<void> authenticate(const protocol::client::Hello& hello);
  boost::asio::awaitable<void> main_loop();
  // One turn: true when a source was ready (and handled), with `go_on` set.
  boost::asio::awaitable<bool> poll_once(bool& go_on);
  boost::asio::awaitable<bool> on_inbound(Incoming item);
  void on_pointer_frame(std::string_view bytes);
  void release_held_buttons();

  InboundPtr inbound_;
  Broadcast<protocol::AppInfo>::Receiver focus_rx_;
  Broadcast<clipboard::Clip>::Receiver clip_rx_;
  Broadcast<std::string>::Receiver unpaired_rx_;
  std::minstd_rand rng_;
  std::shared_ptr<ReplyDeadlines> reply_deadlines_;
};

}  // namespace kestrova::server
