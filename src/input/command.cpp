#include "input/command.hpp"

#include <fmt/format.h>

#include "quoted.hpp"
#include "utf8.hpp"

namespace kestrova::input {
namespace {

std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_quoted(items[i]);
  }
  return out + "]";
}

std::string_view dir_name(Dir d) { return d == Dir::Down ? "Down" : "Up"; }

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) utf8::next(text, pos);
  return count;
}

struct Describe {
  std::string operator()(const cmd::MoveRel& c) const { return fmt::format("MoveRel {{ dx: {}, dy: {} }}", c.dx, c.dy); }
  std::string operator()(const cmd::MoveAbs& c) const { return fmt::format("MoveAbs {{ x: {}, y: {} }}", c.x, c.y); }
  std::string operator()(const cmd::Scroll& c) const { return fmt::format("Scroll {{ dx: {}, dy: {} }}", c.dx, c.dy); }
  std::string operator()(const cmd::Click& c) const { return fmt::format("Click {{ btn: {} }}", protocol::debug_name(c.btn)); }
  std::string operator()(const cmd::ButtonDir& c) const {
    return fmt::format("ButtonDir {{ btn: {}, dir: {} }}", protocol::debug_name(c.btn), dir_name(c.dir));
  }
  // Typed text is often a password: the log keeps its length, never its content.
  std::string operator()(const cmd::Text& c) const {
    return fmt::format("Text {{ text: ({} characters) }}", characters(c.text));
  }
  std::string operator()(const cmd::Combo& c) const {
    return fmt::format("Combo {{ mods: {}, key: {} }}", list(c.mods), debug_quoted(c.key));
  }
};

}  // namespace

std::string debug_form(const InputCmd& c) { return std::visit(Describe{}, c); }

}  // namespace kestrova::input
