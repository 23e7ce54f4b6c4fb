// The weekly board window: the result of the last board load, the best score ever, the pot line and
// this week's rows with their avatars; the player's own rows tinted.
#pragma once

#include <string>
#include <vector>

#include "app/board/board_building.h"
#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

extern ui::Hwnd g_boardWindow;   // the open board window, 0 when none
// What the board window shows: the last load's rows, best score ever and message.
extern std::vector<BoardEntry> g_weeklyBoard;
extern BoardEntry g_bestEver;            // valid only when g_hasBestEver
extern std::string g_boardMessage;
extern bool g_hasBestEver;

constexpr int IDC_BOARD_CLOSE = 1102;
constexpr int BOARD_WINDOW_WIDTH = 540;    // outer size
constexpr int BOARD_WINDOW_HEIGHT = 878;   // a board whose rows end above the Close button's place
constexpr int BOARD_CLOSE_TOP = 796;       // that place

// Colours of the board besides the shared text colours.
constexpr ui::Colour BOARD_GOLD = ui::Rgb(0xE8, 0xC4, 0x48);    // best-ever heading, best row, row 1
constexpr ui::Colour BOARD_GREEN = ui::Rgb(0x30, 0xA8, 0x70);   // separators, rows 2 and below
constexpr ui::Colour AVATAR_DISC = ui::Rgb(0x24, 0x1A, 0x0A);   // a disc without an image
constexpr ui::Colour AVATAR_LETTER = ui::Rgb(0xF6, 0xE8, 0xC8);
constexpr ui::Colour AVATAR_RING = ui::Rgb(0xA8, 0x6C, 0x18);

// Replaces any open board window with a new one beside the main window. During a run it is shown
// without taking the focus, so the run's keys keep reaching the game. UI thread.
void OpenWeeklyBoardWindow();
// The window procedure of the class BOARD_WINDOW_CLASS (controls.h).
ui::LResult WeeklyBoardWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);

// Where the Close button stands: its place, or below the last row of a longer board. The window is
// taller by as much, up to the work area; past it the board scrolls (the wheel, the arrow keys, Page
// Up and Down, Home and End), the Close button with it.
int BoardCloseTop();
// How far the open board is scrolled; 0 when it fits its window.
int BoardScroll();

// Paints the whole board into the client rectangle, scrolled by BoardScroll.
void PaintWeeklyBoard(ui::Dc* dc, const ui::Rect& client);
// Paints one row at top (its border, score colour and the best row's tint as given; label "" for the
// best row) and returns the top of the next.
int DrawBoardRow(ui::Dc* dc, const ui::Rect& client, int top, const BoardEntry& row, const std::wstring& label,
                 ui::Colour border, ui::Colour scoreColour, bool bestRow);
// The 38 px avatar circle at (x, y): name's image, else a disc with its initial letter; then the ring.
void DrawBoardAvatar(ui::Dc* dc, int x, int y, const std::string& name);

// The name under which the player's own rows appear: the connected wallet's alias, "" without one.
// Read from the wallet by RefreshOwnBoardHandle only, never while painting, so a payment that holds
// the wallet's mutex cannot stall the board's paint.
const std::string& OwnBoardHandle();
// Reads the alias again: when a board is installed, after a connect and after Unbind; repaints an open
// board when it changed. A read that finds the wallet busy keeps the handle and is tried again on
// OWN_HANDLE_TIMER_ID of the main window. UI thread.
void RefreshOwnBoardHandle();
constexpr uint32_t OWN_HANDLE_TIMER_ID = 43;
constexpr uint32_t OWN_HANDLE_RETRY_MS = 250;
// Where RefreshOwnBoardHandle reads the alias (the connected wallet's alias, "" without one). A test
// seam: tests may put their own reader here.
extern std::string (*g_ownHandleReader)();
