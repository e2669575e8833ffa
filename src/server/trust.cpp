// The session's trust decisions: the token check's fallback to the approval
// dialog, PIN pairing with its lock-out and cool-down, and the welcome.

#include "coro.hpp"
#include <boost/asio/this_coro.hpp>

#include "actions.hpp"
#include "blocking_pool.hpp"
#include "focus.hpp"
#include "platform.hpp"
#include "screen/gate.hpp"
#include "server/print_banner.hpp"
#include "approval.hpp"
#include "pairing_page/client.hpp"
#include "netiface.hpp"
#include "server/session.hpp"
#include "server/welcome.hpp"

namespace kestrova::server {

namespace asio = boost::asio;
namespace sm = protocol::server;
using protocol::ServerMsg;

namespace {
const log::Logger lg{"kestrova_server::server"};
// A denial at the computer does not go through the PIN check, so its reply carries this fixed
// count.
constexpr std::uint8_t kDeniedAttemptsLeft = 5;

// The banner may wait for the injector's report; keep that off the runtime.
void reprint_banner(const SharedPtr& shared) {
  blocking::submit([shared] { print_pairing_banner(*shared); });
}
}  // namespace

// The config mutex stays held while trust_device records the phone's id under the given name. Any
// exception is logged with its full text and becomes nothing instead of escaping.
std::optional<std::string> Session::trust(const std::string& name) {
  try {
    std::lock_guard lock(shared->config_mutex);
    return shared->config.trust_device(device_id, name);
  } catch (...) {
    lg.error({{"device", device_name}}, "persisting trusted device failed: {}", current_error().full());
    return std::nullopt;
  }
}

asio::awaitable<void> Session::offer_approval() {
  std::string server_id, server_name;
  {
    std::lock_guard lock(shared->config_mutex);
    server_id = shared->config.server_id;
    server_name = shared->config.name;
  }
  { ServerMsg reply = sm::ApprovalPending{server_name}; co_await send(std::move(reply)); }
  // Suspends until there is a decision at the computer; its outcome picks one of the three
  // branches below.
  const auto decision = co_await approval::ask(device_name, server_name);

  switch (decision) {
    case approval::Decision::Approved: {
      auto token = trust(device_name);
      // When saving fails, the phone gets a persist error and the session stays unauthenticated.
      if (!token) {
        { ServerMsg reply = sm::Error{"persist", "could not save pairing"}; co_await send(std::move(reply)); }
        co_return;
      }
      // Set before PairOk and the welcome go out.
      authenticated = true;
      lg.info({{"device", device_name}}, "approved at the computer");
      { ServerMsg reply = sm::PairOk{std::move(*token)}; co_await send(std::move(reply)); }
      co_await send_welcome();
      co_return;
    }
    // A denial still ends with PairRequired, and the session goes on, so the phone may try the PIN
    // next.
    case approval::Decision::Denied:
      lg.info({{"device", device_name}}, "denied at the computer");
      { ServerMsg reply = sm::PairFail{"denied", kDeniedAttemptsLeft}; co_await send(std::move(reply)); }
      { ServerMsg reply = sm::PairRequired{server_id}; co_await send(std::move(reply)); }
      co_return;
    case approval::Decision::NoAnswer: {
      lg.info({{"device", device_name}}, "no answer at the computer; PIN it is");
      std::uint16_t port;
      {
        std::lock_guard lock(shared->config_mutex);
        port = shared->config.port;
      }
      // A browser failure is captured and only logged; either way the phone is sent PairRequired.
      std::optional<Error> failure;
      try {
        co_await blocking::run([port] { pairing_page::open_in_browser(port); });
      } catch (...) {
        failure = current_error();
      }
      if (failure) {
        lg.info({{"device", device_name}}, "could not open the pairing page ({}); the PIN is above", failure->message());
      }
      { ServerMsg reply = sm::PairRequired{server_id}; co_await send(std::move(reply)); }
      co_return;
    }
  }
}

asio::awaitable<bool> Session::handle_pair(const protocol::client::PairRequest& request) {
  pairing::Verdict verdict;
  {
    std::lock_guard lock(shared->pairing_mutex);
    // verify runs under the pairing mutex and its verdict is copied out, so the lock is released
    // before any reply is awaited.
    verdict = shared->pairing.verify(request.pin);
  }
  switch (verdict.kind) {
    case pairing::Verdict::Kind::Ok: {
      // The phone is trusted under the name sent with the PIN; device_name is replaced only once
      // saving succeeded.
      auto token = trust(request.device_name);
      if (!token) {
        { ServerMsg reply = sm::Error{"persist", "could not save pairing"}; co_await send(std::move(reply)); }
        // A pairing that could not be saved ends the session after the banner is printed again.
        reprint_banner(shared);
        co_return false;
      }
      authenticated = true;
      device_name = request.device_name;
      lg.info({{"device", device_name}}, "paired");
      { ServerMsg reply = sm::PairOk{std::move(*token)}; co_await send(std::move(reply)); }
      co_await send_welcome();
      reprint_banner(shared);
      co_return true;
    }
    case pairing::Verdict::Kind::WrongPin:
      { ServerMsg reply = sm::PairFail{"wrong_pin", verdict.attempts_left}; co_await send(std::move(reply)); }
      // A wrong PIN keeps the session open, so the phone may retry with the attempts left it was
      // told.
      co_return true;
    case pairing::Verdict::Kind::LockedOut: {
      { ServerMsg reply = sm::PairFail{"locked_out", 0}; co_await send(std::move(reply)); }
      // The cool-down is logged in whole seconds; verdict.rotated decides whether the banner is
      // printed again. Every locked-out attempt ends the session.
      const std::string seconds = std::to_string(verdict.cooldown.count());
      if (verdict.rotated) {
        lg.warn({{"device", device_name}, {"cooldown_s", seconds}}, "pairing locked out; PIN rotated");
        reprint_banner(shared);
      } else {
        lg.warn({{"device", device_name}, {"cooldown_s", seconds}},
                "pairing attempt refused during the lock-out cool-down");
      }
      co_return false;
    }
  }
  // Reached only for a verdict kind not named above, and that keeps the session going.
  co_return true;
}

asio::awaitable<void> Session::send_welcome() {
  sm::Welcome w;
  {
    std::lock_guard lock(shared->config_mutex);
    w.server_id = shared->config.server_id;
    w.server_name = shared->config.name;
  }
  // In dry-run mode the volume is the simulated level, read under its own mutex; otherwise
  // volume_get runs on the blocking pool.
  if (shared->dry_run) {
    std::lock_guard lock(shared->volume_mutex);
    w.volume = shared->simulated_volume;
  } else {
    try {
      w.volume = co_await blocking::run([] { return actions::volume_get(); });
    } catch (...) {
      // Without a reading the phone is told nothing about the volume.
    }
  }
  if (auto front = focus::frontmost()) {
    w.focused_app = std::move(front->name);
    w.focused_bundle = std::move(front->bundle);
  }
  w.mac = netiface::primary_mac();
  // The screen capabilities follow what capture advertises, and macro_shell follows allow_shell.
  w.caps = welcome_caps(screen::capture_advertised(), shared->allow_shell);
  w.os = std::string(platform::os_name());
  w.ver = kVersion;
  ServerMsg welcome = std::move(w);
  co_await send(std::move(welcome));
}

}  // namespace kestrova::server
