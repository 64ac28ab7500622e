// Coroutines resumed from inside each other nest on the C stack of the
// script thread, which in the game is a fiber with a small stack. A chain of
// them ends in the Lua error "C stack overflow" well inside 256 KB, instead
// of overflowing the stack; shallow nesting works as before.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

constexpr size_t kFiberStackBytes = 256 * 1024;

class CoroutineDepthTest : public ScriptTest {
 protected:
  // Loads the script on a thread with a stack as small as the game's fibers
  // and returns its INFO records.
  std::vector<std::string> LoadOnSmallStack(const std::string& code) {
    script_ = Make(code);
    log_.Clear();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kFiberStackBytes);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, &LoadScript, this), 0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    return log_.Messages(el::Level::Info);
  }

  static void* LoadScript(void* self) {
    auto* test = static_cast<CoroutineDepthTest*>(self);
    test->loaded_ = test->script_->Load();
    return nullptr;
  }

  std::unique_ptr<LuaScript> script_;
  bool loaded_ = false;
};

TEST_F(CoroutineDepthTest, ChainsOfResumesEndInALuaError) {
  const struct {
    const char* name;
    const char* code;
    const char* printed;
  } cases[] = {
      {"resume, inside pcall", R"(
         local depth, message = 0, nil
         local function f()
           depth = depth + 1
           local ok, e = coroutine.resume(coroutine.create(f))
           if not ok and message == nil then message = e end
         end
         pcall(f)
         print(message, depth > 100)
         return {})",
       "C stack overflow, true"},
      {"wrap", R"(
         local function g() coroutine.wrap(g)() end
         local ok, e = pcall(g)
         print(ok, e:match("C stack overflow$") ~= nil)
         return {})",
       "false, true"},
      {"wrap, inside pcall", R"(
         local function h() pcall(coroutine.wrap(h)) end
         h()
         print("survived")
         return {})",
       "survived"},
      {"the shortest form", "local function f() coroutine.resume(coroutine.create(f)) end pcall(f) print('survived') return {}",
       "survived"},
      {"shallow nesting, with results", R"(
         local function nest(depth)
           if depth == 0 then return 0 end
           return coroutine.wrap(nest)(depth - 1) + 1
         end
         print(nest(100))
         return {})",
       "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> printed = LoadOnSmallStack(c.code);
    EXPECT_TRUE(loaded_);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0], c.printed);
  }
}

}  // namespace
