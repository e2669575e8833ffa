// The approval question as a system-modal message box: topmost over every
// window and brought to the foreground, so it is seen even when the user is
// busy in a full-screen program.

#include "approval.hpp"

#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova::approval {

Decision show(const std::string& phone, const std::string& computer) {
  const std::wstring text = win::to_wide(prompt_text(phone, computer));
  const std::wstring caption = win::to_wide(kCaption);
  const int choice =
      MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL | MB_SETFOREGROUND);
  if (choice == IDYES) return Decision::Approved;
  // 0 means the box could not be created at all: nobody was asked.
  if (choice == 0) return Decision::NoAnswer;
  return Decision::Denied;
}

}  // namespace kestrova::approval
