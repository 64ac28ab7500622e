// The Windows runner's PNG writer, read back through libpng (cairo): every
// pixel as written, over several stored blocks, and a failure for a bad path.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "host/png_writer.h"
#include "png_pixels.h"

namespace {

TEST(PngWriter, PixelsReadBackAsWrittenOverSeveralBlocks) {
  // 3 * 211 * 157 + 157 filter bytes: two full stored blocks and a part.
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

TEST(PngWriter, UnwritablePathIsAnError) {
  std::string error;
  EXPECT_FALSE(WritePng("/nonexistent-folder/picture.png", 1, 1, {1, 2, 3}, error));
  EXPECT_EQ(error.rfind("cannot write /nonexistent-folder/picture.png: ", 0), 0u) << error;
}

}  // namespace
