#pragma once
// How the pairing page answers one HTTP request. Kept apart from sockets and
// from the server's state: it sees a parsed request and a few callbacks, and
// returns the status and body to send.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "error.hpp"

namespace kestrova::pairing_page {

// The header the page's own script sends. Another website can make the
// browser post a form to us, but it cannot add a header to it.
inline constexpr std::string_view kLocalHeader = "x-kestrova-local";

struct Request {
  std::string method;  // as sent, case kept
  std::string target;
  std::optional<std::string> host;  // the Host header, when present
  bool local_header = false;        // the local header is present (any value)
  std::string body;
};

struct Response {
  int status = 200;
  std::string body;
};

struct Unpaired {
  std::string device_id;
  std::string name;
};
struct NoSuchDevice {};
// The device is gone from the live list but the file could not be written.
struct NotSaved {
  Error error;
};
using ForgetResult = std::variant<Unpaired, NoSuchDevice, NotSaved>;

struct Context {
  std::uint16_t page_port = 0;
  std::function<std::string()> render;
  // Removes the device with this id (or else this name) from the trust list
  // and, when one was removed, ends its live sessions.
  std::function<ForgetResult(const std::string& key)> forget;
};

// True when `host` names this page as the browser reached it directly:
// 127.0.0.1 or localhost at the page's port. Any other name means the request
// came through a foreign DNS name pointed at loopback (DNS rebinding).
bool host_allowed(const std::optional<std::string>& host, std::uint16_t page_port);

Response handle(const Request& request, const Context& context);

// "OK", "Bad Request", ... for the statuses the page uses.
std::string_view reason(int status);

}  // namespace kestrova::pairing_page
