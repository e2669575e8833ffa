// The pairing page's view of the shared server state.

#include <mutex>

#include "netiface.hpp"
#include "pairing_page/qr_svg.hpp"
#include "pairing_page/render.hpp"
#include "pairing_page/serve.hpp"
#include "qr.hpp"
#include "server/shared.hpp"

namespace kestrova::pairing_page {

std::string render(server::Shared& shared) {
  PageView view;
  {
    std::lock_guard lock(shared.config_mutex);
    view.server_name = shared.config.name;
    view.port = shared.config.port;
    view.phones.reserve(shared.config.trusted.size());
    for (const auto& device : shared.config.trusted) view.phones.push_back({device.name, device.device_id});
  }
  {
    std::lock_guard lock(shared.pairing_mutex);
    view.pin = shared.pairing.pin();
  }
  // Address lookup and QR encoding happen outside every lock.
  view.address = netiface::lan_ip();
  view.qr_svg = qr_svg(qr::pairing_url(view.address, view.port, view.server_name, view.pin));
  return pairing_page::render(view);
}

ForgetResult forget(server::Shared& shared, const std::string& key) {
  std::optional<config::TrustedDevice> removed;
  try {
    std::lock_guard lock(shared.config_mutex);
    removed = shared.config.forget_device(key);
  } catch (...) {
    return NotSaved{current_error()};
  }
  if (!removed) return NoSuchDevice{};
  // Sessions of this phone see its id and close with "unpaired".
  if (shared.unpaired) shared.unpaired->publish(removed->device_id);
  return Unpaired{removed->device_id, removed->name};
}

}  // namespace kestrova::pairing_page
