/*
 * Paints the help popup from fixed text tables and handles its messages. Each WM_PAINT redraws the
 * whole client area: PaintHelp fills the background, then draws the header, the key table and two
 * text sections at fixed heights. The window keeps no state of its own beyond g_helpWindow, which
 * is cleared when it is destroyed.
 */
#include "app/popups/help_window.h"

#include "app/common/app_state.h"
#include "app/common/look.h"
#include "app/common/owner_buttons.h"
#include "app/popups/section_box.h"
#include "platform/ui/image.h"

ui::Hwnd g_helpWindow = 0;

namespace {

constexpr ui::Colour kKeyCapFill = ui::Rgb(0x0E, 0x24, 0x1C);
constexpr ui::Colour kKeyCapLight = ui::Rgb(0x50, 0xB0, 0x8C);
constexpr ui::Colour kKeyCapDark = ui::Rgb(0x02, 0x08, 0x08);

struct KeyRow {
  const wchar_t* cap;
  const wchar_t* meaning;
};
const KeyRow kKeyRows[] = {
    {L"Left  /  Right", L"move the paddle"},
    {L"Space", L"serve the sat"},
    {L"P", L"pause"},
};

const wchar_t* const kRunLines[] = {
    L"Connect Kivo, then Play.",
    L"Enter is 5,000 sats in one prompt.",
    L"2,000 to the house.  3,000 to this week's pot.",
    L"Three lives. No continues.",
    L"Clear the wall. The sat gets faster.",
    L"After the game, Record score writes the result on-chain (1 sat).",
};
// Seven lines are all the box has room for: its text starts at 528 + 57 = 585 and ends at 585 + 7
// * 24 = 753, with the box ending at 756. An eighth line needs a taller box, and the Close button
// at 772 moved down.
const wchar_t* const kPotLines[] = {
    L"Every game feeds the pot.",
    L"Record score posts a signed row on the Brikfall watch.",
    L"Every cabinet reads that, not a local list.",
    L"ARC pays the top three each UTC week (50 / 30 / 20).",
    L"Fewer than three: 60 / 40, or 100% if only one.",
    L"Kivo balance is your wallet.",
    L"Current weekly pot is the prize pool, not yours until a payout.",
};

// DT_NOPREFIX prints an ampersand as it is instead of underlining the next letter.
constexpr uint32_t kOneLine = ui::DT_SINGLELINE | ui::DT_NOPREFIX;

void DrawLine(ui::Dc* dc, const wchar_t* text, ui::Rect rect, uint32_t flags) {
  ui::DrawTextIn(dc, text, rect, flags | kOneLine);
}

void PaintHelp(ui::Hwnd window) {
  ui::PaintInfo info;
  ui::Dc* dc = ui::BeginPaintOf(window, info);
  if (dc) {
    const ui::Rect client = ui::ClientRect(window);
    const int w = client.Width();
    ui::FillSolid(dc, client, COLOR_BACKGROUND);
    DrawPopupHeader(dc, w);
    DrawKeyTable(dc, ui::Rect{24, 88, w - 24, 282});
    DrawTextSection(dc, ui::Rect{24, 298, w - 24, 512}, L"The run", kRunLines);
    DrawTextSection(dc, ui::Rect{24, 528, w - 24, 756}, L"The weekly pot", kPotLines);
  }
  // Outside the check on dc, so that the begin call is paired with an end call even when it gave
  // no dc.
  ui::EndPaintOf(window, info);
}

}  // namespace

// Rows are 26 px high and 32 px apart. With the box at 88 the content starts at 145, so the three
// caps start at 145, 177 and 209. Font and colours are set on a saved state, so the caller's come
// back afterwards.
void DrawKeyTable(ui::Dc* dc, const ui::Rect& box) {
  int y = DrawSectionBox(dc, box, L"Controls");
  const int saved = ui::SaveState(dc);
  if (g_fontBody) ui::SelectFont(dc, g_fontBody);
  ui::SetTextColour(dc, COLOR_TEXT);
  ui::SetTransparentText(dc, true);
  for (const KeyRow& row : kKeyRows) {
    const ui::Rect cap{box.left + 20, y, box.left + 170, y + 26};
    ui::FillSolid(dc, cap, kKeyCapFill);
    DrawBevel(dc, cap, kKeyCapLight, kKeyCapDark, false);
    DrawLine(dc, row.cap, cap, ui::DT_CENTER | ui::DT_VCENTER);
    DrawLine(dc, row.meaning, ui::Rect{box.left + 186, y, box.right - 20, y + 26}, ui::DT_LEFT | ui::DT_VCENTER);
    y += 32;
  }
  ui::RestoreState(dc, saved);
}

ui::LResult HelpWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::WM_CREATE:
      CreateOwnerButton(window, L"Close", IDC_HELP_CLOSE, 584, 772, 120, 36);
      ApplyDarkTitleBar(window);
      if (g_icon32) ui::SetWindowIcons(window, g_icon32, g_icon16);
      return 0;
    // Claims the erase as done: PaintHelp fills the whole client area itself, and erasing first
    // would flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: PaintHelp(window); return 0;
    case ui::WM_DRAWITEM:
      PaintOwnerButton(reinterpret_cast<const ui::DrawItem*>(lp));
      return 1;
    case ui::WM_COMMAND: {
      const int id = int(ui::LowWord(wp));
      if (id == IDC_HELP_CLOSE || id == ui::IDCANCEL) ui::DestroyWindowOf(window);
      return 0;
    }
    case ui::WM_DESTROY:
      // Compared first, so that a window going away cannot clear the handle of another one that is
      // open.
      if (g_helpWindow == window) g_helpWindow = 0;
      return 0;
    default: return ui::DefaultProcedure(window, msg, wp, lp);
  }
}
