/*
 * Answers the pairing page's HTTP requests. Every request must first pass the Host check. POST
 * /forget then needs the local header and a non-empty id, and goes to the forget callback. Every
 * other request gets the rendered page, and reason() supplies the status texts.
 */
#include "pairing_page/handle.hpp"

#include <algorithm>

#include "log.hpp"
#include "pairing_page/escape.hpp"

namespace kestrova::pairing_page {
namespace {

const log::Logger& logger() {
  static const log::Logger lg{"kestrova_server::pairing_page"};
  return lg;
}

// ASCII lower-casing, so "LOCALHOST:8081" is accepted.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

Response forget(const Request& request, const Context& context) {
  if (!request.local_header) {
    logger().warn("refused a forget request with no local header");
    return {403, "<h1>Not from here</h1>"};
  }
  const std::optional<std::string> key = form_field(request.body, "id");
  // Both a missing field and "id=" with no value give 400.
  if (!key || key->empty()) return {400, "<h1>No device</h1>"};

  const ForgetResult result = context.forget(*key);
  if (const auto* failed = std::get_if<NotSaved>(&result)) {
    // The device is already gone from the live list, yet the answer is 500.
    logger().warn("could not save the trust list: {}", failed->error.full());
    return {500, "<h1>Could not save</h1>"};
  }
  if (std::holds_alternative<NoSuchDevice>(result)) return {404, "<h1>No such device</h1>"};
  logger().info({{"device", std::get<Unpaired>(result).name}}, "unpaired from the pairing page");
  // Success answers with a fresh rendering, so the returned page shows the shortened list.
  return {200, context.render()};
}

}  // namespace

bool host_allowed(const std::optional<std::string>& host, std::uint16_t page_port) {
  if (!host) return false;
  const std::string h = lowered(*host);
  const std::string port = std::to_string(page_port);
  return h == "127.0.0.1:" + port || h == "localhost:" + port;
}

Response handle(const Request& request, const Context& context) {
  if (!host_allowed(request.host, context.page_port)) {
    logger().warn("refused a pairing page request for another host");
    return {403, "<h1>Not from here</h1>"};
  }
  // The method is compared case-sensitively; every other method or target, GET /forget included,
  // gets the page.
  if (request.method == "POST" && request.target == "/forget") return forget(request, context);
  return {200, context.render()};
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    // Any unlisted status falls here, so a newly used status needs its own case.
    default: return "Internal Server Error";
  }
}

}  // namespace kestrova::pairing_page
