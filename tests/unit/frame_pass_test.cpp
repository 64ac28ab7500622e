// The frame's pass: every script that ticks does so once, in the order the
// pass is given them, with few scripts and with enough that it fetches ahead.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/precise_clock.h"
#include "runtime/frame_pass.h"
#include "script_fixture.h"

class FramePassTest : public ScriptTest {};

TEST_F(FramePassTest, TicksEachEnabledScriptOnceInOrder) {
  for (int size : {3, 10, 100}) {
    SCOPED_TRACE(size);
    log_.Clear();
    std::vector<std::unique_ptr<LuaScript>> scripts;
    std::vector<std::string> expected;
    for (int i = 0; i < size; ++i) {
      std::string name = std::to_string(size) + "-" + std::to_string(i) + ".lua";
      // Every seventh script is off, every eleventh has no OnTick.
      std::string code = i % 11 == 5 ? "return {}" : "return {OnTick = function() print('" + std::to_string(i) + "') end}";
      scripts.push_back(Make(code, name));
      ASSERT_TRUE(scripts.back()->Load());
      if (i % 7 == 3) scripts.back()->SetEnabled(false);
      else if (i % 11 != 5) expected.push_back(std::to_string(i));
    }
    log_.Clear();
    std::int64_t started = PreciseTicks();
    std::int64_t clock = started;
    FramePass pass(clock, scripts.size());
    for (auto& script : scripts) pass.Add(script.get());
    pass.Finish();
    EXPECT_EQ(log_.Messages(el::Level::Info), expected);
    EXPECT_GE(clock, started);
  }
}
