#include "win/input.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "error.hpp"
#include "win/text.hpp"
#include "win/windows.hpp"

namespace kestrova::win::input {
namespace {

INPUT to_input(const KeyRecord& r) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = r.vk;
  in.ki.wScan = r.scan;
  in.ki.dwFlags = r.flags;
  return in;
}

INPUT to_input(const MouseRecord& r) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = r.dx;
  in.mi.dy = r.dy;
  in.mi.mouseData = static_cast<DWORD>(r.data);
  in.mi.dwFlags = r.flags;
  return in;
}

void send(INPUT* inputs, std::size_t count) {
  if (count == 0) return;
  const UINT accepted = SendInput(static_cast<UINT>(count), inputs, sizeof(INPUT));
  if (accepted != count) throw Error(fmt::format("SendInput accepted {} of {} events", accepted, count));
}

}  // namespace

Desktop virtual_desktop() {
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

Point cursor_position() {
  POINT p{};
  if (!GetCursorPos(&p)) throw last_error("GetCursorPos");
  return {p.x, p.y};
}

void submit(std::span<const Record> records) {
  std::vector<INPUT> inputs;
  inputs.reserve(records.size());
  for (const Record& r : records) inputs.push_back(std::visit([](const auto& x) { return to_input(x); }, r));
  send(inputs.data(), inputs.size());
}

void submit(std::span<const MouseRecord> records) {
  // Pointer records come one or two at a time: no heap on this path.
  INPUT inputs[2];
  std::size_t n = 0;
  for (const MouseRecord& r : records) {
    if (n == 2) {
      send(inputs, n);
      n = 0;
    }
    inputs[n++] = to_input(r);
  }
  send(inputs, n);
}

void move_to(std::int32_t x, std::int32_t y) {
  const MouseRecord r = absolute_move(virtual_desktop(), x, y);
  submit(std::span(&r, 1));
}

void move_absolute(double fx, double fy) {
  const Point p = fraction_to_pixel(virtual_desktop(), fx, fy);
  move_to(p.x, p.y);
}

void move_relative(std::int32_t dx, std::int32_t dy) {
  const Point p = cursor_position();
  // Saturating: the move clamps onto the desktop anyway.
  auto add = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
  };
  move_to(add(p.x, dx), add(p.y, dy));
}

void button(protocol::Btn btn, bool down) {
  const MouseRecord r = button_record(btn, down);
  submit(std::span(&r, 1));
}

void click(protocol::Btn btn) {
  button(btn, true);
  button(btn, false);
}

void scroll(std::int32_t dx, std::int32_t dy) {
  const ScrollRecords s = scroll_records(dx, dy);
  submit(std::span<const MouseRecord>(s.records, s.count));
}

void text(std::string_view utf8) { submit(text_records(utf8)); }

void combo(const std::vector<std::string>& mods, std::string_view key) { submit(combo_records(mods, key)); }

}  // namespace kestrova::win::input
