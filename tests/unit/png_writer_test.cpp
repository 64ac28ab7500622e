// The Windows runner's PNG writer, read back through libpng (cairo): every
// pixel as written, a screen-sized picture compressed, and a failure for a bad path.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "host/png_writer.h"
#include "png_pixels.h"

namespace {

TEST(PngWriter, PixelsReadBackAsWritten) {
  const int width = 211, height = 157;
  std::vector<unsigned char> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) rgb.insert(rgb.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                                            static_cast<unsigned char>((x * 7 + y * 13) & 0xFF)});
  }
  std::string path = (std::filesystem::temp_directory_path() / "tarvik-png-writer-test.png").string();
  std::string error;
  ASSERT_TRUE(WritePng(path, width, height, rgb, error)) << error;
  Picture picture(path);
  std::remove(path.c_str());
  ASSERT_EQ(picture.Width(), width);
  ASSERT_EQ(picture.Height(), height);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Pixel seen = picture.At(x, y);
      const unsigned char* want = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      wrong += seen.red != want[0] || seen.green != want[1] || seen.blue != want[2];
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A screen of the kind the menu draws: one background colour, a few boxes
// and a stripe of text-like detail. Its 6 MB of pixels make a file of a few
// hundred KB at most, and the pixels still read back as drawn.
TEST(PngWriter, ScreenPictureIsCompressed) {
  const int width = 1920, height = 1080;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  auto colour = [](int x, int y) -> std::array<unsigned char, 3> {
    if (x < 422 && y >= 54 && y < 120) return {0, 0, 0};
    if (x < 422 && y >= 120 && y < 600) return {static_cast<unsigned char>((x * 31 + y * 17) % 7 == 0 ? 255 : 20), 20, 20};
    return {92, 100, 108};
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto pixel = colour(x, y);
      std::copy(pixel.begin(), pixel.end(), rgb.begin() + (static_cast<size_t>(y) * width + x) * 3);
    }
  }
  std::string path = (std::filesystem::temp_directory_path() / "tarvik-png-screen-test.png").string();
  std::string error;
  ASSERT_TRUE(WritePng(path, width, height, rgb, error)) << error;
  auto size = std::filesystem::file_size(path);
  Picture picture(path);
  std::remove(path.c_str());
  EXPECT_LT(size, 400u * 1024) << "of " << rgb.size() << " bytes of pixels";
  ASSERT_EQ(picture.Width(), width);
  for (auto [x, y] : {std::pair{300, 100}, {600, 100}, {10, 130}, {1919, 1079}}) {
    auto want = colour(x, y);
    Pixel seen = picture.At(x, y);
    EXPECT_EQ((std::array<int, 3>{seen.red, seen.green, seen.blue}), (std::array<int, 3>{want[0], want[1], want[2]}))
        << x << "," << y;
  }
}

TEST(PngWriter, UnwritablePathIsAnError) {
  std::string error;
  EXPECT_FALSE(WritePng("/nonexistent-folder/picture.png", 1, 1, {1, 2, 3}, error));
  EXPECT_EQ(error.rfind("cannot write /nonexistent-folder/picture.png: ", 0), 0u) << error;
}

}  // namespace
