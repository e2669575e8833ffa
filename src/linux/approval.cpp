// The approval question as a desktop dialog: zenity, or kdialog on KDE. With
// no display to show it on (a server started from a console or by a service
// manager) there is nobody to ask, and the PIN takes over at once.

#include "approval.hpp"

#include <cstdlib>

#include "error.hpp"
#include "linux/spawn.hpp"
#include "log.hpp"

namespace kestrova::approval {
namespace {

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// Both programs answer 0 for Yes and 1 for No or a closed window; anything
// else means the dialog itself failed.
Decision decision_from(int exit_status) {
  if (exit_status == 0) return Decision::Approved;
  if (exit_status == 1) return Decision::Denied;
  return Decision::NoAnswer;
}

}  // namespace

Decision show(const std::string& phone, const std::string& computer) {
  static const log::Logger lg{"kestrova_server::approval"};
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    lg.debug("no desktop session to ask on");
    return Decision::NoAnswer;
  }
  const std::string text = prompt_text(phone, computer);
  const std::string caption(kCaption);
  std::vector<std::string> args;
  std::optional<std::filesystem::path> program;
  // The question is one argument of its own; --no-markup keeps a name such as
  // "<b>" from being read as formatting.
  if ((program = linux_process::find_in_path("zenity"))) {
    args = {program->string(), "--question", "--no-markup", "--title=" + caption, "--text=" + text};
  } else if ((program = linux_process::find_in_path("kdialog"))) {
    args = {program->string(), "--title", caption, "--yesno", text};
  } else {
    lg.debug("neither zenity nor kdialog is installed");
    return Decision::NoAnswer;
  }
  try {
    return decision_from(linux_process::run_and_wait(*program, args));
  } catch (const Error& e) {
    lg.warn("could not show the approval dialog: {}", e.full());
    return Decision::NoAnswer;
  }
}

}  // namespace kestrova::approval
