/*
 * Maps the phone's key names to Windows virtual-key codes through fixed tables: exact-name lookups
 * for modifiers and named keys, a parsed range for function keys, and single ASCII characters. The
 * find_ functions return nothing for an unknown name, while modifier_vk and key_vk throw an Error
 * that quotes it.
 */
#include "input/win_keys.hpp"

#include <utility>

#include "error.hpp"
#include "quoted.hpp"

namespace kestrova::win::input {
namespace {

using Entry = std::pair<std::string_view, VirtualKey>;

// "cmd" and "win" share one code, so either name presses the same key.
constexpr Entry kModifiers[] = {
    {"ctrl", 0x11}, {"shift", 0x10}, {"alt", 0x12}, {"cmd", 0x5B}, {"win", 0x5B},
};

constexpr Entry kNamedKeys[] = {
    {"enter", 0x0D},     {"return", 0x0D},         {"tab", 0x09},       {"space", 0x20},
    {"backspace", 0x08}, {"esc", 0x1B},            {"escape", 0x1B},    {"delete", 0x2E},
    {"forward_delete", 0x2E}, {"home", 0x24},      {"end", 0x23},       {"pageup", 0x21},
    {"pagedown", 0x22},  {"left", 0x25},           {"up", 0x26},        {"right", 0x27},
    {"down", 0x28},      {"printscreen", 0x2C},    {"prtsc", 0x2C},
};

constexpr std::pair<char, VirtualKey> kPunctuation[] = {
    {'\'', 0xDE}, {'+', 0xBB}, {'=', 0xBB}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE},
    {'/', 0xBF},  {';', 0xBA}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'`', 0xC0},
};

template <std::size_t N>
std::optional<VirtualKey> look_up(const Entry (&table)[N], std::string_view name) {
  // Linear scan; the first entry whose name is equal wins.
  for (const auto& [entry_name, vk] : table) {
    if (entry_name == name) return vk;
  }
  return std::nullopt;
}

// "f1" to "f12": VK_F1 (0x70) onwards.
std::optional<VirtualKey> function_key(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return std::nullopt;
  int number = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // A leading zero is refused, so "f01" fails while "f10" gives 10 and code 0x79; "f0" and "f13"
  // fall outside 1 to 12.
  if (name[1] == '0' || number < 1 || number > 12) return std::nullopt;
  return static_cast<VirtualKey>(0x70 + number - 1);
}

std::optional<VirtualKey> single_character(char c) {
  // A lowercase letter takes its uppercase letter's code, e.g. 'a' gives 0x41 like 'A'; uppercase
  // letters and digits use their own ASCII value.
  if (c >= 'a' && c <= 'z') return static_cast<VirtualKey>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<VirtualKey>(c);
  for (const auto& [character, vk] : kPunctuation) {
    if (character == c) return vk;
  }
  return std::nullopt;
}

}  // namespace

std::optional<VirtualKey> find_modifier(std::string_view name) { return look_up(kModifiers, name); }

std::optional<VirtualKey> find_key(std::string_view name) {
  // Longer names can match only the tables or the function-key parser; only a one-byte name
  // reaches single_character.
  if (auto vk = look_up(kNamedKeys, name)) return vk;
  if (auto vk = function_key(name)) return vk;
  // A single byte only: a non-ASCII character is more than one byte in UTF-8.
  if (name.size() == 1) return single_character(name[0]);
  return std::nullopt;
}

VirtualKey modifier_vk(std::string_view name) {
  if (auto vk = find_modifier(name)) return *vk;
  throw Error("unknown modifier: " + debug_quoted(name));
}

VirtualKey key_vk(std::string_view name) {
  if (auto vk = find_key(name)) return *vk;
  throw Error("no key known for " + debug_quoted(name));
}

}  // namespace kestrova::win::input
