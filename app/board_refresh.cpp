#include "app/board_refresh.h"

#include "app/app_state.h"
#include "app/board_avatars.h"
#include "app/main_window.h"
#include "app/workers.h"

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
  if (!PostBoardLoadResult(result)) g_boardLoading = false;
}

bool PostBoardLoadResult(BoardLoadResult* result) {
  const ui::Hwnd main = g_mainWindow.load();
  if (main && ui::Post(main, WM_APP_BOARD_LOADED, 0, ui::LParam(reinterpret_cast<intptr_t>(result)))) return true;
  delete result;
  return false;
}

void FetchBoardAvatars(BoardLoadResult& result) {
  std::vector<BoardEntry> rows = result.board;
  if (result.hasBest) rows.push_back(result.best);
  FetchAvatars(rows, result.avatars);
}
