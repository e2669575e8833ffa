#pragma once
// The pairing page server: HTTP/1.1 on 127.0.0.1 at the server port plus one,
// one request per connection, every answer drawn from the live shared state.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "pairing_page/handle.hpp"

namespace kestrova::server {
struct Shared;
}

namespace kestrova::pairing_page {

// Serves until binding or accepting fails, which it throws as kestrova::Error.
boost::asio::awaitable<void> serve(std::shared_ptr<server::Shared> shared);

// The page for the state as it stands now (takes each lock briefly, one at a time).
std::string render(server::Shared& shared);

// Unpairs the device with this id or name under the configuration's lock and
// tells its live sessions to end.
ForgetResult forget(server::Shared& shared, const std::string& key);

}  // namespace kestrova::pairing_page
