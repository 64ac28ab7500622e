// The menu tests' game folder, clock, keys and native record.
#include "menu_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/key_states.h"
#include "core/settings_store.h"
#include "host/host.h"
#include "menu/menu_natives.h"
#include "platform/win32.h"
#include "runtime/script_registry.h"

namespace {

using namespace menu_natives;

// Which slots of each menu native point to text.
std::vector<int> StringSlots(std::uint64_t hash) {
  // Only these slots may be read as C strings. Slot 0 of kCreateString, for example, carries the
  // integer 10, and following it as a pointer would read an invalid address.
  if (hash == kCreateString) return {1, 2};
  if (hash == kDrawText) return {0};
  if (hash == kStopSound || hash == kPlaySound) return {0, 1};
  return {};
}

}  // namespace

float SlotFloat(std::uint64_t slot) {
  // A float argument sits in the low 32 bits of its slot, so the cast drops the high half and
  // memcpy reinterprets the rest: 0x3F800000 gives 1.0.
  auto bits = static_cast<std::uint32_t>(slot);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void MenuTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-menu-XXXXXX").string();
  // mkdtemp replaces the X's inside the buffer itself, so folder_ can take the name only after
  // this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  std::filesystem::create_directories(folder_ + "/Tarvik/Scripts");
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(folder_);
  WriteSettings("{}");
  UnloadAllScripts();

  host::AllowNativesFromCurrentThread();
  host::ClearNatives();
  host::SetRecording(false);
  // The returned address must stay valid while later strings are added. A deque never moves its
  // elements on emplace_back, whereas a growing vector would move short strings together with
  // their characters.
  host::SetNativeHandler(kCreateString, [this](const std::uint64_t* slots, int, std::uint64_t* result) {
    gameStrings_.emplace_back(reinterpret_cast<const char*>(slots[2]));
    result[0] = reinterpret_cast<std::uintptr_t>(gameStrings_.back().c_str());
    returnedStrings_.push_back(result[0]);
  });
  // Texts and blocks are copied during the call, because the caller's buffers may be gone by the
  // time a test looks at the record.
  host::SetCallObserver([this](const host::NativeCall& call) {
    SeenCall seen{call.hash, call.slots, std::vector<std::string>(call.slots.size()), {}, {}};
    for (int k : StringSlots(call.hash)) {
      // A missing or null slot leaves an empty string in place, so strings[k] still belongs to
      // slots[k].
      if (k < static_cast<int>(call.slots.size()) && call.slots[k] != 0) {
        seen.strings[k] = reinterpret_cast<const char*>(call.slots[k]);
      }
    }
    if (call.hash == kShowNotification && call.slots.size() >= 2) {
      auto* duration = reinterpret_cast<const unsigned char*>(call.slots[0]);
      auto* text = reinterpret_cast<const unsigned char*>(call.slots[1]);
      seen.durationBlock.assign(duration, duration + kDurationBlockSize);
      seen.textBlock.assign(text, text + kTextBlockSize);
    }
    seen_.push_back(std::move(seen));
  });
  ReleaseAllKeys();
  SetClock(1000000);
}

// The observer and the handler capture this fixture, so both are removed before it is destroyed.
// The working directory is left before its folder is deleted, and the error_code overload keeps a
// failed deletion from throwing.
void MenuTest::TearDown() {
  host::SetCallObserver(nullptr);
  host::ClearNatives();
  UnloadAllScripts();
  ReleaseAllKeys();
  PlatformUseSystemTickCount();
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void MenuTest::KeyDown(DWORD key) { OnKeyboardMessage(key, 1, 0, FALSE, FALSE, FALSE, FALSE); }
// A release differs from a press only in the last two flags.
void MenuTest::KeyUp(DWORD key) { OnKeyboardMessage(key, 1, 0, FALSE, FALSE, TRUE, TRUE); }

void MenuTest::ReleaseAllKeys() {
  for (DWORD key = 0; key < kKeyStateCount; ++key) ResetKeyState(key);
}

void MenuTest::SetClock(DWORD ticks) { PlatformSetTickCount(ticks); }

void MenuTest::WriteFile(const std::string& relative, const std::string& content) const {
  std::filesystem::path path = std::filesystem::path(folder_) / relative;
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps line ends as given. The temporary stream closes at the end of the statement,
  // so WriteSettings can load the file right afterwards.
  std::ofstream(path, std::ios::binary) << content;
}

void MenuTest::WriteSettings(const std::string& content) const {
  WriteFile("Tarvik/Settings.json", content);
  Settings.Load();
}

std::vector<std::string> MenuTest::Notifications() const {
  std::vector<std::string> texts;
  for (size_t k = 0; k < seen_.size(); ++k) {
    // The notification call carries no readable text of its own. Its message is slot 2 of the
    // kCreateString call recorded directly before it, so a native called between the two would
    // break this lookup.
    if (seen_[k].hash == kShowNotification && k > 0) texts.push_back(seen_[k - 1].strings[2]);
  }
  return texts;
}

std::vector<std::string> MenuTest::DrawnTexts() const {
  std::vector<std::string> texts;
  for (const SeenCall& call : seen_) {
    if (call.hash == kDrawText) texts.push_back(call.strings[0]);
  }
  return texts;
}

int MenuTest::SoundsPlayed() const {
  int count = 0;
  // The stop call that goes before a play is not counted, so one navigation sound counts as 1.
  for (const SeenCall& call : seen_) count += call.hash == kPlaySound ? 1 : 0;
  return count;
}

MenuBase* MenuTest::PlainPage(MenuController& controller, int n, const std::string& title) {
  auto* page = new MenuBase(new MenuItemTitle(title));
  controller.AddMenu(page);
  for (int k = 0; k < n; ++k) page->AddItem(new MenuItemDefault("row " + std::to_string(k)));
  return page;
}
