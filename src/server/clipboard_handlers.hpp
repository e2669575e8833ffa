#pragma once
// The phone's clipboard requests: clip_get, clip_set, clip_set_image and
// clip_watch. They run on the session task itself; the clipboard calls are
// short and the clipboard serialises its users anyway.

#include <boost/asio/awaitable.hpp>

#include "protocol.hpp"
#include "server/session.hpp"

namespace kestrova::server {

// Answers `msg` if it is a clipboard request and returns true; returns false
// (having done nothing) for any other message.
boost::asio::awaitable<bool> handle_clipboard_request(Session& session, const protocol::ClientMsg& msg);

}  // namespace kestrova::server
