#include "media_dispatch.hpp"

#include "action_plans.hpp"
#include "actions.hpp"

namespace kestrova::actions {

std::optional<std::int64_t> dispatch_media(std::string_view act, std::optional<std::int64_t> value) {
  if (act == "mute") {
    mute_toggle();
    return std::nullopt;
  }
  if (auto target = volume_target(act, value)) {
    volume_set(*target);
    return target;
  }
  media(act);
  return std::nullopt;
}

}  // namespace kestrova::actions
