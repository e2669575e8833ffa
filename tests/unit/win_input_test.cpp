// Key names, coordinate maths and the input records of each operation.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "error.hpp"
#include "input/win_records.hpp"
#include "quoted.hpp"

namespace kestrova::win::input {
namespace {

// A record holds the virtual key, the UTF-16 unit and the flags; key records carry no unit, and a
// release differs only by kKeyUp.
KeyRecord press(VirtualKey vk) { return {vk, 0, 0}; }
KeyRecord release(VirtualKey vk) { return {vk, 0, kKeyUp}; }

// Returns the full message of a thrown Error, or "no error" when fn returns normally. Any other
// exception type propagates out of this helper.
std::string error_of(const auto& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.full();
  }
  return "no error";
}

TEST(WinKeys, ResolvesNamesAndCharacters) {
  // Letters map to 0x41 onwards in either case and digits to 0x30 onwards. F1 to F12 map to 0x70
  // onwards, so f10 gives 0x79. "=" and "+" share the one OEM key 0xBB, and other punctuation maps
  // to its OEM key.
  const std::pair<const char*, VirtualKey> cases[] = {
      {"a", 0x41},     {"A", 0x41},      {"z", 0x5A},         {"0", 0x30},      {"9", 0x39},
      {"=", 0xBB},     {"+", 0xBB},      {"f1", 0x70},        {"f12", 0x7B},    {"f10", 0x79},
      {"enter", 0x0D}, {"return", 0x0D}, {"esc", 0x1B},       {"forward_delete", 0x2E},
      {"pageup", 0x21}, {"pagedown", 0x22}, {"prtsc", 0x2C},  {"space", 0x20},  {"'", 0xDE},
      {"\\", 0xDC},    {"`", 0xC0},      {";", 0xBA},         {"/", 0xBF},      {"]", 0xDD},
  };
  for (const auto& [name, vk] : cases) EXPECT_EQ(find_key(name), vk) << name;
}

TEST(WinKeys, UnknownKeyNames) {
  // Word names are case-sensitive ("Enter" fails even though "A" works). Only f1 to f12 without a
  // leading zero are accepted, and modifier names are not keys.
  for (const char* name : {"", "f13", "f0", "f01", "é", "Enter", "ctrl", "aa", " ", "\n"}) {
    EXPECT_FALSE(find_key(name).has_value()) << name;
  }
  EXPECT_EQ(error_of([] { key_vk("f13"); }), "no key known for \"f13\"");
}

TEST(WinKeys, Modifiers) {
  EXPECT_EQ(find_modifier("ctrl"), 0x11);
  EXPECT_EQ(find_modifier("shift"), 0x10);
  EXPECT_EQ(find_modifier("alt"), 0x12);
  EXPECT_EQ(find_modifier("cmd"), 0x5B);
  EXPECT_EQ(find_modifier("win"), 0x5B);
  EXPECT_EQ(error_of([] { modifier_vk("Ctrl"); }), "unknown modifier: \"Ctrl\"");
}

TEST(WinKeys, QuotedFormEscapes) {
  EXPECT_EQ(debug_quoted("a\"b\\c\td\ne\x01"), "\"a\\\"b\\\\c\\td\\ne\\u{1}\"");
  EXPECT_EQ(debug_quoted("é"), "\"é\"");
}

TEST(WinRecords, ComboPressesInOrderAndReleasesInReverse) {
  // Modifiers are pressed in the given order, then the key is pressed and released, then the
  // modifiers are released in reverse order.
  const Records expected{press(0x11), press(0x10), press(0x54), release(0x54), release(0x10), release(0x11)};
  EXPECT_EQ(combo_records({"ctrl", "shift"}, "t"), expected);
  EXPECT_EQ(combo_records({}, "enter"), (Records{press(0x0D), release(0x0D)}));
  // "+" presses the =/+ key alone, without adding shift.
  EXPECT_EQ(combo_records({"ctrl"}, "+"), (Records{press(0x11), press(0xBB), release(0xBB), release(0x11)}));
  // Repeated modifiers are each pressed and released.
  EXPECT_EQ(combo_records({"alt", "alt"}, "a").size(), 6u);
}

TEST(WinRecords, ComboRefusesUnknownNamesBeforeBuilding) {
  // Every name is checked before any record is built, so the first unknown modifier is reported
  // even when the key is unknown too.
  EXPECT_EQ(error_of([] { combo_records({"Ctrl"}, "a"); }), "unknown modifier: \"Ctrl\"");
  EXPECT_EQ(error_of([] { combo_records({"ctrl", "hyper"}, "nope"); }), "unknown modifier: \"hyper\"");
  EXPECT_EQ(error_of([] { combo_records({"ctrl"}, "Enter"); }), "no key known for \"Enter\"");
}

// Each UTF-16 unit gets a down record and an up record with kUnicode and no virtual key. For
// U+1F600, 0x1F600 minus 0x10000 is 0xF600, which splits into 0xD800 + 0x3D and 0xDC00 + 0x200.
// Newline and tab are sent as units too, not as keys.
TEST(WinRecords, TextIsUnicodeUnitsWithSurrogatePairs) {
  const Records he{KeyRecord{0, 0x68, kUnicode}, KeyRecord{0, 0x68, kUnicode | kKeyUp},
                   KeyRecord{0, 0xE9, kUnicode}, KeyRecord{0, 0xE9, kUnicode | kKeyUp}};
  EXPECT_EQ(text_records("hé"), he);
  const Records emoji{KeyRecord{0, 0xD83D, kUnicode}, KeyRecord{0, 0xD83D, kUnicode | kKeyUp},
                      KeyRecord{0, 0xDE00, kUnicode}, KeyRecord{0, 0xDE00, kUnicode | kKeyUp}};
  EXPECT_EQ(text_records("\xF0\x9F\x98\x80"), emoji);  // U+1F600
  EXPECT_EQ(text_records("\n\t"), (Records{KeyRecord{0, 0x0A, kUnicode}, KeyRecord{0, 0x0A, kUnicode | kKeyUp},
                                          KeyRecord{0, 0x09, kUnicode}, KeyRecord{0, 0x09, kUnicode | kKeyUp}}));
  EXPECT_TRUE(text_records("").empty());
}

TEST(WinRecords, ScrollVerticalFirst) {
  // One step is 120 wheel units. A positive dy gives a negative vertical wheel (3 becomes -360),
  // while dx keeps its sign (2 becomes 240). The vertical record comes first, and a zero axis adds
  // no record.
  const auto down = scroll_records(0, 3);
  ASSERT_EQ(down.count, 1u);
  EXPECT_EQ(down.records[0], (MouseRecord{0, 0, -360, kWheel}));
  const auto right = scroll_records(2, 0);
  ASSERT_EQ(right.count, 1u);
  EXPECT_EQ(right.records[0], (MouseRecord{0, 0, 240, kHWheel}));
  const auto both = scroll_records(-1, -2);
  ASSERT_EQ(both.count, 2u);
  EXPECT_EQ(both.records[0], (MouseRecord{0, 0, 240, kWheel}));
  EXPECT_EQ(both.records[1], (MouseRecord{0, 0, -120, kHWheel}));
  EXPECT_EQ(scroll_records(0, 0).count, 0u);
}

TEST(WinRecords, Buttons) {
  // These are the Win32 MOUSEEVENTF down and up bits for the left, right and middle buttons.
  EXPECT_EQ(button_record(protocol::Btn::L, true).flags, 0x0002u);
  EXPECT_EQ(button_record(protocol::Btn::L, false).flags, 0x0004u);
  EXPECT_EQ(button_record(protocol::Btn::R, true).flags, 0x0008u);
  EXPECT_EQ(button_record(protocol::Btn::R, false).flags, 0x0010u);
  EXPECT_EQ(button_record(protocol::Btn::M, true).flags, 0x0020u);
  EXPECT_EQ(button_record(protocol::Btn::M, false).flags, 0x0040u);
}

TEST(WinCoordinates, NormalisesOverTheVirtualDesktop) {
  // Pixels from left to left+width-1 map onto 0..65535 and anything outside is clamped, so -1920
  // gives 0 and 1919, the last column, gives 65535. The flags 0xC001 are Win32 ABSOLUTE,
  // VIRTUALDESK and MOVE together.
  const Desktop two_screens{-1920, 0, 3840, 1080};
  EXPECT_EQ(normalised(two_screens, -1920, 0).x, 0);
  EXPECT_EQ(normalised(two_screens, 1919, 0).x, 65535);
  EXPECT_EQ(normalised(two_screens, 5000, 2000), (Point{65535, 65535}));
  EXPECT_EQ(normalised(two_screens, -99999, -5), (Point{0, 0}));
  EXPECT_EQ(absolute_move(two_screens, -1920, 0), (MouseRecord{0, 0, 0, 0xC001}));
  // A degenerate desktop neither divides by zero nor leaves the range.
  EXPECT_EQ(normalised(Desktop{0, 0, 0, 1}, 10, 10), (Point{0, 0}));
}

TEST(WinCoordinates, FractionsToPixels) {
  const Desktop full_hd{0, 0, 1920, 1080};
  EXPECT_EQ(fraction_to_pixel(full_hd, 0.5, 0.5), (Point{960, 540}));
  // These values fit the offset times 65535 divided by width-1, rounded down: 960 × 65535 / 1919 ≈
  // 32784.6 becomes 32784, and 540 × 65535 / 1079 ≈ 32797.9 becomes 32797.
  EXPECT_EQ(normalised(full_hd, 960, 540), (Point{32784, 32797}));
  // 1.0 lands one past the edge; the move clamps it onto the last column.
  EXPECT_EQ(fraction_to_pixel(full_hd, 1.0, 1.0), (Point{1920, 1080}));
  EXPECT_EQ(normalised(full_hd, 1920, 1080), (Point{65535, 65535}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Desktop offset{-1920, -100, 3840, 1200};
  // Fractions are clamped to 0..1 and NaN counts as 0. Here 7.0 becomes 1.0, giving -100 + 1200 =
  // 1100, and 0.25 gives -100 + 300 = 200.
  EXPECT_EQ(fraction_to_pixel(offset, nan, 7.0), (Point{-1920, 1100}));
  EXPECT_EQ(fraction_to_pixel(offset, -3.0, 0.25), (Point{-1920, 200}));
}

}  // namespace
}  // namespace kestrova::win::input
