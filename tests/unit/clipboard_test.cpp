/*
 * Tests clipboard conversions: UTF-16 text to UTF-8 with a length cap, a device-independent bitmap
 * (the CF_DIB layout) to a BMP file with a file header put in front, and to a PNG scaled to at
 * most 1400 pixels wide, plus PNG recognition. `make_dib` builds bitmaps from a colour function.
 * `decode_png` reads the produced PNG back with stb_image, so the tests check pixel colours rather
 * than exact bytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include <stb/stb_image.h>

#include "clipboard.hpp"

namespace kestrova::clipboard {
namespace {

// ---- a tiny DIB builder: the bytes a program puts on the clipboard as CF_DIB ----

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  // Little-endian, low byte first, the order the bitmap header fields are stored in.
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct Rgb {
  std::uint8_t r, g, b;
};

// A bottom-up DIB with a 40-byte header; 24 bits (BI_RGB) or 32 bits with
// explicit colour masks after the header (BI_BITFIELDS).
std::vector<std::uint8_t> make_dib(int width, int height, int bits, const std::function<Rgb(int, int)>& colour) {
  // A 32-bit bitmap is written with compression 3 (BI_BITFIELDS) and three masks; a 24-bit one
  // uses compression 0 (BI_RGB).
  const bool bitfields = bits == 32;
  // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits is 15 bytes, padded to 16.
  const int row_bytes = (width * bits / 8 + 3) / 4 * 4;
  std::vector<std::uint8_t> dib;
  put32(dib, 40);
  put32(dib, static_cast<std::uint32_t>(width));
  put32(dib, static_cast<std::uint32_t>(height));
  put16(dib, 1);
  put16(dib, static_cast<std::uint16_t>(bits));
  put32(dib, bitfields ? 3 : 0);
  // Header fields in order: compression, then the size of the pixel data.
  put32(dib, static_cast<std::uint32_t>(row_bytes * height));
  for (int i = 0; i < 4; ++i) put32(dib, 0);  // resolution, colours used, colours important
  if (bitfields) {
    put32(dib, 0x00ff0000);
    put32(dib, 0x0000ff00);
    put32(dib, 0x000000ff);
  }
  // Bottom-up order: the last picture row (y = height - 1) is written first, so row 0 of the
  // colour function ends up last.
  for (int y = height - 1; y >= 0; --y) {
    const std::size_t row_start = dib.size();
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      // Pixels are stored as blue, green, red.
      dib.insert(dib.end(), {c.b, c.g, c.r});
      if (bits == 32) dib.push_back(0);
    }
    while (dib.size() - row_start < static_cast<std::size_t>(row_bytes)) dib.push_back(0);
  }
  return dib;
}

// Holds stb_image output; `at` reads the first three channels of pixel (x, y), stored row by row
// from the top.
struct Decoded {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> pixels;
  Rgb at(int x, int y) const {
    const auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    return {p[0], p[1], p[2]};
  }
};

Decoded decode_png(const std::vector<std::uint8_t>& png) {
  Decoded d;
  // The unique_ptr releases the buffer with std::free on every path. Requesting 0 channels keeps
  // the image's own channel count, and a failed load leaves `pixels` empty.
  std::unique_ptr<stbi_uc, decltype(&std::free)> px(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &d.width, &d.height, &d.channels, 0), &std::free);
  if (px) d.pixels.assign(px.get(), px.get() + static_cast<std::size_t>(d.width) * d.height * d.channels);
  return d;
}

void expect_colour(Rgb got, Rgb want, const char* where) {
  using Triple = std::array<int, 3>;
  // Comparing int triples makes a failure print numbers instead of raw characters.
  EXPECT_EQ((Triple{got.r, got.g, got.b}), (Triple{want.r, want.g, want.b})) << where;
}

// ---- text ----

TEST(ClipboardText, DecodesUtf16UpToTheFirstNul) {
  // Decoding stops at the first NUL unit, and an unpaired surrogate becomes U+FFFD. Empty text, or
  // text that starts with NUL, gives nullopt rather than an empty string.
  struct Case {
    std::u16string units;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {u"h\u00e9llo", "h\xc3\xa9llo"},
      {std::u16string(u"ab\0cd", 5), "ab"},
      {u"\U0001F600!", "\xf0\x9f\x98\x80!"},
      {std::u16string{0xD83D, u'x'}, "\xef\xbf\xbdx"},          // lone high surrogate
      {std::u16string{u'x', 0xDE00}, "x\xef\xbf\xbd"},          // lone low surrogate
      {u"", std::nullopt},
      {std::u16string(u"\0abc", 4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text_from_utf16(c.units), c.text);
}

TEST(ClipboardText, IsCutAtTheUnitLimit) {
  std::u16string long_text(kMaxTextUnits + 5, u'a');
  // Each 'a' is one UTF-16 unit and one UTF-8 byte, so kMaxTextUnits + 5 units come out as exactly
  // kMaxTextUnits bytes.
  EXPECT_EQ(text_from_utf16(long_text)->size(), kMaxTextUnits);
  // A pair split by the limit leaves its first half alone.
  std::u16string split(kMaxTextUnits - 1, u'a');
  split += u"\U0001F600";
  const auto text = text_from_utf16(split);
  // The emoji is two units, and the cap falls between them. The kept high surrogate becomes the
  // 3-byte U+FFFD, giving kMaxTextUnits - 1 a's plus 3 bytes.
  EXPECT_EQ(text->size(), kMaxTextUnits - 1 + 3);
  EXPECT_TRUE(text->ends_with("a\xef\xbf\xbd"));
}

// ---- bitmap to BMP ----

TEST(ClipboardBitmap, BmpFileHeaderPointsPastHeaderMasksAndColourTable) {
  // The offset is 14 plus the header, masks and palette. For example, 40/24 gives 54, two colours
  // add 8 for 62, and compression 3 adds 12 bytes of masks for 66. An 8-bit image with colours
  // used 0 counts 256 entries (1024 bytes) for 1078, while a 124-byte header already holds the
  // masks, giving 138.
  struct Case {
    std::uint32_t header;
    std::uint16_t bits;
    std::uint32_t compression, colours_used, offset;
  };
  const Case cases[] = {
      {40, 24, 0, 0, 54},  {40, 24, 0, 2, 62},  {40, 32, 3, 0, 66},    {40, 32, 6, 0, 70},  {124, 32, 3, 0, 138},
      {124, 24, 0, 16, 202}, {40, 8, 0, 0, 1078}, {40, 1, 0, 0, 62}, {40, 4, 0, 3, 66},
  };
  for (const auto& c : cases) {
    // Only the fields the conversion reads are written: header size at 0, bits at 14, compression
    // at 16 and colours used at 32. The rest is padded with 0xAB to the header size plus 10 bytes.
    std::vector<std::uint8_t> dib;
    put32(dib, c.header);
    dib.resize(14);
    put16(dib, c.bits);
    put32(dib, c.compression);
    dib.resize(32);
    put32(dib, c.colours_used);
    dib.resize(c.header + 10, 0xAB);
    const auto bmp = bmp_from_dib(dib);
    ASSERT_TRUE(bmp);
    std::vector<std::uint8_t> want{'B', 'M'};
    // The file-size field counts the 14-byte file header plus the whole bitmap; the reserved field
    // is 0.
    put32(want, static_cast<std::uint32_t>(dib.size() + 14));
    put32(want, 0);
    put32(want, c.offset);
    EXPECT_EQ(std::vector<std::uint8_t>(bmp->begin(), bmp->begin() + 14), want)
        << c.header << "/" << c.bits << "/" << c.compression;
    // The bitmap bytes follow the file header unchanged.
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bmp->begin() + 14));
  }
  // 39 bytes is refused.
  EXPECT_EQ(bmp_from_dib(std::vector<std::uint8_t>(39, 0)), std::nullopt);
}

TEST(ClipboardBitmap, OnlyWideImagesAreScaled) {
  // Only widths above 1400 are scaled, and the height keeps the ratio: 3000x2000 becomes 1400x933.
  // A one-pixel height stays 1, and a tall image 2000 wide becomes 1400x2100.
  const std::pair<Size, Size> cases[] = {
      {{3000, 2000}, {1400, 933}}, {{1400, 900}, {1400, 900}}, {{640, 480}, {640, 480}},
      {{1401, 1}, {1400, 1}},      {{2800, 1}, {1400, 1}},     {{2000, 3000}, {1400, 2100}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(scaled_size(in), out) << in.width << "x" << in.height;
}

TEST(ClipboardBitmap, BecomesAPngTheRightWayUp) {
  // Top half red, bottom half blue; stored bottom row first.
  const auto dib = make_dib(5, 4, 24, [](int, int y) { return y < 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });
  const auto png = png_from_dib(dib);
  ASSERT_TRUE(png);
  ASSERT_TRUE(is_png(*png));
  const Decoded d = decode_png(*png);
  EXPECT_EQ(d.width, 5);
  EXPECT_EQ(d.height, 4);
  expect_colour(d.at(0, 0), {255, 0, 0}, "top left");
  expect_colour(d.at(4, 3), {0, 0, 255}, "bottom right");
}

TEST(ClipboardBitmap, WideBitmapWithColourMasksIsScaledTo1400) {
  // 2800x6 halves to 1400x3. The samples at x = 10 and x = 1390 sit well away from the boundary
  // column between the two colours.
  const auto dib = make_dib(2800, 6, 32, [](int x, int) { return x < 1400 ? Rgb{0, 200, 0} : Rgb{10, 20, 30}; });
  const auto png = png_from_dib(dib);
  ASSERT_TRUE(png);
  const Decoded d = decode_png(*png);
  EXPECT_EQ(d.width, 1400);
  EXPECT_EQ(d.height, 3);
  expect_colour(d.at(10, 1), {0, 200, 0}, "left");
  expect_colour(d.at(1390, 1), {10, 20, 30}, "right");
}

TEST(ClipboardBitmap, PaletteImageWithAnUncountedPaletteKeepsItsColours) {
  // 8 bits per pixel, "colours used" 0: the palette holds all 256 entries.
  std::vector<std::uint8_t> dib;
  // Header size 40, width 2, height 1.
  for (std::uint32_t v : {40u, 2u, 1u}) put32(dib, v);
  put16(dib, 1);
  put16(dib, 8);
  // Compression, image size, both resolutions, colours used and colours important are all 0.
  for (int i = 0; i < 6; ++i) put32(dib, 0);
  // Palette entries are stored as blue, green, red, 0 in little-endian order, so 0x00ff0000 is red
  // and 0x000000ff is blue.
  for (int i = 0; i < 256; ++i) put32(dib, i == 1 ? 0x00ff0000 : i == 2 ? 0x000000ff : 0);  // 1 red, 2 blue
  // Two palette indices plus two padding bytes fill the 4-byte row.
  dib.insert(dib.end(), {1, 2, 0, 0});
  const auto png = png_from_dib(dib);
  ASSERT_TRUE(png);
  const Decoded d = decode_png(*png);
  ASSERT_EQ(d.width, 2);
  expect_colour(d.at(0, 0), {255, 0, 0}, "left");
  expect_colour(d.at(1, 0), {0, 0, 255}, "right");
}

TEST(ClipboardBitmap, UndecodableBitmapsGiveNoImage) {
  auto dib = make_dib(4, 4, 24, [](int, int) { return Rgb{1, 2, 3}; });
  // Byte 14 is the low byte of the bit-count field.
  dib[14] = 7;  // 7 bits per pixel
  EXPECT_EQ(png_from_dib(dib), std::nullopt);
  EXPECT_EQ(png_from_dib(std::vector<std::uint8_t>(40, 0)), std::nullopt);
  // 12 bytes cannot hold the 40-byte header.
  EXPECT_EQ(png_from_dib(std::vector<std::uint8_t>(12, 0)), std::nullopt);
}

TEST(ClipboardPng, RecognisedByItsSignatureOnly) {
  const std::vector<std::uint8_t> signature{137, 80, 78, 71, 13, 10, 26, 10};
  EXPECT_TRUE(is_png(signature));
  // `is_png` needs all eight signature bytes; a seven-byte prefix fails.
  EXPECT_FALSE(is_png(std::vector<std::uint8_t>(signature.begin(), signature.end() - 1)));
  EXPECT_FALSE(is_png(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}));
  EXPECT_FALSE(is_png({}));
}

}  // namespace
}  // namespace kestrova::clipboard
