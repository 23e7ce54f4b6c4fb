// A headless layer per test, a window class that records what its windows receive, and helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"

namespace uitest {

// Puts each message that reaches a window of class "test.Rec" into one global list, which tests
// query by window and message. RecordingProc logs the message first, then offers it to g_anyHook,
// then to the window's own hook, and last to default handling. SetUp registers the class and sets
// the test tick count, so windows can be created only after it has run. The list and the hooks are
// globals shared by all tests, so the fixture resets them.
struct Seen {
  ui::Hwnd window;
  ui::Msg msg;
  ui::WParam wp;
  ui::LParam lp;
  uint64_t tick;
};

// What every recorded window received, and per-window overrides: a hook returning true has handled
// the message (its result in *result), else default handling follows.
inline std::vector<Seen> g_seen;
inline std::map<ui::Hwnd, std::function<bool(ui::Msg, ui::WParam, ui::LParam, ui::LResult*)>> g_hooks;
inline std::function<bool(ui::Hwnd, ui::Msg, ui::WParam, ui::LParam, ui::LResult*)> g_anyHook;

inline ui::LResult RecordingProc(ui::Hwnd w, ui::Msg m, ui::WParam wp, ui::LParam lp) {
  // Logged before the hooks run, so a message that a hook swallows is still counted, and messages
  // sent during its handling come after it.
  g_seen.push_back(Seen{w, m, wp, lp, os::TickCount()});
  ui::LResult r = 0;
  if (g_anyHook && g_anyHook(w, m, wp, lp, &r)) return r;
  auto it = g_hooks.find(w);
  // The stored function itself is called, not a copy, so a hook must not erase or replace its own
  // entry while it runs.
  if (it != g_hooks.end() && it->second && it->second(m, wp, lp, &r)) return r;
  return ui::DefaultProcedure(w, m, wp, lp);
}

inline std::vector<Seen> SeenOf(ui::Hwnd w, ui::Msg m) {
  std::vector<Seen> out;
  for (const Seen& s : g_seen)
    if (s.window == w && s.msg == m) out.push_back(s);
  return out;
}

inline std::vector<ui::Msg> MessagesOf(ui::Hwnd w) {
  std::vector<ui::Msg> out;
  for (const Seen& s : g_seen)
    if (s.window == w) out.push_back(s.msg);
  return out;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::StartUi());
    ASSERT_TRUE(ui::IsHeadless());
    os::SetTestTicks(100000);
    // TearDown leaves the list alone, so this is what drops the previous test's messages.
    g_seen.clear();
    g_hooks.clear();
    g_anyHook = nullptr;
    ui::WindowClass cls;
    cls.name = "test.Rec";
    cls.proc = RecordingProc;
    cls.background = ui::Rgb(10, 20, 30);
    cls.has_background = true;
    ASSERT_TRUE(ui::RegisterWindowClass(cls));
  }
  void TearDown() override {
    ui::StopUi();
    g_hooks.clear();
    g_anyHook = nullptr;
    ui::test::HoldMessageBoxesFor(0);
    os::ReleaseTestTicks();
  }

  // A shown top-level window of the recording class.
  ui::Hwnd Top(int w = 400, int h = 300, ui::Hwnd owner = 0, uint32_t style = ui::WS_OVERLAPPEDWINDOW) {
    ui::CreateParams p;
    p.class_name = "test.Rec";
    p.style = style;
    p.x = 50;
    p.y = 40;
    p.width = w;
    p.height = h;
    // For a top-level window the parent field carries the owner; 0 means it has none.
    p.parent = owner;
    ui::Hwnd h0 = ui::CreateWindowOf(p);
    ui::ShowWindowAs(h0, ui::SHOW_NORMAL);
    return h0;
  }
  ui::Hwnd Child(ui::Hwnd parent, const std::string& cls, int id, int x, int y, int w, int h, uint32_t style = 0,
                 const std::wstring& text = L"") {
    return ui::CreateChild(cls, text, ui::WS_VISIBLE | style, x, y, w, h, parent, id);
  }
};

}  // namespace uitest
