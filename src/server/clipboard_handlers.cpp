#include "server/clipboard_handlers.hpp"

#include <optional>
#include <string>

#include "clipboard.hpp"
#include "error.hpp"
#include "log.hpp"
#include "server/clip_wire.hpp"

namespace kestrova::server {

namespace asio = boost::asio;
namespace cl = protocol::client;
namespace sm = protocol::server;
using protocol::ServerMsg;

namespace {
const log::Logger lg{"kestrova_server::server"};

// The failure of `write` in its full form, or nothing when it succeeded.
// (Replies cannot be awaited inside a catch block, so the failure is carried
// out of it; and every reply is built before the co_await that sends it.)
template <class Write>
std::optional<std::string> failure_of(Write write) {
  try {
    write();
    return std::nullopt;
  } catch (...) {
    return current_error().full();
  }
}

asio::awaitable<void> clip_set(Session& session, const cl::ClipSet& request) {
  ServerMsg reply = sm::Ack{request.id};
  if (auto failure = failure_of([&] { clipboard::write(request.text); })) {
    reply = sm::Nack{request.id, "clipboard", std::move(*failure)};
  }
  co_await session.send(std::move(reply));
}

asio::awaitable<void> clip_set_image(Session& session, const cl::ClipSetImage& request) {
  std::size_t bytes = 0;
  auto failure = failure_of([&] {
    const auto png = decode_base64(request.png_base64);
    bytes = png.size();
    clipboard::write_png(png);
  });
  ServerMsg reply = sm::Ack{request.id};
  if (failure) {
    reply = sm::Nack{request.id, "clipboard_image", std::move(*failure)};
  } else {
    lg.info({{"device", session.device_name}, {"bytes", std::to_string(bytes)}}, "image placed on the clipboard");
  }
  co_await session.send(std::move(reply));
}

asio::awaitable<void> clip_watch(Session& session, const cl::ClipWatch& request) {
  session.clip_watch = request.on;
  lg.info({{"device", session.device_name}, {"watching", request.on ? "true" : "false"}}, "clipboard subscription");
  ServerMsg reply = sm::Ack{request.id};
  co_await session.send(std::move(reply));
}

}  // namespace

asio::awaitable<bool> handle_clipboard_request(Session& session, const protocol::ClientMsg& msg) {
  if (std::holds_alternative<cl::ClipGet>(msg)) {
    // Answered by the content itself; the id is not echoed.
    ServerMsg reply = clipboard_msg(clipboard::read());
    co_await session.send(std::move(reply));
  } else if (auto* set = std::get_if<cl::ClipSet>(&msg)) {
    co_await clip_set(session, *set);
  } else if (auto* image = std::get_if<cl::ClipSetImage>(&msg)) {
    co_await clip_set_image(session, *image);
  } else if (auto* watch = std::get_if<cl::ClipWatch>(&msg)) {
    co_await clip_watch(session, *watch);
  } else {
    co_return false;
  }
  co_return true;
}

}  // namespace kestrova::server
