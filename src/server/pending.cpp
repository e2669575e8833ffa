#include "server/pending.hpp"

#include "error.hpp"

namespace kestrova::approval {
boost::asio::awaitable<Decision> ask(std::string, std::string) { co_return Decision::NoAnswer; }
}  // namespace kestrova::approval

namespace kestrova::pairing_page {
void open_in_browser(std::uint16_t) { throw Error("the pairing page is not built yet"); }
boost::asio::awaitable<void> serve(server::SharedPtr) { co_return; }
}  // namespace kestrova::pairing_page

namespace kestrova::netiface {
std::optional<std::string> primary_mac() { return std::nullopt; }
std::string lan_ip() { return "127.0.0.1"; }
}  // namespace kestrova::netiface
