// The message queue and loop, sending, the default window procedure and timers. Posted messages come
// first, then input, then WM_PAINT, then WM_TIMER: paints and timers are made only when nothing else
// waits.
#include <algorithm>
#include <atomic>

#include "platform/os/os.h"
#include "platform/ui/dc.h"
#include "platform/ui/window_internal.h"

namespace ui {
namespace internal {

// Post and PostQuit leave their work under g_queueMutex and wake the loop with an SDL event.
// NextMessage takes that work, feeds SDL events to HandleSdlEvent, and makes up paint and timer
// messages itself; RunMessageLoop passes each message through TranslateKeys and DispatchToWindow
// to the window's procedure. Send skips the queues and calls the procedure directly. Pending input
// and timers are used without a lock, so they belong to the loop's thread alone.
std::mutex g_queueMutex;
std::deque<Message> g_posted;
// The handles Post accepts, kept under the queue's mutex so that Post need not look into the
// unlocked window table.
std::set<Hwnd> g_aliveForPost;
// A flag and not a queued message, so the quit is reported after the posted messages run out but
// ahead of waiting input.
bool g_quitPending = false;
int g_quitCode = 0;
uint32_t g_wakeEvent = 0;
std::deque<Message> g_inputPending;

namespace {

// True from the push of a wake event until the loop sees it, so ten posts in a row put one event
// into SDL's queue.
std::atomic<bool> g_wakePushed{false};

struct Timer {
  uint32_t period = 1;
  uint64_t due = 0;
};
std::map<std::pair<Hwnd, uint32_t>, Timer> g_timers;

constexpr uint64_t kSizeMoveQuietMs = 250;

// Rests on the numeric order of the message codes: a new code inside either range is treated as
// input and withheld from disabled windows.
bool IsInputMessage(Msg m) {
  return (m >= WM_KEYDOWN && m <= WM_CHAR) || (m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL);
}

// A user's move or resize has ended when no move or size event came for a quiet time.
void EndQuietSizeMoves() {
  uint64_t now = os::TickCount();
  // Handles are collected first because a procedure may create or destroy windows, which would
  // change the map during the walk.
  std::vector<Hwnd> ended;
  for (auto& [h, rec] : g_windows)
    if (rec->sizeMoveActive && now - rec->lastSizeMoveTick >= kSizeMoveQuietMs) {
      rec->sizeMoveActive = false;
      ended.push_back(h);
    }
  for (Hwnd h : ended)
    if (Find(h)) Send(h, WM_EXITSIZEMOVE, 0, 0);
}

bool DueTimer(Message& msg) {
  uint64_t now = os::TickCount();
  auto best = g_timers.end();
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
    if (it->second.due <= now && (best == g_timers.end() || it->second.due < best->second.due)) best = it;
  if (best == g_timers.end()) return false;
  Timer& t = best->second;
  // No catching up after a stall: one WM_TIMER, then the next period from now.
  t.due += t.period;
  // With a period of 100 and a due time of 1000, a call at 1020 keeps the rhythm and sets 1100,
  // while one at 1450 skips the missed ticks and sets 1550.
  if (t.due <= now) t.due = now + t.period;
  msg = Message{best->first.first, WM_TIMER, best->first.second, 0};
  return true;
}

// At most 100 ms, less when a timer is nearer: one due in 30 ms gives 30, and an overdue one gives
// 1.
uint32_t WaitBudgetMs() {
  uint64_t now = os::TickCount();
  uint64_t wait = 100;
  for (auto& [k, t] : g_timers) wait = std::min(wait, t.due > now ? t.due - now : 0);
  for (auto& [h, rec] : g_windows)
    if (rec->sizeMoveActive) wait = std::min<uint64_t>(wait, kSizeMoveQuietMs);
  return uint32_t(std::max<uint64_t>(wait, 1));
}

}  // namespace

// False means either WM_QUIT or, when nothing waits and waiting is not wanted or possible, an
// empty message.
bool NextMessage(Message& msg, bool wait) {
  for (;;) {
    {
      // The lock ends with this block: the code below can run window procedures, and one that
      // posts would deadlock on a mutex still held.
      std::unique_lock<std::mutex> lock(g_queueMutex);
      while (!g_posted.empty()) {
        msg = g_posted.front();
        g_posted.pop_front();
        // The window may have gone since the message was posted; such messages are dropped.
        if (Find(msg.window)) return true;
      }
      if (g_quitPending) {
        g_quitPending = false;
        msg = Message{0, WM_QUIT, WParam(int64_t(g_quitCode)), 0};
        return false;
      }
    }
    while (!g_inputPending.empty()) {
      msg = g_inputPending.front();
      g_inputPending.pop_front();
      WindowRec* w = Find(msg.window);
      // Checked as the message is taken out, since the window may have been disabled after the
      // input was queued.
      if (w && (!IsInputMessage(msg.msg) || EffectivelyEnabled(w))) return true;
    }
    SDL_Event ev;
    if (g_started && SDL_PollEvent(&ev)) {
      HandleSdlEvent(ev);
      // Back to the top after each event, so that what it produced is delivered before the next
      // one is read.
      continue;
    }
    EndQuietSizeMoves();
    if (WindowRec* w = NextToPaint()) {
      msg = Message{w->handle, WM_PAINT, 0, 0};
      return true;
    }
    PresentDirty();
    if (DueTimer(msg)) return true;
    if (!wait || !g_started) {
      msg = Message{};
      return false;
    }
    // The wait removes the event from SDL's queue, so it must be handled here; after a timeout the
    // loop just looks again.
    if (SDL_WaitEventTimeout(&ev, int(WaitBudgetMs()))) HandleSdlEvent(ev);
  }
}

// The loop reads g_posted again after this, so a message posted just before the flag is cleared is
// still found.
void NoteWakeSeen() { g_wakePushed.store(false); }

void KillTimersOf(Hwnd window) {
  for (auto it = g_timers.begin(); it != g_timers.end();)
    it = it->first.first == window ? g_timers.erase(it) : std::next(it);
}

bool TimerDue() {
  uint64_t now = os::TickCount();
  for (auto& [k, t] : g_timers)
    if (t.due <= now) return true;
  return false;
}

void DropQueuedFor(Hwnd window) {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(), [&](const Message& m) { return m.window == window; }),
                   g_posted.end());
  }
  g_inputPending.erase(std::remove_if(g_inputPending.begin(), g_inputPending.end(),
                                      [&](const Message& m) { return m.window == window; }),
                       g_inputPending.end());
}

}  // namespace internal

using namespace internal;

bool Post(Hwnd window, Msg msg, WParam wp, LParam lp) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (!g_aliveForPost.count(window)) return false;
  g_posted.push_back(Message{window, msg, wp, lp});
  // Wake a loop waiting for SDL events; one wake event at a time is enough.
  if (g_started && !g_wakePushed.exchange(true)) {
    SDL_Event ev{};
    ev.type = g_wakeEvent;
    SDL_PushEvent(&ev);
  }
  return true;
}

// Runs before anything queued. A missing window gives 0, the same as a procedure that answers 0.
LResult Send(Hwnd window, Msg msg, WParam wp, LParam lp) {
  WindowRec* w = Find(window);
  if (!w || !w->proc) return 0;
  return w->proc(window, msg, wp, lp);
}

void PostQuit(int exitCode) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_quitPending = true;
  g_quitCode = exitCode;
  if (g_started && !g_wakePushed.exchange(true)) {
    SDL_Event ev{};
    ev.type = g_wakeEvent;
    SDL_PushEvent(&ev);
  }
}

bool GetNextMessage(Message& msg) { return NextMessage(msg, true); }

void TranslateKeys(const Message& msg) {
  if (msg.msg != WM_KEYDOWN) return;
  // Printable characters come from text input; these keys type a control character.
  uint32_t ch = 0;
  switch (msg.wp) {
    case KEY_RETURN: ch = '\r'; break;
    case KEY_BACK: ch = 8; break;
    case KEY_TAB: ch = '\t'; break;
    case KEY_ESCAPE: ch = 27; break;
    default: return;
  }
  // Put at the front so that the character follows its own key press ahead of input already
  // waiting.
  g_inputPending.push_front(Message{msg.window, WM_CHAR, ch, msg.lp});
}

LResult DispatchToWindow(const Message& msg) {
  WindowRec* w = Find(msg.window);
  if (!w || !w->proc) return 0;
  // NextMessage does not test posted messages for this, and the window may have been disabled
  // since the fetch.
  if (IsInputMessage(msg.msg) && !EffectivelyEnabled(w)) return 0;   // a disabled window gets no input
  if (msg.msg == WM_PAINT) {
    PaintNow(w);   // validates even when the procedure never begins a paint
    return 0;
  }
  return w->proc(msg.window, msg.msg, msg.wp, msg.lp);
}

int RunMessageLoop() {
  Message msg;
  while (GetNextMessage(msg)) {
    TranslateKeys(msg);
    DispatchToWindow(msg);
  }
  // The loop ends with WM_QUIT in msg; the signed cast brings a negative exit code back intact.
  return int(int64_t(msg.wp));
}

LResult DefaultProcedure(Hwnd window, Msg msg, WParam wp, LParam lp) {
  WindowRec* w = Find(window);
  if (!w) return 0;
  switch (msg) {
    case WM_CLOSE:
      DestroyWindowOf(window);
      return 0;
    case WM_SYSKEYDOWN:
      if (wp == KEY_F4 && (lp & KEY_FLAG_ALT)) {
        if (WindowRec* top = TopOf(w)) Send(top->handle, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == KEY_ESCAPE) {
        WindowRec* top = TopOf(w);
        // Escape cancels only a top-level window that has an owner; a main window ignores it.
        if (top && top->parent) Send(top->handle, WM_COMMAND, MakeWParam(IDCANCEL, 0), 0);
      }
      return 0;
    case WM_ERASEBKGND: {
      const WindowClass& cls = w->klass->cls;
      if (!cls.has_background || !wp) return 0;
      FillSolid(reinterpret_cast<Dc*>(wp), Rect{0, 0, w->clientW, w->clientH}, cls.background);
      return 1;
    }
    case WM_SETCURSOR: {
      // The parent may choose the cursor for its children first.
      if (IsChild(w)) {
        // Each parent's default handling asks its own parent first, so the outermost window has
        // the first say and a nonzero answer ends the search.
        if (LResult r = Send(w->parent, WM_SETCURSOR, wp, lp)) return r;
        if (!(w = Find(window))) return 0;
      }
      // wp names the window under the pointer, so a parent asked on behalf of a child does not set
      // its own class cursor.
      if (Hwnd(wp) != window) return 0;
      SetCursorShape(w->klass->cls.cursor);
      return 1;
    }
    case WM_PAINT: {
      PaintInfo info;
      BeginPaintOf(window, info);
      EndPaintOf(window, info);
      return 0;
    }
    case WM_SETTEXT: {
      const std::wstring* text = reinterpret_cast<const std::wstring*>(lp);
      w->text = text ? *text : std::wstring();
      if (w->sdl) SDL_SetWindowTitle(w->sdl, ToUtf8(w->text).c_str());
      return 1;
    }
    case WM_SETFONT:
      w->font = reinterpret_cast<Font*>(wp);
      if (lp) InvalidateClient(w, true);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LResult>(w->font);
    case WM_MOUSEWHEEL:
      // Passed from parent to parent until a procedure handles it or the top-level window is
      // reached.
      if (IsChild(w)) return Send(w->parent, msg, wp, lp);
      return 0;
    default:
      return 0;
  }
}

bool SetTimerOn(Hwnd window, uint32_t id, uint32_t periodMs) {
  WindowRec* w = Find(window);
  if (!w || w->destroying) return false;
  Timer t;
  t.period = std::max<uint32_t>(periodMs, 1);
  t.due = os::TickCount() + t.period;
  // Setting an id the window already uses replaces that timer and starts its period afresh.
  g_timers[{window, id}] = t;
  return true;
}

void KillTimerOn(Hwnd window, uint32_t id) { g_timers.erase({window, id}); }

}  // namespace ui
