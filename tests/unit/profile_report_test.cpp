// The profile file's text: the 20 busiest functions in order with their
// hottest lines, the VM states' shares and the frame times.
#include <gtest/gtest.h>

#include <string>

#include "runtime/profile_report.h"

namespace {

TEST(ProfileReport, RanksTwentyFunctionsWithTheirHottestLines) {
  ProfileSamples samples;
  // f1 .. f25 with 1 .. 25 samples; f25's are split over two lines.
  for (int i = 1; i <= 24; ++i) samples.Add("a.lua:" + std::to_string(i), i + 100, 'I', i);
  samples.Add("a.lua:25", 130, 'N', 10);
  samples.Add("a.lua:25", 131, 'N', 15);
  samples.Add("a.lua:25", 132, 'G', 0);
  samples.AddFrame(2.0);
  samples.AddFrame(4.5);
  std::string text = FormatProfile(samples, "a.lua", 10.0);
  // 325 samples: f25 holds 25 (7.7%), its line 131 holds 15 (4.6%).
  EXPECT_NE(text.find("Samples: 325\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  1.   7.7%  a.lua:25  hottest line a.lua:131 (4.6%)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  2.   7.4%  a.lua:24  hottest line a.lua:124 (7.4%)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 20.   1.8%  a.lua:6  hottest line a.lua:106 (1.8%)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" 21. "), std::string::npos) << text;
  EXPECT_EQ(text.find("a.lua:5 "), std::string::npos) << text;
  EXPECT_NE(text.find("  interpreted code    92.3%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  compiled code        7.7%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  garbage collector    0.0%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame time of a.lua: mean 3.250 ms, worst 4.500 ms (2 frames)\n"), std::string::npos) << text;
}

TEST(ProfileReport, AnIdleScriptSaysSo) {
  std::string text = FormatProfile(ProfileSamples{}, "idle.lua", 10.0);
  EXPECT_NE(text.find("Samples: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  none\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  C code               0.0%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame time of idle.lua: no frames (the script did not tick)\n"), std::string::npos) << text;
}

}  // namespace
