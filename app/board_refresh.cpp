#include "app/board_refresh.h"

#include "app/app_state.h"
#include "app/board_avatars.h"
#include "app/board_local_scores.h"
#include "app/main_window.h"
#include "app/threads.h"
#include "app/workers.h"
#include "platform/os/os.h"

// One load at a time: a request during a load is remembered for one more load.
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
  LocalScoreSnapshot snapshot = TakeLocalScoreSnapshot();
  if (!StartDetachedThread([snapshot = std::move(snapshot)] { LoadWeeklyBoard(snapshot); })) {
    // No thread: end the load at once, so the button does not stay disabled.
    auto* result = new BoardLoadResult;
    result->message = "error: could not start a worker thread.";
    // The error travels as an ordinary result. If even that cannot be posted, no message will
    // follow, so the flag is cleared here.
    if (!PostBoardLoadResult(result)) g_boardLoading = false;
  }
}

void LoadWeeklyBoard(LocalScoreSnapshot local) {
  // One clock and one budget for the whole load: a load across midnight on Sunday stays in its week.
  const uint64_t deadline = os::TickCount() + BOARD_LOAD_BUDGET_MS;
  const int64_t now = BoardNow();
  auto* result = new BoardLoadResult;
  result->complete = LoadChainBoard(now, deadline - BOARD_AVATAR_RESERVE_MS, result->board, result->best,
                                    result->hasBest, result->message);
  MergeLocalWeekScores(result->board, local, now);
  MergeLocalBestEver(result->best, result->hasBest, local, now);
  FetchBoardAvatars(*result, deadline);
  PostBoardLoadResult(result);
}

bool PostBoardLoadResult(BoardLoadResult* result) {
  const ui::Hwnd main = g_mainWindow.load();
  // Ownership passes only with a successful post; either way the caller must not touch result
  // afterwards.
  if (main && ui::Post(main, WM_APP_BOARD_LOADED, 0, ui::LParam(reinterpret_cast<intptr_t>(result)))) return true;
  delete result;
  return false;
}

void FetchBoardAvatars(BoardLoadResult& result, uint64_t deadlineTick) {
  std::vector<BoardEntry> rows = result.board;
  if (result.hasBest) rows.push_back(result.best);
  result.avatars = FetchAvatarDiscs(rows, deadlineTick);
}
