#pragma once
// One unit of work for the injector thread and the queue that carries it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include "error.hpp"
#include "protocol.hpp"

namespace kestrova::input {

using protocol::Btn;
using protocol::Dir;

namespace cmd {
struct MoveRel { std::int32_t dx = 0; std::int32_t dy = 0; };
struct MoveAbs { double x = 0; double y = 0; };
struct Scroll { std::int32_t dx = 0; std::int32_t dy = 0; };
struct Click { Btn btn{}; };
struct ButtonDir { Btn btn{}; Dir dir{}; };
struct Text { std::string text; };
struct Combo { std::vector<std::string> mods; std::string key; };
}  // namespace cmd

// The declaration order matters: the first three are the pointer commands.
using InputCmd = std::variant<cmd::MoveRel, cmd::MoveAbs, cmd::Scroll, cmd::Click, cmd::ButtonDir, cmd::Text, cmd::Combo>;

inline bool is_pointer(const InputCmd& c) { return c.index() <= 2; }

// "MoveRel { dx: 3, dy: -2 }", "ButtonDir { btn: L, dir: Down }".
std::string debug_form(const InputCmd& c);

// Success (nothing) or the error that executing the command raised.
using InputResult = std::optional<Error>;
using ReplyChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, InputResult)>;

// The one-shot answer of a request. Exactly one result is sent; a request
// dropped without being executed closes the channel, so the waiter learns it.
class Reply {
 public:
  explicit Reply(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& o) noexcept {
    if (this != &o) {
      close();
      channel_ = std::move(o.channel_);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { close(); }

  void send(InputResult result) {
    if (!channel_) return;
    channel_->try_send(boost::system::error_code{}, std::move(result));
    channel_.reset();
  }

 private:
  void close() {
    if (channel_) channel_->close();
    channel_.reset();
  }
  std::shared_ptr<ReplyChannel> channel_;
};

struct InputRequest {
  std::optional<Reply> reply;
  InputCmd command;
};

using InputChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, InputRequest)>;
inline constexpr std::size_t kQueueCapacity = 1024;

// The injector's queue as producers see it. Cheap to copy (shared).
using InputSender = std::shared_ptr<InputChannel>;

}  // namespace kestrova::input
