// The image decoder on the built-in tray icon, on rearranged copies of it and on damaged data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "app/tray_icon_file.h"
#include "platform/image_decoder.h"

namespace pendra {
namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t DIRECTORY = 6;  // the first entry of the directory
constexpr std::size_t ENTRY = 16;

Bytes icon_file() {
  const auto file = tray_icon_file();
  return {file.begin(), file.end()};
}

std::uint32_t u32_at(const Bytes& data, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, &data[at], sizeof value);  // little-endian, as the file and this machine
  return value;
}

// The image stored for one directory entry (0-based).
Bytes entry_image(const Bytes& ico, std::size_t entry) {
  const std::size_t at = DIRECTORY + entry * ENTRY;
  const std::uint32_t size = u32_at(ico, at + 8);
  const std::uint32_t offset = u32_at(ico, at + 12);
  return {ico.begin() + offset, ico.begin() + offset + size};
}

void expect_fails(const Bytes& data, const std::string& part) {
  auto image = decode_image(data);
  ASSERT_FALSE(image) << "decoded " << image.value().width << "x" << image.value().height;
  EXPECT_THAT(image.error(), HasSubstr(part));
}

TEST(ImageDecoder, TheTrayIconIsItsLargestEntryAsRgba) {
  const Bytes ico = icon_file();
  ASSERT_EQ(ico[4], 6);  // six entries: 32, 16, 24, 48, 64 and 256 (stored as 0) pixels square
  const std::uint8_t sizes[] = {32, 16, 24, 48, 64, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(ico[DIRECTORY + i * ENTRY], sizes[i]);

  auto image = decode_image(ico);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value().width, 256u);
  EXPECT_EQ(image.value().height, 256u);
  const auto& pixels = image.value().pixels;
  ASSERT_EQ(pixels.size(), 256u * 256u * 4u);
  // The rounded tile: transparent in its corner, opaque in its middle.
  EXPECT_EQ(pixels[3], 0);
  EXPECT_EQ(pixels[(128 * 256 + 128) * 4 + 3], 255);
}

TEST(ImageDecoder, TheLargestEntryWinsWhereverItStands) {
  const Bytes ico = icon_file();
  const auto expected = decode_image(ico).value().pixels;

  Bytes first = ico;  // the 256 entry listed first, the 32 entry last
  std::swap_ranges(first.begin() + DIRECTORY, first.begin() + DIRECTORY + ENTRY, first.begin() + DIRECTORY + 5 * ENTRY);
  auto image = decode_image(first);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value().pixels, expected);

  Bytes five = ico;  // a directory of the first five entries only
  five[4] = 5;
  image = decode_image(five);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value().width, 64u);
  EXPECT_EQ(image.value().height, 64u);
}

TEST(ImageDecoder, APngIsRecognisedByItsContentToo) {
  auto image = decode_image(entry_image(icon_file(), 1));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value().width, 16u);
  EXPECT_EQ(image.value().pixels.size(), 16u * 16u * 4u);
}

TEST(ImageDecoder, DamagedDataFails) {
  const Bytes ico = icon_file();
  expect_fails({}, "neither an ICO nor a PNG");
  expect_fails({'G', 'I', 'F', '8', '9', 'a', 0, 0}, "neither an ICO nor a PNG");
  expect_fails({0, 0, 1, 0, 0, 0}, "neither an ICO nor a PNG");  // no entries
  expect_fails({0, 0, 2, 0, 1, 0}, "neither an ICO nor a PNG");  // a cursor
  expect_fails(Bytes(ico.begin(), ico.begin() + DIRECTORY + 3 * ENTRY), "cut short");
  expect_fails(Bytes(ico.begin(), ico.end() - 1), "ICO entry 6 lies outside the file");

  Bytes garbled = ico;  // the 256 entry's pixel data overwritten
  const std::uint32_t offset = u32_at(ico, DIRECTORY + 5 * ENTRY + 12);
  std::fill(garbled.begin() + offset + 100, garbled.begin() + offset + 400, 0x5a);
  expect_fails(garbled, "");

  Bytes bitmap = ico;  // the 256 entry stored as a bitmap rather than a PNG
  std::fill(bitmap.begin() + offset, bitmap.begin() + offset + 8, 0);
  expect_fails(bitmap, "the 256x256 ICO entry is not stored as a PNG image");
}

}  // namespace
}  // namespace pendra
