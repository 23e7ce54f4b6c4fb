// Loading the weekly board on a worker thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/board_building.h"

// The payload of WM_APP_BOARD_LOADED: made by the board thread, owned and freed by the main window.
struct BoardLoadResult {
  std::vector<BoardEntry> board;              // this week's rows in board order, at most 20
  BoardEntry best;                            // the best score ever, meaningful only when hasBest
  bool hasBest = false;
  std::string message;                        // the empty-board text, or ""
  std::map<std::string, std::string> avatars; // avatar image bytes by display name
};

// Starts a board load, or notes that one more is wanted while one runs. UI thread.
void RefreshWeeklyBoard();
// Replaces g_avatarImages with images decoded from the avatars' bytes. UI thread.
void BuildAvatarImages(const std::map<std::string, std::string>& avatars);
