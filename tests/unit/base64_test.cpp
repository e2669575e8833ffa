/*
 * Tests `base64::encode`, the lenient decoder, and `server::clipboard_msg`, which packs clipboard
 * content into a message with the image as base64. `decode_lenient` skips white space and "="
 * anywhere and drops trailing bits that do not fill a byte. It throws an Error reading "invalid
 * base64" for any other byte outside the standard alphabet.
 */
#include <gtest/gtest.h>

#include "base64.hpp"
#include "error.hpp"
#include "server/clip_wire.hpp"

namespace kestrova {
namespace {

// Copies the characters of a string into bytes so they can be compared with decoder output.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheStandardTestVectors) {
  // Each pair is checked in both directions. The last input's high bytes make the encoding use "+"
  // and "/".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64::encode(bytes_of(plain)), encoded) << plain;
    EXPECT_EQ(base64::decode_lenient(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(Base64, DecodingSkipsWhiteSpaceAndPaddingAnywhereAndDropsLeftoverBits) {
  const std::vector<std::uint8_t> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(base64::decode_lenient("iVBORw0K\nGgo="), signature);
  EXPECT_EQ(base64::decode_lenient(" Zm9v\tYm\r\nFy\f"), bytes_of("foobar"));
  // Once the "=" signs are ignored, "Zm9vYg" is six characters of six bits, 36 bits in all. That
  // gives four whole bytes, "foob", and 4 bits are dropped.
  EXPECT_EQ(base64::decode_lenient("Z=m9=vYg"), bytes_of("foob"));  // 6 characters: 4 bits left over
  EXPECT_EQ(base64::decode_lenient("Zg"), bytes_of("f"));
  // One character carries only 6 bits, less than a byte, so nothing comes out.
  EXPECT_EQ(base64::decode_lenient("Z"), bytes_of(""));
  EXPECT_EQ(base64::decode_lenient("===="), bytes_of(""));
}

TEST(Base64, RefusesBytesOutsideTheStandardAlphabet) {
  // "-" and "_" from the URL-safe alphabet are refused, as are non-ASCII bytes and an embedded
  // NUL; the length of 4 keeps the NUL inside the view.
  const std::string_view texts[] = {"Zm9v-", "Zm9v_", "Zm9v*", "Zm9v\xc3\xa9", std::string_view("Zm\0v", 4)};
  for (std::string_view text : texts) {
    try {
      base64::decode_lenient(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.full(), "invalid base64");
    }
  }
}

TEST(Base64, EveryByteValueSurvivesARoundTrip) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Lengths 256, 255 and 254 leave remainders 1, 0 and 2 when divided by 3, which covers every
  // padding case.
  for (std::size_t cut : {256u, 255u, 254u}) {
    const std::vector<std::uint8_t> part(all.begin(), all.begin() + cut);
    EXPECT_EQ(base64::decode_lenient(base64::encode(part)), part);
  }
}

TEST(ClipboardMessage, CarriesTextImageAsBase64AndTheConcealedFlag) {
  // The bytes 1, 2, 3 fill exactly one 4-character group, "AQID".
  const auto both = server::clipboard_msg({"hi", std::vector<std::uint8_t>{1, 2, 3}, false});
  EXPECT_EQ(both.text, "hi");
  EXPECT_EQ(both.png_base64, "AQID");
  EXPECT_FALSE(both.concealed);

  // With both contents absent, the message carries only the concealed flag.
  const auto hidden = server::clipboard_msg({std::nullopt, std::nullopt, true});
  EXPECT_EQ(hidden.text, std::nullopt);
  EXPECT_EQ(hidden.png_base64, std::nullopt);
  EXPECT_TRUE(hidden.concealed);
}

}  // namespace
}  // namespace kestrova
