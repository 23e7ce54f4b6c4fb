#include "app/board/board_refresh.h"

#include "app/board/board_avatars.h"
#include "app/board/board_local_scores.h"
#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/threads.h"
#include "app/common/workers.h"
#include "platform/os/os.h"

namespace {
// The further load asked for during a load says "Loading" only when one of its requests did.
bool g_reloadAnnounce = false;
}  // namespace

// One load at a time: a request during a load is remembered for one more load.
void RefreshWeeklyBoard(bool announce) {
  if (g_boardLoading) {
    if (!g_boardReloadPending) g_reloadAnnounce = false;
    g_boardReloadPending = true;
    g_reloadAnnounce = g_reloadAnnounce || announce;
    return;
  }
  ui::Hwnd main = g_mainWindow.load();
  if (!main) return;
  g_boardLoading = true;
  if (ui::Hwnd button = ui::ChildById(main, IDC_WEEKLY_BOARD)) ui::EnableWindowAs(button, false);
  if (announce) SetStatusText(BOARD_LOADING_TEXT);
  LocalScoreSnapshot snapshot = TakeLocalScoreSnapshot();
  if (!StartDetachedThread([snapshot = std::move(snapshot)] { LoadWeeklyBoard(snapshot); })) {
    // No thread: end the load at once, so the button does not stay disabled.
    auto* result = new BoardLoadResult;
    result->message = "error: could not start a worker thread.";
    if (!PostBoardLoadResult(result)) g_boardLoading = false;
  }
}

bool StatusShowsBoardLoading() {
  const ui::Hwnd status = MainControl(IDC_STATUS);
  return status && ui::GetText(status) == BOARD_LOADING_TEXT;
}

bool TakeReloadAnnounce() {
  const bool announce = g_reloadAnnounce;
  g_reloadAnnounce = false;
  return announce;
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
  if (main && ui::Post(main, WM_APP_BOARD_LOADED, 0, ui::LParam(reinterpret_cast<intptr_t>(result)))) return true;
  delete result;
  return false;
}

void FetchBoardAvatars(BoardLoadResult& result, uint64_t deadlineTick) {
  std::vector<BoardEntry> rows = result.board;
  if (result.hasBest) rows.push_back(result.best);
  result.avatars = FetchAvatarDiscs(rows, deadlineTick);
}
