/*
 * Maps mouse buttons and macro step alternatives to the short words used in logs and messages.
 */
#include "protocol.hpp"

namespace kestrova::protocol {

std::string_view debug_name(Btn b) {
  switch (b) {
    case Btn::L: return "L";
    case Btn::M: return "M";
    case Btn::R: return "R";
  }
  // Reached only for a value outside the three enumerators, such as a Btn cast from 7.
  return "?";
}

std::string_view kind_name(const MacroStep& s) {
  struct Names {
    std::string_view operator()(const step::Shortcut&) const { return "shortcut"; }
    std::string_view operator()(const step::Text&) const { return "text"; }
    std::string_view operator()(const step::Delay&) const { return "delay"; }
    std::string_view operator()(const step::Url&) const { return "url"; }
    std::string_view operator()(const step::App&) const { return "app"; }
    std::string_view operator()(const step::Media&) const { return "media"; }
    std::string_view operator()(const step::Shell&) const { return "shell"; }
  };
  // std::visit calls the overload for the held alternative, so a new step type without a Names
  // overload does not compile.
  return std::visit(Names{}, s);
}

}  // namespace kestrova::protocol
