/*
 * Paints the weekly score board in a popup window, scrolls it, and tracks which rows belong to the
 * connected wallet. The layout is computed twice, once in PaintWeeklyBoard as it draws and once in
 * FirstRowTop and BoardCloseTop as plain arithmetic, and the two must agree. Window height, Close
 * button and scroll range all derive from BoardCloseTop, so the board globals need their data
 * before the window opens. Painting reads only stored values: the scroll offset, the cached
 * handle, the avatar images and the rows. The state is unguarded globals meant for the UI thread.
 */
#include "app/board/board_window.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <mutex>

#include "app/board/board_avatars.h"
#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/http_helpers.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "identity/paymail_service.h"
#include "identity/signing_strings.h"
#include "platform/ui/image.h"
#include "wallet/store/hd_wallet.h"
#include "wallet/vd_kivo_wallet.h"

ui::Hwnd g_boardWindow = 0;
std::vector<BoardEntry> g_weeklyBoard;
BoardEntry g_bestEver;
std::string g_boardMessage;
bool g_hasBestEver = false;

namespace {

constexpr uint32_t kHeadingFlags = ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_NOPREFIX | ui::DT_END_ELLIPSIS;
// The letter of a disc without an image: bold, an em of 38 / 2.2 px.
constexpr int kLetterEm = 17;

// Holds only the part before '@', and is written by RefreshOwnBoardHandle alone.
std::string g_ownBoardHandle;
ui::Font* g_letterFont = nullptr;   // made at the first disc, freed with the window

constexpr int kRowStep = 54;         // DrawBoardRow's rows
constexpr int kCloseGap = 12;        // between the last row and a Close button moved down
constexpr int kCloseHeight = 34;
constexpr int kBottomMargin = 16;    // below the Close button at the end of a scrolled board
// Pixels scrolled down, kept within 0 and ScrollRange by ScrollBoardTo; WM_SIZE sets it to -1 for
// a moment to force a new layout.
int g_boardScroll = 0;

// The top of the week's first row: below the best ever's heading, row and line when there is one.
int FirstRowTop() { return (g_hasBestEver && g_bestEver.score >= 1 ? 124 : 16) + 80; }

// Board height down to the margin under the Close button, less the client height: with the button
// at 796, a 700 px client area scrolls 796 + 34 + 16 - 700 = 146 px. A board that fits gives 0.
int ScrollRange(ui::Hwnd window) {
  return std::max(0, BoardCloseTop() + kCloseHeight + kBottomMargin - ui::ClientRect(window).Height());
}

void ScrollBoardTo(ui::Hwnd window, int y) {
  y = std::max(0, std::min(y, ScrollRange(window)));
  if (y == g_boardScroll) return;
  g_boardScroll = y;
  // The button is a child window, so repainting the board does not move it; it has to be shifted
  // by the same offset as the rows.
  if (ui::Hwnd close = ui::ChildById(window, IDC_BOARD_CLOSE)) ui::MoveWindowTo(close, 400, BoardCloseTop() - y, 110, 34);
  // No erase is requested, because the paint fills the whole client area itself.
  ui::InvalidateWindow(window, false);
}

// The wheel and the keys that move the board; false for any other key.
bool ScrollKey(ui::Hwnd window, uint32_t key) {
  // A page leaves one row of the previous view visible, and is never less than one row even in a
  // very low window.
  const int page = std::max(kRowStep, ui::ClientRect(window).Height() - kRowStep);
  switch (key) {
    case ui::KEY_UP: ScrollBoardTo(window, g_boardScroll - kRowStep); return true;
    case ui::KEY_DOWN: ScrollBoardTo(window, g_boardScroll + kRowStep); return true;
    case ui::KEY_PRIOR: ScrollBoardTo(window, g_boardScroll - page); return true;
    case ui::KEY_NEXT: ScrollBoardTo(window, g_boardScroll + page); return true;
    case ui::KEY_HOME: ScrollBoardTo(window, 0); return true;
    case ui::KEY_END: ScrollBoardTo(window, ScrollRange(window)); return true;
    default: return false;
  }
}

// A payment or a balance refresh holds the wallet lock; the wallet cannot change meanwhile, so the
// handle read before stays and the UI thread does not wait. The read is tried again shortly, so a handle
// that was never read (the lock taken just as the wallet connected) is not lost.
std::string ConnectedWalletAlias() {
  // The lock stays held until the return value is built, so the connected check and the name read
  // see the same wallet state.
  std::unique_lock<std::recursive_mutex> lock(g_walletMutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (const ui::Hwnd main = g_mainWindow.load()) ui::SetTimerOn(main, OWN_HANDLE_TIMER_ID, OWN_HANDLE_RETRY_MS);
    return g_ownBoardHandle;
  }
  return IsWalletConnected() ? CurrentPaymailName() : std::string();
}

void DrawTextWith(ui::Dc* dc, const std::wstring& text, ui::Rect rect, ui::Font* font, ui::Colour colour,
                  uint32_t flags) {
  // Without a font the text uses whichever one the device context already has selected.
  if (font) ui::SelectFont(dc, font);
  ui::SetTextColour(dc, colour);
  ui::DrawTextIn(dc, text, rect, flags);
}

// A 1-px line from (left, y) to (right, y), end point excluded.
void GreenLine(ui::Dc* dc, int left, int right, int y) {
  ui::Pen* pen = ui::CreateSolidPen(1, BOARD_GREEN);
  ui::Pen* old = ui::SelectPen(dc, pen);
  ui::MoveToPoint(dc, left, y);
  ui::LineToPoint(dc, right, y);
  // The pen must be out of the device context before it is deleted.
  ui::SelectPen(dc, old);
  ui::DeletePen(pen);
}

// The best-ever row keeps its gold tint even when it is the player's own.
ui::Colour RowFill(bool bestRow, bool own) {
  if (bestRow) return BlendColour(COLOR_PANEL, BOARD_GOLD, 28);
  if (own) return BlendColour(COLOR_PANEL, COLOR_ACCENT, 40);
  return COLOR_PANEL;
}

void OnPaint(ui::Hwnd window) {
  ui::PaintInfo info;
  if (ui::Dc* dc = ui::BeginPaintOf(window, info)) {
    // The drawing code leaves fonts, colours and text mode changed; the saved state undoes that
    // before the paint ends.
    const int saved = ui::SaveState(dc);
    PaintWeeklyBoard(dc, ui::ClientRect(window));
    ui::RestoreState(dc, saved);
  }
  ui::EndPaintOf(window, info);
}

}  // namespace

std::string (*g_ownHandleReader)() = ConnectedWalletAlias;

const std::string& OwnBoardHandle() { return g_ownBoardHandle; }

void RefreshOwnBoardHandle() {
  // The timer is stopped before the read, since a read that finds the wallet busy sets it again;
  // stopping it afterwards would cancel that retry.
  if (const ui::Hwnd main = g_mainWindow.load()) ui::KillTimerOn(main, OWN_HANDLE_TIMER_ID);
  const std::string alias = g_ownHandleReader ? g_ownHandleReader() : std::string();
  // "ann@example" becomes "ann"; without an '@', find returns npos and substr keeps the whole
  // alias.
  const std::string handle = alias.substr(0, alias.find('@'));
  if (handle == g_ownBoardHandle) return;
  g_ownBoardHandle = handle;
  if (g_boardWindow) ui::InvalidateWindow(g_boardWindow, true);
}

int BoardCloseTop() {
  // The last row has no gap after it, so 54 - 50 = 4 px come off. With a best score and 11 rows:
  // 204 + 594 - 4 = 794, and the gap puts the button at 806 instead of 796. With 10 rows the end
  // is 740 and the button keeps its place.
  const int rowsEnd = FirstRowTop() + int(g_weeklyBoard.size()) * kRowStep - (kRowStep - 50);
  return std::max(BOARD_CLOSE_TOP, rowsEnd + kCloseGap);
}

// The stored offset outlives a closed window until the next WM_CREATE, so without a window 0 is
// returned and the board paints from its top.
int BoardScroll() { return g_boardWindow ? g_boardScroll : 0; }

void OpenWeeklyBoardWindow() {
  // Taller by what the rows take below the Close button's place, up to the work area.
  int height = BOARD_WINDOW_HEIGHT + BoardCloseTop() - BOARD_CLOSE_TOP;
  if (const ui::Hwnd main = g_mainWindow.load()) height = std::min(height, ui::WorkAreaNear(main).Height());
  PopupSpec spec{BOARD_WINDOW_CLASS, WeeklyBoardWindowProc, L"Weekly top scores", BOARD_WINDOW_WIDTH,
                 height, false, true, &g_boardWindow};
  spec.replace = true;
  spec.activate = g_appState != APP_PLAYING;
  OpenPopup(spec);
}

void DrawBoardAvatar(ui::Dc* dc, int x, int y, const std::string& name) {
  const ui::Rect square{x, y, x + AVATAR_SIZE, y + AVATAR_SIZE};
  const int saved = ui::SaveState(dc);
  // Corner diameters as large as the square turn the clip into a circle, which trims the image and
  // the disc alike.
  ui::ClipToRoundRect(dc, square, AVATAR_SIZE, AVATAR_SIZE);
  const auto it = g_avatarImages.find(name);
  // A name can be present with a null image; it gets the letter disc too.
  if (it != g_avatarImages.end() && it->second) {
    ui::DrawImageScaled(dc, it->second, square);
  } else {
    ui::FillSolid(dc, square, AVATAR_DISC);
    const std::wstring wide = Utf8ToWide(name);
    const wchar_t letter = wide.empty() ? L'?' : wchar_t(std::towupper(wint_t(wide[0])));
    if (!g_letterFont) g_letterFont = ui::CreateFontOf("Segoe UI", -kLetterEm, 700, ui::QUALITY_ANTIALIASED);
    DrawTextWith(dc, std::wstring(1, letter), square, g_letterFont, AVATAR_LETTER,
                 ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
  }
  // The circular clip is dropped here, before the ring, which would otherwise lose the part of its
  // stroke outside the circle.
  ui::RestoreState(dc, saved);

  const int ring = ui::SaveState(dc);
  ui::SetAntialias(dc, true);
  ui::Pen* pen = ui::CreateSolidPen(1, AVATAR_RING);
  ui::SelectPen(dc, pen);
  // A null brush keeps the ellipse hollow, so the avatar under it stays visible.
  ui::SelectBrush(dc, nullptr);
  ui::DrawEllipse(dc, square);
  ui::RestoreState(dc, ring);
  ui::DeletePen(pen);
}

int DrawBoardRow(ui::Dc* dc, const ui::Rect& client, int top, const BoardEntry& row, const std::wstring& label,
                 ui::Colour border, ui::Colour scoreColour, bool bestRow) {
  const int R = client.right;
  const std::string name = BoardDisplayName(row);
  const std::string& own = OwnBoardHandle();
  // The check for an empty handle keeps a row with an empty name from counting as the player's own
  // when no wallet is connected.
  const bool isOwn = !own.empty() && LowerAscii(own) == LowerAscii(name);
  const ui::Rect box{20, top, R - 20, top + 50};
  ui::FillSolid(dc, box, RowFill(bestRow, isOwn));

  const int saved = ui::SaveState(dc);
  ui::Pen* pen = ui::CreateSolidPen(bestRow ? 2 : 1, border);
  ui::SelectPen(dc, pen);
  ui::SelectBrush(dc, nullptr);
  ui::DrawRoundRect(dc, box, 10, 10);
  ui::RestoreState(dc, saved);
  ui::DeletePen(pen);

  // Without a rank label the avatar moves left into the label's space; the name follows, as it is
  // placed relative to avatarX.
  int avatarX = 36;
  if (!label.empty()) {
    DrawTextWith(dc, label, ui::Rect{30, top, 62, top + 50}, g_fontTitle, border,
                 ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
    avatarX = 68;
  }
  DrawBoardAvatar(dc, avatarX, top + 4, name);
  // Names come from outside: no '&' prefixes.
  DrawTextWith(dc, Utf8ToWide(name), ui::Rect{avatarX + 52, top, R - 160, top + 50}, g_fontButton, COLOR_TEXT,
               ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX | ui::DT_END_ELLIPSIS);
  DrawTextWith(dc, std::to_wstring(row.score), ui::Rect{R - 152, top, R - 36, top + 50}, g_fontNumbers, scoreColour,
               ui::DT_RIGHT | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
  // The 50 px box plus a 4 px gap; this must equal kRowStep, from which BoardCloseTop and the
  // scrolling work.
  return top + 54;
}

void PaintWeeklyBoard(ui::Dc* dc, const ui::Rect& client) {
  const int R = client.right;
  if (g_backgroundBrush) ui::FillRectWith(dc, client, g_backgroundBrush);
  else ui::FillSolid(dc, client, COLOR_BACKGROUND);
  ui::SetTransparentText(dc, true);

  // All vertical positions start from this offset, so a scroll of 54 draws everything 54 px
  // higher.
  const int origin = -BoardScroll();
  int y = origin + 16;
  // FirstRowTop tests the same condition. Unscrolled, the best row starts at 46 and returns 100,
  // so y becomes 124 and the first weekly row lands at 204; without a best score it lands at 96. A
  // change to these distances has to be made there as well.
  if (g_hasBestEver && g_bestEver.score >= 1) {
    DrawTextWith(dc, L"Highest Score Ever", TitleRect(28, origin + 16, R - 28), g_fontTitle, BOARD_GOLD,
                 kHeadingFlags);
    const int next = DrawBoardRow(dc, client, origin + 46, g_bestEver, L"", BOARD_GOLD, BOARD_GOLD, true);
    GreenLine(dc, 28, R - 28, next + 10);
    y = next + 24;
  }
  DrawTextWith(dc, L"Pot accumulates until Saturday noon, UK time.", ui::Rect{28, y, R - 28, y + 24}, g_fontLabel,
               COLOR_MUTED, kHeadingFlags);
  DrawTextWith(dc, L"Top scores for this week.", TitleRect(28, y + 26, R - 28, 36), g_fontTitle, COLOR_TEXT,
               kHeadingFlags);
  GreenLine(dc, 28, R - 28, y + 66);

  int top = y + 80;
  if (g_weeklyBoard.empty()) {
    // The conditional yields a temporary string in both cases, and binding it to a const reference
    // keeps it alive to the end of the block.
    const std::string& message = g_boardMessage.empty() ? std::string("No scores posted yet.") : g_boardMessage;
    DrawTextWith(dc, Utf8ToWide(message), ui::Rect{28, top, R - 28, top + 40}, g_fontButton, COLOR_MUTED,
                 ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
    return;
  }
  for (size_t i = 0; i < g_weeklyBoard.size(); ++i) {
    const bool first = i == 0;
    top = DrawBoardRow(dc, client, top, g_weeklyBoard[i], std::to_wstring(i + 1), first ? BOARD_GOLD : BOARD_GREEN,
                       first ? BOARD_GOLD : COLOR_ACCENT, false);
  }
}

ui::LResult WeeklyBoardWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::WM_CREATE:
      // The offset is reset before the button is created at its unscrolled place, so a new window
      // does not start with the last one's scroll.
      g_boardScroll = 0;
      CreateOwnerButton(window, L"Close", IDC_BOARD_CLOSE, 400, BoardCloseTop(), 110, kCloseHeight);
      ApplyDarkTitleBar(window);
      if (g_icon32) ui::SetWindowIcons(window, g_icon32, g_icon16);
      return 0;
    case ui::WM_PAINT: OnPaint(window); return 0;
    // Reports the background as erased; PaintWeeklyBoard covers it all, and a separate erase would
    // only flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_DRAWITEM:
      PaintOwnerButton(reinterpret_cast<const ui::DrawItem*>(lp));
      return 1;
    case ui::WM_COMMAND: {
      const int id = int(ui::LowWord(wp));
      if (id == IDC_BOARD_CLOSE || id == ui::IDCANCEL) ui::DestroyWindowOf(window);
      return 0;
    }
    case ui::WM_CLOSE: ui::DestroyWindowOf(window); return 0;
    case ui::WM_MOUSEWHEEL:
      // The high word is a signed delta, hence the int16_t cast. One notch away from the user is
      // +120 and moves the board up one row of 54 px; multiplying before dividing lets a finer
      // delta of 30 still move 13 px.
      ScrollBoardTo(window, g_boardScroll - int(int16_t(ui::HighWord(wp))) * kRowStep / 120);
      return 0;
    case ui::WM_KEYDOWN:
      if (ScrollKey(window, uint32_t(wp))) return 0;
      return ui::DefaultProcedure(window, msg, wp, lp);
    case ui::WM_SIZE: {
      // A smaller window than asked for (the work area) scrolls no further than its end.
      const int keep = g_boardScroll;
      // No clamped position equals -1, so ScrollBoardTo cannot return early: it fits the old
      // offset to the new range, places the button and repaints even if the offset stays the same.
      g_boardScroll = -1;
      ScrollBoardTo(window, keep);
      return 0;
    }
    case ui::WM_DESTROY:
      // The handle is cleared only if it is still this window's, so that destroying a replaced
      // window does not wipe its successor's.
      if (g_boardWindow == window) g_boardWindow = 0;
      if (g_letterFont) ui::DeleteFont(g_letterFont);
      // The null makes the next disc drawn create the font again rather than use a deleted one.
      g_letterFont = nullptr;
      return 0;
    default: return ui::DefaultProcedure(window, msg, wp, lp);
  }
}
