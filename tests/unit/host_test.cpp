// The substitute host: the script thread's frames, key messages from the
// host's own thread, the native table and its record, the thread check, the
// pools, and the runner's value syntax.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "host/host.h"
#include "host/runner_options.h"

namespace {

// Natives and keyboard messages pass through the host, and the tests judge it by its recorded
// calls and by what the two callbacks leave in these four variables. CountingMain and
// RecordingKeyboard write the variables from the host's threads. The test thread reads them once
// RunFrames or SendKey has returned, so both must finish their work before returning. The later
// tests need no script thread: they call natives, pools and the value parser directly.
std::atomic<int> framesSeen{0};
std::thread::id scriptThread;
std::thread::id keyboardThread;
std::atomic<int> keysSeen{0};

// Never returns: scriptWait(0) hands control back to the host until the next frame, so one turn of
// the loop is one frame. Without it the first frame would not end. The pushed argument is the
// frame count, so the third recorded call carries 3.
void CountingMain() {
  scriptThread = std::this_thread::get_id();
  for (;;) {
    ++framesSeen;
    nativeInit(0x1234);
    nativePush64(static_cast<UINT64>(framesSeen.load()));
    nativeCall();
    scriptWait(0);
  }
}

void RecordingKeyboard(DWORD key, WORD, BYTE, BOOL, BOOL, BOOL, BOOL isUpNow) {
  keyboardThread = std::this_thread::get_id();
  // A key-up adds 1000 on top of the code, so the sum tells a down from an up: 65 for the first,
  // 1065 for the second.
  keysSeen += static_cast<int>(key) + (isUpNow ? 1000 : 0);
}

TEST(SubstituteHost, RunsTheScriptThreadOnePassPerFrame) {
  framesSeen = 0;
  keysSeen = 0;
  host::ClearCalls();
  host::SetRecording(true);
  // The foreign calls are checked as a difference from this count, so calls counted earlier do not
  // matter.
  int foreignBefore = host::ForeignThreadCalls();
  scriptRegister(nullptr, CountingMain);
  keyboardHandlerRegister(RecordingKeyboard);
  host::RunFrames(3);
  EXPECT_EQ(framesSeen.load(), 3);
  EXPECT_NE(scriptThread, std::this_thread::get_id());
  std::vector<host::NativeCall> calls = host::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].hash, 0x1234u);
  EXPECT_EQ(calls[2].slots, std::vector<std::uint64_t>{3});
  EXPECT_EQ(host::ForeignThreadCalls(), foreignBefore);

  // A native from another thread while the script thread runs is reported
  // (a thread of its own: another test may have let this one call natives).
  std::thread([] {
    nativeInit(0x99);
    nativeCall();
  }).join();
  // Two, because nativeInit and nativeCall are each counted.
  EXPECT_EQ(host::ForeignThreadCalls(), foreignBefore + 2);

  host::SendKey(65, false);
  host::SendKey(65, true);
  EXPECT_EQ(keysSeen.load(), 65 + 65 + 1000);
  EXPECT_NE(keyboardThread, std::this_thread::get_id());
  EXPECT_NE(keyboardThread, scriptThread);

  scriptUnregister(nullptr);
  keyboardHandlerUnregister(RecordingKeyboard);
  host::RunFrames(2);
  EXPECT_EQ(framesSeen.load(), 3) << "an unregistered script thread never runs again";
  EXPECT_FALSE(host::KeyboardHandlerRegistered());
  host::ClearCalls();
}

TEST(SubstituteHost, NativeHandlersReadSlotsAndWriteTheResult) {
  host::AllowNativesFromCurrentThread();
  host::SetNativeHandler(0xABC, [](const std::uint64_t* slots, int count, std::uint64_t* result) {
    // The sum also proves the slot count: 40 and 2 give 42 only if exactly two slots arrive.
    result[0] = count == 2 ? slots[0] + slots[1] : 0;
    result[2] = 7;
  });
  nativeInit(0xABC);
  nativePush64(40);
  nativePush64(2);
  PUINT64 result = nativeCall();
  EXPECT_EQ(result[0], 42u);
  EXPECT_EQ(result[2], 7u);

  nativeInit(0xDEAD);
  result = nativeCall();
  EXPECT_EQ(result[0], 0u) << "an unknown native returns a zeroed slot";
  EXPECT_EQ(result[2], 0u);

  // What a handler does not write is left as the game leaves it: not zero,
  // and not the same from one call to the next.
  host::SetNativeHandler(0xABD, [](const std::uint64_t*, int, std::uint64_t*) {});
  std::uint64_t seen[2][4];
  for (auto& words : seen) {
    nativeInit(0xABD);
    result = nativeCall();
    // Copied out before the next call, so the comparison below does not depend on the buffer
    // behind result.
    std::copy(result, result + 4, words);
    for (std::uint64_t word : words) {
      EXPECT_NE(word, 0u);
      EXPECT_NE(word >> 32, 0u) << "the upper half of each word holds garbage too";
    }
  }
  EXPECT_NE(seen[0][0], seen[1][0]);
  host::ClearNatives();
}

TEST(SubstituteHost, PoolsFillAtMostTheCapacity) {
  // Three handles for a buffer of two: 11 and 12 are written and 13 is dropped.
  host::SetPool(host::Pool::Peds, {11, 12, 13});
  int handles[2] = {0, 0};
  EXPECT_EQ(worldGetAllPeds(handles, 2), 2);
  EXPECT_EQ(handles[1], 12);
  EXPECT_EQ(host::LastPoolCapacity(host::Pool::Peds), 2);
  host::SetPool(host::Pool::Vehicles, {});
  EXPECT_EQ(worldGetAllVehicles(handles, 2), 0);
  host::SetGameVersion(4);
  EXPECT_EQ(getGameVersion(), 4);
  host::SetGameVersion(10);
}

TEST(RunnerOptions, NativeResultValues) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> words;
  };
  // A decimal point selects the bits of a 32-bit float in one word; a plain integer fills all 64
  // bits, so -1 equals the largest unsigned value.
  const Case cases[] = {
      {"42", {42}},
      {"0x10", {16}},
      {"-1", {0xFFFFFFFFFFFFFFFFull}},
      {"18446744073709551615", {0xFFFFFFFFFFFFFFFFull}},
      {"1.5", {0x3FC00000}},
      {"-2.0", {0xC0000000}},
      {"vec:1,2,3", {0x3F800000, 0x40000000, 0x40400000}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> words;
    EXPECT_TRUE(ParseNativeResultValue(c.text, words)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
  for (const char* bad : {"", "x", "1.5.2", "vec:1,2", "vec:1,2,3,4", "0x", "18446744073709551616", "--1"}) {
    std::vector<std::uint64_t> words;
    EXPECT_FALSE(ParseNativeResultValue(bad, words)) << bad;
  }
}

}  // namespace
