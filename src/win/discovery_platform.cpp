#include "win/windows.hpp"

#include <boost/asio/socket_base.hpp>

#include "discovery/platform.hpp"
#include "win/text.hpp"

namespace kestrova::discovery::platform {

std::string_view os_name() { return "windows"; }

void allow_port_sharing(boost::asio::ip::udp::socket& socket) {
  // On Windows SO_REUSEADDR alone lets several sockets bind the mDNS port.
  socket.set_option(boost::asio::socket_base::reuse_address(true));
}

void name_this_thread(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607 on; looked up at run time
  // so that older systems (and headers that lack it) simply skip the name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(proc));
  }();
  if (set_description) set_description(GetCurrentThread(), win::to_wide(name).c_str());
}

}  // namespace kestrova::discovery::platform
