// Loading the weekly board on a worker thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/board/board_avatars.h"
#include "app/board/board_building.h"
#include "app/board/board_local_scores.h"

// The payload of WM_APP_BOARD_LOADED: made by the board thread, owned and freed by the main window.
struct BoardLoadResult {
  std::vector<BoardEntry> board;              // this week's rows in board order, at most 20
  BoardEntry best;                            // the best score ever, meaningful only when hasBest
  bool hasBest = false;
  std::string message;                        // the empty-board text, or ""
  bool complete = true;                       // false: the chain could not be read whole in time
  AvatarImages avatars;                       // ready avatar discs by display name, freed with the result
};

// What a board load shows on the status line while it runs.
constexpr const wchar_t* BOARD_LOADING_TEXT = L"Loading this week's board...";

// Starts a board load, or notes that one more is wanted while one runs. UI thread. With announce
// false (the load after a recorded score) the status line keeps what it shows: the load's end then
// leaves it too, since the load's result replaces only its own "Loading" text.
void RefreshWeeklyBoard(bool announce = true);
// Whether the status line still shows the text the running load put there.
bool StatusShowsBoardLoading();
// Whether the further load noted during a load was asked with announce; clears the note.
bool TakeReloadAnnounce();
// The board thread's whole job: the chain board, the local merges, the avatars, one posted result.
void LoadWeeklyBoard(LocalScoreSnapshot local);
// Hands the result to the main window as WM_APP_BOARD_LOADED; when the window is gone (the program
// is closing under a board thread still running), frees it instead. False then. Any thread.
bool PostBoardLoadResult(BoardLoadResult* result);
// The load's avatar step, once its rows are in: result.avatars := the discs of the board's rows followed
// by the best ever's (when hasBest), fetched and made by deadlineTick (os::TickCount). Blocks on the
// network (board thread).
void FetchBoardAvatars(BoardLoadResult& result, uint64_t deadlineTick);
