// Modal message boxes drawn by the layer in the program's dark look. The owner is disabled while the
// box runs its own loop, so timers keep firing and clicks meant for the owner are dropped. In the
// headless test mode the box is answered from the test's queue.
#include <algorithm>

#include "platform/os/os.h"
#include "platform/ui/dc.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {
namespace {

// ShowMessageBox registers this class on its first use and later boxes share it. BoxProc only
// records an answer in BoxState; the loop in ShowMessageBox sees it, ends and destroys the window.
const char* const kBoxClass = "ui.MessageBox";
constexpr Colour kBoxBack = Rgb(0x06, 0x0C, 0x0A);
constexpr Colour kBoxText = Rgb(0xDC, 0xF0, 0xE4);
constexpr Colour kButtonFace = Rgb(0x14, 0x64, 0x48);
constexpr Colour kButtonPressed = Rgb(0x0C, 0x3C, 0x2C);
constexpr Colour kButtonBorder = Rgb(0x30, 0xA8, 0x70);
constexpr Colour kButtonHot = Rgb(0x38, 0xD4, 0x8C);
constexpr Colour kWarning = Rgb(0xFF, 0xC8, 0x6E);

// Pixels of the client area. kTextWidth is where the text wraps, not the width of the box.
constexpr int kPad = 20, kIconSize = 36, kButtonW = 96, kButtonH = 32, kTextWidth = 440;

// Lives on the stack of ShowMessageBox and is reached through the window's user data, so that link
// must be cut before the function returns.
struct BoxState {
  std::wstring text;
  uint32_t flags = 0;
  int result = 0;
  bool done = false;
  Font* font = nullptr;
  Rect textRect;
};

// The low four bits of flags choose the buttons and the next four the icon. A box with only OK
// also gives IDCANCEL when it is closed without its button.
int CancelAnswer(uint32_t flags) { return (flags & 0x0F) == MB_YESNO ? IDNO : IDCANCEL; }
int DefaultAnswer(uint32_t flags) { return (flags & 0x0F) == MB_YESNO ? IDYES : IDOK; }

void Finish(Hwnd box, int result) {
  // The first answer stands; later ones, such as a second click still in the queue, change
  // nothing.
  if (auto* s = static_cast<BoxState*>(UserData(box)); s && !s->done) {
    s->result = result;
    s->done = true;
  }
}

void DrawIcon(Dc* dc, uint32_t flags, Font* font) {
  uint32_t kind = flags & 0xF0;
  if (!kind) return;
  // Any icon other than the warning takes the bright green, and one that is neither warning nor
  // question shows "i".
  Colour c = kind == MB_ICONWARNING ? kWarning : kButtonHot;
  Rect r{kPad, kPad, kPad + kIconSize, kPad + kIconSize};
  int saved = SaveState(dc);
  SetAntialias(dc, true);
  Pen* pen = CreateSolidPen(2, c);
  SelectPen(dc, pen);
  SelectBrush(dc, nullptr);
  DrawEllipse(dc, r);
  if (font) SelectFont(dc, font);
  SetTextColour(dc, c);
  SetTransparentText(dc, true);
  const wchar_t* glyph = kind == MB_ICONWARNING ? L"!" : kind == MB_ICONQUESTION ? L"?" : L"i";
  DrawTextIn(dc, glyph, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The old pen is put back before ours is deleted, so the Dc never holds a deleted one.
  RestoreState(dc, saved);
  DeletePen(pen);
}

LResult BoxProc(Hwnd box, Msg msg, WParam wp, LParam lp) {
  // Null once ShowMessageBox has cut the link, which is why the cases below test it.
  auto* s = static_cast<BoxState*>(UserData(box));
  switch (msg) {
    case WM_COMMAND: {
      int id = int(LowWord(wp));
      // Cancel goes through CancelAnswer, so in a Yes/No box it becomes IDNO. Other command ids
      // are ignored.
      if (s && (id == IDOK || id == IDYES || id == IDNO || id == IDCANCEL))
        Finish(box, id == IDCANCEL ? CancelAnswer(s->flags) : id);
      return 0;
    }
    case WM_CLOSE:
      if (s) Finish(box, CancelAnswer(s->flags));   // the close box answers Cancel or No
      return 0;
    case WM_KEYDOWN:
      if (s && wp == KEY_RETURN) {
        Finish(box, DefaultAnswer(s->flags));
        return 0;
      }
      if (s && wp == KEY_ESCAPE) {
        Finish(box, CancelAnswer(s->flags));
        return 0;
      }
      return DefaultProcedure(box, msg, wp, lp);
    case WM_ERASEBKGND:
      FillSolid(reinterpret_cast<Dc*>(wp), ClientRect(box), kBoxBack);
      return 1;
    case WM_PAINT: {
      PaintInfo info;
      Dc* dc = BeginPaintOf(box, info);
      if (dc && s) {
        DrawIcon(dc, s->flags, s->font);
        if (s->font) SelectFont(dc, s->font);
        SetTextColour(dc, kBoxText);
        SetTransparentText(dc, true);
        Rect rc = s->textRect;
        DrawTextIn(dc, s->text, rc, DT_WORDBREAK | DT_NOPREFIX);
      }
      // Runs even when nothing was drawn, as each begin needs its end.
      EndPaintOf(box, info);
      return 0;
    }
    case WM_DRAWITEM: {
      const DrawItem* item = reinterpret_cast<const DrawItem*>(lp);
      if (!item || !item->dc) return 0;
      Dc* dc = item->dc;
      bool pressed = item->state & ODS_SELECTED, hot = item->state & ODS_HOTLIGHT;
      // The box colour goes down first, so it shows in the corners that the rounded shape leaves
      // free.
      FillSolid(dc, item->rc, kBoxBack);
      int saved = SaveState(dc);
      Brush* face = CreateSolidBrush(pressed ? kButtonPressed : kButtonFace);
      Pen* border = CreateSolidPen(1, hot || pressed ? kButtonHot : kButtonBorder);
      SelectBrush(dc, face);
      SelectPen(dc, border);
      DrawRoundRect(dc, item->rc, 10, 10);
      if (s && s->font) SelectFont(dc, s->font);
      SetTextColour(dc, kBoxText);
      SetTransparentText(dc, true);
      Rect rc = item->rc;
      if (pressed) rc = Offset(rc, 1, 1);
      DrawTextIn(dc, GetText(item->item), rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      RestoreState(dc, saved);
      DeleteBrush(face);
      DeletePen(border);
      return 1;
    }
    default:
      return DefaultProcedure(box, msg, wp, lp);
  }
}

Size MeasureBoxText(Font* font, const std::wstring& text) {
  // Text is measured before the box exists, so a 1 by 1 bitmap lends its Dc; DT_CALCRECT only
  // computes the rect and draws nothing. Empty text is measured as a space to get the height of a
  // line.
  Dc* dc = CreateBitmapDc(1, 1);
  if (!dc) return Size{kTextWidth, 40};
  if (font) SelectFont(dc, font);
  Rect rc{0, 0, kTextWidth, 0};
  DrawTextIn(dc, text.empty() ? std::wstring(L" ") : text, rc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  DeleteBitmapDc(dc);
  return Size{std::max(rc.Width(), 1), std::max(rc.Height(), 1)};
}

// Headless: the box stays open for the test's hold time, then takes the next queued answer.
void RunTestBox(Hwnd box, bool& quitSeen, int& quitCode) {
  auto pump = [&]() {
    Message m;
    // The limit ends the pump even if handlers keep queuing new messages.
    for (int guard = 0; guard < 100000; ++guard) {
      // False means either an empty queue or WM_QUIT, so the message itself tells them apart.
      if (!NextMessage(m, false)) {
        if (m.msg == WM_QUIT) {
          quitSeen = true;
          quitCode = int(int64_t(m.wp));
        }
        return;
      }
      TranslateKeys(m);
      DispatchToWindow(m);
    }
  };
  pump();
  uint64_t hold = TestBoxHoldMs();
  // The clock moves one tick at a time with a pump after each, so timers due during the hold fire
  // in turn. A hold of 250 makes 250 rounds, fewer if the box is answered or a quit arrives.
  for (uint64_t t = 0; t < hold && !quitSeen; ++t) {
    auto* s = static_cast<BoxState*>(UserData(box));
    if (!s || s->done) return;
    os::SetTestTicks(os::TickCount() + 1);
    pump();
  }
  auto* s = static_cast<BoxState*>(UserData(box));
  if (!s || s->done || quitSeen) return;
  int answer = 0;
  // Without a queued answer the box is closed, which BoxProc turns into Cancel or No.
  if (TakeTestAnswer(answer)) Finish(box, answer);
  else Send(box, WM_CLOSE, 0, 0);
}

}  // namespace
}  // namespace internal

using namespace internal;

int ShowMessageBox(Hwnd owner, const std::wstring& text, const std::wstring& caption, uint32_t flags) {
  // Recorded before the start check, so a box asked for too early is noted as well.
  RecordShownBox(owner, text, caption, flags);
  if (!g_started) return CancelAnswer(flags);
  if (!IsClassRegistered(kBoxClass)) {
    WindowClass cls;
    cls.name = kBoxClass;
    cls.proc = BoxProc;
    cls.background = kBoxBack;
    cls.has_background = true;
    RegisterWindowClass(cls);
  }
  // The owner passed in may be a child; its top-level window is the one to disable and centre on.
  WindowRec* ownerTop = TopOf(Find(owner));
  Hwnd ownerHandle = ownerTop && !ownerTop->destroying ? ownerTop->handle : 0;

  BoxState state;
  state.text = text;
  state.flags = flags;
  state.font = CreateFontOf("Segoe UI", 16, 400, QUALITY_ANTIALIASED);
  Size ts = MeasureBoxText(state.font, text);
  int textLeft = (flags & 0xF0) ? kPad + kIconSize + 16 : kPad;
  int buttons = (flags & 0x0F) == MB_OK ? 1 : 2;
  int buttonsW = buttons * kButtonW + (buttons - 1) * 10;
  // With an icon, text 100 by 20 and two buttons, the text needs 72 + 100 + 20 = 192 and the
  // buttons 202 + 40 = 242, so the minimum of 280 wins. The height is 20 + 36 + 20 + 32 + 20 =
  // 128, and the text starts at 28, centred beside the icon.
  int cw = std::max({textLeft + ts.cx + kPad, buttonsW + 2 * kPad, 280});
  int textH = std::max(ts.cy, (flags & 0xF0) ? kIconSize : 0);
  int ch = kPad + textH + kPad + kButtonH + kPad;
  state.textRect = Rect{textLeft, kPad + std::max(0, (textH - ts.cy) / 2), cw - kPad, kPad + textH};

  Size outer = OuterSizeForClient(WS_CAPTION | WS_SYSMENU, cw, ch);
  int x = kDefaultPosition, y = kDefaultPosition;
  Rect around = ownerHandle ? WindowRect(ownerHandle) : WorkAreaNear(0);
  x = around.left + (around.Width() - outer.cx) / 2;
  y = around.top + (around.Height() - outer.cy) / 2;

  CreateParams cp;
  cp.class_name = kBoxClass;
  cp.text = caption;
  cp.style = WS_CAPTION | WS_SYSMENU;
  cp.x = x;
  cp.y = y;
  cp.width = outer.cx;
  cp.height = outer.cy;
  cp.parent = ownerHandle;
  cp.user = &state;
  Hwnd box = CreateWindowOf(cp);
  if (!box) {
    if (state.font) DeleteFont(state.font);
    return CancelAnswer(flags);
  }
  if (WindowRec* b = Find(box)) {
    b->msgBox = true;
    if (b->sdl && ownerTop && ownerTop->sdl && !g_headless) SDL_SetWindowModalFor(b->sdl, ownerTop->sdl);
  }
  struct Btn { int id; const wchar_t* label; };
  std::vector<Btn> list;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: list.push_back({IDOK, L"OK"}); list.push_back({IDCANCEL, L"Cancel"}); break;
    case MB_YESNO: list.push_back({IDYES, L"Yes"}); list.push_back({IDNO, L"No"}); break;
    default: list.push_back({IDOK, L"OK"}); break;
  }
  // Buttons end at the right padding: for a width of 280 two of them start at 58 and 164, and the
  // second ends at 260.
  int bx = cw - kPad - buttonsW;
  for (const Btn& b : list) {
    Hwnd hb = CreateChild(kButtonClass, b.label, WS_VISIBLE | BS_OWNERDRAW, bx, ch - kPad - kButtonH, kButtonW,
                          kButtonH, box, b.id);
    if (hb) SetWindowFont(hb, state.font);
    bx += kButtonW + 10;
  }

  // Remembered so that an owner that was already disabled, by an outer box for example, stays
  // disabled afterwards.
  bool ownerWasEnabled = ownerHandle && IsEnabled(ownerHandle);
  if (ownerWasEnabled) EnableWindowAs(ownerHandle, false);
  ++g_modalDepth;
  ShowWindowAs(box, SHOW_NORMAL);

  bool quitSeen = false;
  int quitCode = 0;
  if (g_headless) {
    RunTestBox(box, quitSeen, quitCode);
  } else {
    Message m;
    // Ends on an answer or when the box is destroyed some other way; the second case returns the
    // cancel answer.
    while (!state.done && IsWindowAlive(box)) {
      if (!GetNextMessage(m)) {
        quitSeen = true;
        quitCode = int(int64_t(m.wp));
        break;
      }
      TranslateKeys(m);
      DispatchToWindow(m);
    }
  }
  int result = state.done ? state.result : CancelAnswer(flags);

  --g_modalDepth;
  // The owner is enabled before the box is destroyed, so it can take input again by the time the
  // box goes.
  if (ownerWasEnabled && IsWindowAlive(ownerHandle)) EnableWindowAs(ownerHandle, true);
  if (IsWindowAlive(box)) {
    // Messages sent during the destruction then find no state, not a pointer to this stack frame.
    SetUserData(box, nullptr);
    DestroyWindowOf(box);
  }
  // Only now, because the box and its buttons use this font until they are destroyed.
  if (state.font) DeleteFont(state.font);
  if (WindowRec* o = Find(ownerHandle)) {
    // What the box covered and what changed meanwhile paint again, whatever the owner's state was.
    InvalidateTree(o);
    ExposeTop(o);
  }
  if (ownerHandle && IsWindowAlive(ownerHandle) && IsVisible(ownerHandle)) BringToFront(ownerHandle);
  if (quitSeen) PostQuit(quitCode);   // the outer loop ends too
  return result;
}

}  // namespace ui
