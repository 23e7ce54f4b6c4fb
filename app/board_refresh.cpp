#include "app/board_refresh.h"

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/workers.h"
#include "platform/ui/image.h"

// A request during a load is remembered for one more load. Reading the board from the chain is not
// part of this build: each load ends at once with no rows and says so.
void RefreshWeeklyBoard() {
  if (g_boardLoading) {
    g_boardReloadPending = true;
    return;
  }
  ui::Hwnd main = g_mainWindow.load();
  if (!main) return;
  g_boardLoading = true;
  if (ui::Hwnd button = ui::ChildById(main, IDC_WEEKLY_BOARD)) ui::EnableWindowAs(button, false);
  SetStatusText(L"Loading this week's board...");
  auto* result = new BoardLoadResult;
  result->message = "The weekly board is not available in this build.";
  if (!ui::Post(main, WM_APP_BOARD_LOADED, 0, reinterpret_cast<ui::LParam>(result))) {
    delete result;
    g_boardLoading = false;
  }
}

// Decoding avatars is not part of this build: the old images are freed and none are made.
void BuildAvatarImages(const std::map<std::string, std::string>&) {
  for (auto& entry : g_avatarImages)
    if (entry.second) ui::DeleteImage(entry.second);
  g_avatarImages.clear();
}
