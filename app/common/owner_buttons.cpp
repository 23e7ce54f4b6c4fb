/*
 * Creates the owner-drawn buttons, turns mouse messages into clicks and paints their faces.
 * CreateOwnerButton puts ButtonSubclassProc in front of the standard procedure, which is kept once
 * and shared by all the buttons. The subclass procedure records hovering in the window property
 * HOT_PROPERTY and asks for a repaint; PaintOwnerButton later reads that property together with
 * the state in the draw item. A click reaches the parent as a posted WM_COMMAND with the button's
 * id.
 */
#include "app/common/owner_buttons.h"

#include <algorithm>
#include <cmath>

#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/look.h"
#include "platform/os/os.h"
#include "platform/ui/dc.h"

namespace {

// The standard button procedure, taken from the first button that is subclassed.
ui::WndProc g_buttonBaseProc = nullptr;

// The colour behind a button, needed for its rounded corners. Only a direct child of the main
// window can be in the header band, judged by its top edge; a button in another window gets
// COLOR_BACKGROUND.
ui::Colour Surroundings(ui::Hwnd button) {
  const ui::Hwnd main = g_mainWindow.load();
  if (main && ui::ParentOf(button) == main && ui::WindowRect(button).top < HEADER_BAND_HEIGHT) return COLOR_HEADER;
  return COLOR_BACKGROUND;
}

// Eight teeth, 45 degrees apart, run from radius 8 to radius 13: for k = 0 the line goes from cx +
// 8 to cx + 13. The ring and the hub are then drawn over their inner ends.
void DrawGear(ui::Dc* dc, const ui::Rect& r, ui::Colour colour) {
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  ui::Pen* pen = ui::CreateSolidPen(2, colour);
  ui::Brush* hub = ui::CreateSolidBrush(colour);
  ui::Pen* oldPen = ui::SelectPen(dc, pen);
  ui::Brush* oldBrush = ui::SelectBrush(dc, nullptr);
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < 8; ++k) {
    const double a = k * pi / 4;
    ui::MoveToPoint(dc, cx + int(8 * std::cos(a)), cy + int(8 * std::sin(a)));
    ui::LineToPoint(dc, cx + int(13 * std::cos(a)), cy + int(13 * std::sin(a)));
  }
  ui::DrawEllipse(dc, ui::Rect{cx - 9, cy - 9, cx + 10, cy + 10});
  ui::SelectBrush(dc, hub);
  ui::DrawEllipse(dc, ui::Rect{cx - 4, cy - 4, cx + 5, cy + 5});
  // The old brush and pen go back first, so dc never holds a deleted object.
  ui::SelectBrush(dc, oldBrush);
  ui::SelectPen(dc, oldPen);
  ui::DeleteBrush(hub);
  ui::DeletePen(pen);
}

}  // namespace

void ApplyDarkTitleBar(ui::Hwnd window) {
  ui::RequestCaptionColours(window, true, COLOR_HEADER, BUTTON_BORDER, COLOR_TEXT);
}

ui::Hwnd CreateOwnerButton(ui::Hwnd parent, const wchar_t* text, int id, int x, int y, int w, int h) {
  ui::Hwnd button = ui::CreateChild(ui::kButtonClass, text ? text : L"",
                                    ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::BS_OWNERDRAW, x, y, w, h, parent, id);
  if (!button) return 0;
  ui::SetWindowFont(button, g_fontButton);
  ui::WndProc previous = ui::SetWindowProcedure(button, ButtonSubclassProc);
  // Every button is of the same class, so the procedure saved from the first one serves the later
  // ones too.
  if (!g_buttonBaseProc) g_buttonBaseProc = previous;
  return button;
}

ui::LResult ButtonSubclassProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::WM_MOUSEMOVE:
      ui::TrackMouseLeave(window);
      // Only the first move onto the button marks it and repaints; without this test each move
      // would repaint it.
      if (!ui::GetProperty(window, HOT_PROPERTY)) {
        ui::SetProperty(window, HOT_PROPERTY, 1);
        ui::InvalidateWindow(window, false);
      }
      ui::SetCursorShape(ui::CURSOR_HAND);
      return 0;
    case ui::WM_MOUSELEAVE:
      ui::RemoveProperty(window, HOT_PROPERTY);
      ui::InvalidateWindow(window, false);
      return 0;
    case ui::WM_LBUTTONDOWN:
      ui::SetCaptureTo(window);
      ui::SetProperty(window, HOT_PROPERTY, 1);
      ui::InvalidateWindow(window, false);
      return 0;
    case ui::WM_LBUTTONUP: {
      // A click is a release inside the button that holds the capture from its own press.
      const bool captured = ui::CaptureWindow() == window;
      // The capture was looked up before this release, which would otherwise wipe out the evidence
      // of the press.
      if (captured) ui::ReleaseCaptureNow();
      const ui::Point pt = ui::PointFromLParam(lp);
      const ui::Rect rc = ui::ClientRect(window);
      // The right and bottom edges are outside: in a client area 100 wide, x = 99 is a click and x
      // = 100 is not.
      if (captured && pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) {
        // Posted rather than sent, so the parent handles the click after this procedure has
        // returned and may even destroy the button then.
        ui::Post(ui::ParentOf(window), ui::WM_COMMAND, ui::MakeWParam(uint32_t(ui::ControlId(window)), 0),
                 ui::LParam(window));
      }
      return 0;
    }
    case ui::WM_SETCURSOR: ui::SetCursorShape(ui::CURSOR_HAND); return 1;
    // Leaves the switch instead of returning, so the standard procedure gets the message for its
    // own cleanup.
    case ui::WM_NCDESTROY: ui::RemoveProperty(window, HOT_PROPERTY); break;
    default: break;
  }
  if (g_buttonBaseProc) return ui::CallProcedure(g_buttonBaseProc, window, msg, wp, lp);
  return ui::DefaultProcedure(window, msg, wp, lp);
}

// Paints from back to front: surroundings, gradient, border, then gear or label. The hover,
// pressed and disabled looks can combine, each adjusting the colours left by the one before.
void PaintOwnerButton(const ui::DrawItem* item) {
  if (!item || !item->dc || !(ui::StyleOf(item->item) & ui::BS_OWNERDRAW)) return;
  ui::Dc* dc = item->dc;
  const ui::Rect rc = item->rc;
  const bool hot = ui::GetProperty(item->item, HOT_PROPERTY) != 0 || (item->state & ui::ODS_HOTLIGHT);
  const bool pressed = (item->state & ui::ODS_SELECTED) != 0;
  const bool disabled = (item->state & ui::ODS_DISABLED) != 0;
  const ui::Colour surroundings = Surroundings(item->item);
  ui::FillSolid(dc, rc, surroundings);

  ui::Colour a = BUTTON_FACE_TOP, b = BUTTON_FACE_BOTTOM;
  if (hot) {
    a = BlendColour(BUTTON_FACE_TOP, COLOR_ACCENT, 90);
    b = BlendColour(BUTTON_FACE_BOTTOM, COLOR_ACCENT, 70);
  }
  // A pressed button swaps the ends of its gradient, so it looks sunken.
  ui::Colour top = pressed ? b : a;
  ui::Colour bottom = pressed ? a : b;
  if (disabled) {
    top = BlendColour(top, surroundings, 120);
    bottom = BlendColour(bottom, surroundings, 120);
  }
  // The flash replaces the colours chosen so far in every second phase: ticks 280 to 559 are lit,
  // 560 to 839 are not. It is worked out only while painting, so it shows only if the button is
  // repainted often enough.
  if (item->ctl_id == IDC_RECORD_SCORE && g_appState == APP_GAME_OVER && g_runFinished &&
      (os::TickCount() / FLASH_PHASE_MS) % 2 == 1) {
    top = BlendColour(COLOR_ACCENT, FLASH_LIGHT, 80);
    bottom = BlendColour(BUTTON_FACE_BOTTOM, COLOR_ACCENT, 80);
  }

  const int saved = ui::SaveState(dc);
  ui::ClipToRoundRect(dc, rc, 14, 14);
  const int h = rc.Height();
  for (int i = 0; i < h; ++i) {
    // Spreads the rows over 0 to 255: with h = 41, row 0 gives 0, row 20 gives 127 and row 40
    // gives 255. A height of 1 would divide by zero, so it takes the top colour.
    const ui::Colour row = h > 1 ? BlendColour(top, bottom, uint32_t(i * 255 / (h - 1))) : top;
    ui::FillSolid(dc, ui::Rect{rc.left, rc.top + i, rc.right, rc.top + i + 1}, row);
  }
  ui::RestoreState(dc, saved);

  ui::Pen* border = ui::CreateSolidPen(1, hot || pressed ? COLOR_ACCENT : BUTTON_BORDER);
  ui::Pen* oldPen = ui::SelectPen(dc, border);
  ui::Brush* oldBrush = ui::SelectBrush(dc, nullptr);
  ui::DrawRoundRect(dc, ui::Rect{rc.left, rc.top, rc.right - 1, rc.bottom - 1}, 14, 14);
  ui::SelectBrush(dc, oldBrush);
  ui::SelectPen(dc, oldPen);
  ui::DeletePen(border);

  const ui::Colour textColour = disabled ? COLOR_MUTED : BUTTON_TEXT;
  ui::Rect textRect = rc;
  if (pressed) {
    textRect.left += 1;
    textRect.top += 1;
    textRect.right += 1;
    textRect.bottom += 1;
  }
  if (item->ctl_id == IDC_SETTINGS) {
    DrawGear(dc, textRect, textColour);
    return;
  }
  ui::SetTextColour(dc, textColour);
  ui::SetTransparentText(dc, true);
  ui::Font* oldFont = g_fontButton ? ui::SelectFont(dc, g_fontButton) : nullptr;
  ui::DrawTextIn(dc, ui::GetText(item->item).substr(0, 127), textRect,
                 ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
  if (g_fontButton) ui::SelectFont(dc, oldFont);
}
