// The built-in "EDIT": a multi-line text box wrapped at its width, with the scroll bar it draws
// itself, a caret, selection by mouse and Shift, the system clipboard and typed text from the
// platform's text input, which runs while an edit control has the focus. The messages and rules are
// in ui.h; the wrapped lines come from text_layout.h.
#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "platform/os/utf8.h"
#include "platform/ui/dc.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {
namespace {

constexpr size_t kDefaultLimit = 2000;
constexpr int kEdge = 2;              // the sunken edge, two rings of one pixel
constexpr int kBarW = 17;             // the scroll bar's width and the height of its arrow boxes
constexpr int kMinThumb = 8;
constexpr int kMarginX = 4;           // between the edge or bar and the text
constexpr int kMarginTop = 2;
constexpr uint32_t kBlinkTimer = 1;
constexpr uint32_t kBlinkMs = 530;
constexpr int kWheelLines = 3;        // lines per wheel notch
constexpr Colour kBlack = Rgb(0, 0, 0);
constexpr Colour kWhite = Rgb(0xFF, 0xFF, 0xFF);

enum class Drag { None, Text, Thumb };

struct EditState {
  TextBlock block;
  bool stale = true;          // the text or font changed since the block was laid out
  int laidWidth = -1;
  size_t anchor = 0, caret = 0;
  bool atLineEnd = false;     // a caret at a wrap point stands at the end of the upper line
  int goalX = -1;             // the x that Up and Down keep; -1: the caret's own
  size_t limit = kDefaultLimit;
  int first = 0;              // the first line shown
  bool caretOn = true;        // the blink phase
  Drag drag = Drag::None;
  int grab = 0;               // a thumb drag: pointer y minus the thumb's top when it began
  int wheel = 0;              // wheel delta not yet scrolled
};

std::map<Hwnd, EditState> g_edits;

EditState* StateOf(Hwnd window) {
  auto it = g_edits.find(window);
  return it == g_edits.end() ? nullptr : &it->second;
}

// ---- geometry

struct Areas {
  Rect inner;   // inside the edge, left of the bar: where the text shows
  Rect bar;     // empty without WS_VSCROLL
  Rect text;    // where lines start: inner less the margins
};

Rect Deflate(const Rect& r, int dx, int dy) {
  Rect d{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
  d.right = std::max(d.right, d.left);
  d.bottom = std::max(d.bottom, d.top);
  return d;
}

Areas AreasOf(const WindowRec* w) {
  Areas a;
  a.inner = Rect{0, 0, w->clientW, w->clientH};
  if (w->style & WS_EX_CLIENTEDGE) a.inner = Deflate(a.inner, kEdge, kEdge);
  if (w->style & WS_VSCROLL) {
    a.bar = Rect{std::max(a.inner.left, a.inner.right - kBarW), a.inner.top, a.inner.right, a.inner.bottom};
    a.inner.right = a.bar.left;
  }
  a.text = Rect{a.inner.left + kMarginX, a.inner.top + kMarginTop, a.inner.right - kMarginX, a.inner.bottom};
  a.text.right = std::max(a.text.right, a.text.left + 1);
  a.text.bottom = std::max(a.text.bottom, a.text.top);
  return a;
}

const TextBlock& Laid(const WindowRec* w, EditState& s) {
  const int width = AreasOf(w).text.Width();
  if (s.stale || width != s.laidWidth) {
    s.block.Layout(w->text, w->font, width);
    s.stale = false;
    s.laidWidth = width;
  }
  return s.block;
}

// The last first line: the one from which every remaining line fits in the height.
int MaxFirst(const TextBlock& b, int height) {
  const std::vector<TextLine>& lines = b.Lines();
  const int n = int(lines.size());
  int f = std::max(n - 1, 0);
  while (f > 0 && lines[size_t(n - 1)].bottom - lines[size_t(f - 1)].top <= height) --f;
  return f;
}

// How many whole lines show from the first one (at least one).
int PageLines(const TextBlock& b, int first, int height) {
  const std::vector<TextLine>& lines = b.Lines();
  int n = 0;
  for (size_t i = size_t(first); i < lines.size() && lines[i].bottom - lines[size_t(first)].top <= height; ++i) ++n;
  return std::max(n, 1);
}

int CaretLine(const WindowRec* w, EditState& s) { return Laid(w, s).LineOf(s.caret, s.atLineEnd); }

struct BarParts {
  Rect up, down, track, thumb;   // thumb empty when there is nothing to scroll
  int maxFirst = 0;
};

BarParts BarOf(const WindowRec* w, EditState& s) {
  BarParts p;
  const Areas a = AreasOf(w);
  const Rect& bar = a.bar;
  const int box = std::min(kBarW, bar.Height() / 2);
  p.up = Rect{bar.left, bar.top, bar.right, bar.top + box};
  p.down = Rect{bar.left, bar.bottom - box, bar.right, bar.bottom};
  p.track = Rect{bar.left, p.up.bottom, bar.right, p.down.top};
  const TextBlock& b = Laid(w, s);
  p.maxFirst = MaxFirst(b, a.text.Height());
  if (p.maxFirst > 0 && p.track.Height() > 0) {
    const int lines = int(b.Lines().size());
    const int shown = lines - p.maxFirst;
    const int h = std::clamp(p.track.Height() * shown / lines, std::min(kMinThumb, p.track.Height()), p.track.Height());
    const int top = p.track.top + (p.track.Height() - h) * s.first / p.maxFirst;
    p.thumb = Rect{bar.left, top, bar.right, top + h};
  }
  return p;
}

// ---- changes of view, caret and text


void ScrollTo(WindowRec* w, EditState& s, int first) {
  const int clamped = std::clamp(first, 0, MaxFirst(Laid(w, s), AreasOf(w).text.Height()));
  if (clamped == s.first) return;
  s.first = clamped;
  InvalidateClient(w, false);
}

// Where the caret stands, in the top-level window's client area: for the input method's window.
void PlaceTextInput(const WindowRec* w, EditState& s) {
  const Areas a = AreasOf(w);
  const TextBlock& b = Laid(w, s);
  const int line = CaretLine(w, s);
  const TextLine& l = b.Lines()[size_t(line)];
  const Point o = OriginInTop(w);
  const int top = a.text.top + l.top - b.Lines()[size_t(s.first)].top;
  SDL_Rect r{o.x + a.text.left + b.XOf(line, s.caret), o.y + top, 1, l.bottom - l.top};
  SDL_SetTextInputRect(&r);
}

bool HasFocus(Hwnd window) { return g_appFocused && g_focus == window; }

// After every move of the caret: it shows at once, and the view follows it.
void CaretMoved(Hwnd window, WindowRec* w, EditState& s) {
  s.caretOn = true;
  if (w->style & ES_AUTOVSCROLL) {
    const TextBlock& b = Laid(w, s);
    const int height = AreasOf(w).text.Height();
    const int line = CaretLine(w, s);
    int first = s.first;
    if (line < first) first = line;
    while (first < line && b.Lines()[size_t(line)].bottom - b.Lines()[size_t(first)].top > height) ++first;
    ScrollTo(w, s, first);
  }
  if (HasFocus(window)) {
    SetTimerOn(window, kBlinkTimer, kBlinkMs);
    PlaceTextInput(w, s);
  }
  InvalidateClient(w, false);
}

void MoveCaret(Hwnd window, WindowRec* w, EditState& s, size_t to, bool extend, bool atLineEnd = false,
               bool keepGoal = false) {
  s.caret = std::min(to, w->text.size());
  if (!extend) s.anchor = s.caret;
  s.atLineEnd = atLineEnd;
  if (!keepGoal) s.goalX = -1;
  CaretMoved(window, w, s);
}

size_t SelStart(const EditState& s) { return std::min(s.anchor, s.caret); }
size_t SelEnd(const EditState& s) { return std::max(s.anchor, s.caret); }

// A position the caret may take: not inside a character cluster ("\r\n" among them).
size_t CaretPlaceAtOrBefore(const WindowRec* w, EditState& s, size_t index) {
  index = std::min(index, w->text.size());
  const TextBlock& b = Laid(w, s);
  while (index > 0 && !b.IsCaretPlace(index)) --index;
  return index;
}

size_t PrevPlace(const WindowRec* w, EditState& s, size_t index) {
  return index == 0 ? 0 : CaretPlaceAtOrBefore(w, s, index - 1);
}

size_t NextPlace(const WindowRec* w, EditState& s, size_t index) {
  const TextBlock& b = Laid(w, s);
  const size_t n = w->text.size();
  if (index >= n) return n;
  ++index;
  while (index < n && !b.IsCaretPlace(index)) ++index;
  return index;
}

// Replaces [from, to) with text; the caret goes after it. The parent hears of the change.
void ReplaceRange(Hwnd window, WindowRec* w, EditState& s, size_t from, size_t to, const std::wstring& text) {
  w->text.replace(from, to - from, text);
  s.stale = true;
  ScrollTo(w, s, s.first);   // shorter text may show fewer lines
  MoveCaret(window, w, s, from + text.size(), false);
  Post(w->parent, WM_COMMAND, MakeWParam(uint32_t(w->id), EN_CHANGE), LParam(window));
}

void DeleteSelection(Hwnd window, WindowRec* w, EditState& s) {
  if (s.anchor != s.caret) ReplaceRange(window, w, s, SelStart(s), SelEnd(s), L"");
}

// The units the text would hold with the selection replaced by insert.
size_t UnitsWith(const WindowRec* w, const EditState& s, const std::wstring& insert) {
  const size_t selected = os::Utf16Length(w->text.substr(SelStart(s), SelEnd(s) - SelStart(s)));
  return os::Utf16Length(w->text) - selected + os::Utf16Length(insert);
}

// Typed input: refused whole when it would pass the limit.
void Type(Hwnd window, WindowRec* w, EditState& s, const std::wstring& input) {
  if (UnitsWith(w, s, input) > s.limit) return;
  ReplaceRange(window, w, s, SelStart(s), SelEnd(s), input);
}

// Every line break as "\r\n".
std::wstring WithCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      out += L"\r\n";
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- the clipboard (text on it has this platform's "\n" line breaks)

void CopySelection(const WindowRec* w, const EditState& s) {
  if (s.anchor == s.caret) return;
  std::wstring text;
  for (size_t i = SelStart(s); i < SelEnd(s); ++i)
    if (!(w->text[i] == L'\r' && i + 1 < w->text.size() && w->text[i + 1] == L'\n')) text += w->text[i];
  SDL_SetClipboardText(ToUtf8(text).c_str());
}

void Paste(Hwnd window, WindowRec* w, EditState& s) {
  if (!SDL_HasClipboardText()) return;
  char* raw = SDL_GetClipboardText();
  std::wstring text = WithCrLf(FromUtf8(raw ? raw : ""));
  SDL_free(raw);
  // What passes the limit is cut off, between characters and never inside a line break.
  const size_t base = UnitsWith(w, s, L"");
  size_t units = base, keep = 0;
  while (keep < text.size()) {
    const size_t take = text[keep] == L'\r' ? 2 : 1;
    const size_t more = os::Utf16Length(text.substr(keep, take));
    if (units + more > s.limit) break;
    units += more;
    keep += take;
  }
  if (keep == 0) return;
  ReplaceRange(window, w, s, SelStart(s), SelEnd(s), text.substr(0, keep));
}

// ---- keys

bool OnKey(Hwnd window, WindowRec* w, EditState& s, uint32_t key) {
  const bool shift = IsKeyDown(KEY_SHIFT), ctrl = IsKeyDown(KEY_CONTROL);
  const TextBlock& b = Laid(w, s);
  const std::vector<TextLine>& lines = b.Lines();
  const int line = CaretLine(w, s);
  const bool selected = s.anchor != s.caret;
  // Up, Down and the page keys go to the same x on another line.
  auto toLine = [&](int target) {
    target = std::clamp(target, 0, int(lines.size()) - 1);
    if (s.goalX < 0) s.goalX = b.XOf(line, s.caret);
    bool end = false;
    const size_t at = b.IndexAt(target, s.goalX, &end);
    MoveCaret(window, w, s, at, shift, end, true);
  };
  switch (key) {
    case KEY_LEFT:
      MoveCaret(window, w, s, selected && !shift ? SelStart(s) : PrevPlace(w, s, s.caret), shift);
      return true;
    case KEY_RIGHT:
      MoveCaret(window, w, s, selected && !shift ? SelEnd(s) : NextPlace(w, s, s.caret), shift);
      return true;
    case KEY_UP:
      if (line > 0) toLine(line - 1);
      return true;
    case KEY_DOWN:
      if (line + 1 < int(lines.size())) toLine(line + 1);
      return true;
    case KEY_PRIOR:
    case KEY_NEXT: {
      const int page = PageLines(b, s.first, AreasOf(w).text.Height());
      const int step = key == KEY_PRIOR ? -page : page;
      ScrollTo(w, s, s.first + step);
      toLine(line + step);
      return true;
    }
    case KEY_HOME:
      MoveCaret(window, w, s, ctrl ? 0 : lines[size_t(line)].start, shift);
      return true;
    case KEY_END:
      if (ctrl) MoveCaret(window, w, s, w->text.size(), shift);
      else MoveCaret(window, w, s, lines[size_t(line)].end, shift, lines[size_t(line)].wraps);
      return true;
    case KEY_DELETE:
      if (selected) DeleteSelection(window, w, s);
      else if (s.caret < w->text.size()) ReplaceRange(window, w, s, s.caret, NextPlace(w, s, s.caret), L"");
      return true;
    case KEY_BACK:
    case KEY_RETURN:
    case KEY_TAB:
      return true;   // their characters come as WM_CHAR
    default:
      break;
  }
  if (!ctrl) return false;
  switch (key) {
    case 'A':
      s.anchor = 0;
      MoveCaret(window, w, s, w->text.size(), true);
      return true;
    case 'C':
      CopySelection(w, s);
      return true;
    case 'X':
      CopySelection(w, s);
      DeleteSelection(window, w, s);
      return true;
    case 'V':
      Paste(window, w, s);
      return true;
    default:
      return false;
  }
}

void OnChar(Hwnd window, WindowRec* w, EditState& s, uint32_t ch) {
  if (ch == '\r' || ch == '\n') {
    Type(window, w, s, L"\r\n");
  } else if (ch == 8) {
    if (s.anchor != s.caret) {
      DeleteSelection(window, w, s);
    } else if (s.caret > 0) {
      size_t from = PrevPlace(w, s, s.caret);
      // Some scripts take back one mark at a time; a line break always goes whole.
      const bool lineBreak = w->text[s.caret - 1] == L'\n';
      if (!lineBreak && s.caret - from > 1 && Laid(w, s).BackspaceTakesOneChar(s.caret)) from = s.caret - 1;
      ReplaceRange(window, w, s, from, s.caret, L"");
    }
  } else if (ch == '\t' || (ch >= 0x20 && ch != 0x7F)) {
    Type(window, w, s, std::wstring(1, wchar_t(ch)));
  }
}

// ---- mouse

// The caret place under a client point; above or below the text, the nearest line's.
size_t PlaceAt(const WindowRec* w, EditState& s, Point p, bool* atLineEnd) {
  const Areas a = AreasOf(w);
  const TextBlock& b = Laid(w, s);
  const int y = p.y - a.text.top + b.Lines()[size_t(s.first)].top;
  const int line = p.y < a.text.top ? std::max(s.first, 0) : b.LineAtY(y);
  return b.IndexAt(line, p.x - a.text.left, atLineEnd);
}

void DragTextTo(Hwnd window, WindowRec* w, EditState& s, Point p) {
  // Dragging past the top or the bottom scrolls a line each move.
  const Areas a = AreasOf(w);
  if (p.y < a.text.top) ScrollTo(w, s, s.first - 1);
  else if (p.y >= a.text.bottom) ScrollTo(w, s, s.first + 1);
  const TextBlock& b = Laid(w, s);
  const int last = std::min(int(b.Lines().size()) - 1, s.first + PageLines(b, s.first, a.text.Height()) - 1);
  const int line = p.y < a.text.top ? s.first : p.y >= a.text.bottom ? last : -1;
  bool end = false;
  size_t at = line >= 0 ? b.IndexAt(line, p.x - a.text.left, &end) : PlaceAt(w, s, p, &end);
  MoveCaret(window, w, s, at, true, end);
}

void ThumbTo(WindowRec* w, EditState& s, int y) {
  const BarParts p = BarOf(w, s);
  const int span = p.track.Height() - p.thumb.Height();
  if (p.maxFirst <= 0 || span <= 0) return;
  const int offset = std::clamp(y - s.grab - p.track.top, 0, span);
  ScrollTo(w, s, (offset * p.maxFirst + span / 2) / span);
}

void OnPress(Hwnd window, WindowRec* w, EditState& s, Point p) {
  const Areas a = AreasOf(w);
  if (Contains(a.bar, p)) {
    const BarParts bar = BarOf(w, s);
    const int page = PageLines(Laid(w, s), s.first, a.text.Height());
    if (Contains(bar.up, p)) ScrollTo(w, s, s.first - 1);
    else if (Contains(bar.down, p)) ScrollTo(w, s, s.first + 1);
    else if (bar.thumb.Height() > 0 && p.y < bar.thumb.top) ScrollTo(w, s, s.first - page);
    else if (bar.thumb.Height() > 0 && p.y >= bar.thumb.bottom) ScrollTo(w, s, s.first + page);
    else if (Contains(bar.thumb, p)) {
      s.drag = Drag::Thumb;
      s.grab = p.y - bar.thumb.top;
      SetCaptureTo(window);
    }
    return;
  }
  SetFocusTo(window);
  if (!(w = Find(window)) || !StateOf(window)) return;
  bool end = false;
  const size_t at = PlaceAt(w, s, p, &end);
  MoveCaret(window, w, s, at, IsKeyDown(KEY_SHIFT), end);
  s.drag = Drag::Text;
  SetCaptureTo(window);
}

// ---- painting

void DrawArrow(Dc* dc, const Rect& box, bool up, Colour colour) {
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    const int y = up ? cy - 2 + i : cy + 1 - i;
    FillSolid(dc, Rect{cx - i, y, cx + i + 1, y + 1}, colour);
  }
}

// The bar in the control's own colours: a darker track, a thumb and arrows toward the text colour.
void PaintBar(Dc* dc, const WindowRec* w, EditState& s, Colour back, Colour text) {
  const BarParts p = BarOf(w, s);
  const Rect bar = AreasOf(w).bar;
  if (bar.Width() <= 0) return;
  const bool active = p.maxFirst > 0;
  FillSolid(dc, bar, MixColour(back, text, 24));
  const Colour box = MixColour(back, text, 48);
  const Colour glyph = active ? MixColour(back, text, 200) : MixColour(back, text, 96);
  FillSolid(dc, p.up, box);
  FillSolid(dc, p.down, box);
  DrawArrow(dc, p.up, true, glyph);
  DrawArrow(dc, p.down, false, glyph);
  if (p.thumb.Height() > 0) FillSolid(dc, Deflate(p.thumb, 2, 0), MixColour(back, text, s.drag == Drag::Thumb ? 150 : 110));
}

// A sunken edge: shadows at the top and left, light at the bottom and right.
void PaintEdge(Dc* dc, const WindowRec* w, Colour back) {
  const Colour outerDark = MixColour(back, kBlack, 110), innerDark = MixColour(back, kBlack, 200);
  const Colour outerLight = MixColour(back, kWhite, 110), innerLight = MixColour(back, kWhite, 50);
  for (int ring = 0; ring < kEdge; ++ring) {
    const Rect r = Deflate(Rect{0, 0, w->clientW, w->clientH}, ring, ring);
    const Colour dark = ring == 0 ? outerDark : innerDark, light = ring == 0 ? outerLight : innerLight;
    FillSolid(dc, Rect{r.left, r.top, r.right - 1, r.top + 1}, dark);
    FillSolid(dc, Rect{r.left, r.top, r.left + 1, r.bottom - 1}, dark);
    FillSolid(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, light);
    FillSolid(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, light);
  }
}

void Paint(Hwnd window) {
  PaintInfo info;
  Dc* dc = BeginPaintOf(window, info);
  WindowRec* w = Find(window);
  if (dc && w && StateOf(window)) {
    LResult answer = Send(w->parent, WM_CTLCOLOREDIT, reinterpret_cast<WParam>(dc), LParam(window));
    w = Find(window);
    EditState* s = StateOf(window);
    if (w && s) {
      const Brush* brush = reinterpret_cast<const Brush*>(answer);
      const Colour back = brush ? BrushColour(brush) : kWhite;
      Colour text = TextColourOf(dc);
      if (!EffectivelyEnabled(w)) text = MixColour(text, back, 128);
      FillSolid(dc, Rect{0, 0, w->clientW, w->clientH}, back);

      const Areas a = AreasOf(w);
      const TextBlock& b = Laid(w, *s);
      const std::vector<TextLine>& lines = b.Lines();
      s->first = std::clamp(s->first, 0, int(lines.size()) - 1);
      const int y = a.text.top - lines[size_t(s->first)].top;
      const bool focused = HasFocus(window);
      // Lines scrolled above the first stay out of the top margin.
      const Rect shown{a.inner.left, a.text.top, a.inner.right, a.inner.bottom};
      const int saved = SaveState(dc);
      ClipToRect(dc, shown);
      // The selection shows inverted, and only while the control has the focus.
      const size_t from = focused ? SelStart(*s) : 0, to = focused ? SelEnd(*s) : 0;
      b.Draw(dc, a.text.left, y, shown.top, shown.bottom, text, from, to, text, back);
      if (focused && s->caretOn) {
        const int line = CaretLine(w, *s);
        const int x = a.text.left + b.XOf(line, s->caret);
        const bool onSelection = from != to && s->caret == from;
        FillSolid(dc, Rect{x, y + lines[size_t(line)].top, x + 1, y + lines[size_t(line)].bottom},
                  onSelection ? back : text);
      }
      RestoreState(dc, saved);
      PaintBar(dc, w, *s, back, text);
      if (w->style & WS_EX_CLIENTEDGE) PaintEdge(dc, w, back);
    }
  }
  EndPaintOf(window, info);
}

LResult SelectionResult(const EditState& s, WParam wp, LParam lp) {
  const size_t from = SelStart(s), to = SelEnd(s);
  if (uint32_t* start = reinterpret_cast<uint32_t*>(wp)) *start = uint32_t(from);
  if (uint32_t* end = reinterpret_cast<uint32_t*>(lp)) *end = uint32_t(to);
  return LResult(uint64_t(uint32_t(from)) | (uint64_t(uint32_t(to)) << 32));
}

void SetSelection(Hwnd window, WindowRec* w, EditState& s, int64_t anchor, int64_t caret) {
  const size_t n = w->text.size();
  auto place = [&](int64_t v) { return CaretPlaceAtOrBefore(w, s, v < 0 || uint64_t(v) > n ? n : size_t(v)); };
  if (anchor < 0) {
    s.anchor = s.caret;
  } else {
    s.anchor = place(anchor);
    s.caret = place(caret);
  }
  s.atLineEnd = false;
  s.goalX = -1;
  CaretMoved(window, w, s);
}

}  // namespace

LResult EditProc(Hwnd window, Msg msg, WParam wp, LParam lp) {
  WindowRec* w = Find(window);
  if (!w) return 0;
  if (msg == WM_CREATE) {
    g_edits.try_emplace(window);
    w->text = WithCrLf(w->text);
    return 0;
  }
  EditState* sp = StateOf(window);
  if (!sp) return DefaultProcedure(window, msg, wp, lp);
  EditState& s = *sp;
  switch (msg) {
    case EM_GETSEL:
      return SelectionResult(s, wp, lp);
    case EM_SETSEL:
      SetSelection(window, w, s, int64_t(wp), int64_t(lp));
      return 0;
    case EM_LIMITTEXT:
      s.limit = wp == 0 ? SIZE_MAX : size_t(wp);
      return 0;
    case EM_GETLIMITTEXT:
      return LResult(std::min<size_t>(s.limit, INT64_MAX));
    case EM_GETLINECOUNT:
      return LResult(Laid(w, s).Lines().size());
    case EM_GETFIRSTVISIBLELINE:
      return s.first;
    case EM_LINEINDEX: {
      const std::vector<TextLine>& lines = Laid(w, s).Lines();
      const int64_t line = int64_t(wp) == -1 ? CaretLine(w, s) : int64_t(wp);
      return line >= 0 && uint64_t(line) < lines.size() ? LResult(lines[size_t(line)].start) : -1;
    }
    case EM_LINEFROMCHAR:
      if (int64_t(wp) == -1) return CaretLine(w, s);
      return Laid(w, s).LineOf(std::min(size_t(wp), w->text.size()), false);
    case EM_POSFROMCHAR: {
      if (wp > w->text.size()) return -1;
      const Areas a = AreasOf(w);
      const TextBlock& b = Laid(w, s);
      const int line = b.LineOf(size_t(wp), false);
      const std::vector<TextLine>& lines = b.Lines();
      return MakePointLParam(a.text.left + b.XOf(line, size_t(wp)),
                             a.text.top + lines[size_t(line)].top - lines[size_t(s.first)].top);
    }
    case WM_SETTEXT: {
      const std::wstring* text = reinterpret_cast<const std::wstring*>(lp);
      w->text = WithCrLf(text ? *text : std::wstring());
      s.stale = true;
      s.first = 0;
      s.anchor = s.caret = 0;
      s.atLineEnd = false;
      s.goalX = -1;
      CaretMoved(window, w, s);
      return 1;
    }
    case WM_SETFONT:
      s.stale = true;
      return DefaultProcedure(window, msg, wp, lp);
    case WM_KEYDOWN:
      if (OnKey(window, w, s, uint32_t(wp))) return 0;
      return DefaultProcedure(window, msg, wp, lp);
    case WM_CHAR:
      OnChar(window, w, s, uint32_t(wp));
      return 0;
    case WM_LBUTTONDOWN:
      OnPress(window, w, s, PointFromLParam(lp));
      return 0;
    case WM_MOUSEMOVE:
      if (CaptureWindow() != window) return 0;
      if (s.drag == Drag::Text) DragTextTo(window, w, s, PointFromLParam(lp));
      else if (s.drag == Drag::Thumb) ThumbTo(w, s, PointFromLParam(lp).y);
      return 0;
    case WM_LBUTTONUP:
      if (CaptureWindow() == window) ReleaseCaptureNow();
      return 0;
    case WM_CAPTURECHANGED:
      s.drag = Drag::None;
      InvalidateClient(w, false);
      return 0;
    case WM_MOUSEWHEEL: {
      s.wheel += int(int16_t(uint16_t(HighWord(wp))));
      const int notches = s.wheel / 120;
      s.wheel -= notches * 120;
      ScrollTo(w, s, s.first - notches * kWheelLines);
      return 0;
    }
    case WM_SETCURSOR:
      if (Hwnd(wp) == window) {
        const Point o = ClientToScreen(window, Point{0, 0}), c = CursorPosition();
        if (Contains(AreasOf(w).bar, Point{c.x - o.x, c.y - o.y})) {
          SetCursorShape(CURSOR_ARROW);
          return 1;
        }
      }
      return DefaultProcedure(window, msg, wp, lp);
    case WM_SETFOCUS:
      SDL_StartTextInput();
      CaretMoved(window, w, s);
      return 0;
    case WM_KILLFOCUS:
      SDL_StopTextInput();
      KillTimerOn(window, kBlinkTimer);
      InvalidateClient(w, false);
      return 0;
    case WM_TIMER:
      if (wp != kBlinkTimer) return DefaultProcedure(window, msg, wp, lp);
      s.caretOn = !s.caretOn;
      InvalidateClient(w, false);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;   // the paint covers the whole control
    case WM_NCDESTROY:
      g_edits.erase(window);
      return DefaultProcedure(window, msg, wp, lp);
    default:
      return DefaultProcedure(window, msg, wp, lp);
  }
}

}  // namespace internal
}  // namespace ui
