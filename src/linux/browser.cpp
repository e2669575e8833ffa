// The freedesktop opener hands the URL to whatever browser the user chose.

#include "pairing_page/address.hpp"
#include "pairing_page/browser.hpp"

#include "error.hpp"
#include "linux/spawn.hpp"

namespace kestrova::pairing_page {

void open_in_browser(std::uint16_t server_port) {
  const std::string page = url(server_port);
  int status = 0;
  with_context("opening the browser", [&] {
    const auto opener = linux_process::find_in_path("xdg-open");
    if (!opener) throw Error("xdg-open is not installed");
    status = linux_process::run_and_wait(*opener, {opener->string(), page});
  });
  if (status != 0) throw Error(fmt::format("opening the browser failed with exit code: {}", status));
}

}  // namespace kestrova::pairing_page
