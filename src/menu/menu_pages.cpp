// Page drawing and navigation: blocks of 11 rows, wrapping at both ends,
// with the input delay that paces a held key.
#include "menu/menu_pages.h"

#include "menu/menu_input.h"
#include "menu/menu_layout.h"
#include "menu/menu_natives.h"

namespace {

constexpr std::uint32_t kNavigationDelayMs = 150;
constexpr std::uint32_t kBackDelayMs = 200;

}  // namespace

MenuBase::~MenuBase() {
  delete title;
  for (MenuItemBase* row : items) delete row;
}

// The row must come from new and be added to one page only, since the destructor deletes each
// pointer it finds here.
void MenuBase::AddItem(MenuItemBase* row) {
  row->menu = this;
  items.push_back(row);
}

void MenuBase::Draw() {
  std::uint32_t position = controller != nullptr ? controller->GetPosition() : 0;
  // The remainder keeps the table index in range whatever position the controller reports.
  float x = menu_layout::kLeftEdge[position % menu_layout::kPositionCount];
  float y = menu_layout::kTitleTop;
  title->Draw(y, x, false);
  y += title->height;
  auto count = static_cast<std::int32_t>(items.size());
  for (std::int32_t k = 0; k < kRowsPerBlock; ++k) {
    std::int32_t i = pageIndex * kRowsPerBlock + k;
    if (i >= count) break;
    MenuItemBase* row = items[i];
    row->Draw(y, x, k == selectedRow);
    // Each row advances y by less than its height, so neighbouring rows overlap by the kRowOverlap
    // fraction.
    y += row->height - row->height * menu_layout::kRowOverlap;
  }
}

std::uint32_t MenuBase::HandleInput() {
  if (inputTaker != nullptr) return 0;
  auto count = static_cast<std::int32_t>(items.size());
  // Rounded up, so a partly filled block counts: 25 rows give 3 blocks with 3 rows in the last, 22
  // rows give 2 blocks with 11.
  std::int32_t blocks = count / kRowsPerBlock + (count % kRowsPerBlock != 0 ? 1 : 0);
  std::int32_t lastRows = count % kRowsPerBlock != 0 ? count % kRowsPerBlock : kRowsPerBlock;

  MenuInput input = ReadMenuInput();
  if (!input.Any()) return 0;
  PlayMenuSound();
  std::uint32_t delay = input.back ? kBackDelayMs : kNavigationDelayMs;

  if (input.select) {
    std::int32_t index = GetSelectedIndex();
    // On an empty page the index is 0 and count is 0, so the test keeps select from reading past
    // the vector.
    if (index >= 0 && index < count) items[index]->OnSelect();
  } else if (input.back) {
    if (controller != nullptr) controller->CloseMenu();
  } else if (count == 0) {
    // A page without rows has nothing to move to.
  } else if (input.up) {
    MoveUp(blocks, lastRows);
  } else {
    MoveDown(blocks, lastRows);
  }
  return delay;
}

void MenuBase::MoveUp(std::int32_t blocks, std::int32_t lastRows) {
  // The test sees the old row, but the decrement happens either way: from row 0 it leaves -1,
  // which both branches below overwrite.
  if (selectedRow-- != 0) return;
  if (pageIndex == 0) {
    pageIndex = blocks - 1;
    selectedRow = lastRows - 1;
  } else {
    --pageIndex;
    selectedRow = kRowsPerBlock - 1;
  }
}

void MenuBase::MoveDown(std::int32_t blocks, std::int32_t lastRows) {
  ++selectedRow;
  // With 25 rows, moving down from block 2, row 2 reaches the limit of 3 and wraps to block 0, row
  // 0.
  std::int32_t limit = pageIndex == blocks - 1 ? lastRows : kRowsPerBlock;
  if (selectedRow != limit) return;
  pageIndex = pageIndex == blocks - 1 ? 0 : pageIndex + 1;
  selectedRow = 0;
}
