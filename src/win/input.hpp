#pragma once
// Synthetic input through SendInput: the records of src/input/win_records,
// submitted as one list per operation so that a combination or a text
// reaches the input queue without anything interleaving.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/win_records.hpp"

namespace kestrova::win::input {

// Read fresh on every move: monitors come and go.
Desktop virtual_desktop();
// The pointer's position in desktop pixels; throws "GetCursorPos: {}".
Point cursor_position();

// One SendInput call; throws "SendInput accepted {} of {} events" when the
// system takes fewer records than given (the ones taken stay in effect).
void submit(std::span<const Record> records);
void submit(std::span<const MouseRecord> records);

void move_to(std::int32_t x, std::int32_t y);
void move_absolute(double fx, double fy);
void move_relative(std::int32_t dx, std::int32_t dy);
void button(protocol::Btn btn, bool down);
void click(protocol::Btn btn);
void scroll(std::int32_t dx, std::int32_t dy);
void text(std::string_view utf8);
void combo(const std::vector<std::string>& mods, std::string_view key);

}  // namespace kestrova::win::input
