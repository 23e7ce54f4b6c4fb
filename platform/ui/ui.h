// The window half of the platform layer: window classes and windows, the message queue and loop,
// timers, keyboard and mouse, owner-drawn buttons, static texts, trackbars, the multi-line edit,
// message boxes, window placement and icons. Painting is in dc.h, images in image.h, MIDI output in
// midi.h, the test mode in ui_test.h.
// One UI thread owns every window; Post is the one call any thread may make.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// ---- handles and basic types
using Hwnd = uint64_t;          // 0 is no window; never reused within a process
using Msg = uint32_t;
using WParam = uint64_t;
using LParam = int64_t;
using LResult = int64_t;
using WndProc = LResult (*)(Hwnd, Msg, WParam, LParam);
using Colour = uint32_t;        // 0x00BBGGRR

struct Dc;                      // a device context (dc.h)
struct Brush;                   // a solid brush (dc.h)
struct Font;                    // a font (dc.h)
struct Icon;                    // a window icon (image.h)

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;   // right and bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
struct Point {
  int x = 0, y = 0;
};
struct Size {
  int cx = 0, cy = 0;
};

constexpr Colour Rgb(int r, int g, int b) {
  return Colour(r & 0xFF) | (Colour(g & 0xFF) << 8) | (Colour(b & 0xFF) << 16);
}
constexpr int RedOf(Colour c) { return int(c & 0xFF); }
constexpr int GreenOf(Colour c) { return int((c >> 8) & 0xFF); }
constexpr int BlueOf(Colour c) { return int((c >> 16) & 0xFF); }

constexpr uint32_t LowWord(uint64_t v) { return uint32_t(v & 0xFFFF); }
constexpr uint32_t HighWord(uint64_t v) { return uint32_t((v >> 16) & 0xFFFF); }
constexpr WParam MakeWParam(uint32_t low, uint32_t high) { return WParam((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }
// Mouse positions travel in lParam as two signed 16-bit client coordinates.
constexpr LParam MakePointLParam(int x, int y) { return LParam((uint32_t(x) & 0xFFFF) | ((uint32_t(y) & 0xFFFF) << 16)); }
inline Point PointFromLParam(LParam lp) {
  return Point{int(int16_t(uint16_t(lp & 0xFFFF))), int(int16_t(uint16_t((lp >> 16) & 0xFFFF)))};
}

// ---- messages (our own values; WM_APP is 0x8000 so the application's WM_APP + n keep their values)
enum : Msg {
  WM_NULL = 0,
  WM_CREATE = 1,            // lParam: const CreateParams*; return -1 to fail the creation
  WM_DESTROY = 2,
  WM_SIZE = 3,              // lParam: MakePointLParam(client width, client height)
  WM_MOVE = 4,
  WM_SETFOCUS = 5,
  WM_KILLFOCUS = 6,
  WM_ENABLE = 7,
  WM_PAINT = 8,
  WM_CLOSE = 9,             // default: DestroyWindow
  WM_QUIT = 10,
  WM_ERASEBKGND = 11,       // wParam: Dc*; default fills with the class background; return nonzero = erased
  WM_SHOWWINDOW = 12,
  WM_ACTIVATE = 13,
  WM_SETCURSOR = 14,        // wParam: window under the cursor; return nonzero when a cursor was set
  WM_GETMINMAXINFO = 15,    // lParam: MinMaxInfo*
  WM_WINDOWPOSCHANGING = 16,  // lParam: WindowPos*; the handler may raise cx, cy
  WM_EXITSIZEMOVE = 17,
  WM_TIMER = 18,            // wParam: timer id
  WM_KEYDOWN = 19,          // wParam: key code; lParam: KEY_FLAG_* bits
  WM_KEYUP = 20,
  WM_SYSKEYDOWN = 21,       // with Alt held
  WM_SYSKEYUP = 22,
  WM_CHAR = 23,             // wParam: a UTF-32 character
  WM_COMMAND = 24,          // wParam: MakeWParam(control id, notification); lParam: control Hwnd
  WM_DRAWITEM = 25,         // lParam: const DrawItem*; return nonzero when drawn
  WM_CTLCOLORSTATIC = 26,   // wParam: Dc*; lParam: the static's Hwnd; return a Brush* (as LResult)
  WM_CTLCOLOREDIT = 27,     // as WM_CTLCOLORSTATIC, for edit controls
  WM_HSCROLL = 28,          // wParam: MakeWParam(TB_* code, position); lParam: the trackbar's Hwnd
  WM_MOUSEMOVE = 29,        // lParam: client point; wParam: MK_* buttons held
  WM_LBUTTONDOWN = 30,
  WM_LBUTTONUP = 31,
  WM_LBUTTONDBLCLK = 32,
  WM_RBUTTONDOWN = 33,
  WM_RBUTTONUP = 34,
  WM_MOUSEWHEEL = 35,       // wParam high word: signed wheel delta (120 a notch)
  WM_MOUSELEAVE = 36,       // after TrackMouseLeave, once the pointer leaves the window
  WM_CAPTURECHANGED = 37,
  WM_SETTEXT = 38,
  WM_NCDESTROY = 39,        // the last message a window receives
  WM_SETFONT = 40,          // wParam: Font*; lParam: nonzero to repaint
  WM_GETFONT = 41,          // returns the Font* (as LResult)
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};

// WM_SIZE's wParam.
enum : WParam { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_SETTEXT's lParam is a const std::wstring*.

// Key message flags in lParam.
enum : LParam {
  KEY_FLAG_REPEAT = 1 << 30,     // key-down: the key was already down (auto-repeat)
  KEY_FLAG_ALT = 1 << 29,
};

// Mouse button flags in wParam of mouse messages.
enum : WParam { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8 };

// Notifications in the high word of WM_COMMAND's wParam.
enum : uint32_t { BN_CLICKED = 0, STN_CLICKED = 0, EN_CHANGE = 0x300 };

// Trackbar messages (wParam and lParam as noted) and the notification codes of its WM_HSCROLL: the
// parent gets MakeWParam(code, position) with the trackbar in lParam on every change of the position
// (TB_THUMBTRACK while the thumb is dragged), then TB_THUMBPOSITION when a drag ends and TB_ENDTRACK
// when the key or mouse button that moved it is released. Setting the position sends nothing.
enum : Msg {
  TBM_GETPOS = WM_USER + 0,        // returns the position
  TBM_GETRANGEMIN = WM_USER + 1,
  TBM_GETRANGEMAX = WM_USER + 2,
  TBM_SETPOS = WM_USER + 5,        // lParam: the position, clamped to the range
  TBM_SETRANGE = WM_USER + 6,      // wParam: the minimum (int32), lParam: the maximum; the position is clamped
  TBM_SETTICFREQ = WM_USER + 20,   // wParam: values between automatic ticks (default 1)
  TBM_SETPAGESIZE = WM_USER + 21,  // lParam: the Page step (default a fifth of the range); returns the old one
  TBM_SETLINESIZE = WM_USER + 23,  // lParam: the arrow step (default 1); returns the old one
};
enum : uint32_t {
  TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5,
  TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8,
};

// Edit control messages. The "EDIT" class is a multi-line box that wraps at its width (WS_VSCROLL:
// a scroll bar at its right; ES_AUTOVSCROLL: the view follows the caret; Enter starts a line).
// Its text is the window text; line breaks in it are "\r\n", and text set with a lone "\r" or
// "\n" is given "\r\n" there. Positions are indices into the std::wstring text (one per
// character); lines are the lines shown, after wrapping. The limit counts UTF-16 code units
// (os::Utf16Length): a character that would pass it is refused whole, a paste is cut to what fits,
// and text set with SetText is not limited. The parent's WM_CTLCOLOREDIT answer colours it: the
// brush is the background (white without one), the DC's text colour the text. Each change the user
// makes posts EN_CHANGE.
enum : Msg {
  EM_GETSEL = 0xB0,              // wParam, lParam: uint32_t* for the start and the end (either may be null);
                                 // returns start | end << 32
  EM_SETSEL = 0xB1,              // wParam: the anchor, lParam: the caret (-1 or past the end: the end);
                                 // wParam -1: no selection, the caret stays
  EM_GETLINECOUNT = 0xBA,
  EM_LINEINDEX = 0xBB,           // wParam: a line (-1: the caret's); returns its first position, -1 past the last
  EM_LIMITTEXT = 0xC5,           // wParam: the limit in UTF-16 units (default 2,000; 0: none)
  EM_LINEFROMCHAR = 0xC9,        // wParam: a position (-1: the caret's); returns the line showing it
  EM_GETFIRSTVISIBLELINE = 0xCE,
  EM_GETLIMITTEXT = 0xD5,
  EM_POSFROMCHAR = 0xD6,         // wParam: a position; returns MakePointLParam of its top-left, -1 past the end
};

// Key codes (our own values).
enum Key : uint32_t {
  KEY_NONE = 0,
  KEY_BACK = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_SHIFT = 16, KEY_CONTROL = 17, KEY_ALT = 18,
  KEY_ESCAPE = 27, KEY_SPACE = 32, KEY_PRIOR = 33, KEY_NEXT = 34, KEY_END = 35, KEY_HOME = 36,
  KEY_LEFT = 37, KEY_UP = 38, KEY_RIGHT = 39, KEY_DOWN = 40, KEY_DELETE = 46,
  // '0'..'9' and 'A'..'Z' are their ASCII codes
  KEY_F1 = 112, KEY_F4 = 115, KEY_F12 = 123,
};

// Window styles.
enum : uint32_t {
  WS_CHILD = 1u << 0,
  WS_VISIBLE = 1u << 1,
  WS_DISABLED = 1u << 2,
  WS_CAPTION = 1u << 3,         // top-level with a title bar
  WS_SYSMENU = 1u << 4,         // close box
  WS_THICKFRAME = 1u << 5,      // resizable
  WS_MINIMIZEBOX = 1u << 6,
  WS_MAXIMIZEBOX = 1u << 7,
  WS_CLIPCHILDREN = 1u << 8,
  WS_CLIPSIBLINGS = 1u << 9,
  WS_VSCROLL = 1u << 10,
  WS_EX_CLIENTEDGE = 1u << 11,  // a sunken edge inside the window (an extended style on Windows)
  WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
  // control styles
  BS_OWNERDRAW = 1u << 16,      // "BUTTON": drawn by the parent through WM_DRAWITEM
  SS_NOTIFY = 1u << 17,         // "STATIC": report clicks as STN_CLICKED
  SS_CENTER = 1u << 18,
  SS_RIGHT = 1u << 19,
  ES_MULTILINE = 1u << 20,      // "EDIT"
  ES_AUTOVSCROLL = 1u << 21,
  ES_WANTRETURN = 1u << 22,
  TBS_AUTOTICKS = 1u << 23,     // "TRACKBAR": tick marks below the track
};

// Built-in control classes.
extern const char* const kButtonClass;     // "BUTTON"
extern const char* const kStaticClass;     // "STATIC"
extern const char* const kEditClass;       // "EDIT"
extern const char* const kTrackbarClass;   // "TRACKBAR"

enum Cursor : int { CURSOR_ARROW = 0, CURSOR_HAND = 1, CURSOR_IBEAM = 2 };

struct WindowClass {
  std::string name;
  WndProc proc = nullptr;
  Cursor cursor = CURSOR_ARROW;
  Colour background = 0;             // erase colour when has_background
  bool has_background = false;
  Icon* icon_big = nullptr;
  Icon* icon_small = nullptr;
};

struct CreateParams {
  std::string class_name;
  std::wstring text;
  uint32_t style = 0;
  int x = 0, y = 0, width = 0, height = 0;   // for top-level windows: the outer size
  Hwnd parent = 0;                           // parent of a child, owner of a popup
  int id = 0;                                // control id of a child
  void* user = nullptr;
};
// x and y of a top-level: where the system puts it, centred in the work area and no larger than it.
// Such a window is also kept inside the work area when it is first shown, wherever the program moved
// it meanwhile (a stored placement from a larger screen), its frame included.
constexpr int kDefaultPosition = INT32_MIN;

struct MinMaxInfo {
  Size min_track;    // outer size
  Size max_track;
};

struct WindowPos {
  int x, y, cx, cy;  // proposed outer rectangle
  bool size_change;
  bool move_change;
};

// Owner-drawn item states.
enum : uint32_t { ODS_SELECTED = 1, ODS_DISABLED = 2, ODS_FOCUS = 4, ODS_HOTLIGHT = 8 };
struct DrawItem {
  int ctl_id = 0;
  Hwnd item = 0;
  Dc* dc = nullptr;
  Rect rc;             // the item's client rectangle
  uint32_t state = 0;  // ODS_*
};

// ---- classes and windows
bool RegisterWindowClass(const WindowClass& cls);     // false when the name is taken
bool IsClassRegistered(const std::string& name);
// Creates the window; WM_CREATE runs before this returns. 0 on failure.
Hwnd CreateWindowOf(const CreateParams& params);
// Creates a child control of parent at (x, y) in its client area with the given style (WS_CHILD
// is added); as CreateWindowOf, 0 on failure.
inline Hwnd CreateChild(const std::string& cls, const std::wstring& text, uint32_t style, int x, int y, int w, int h,
                        Hwnd parent, int id) {
  CreateParams p;
  p.class_name = cls;
  p.text = text;
  p.style = WS_CHILD | style;
  p.x = x;
  p.y = y;
  p.width = w;
  p.height = h;
  p.parent = parent;
  p.id = id;
  return CreateWindowOf(p);
}
// Destroys owned popups and children first, each getting WM_DESTROY and then WM_NCDESTROY.
void DestroyWindowOf(Hwnd window);
bool IsWindowAlive(Hwnd window);
Hwnd ParentOf(Hwnd window);                 // the parent of a child, the owner of a popup
Hwnd ChildById(Hwnd parent, int id);        // 0 when none
int ControlId(Hwnd window);
std::string ClassOf(Hwnd window);
uint32_t StyleOf(Hwnd window);
void SetStyle(Hwnd window, uint32_t style);
void* UserData(Hwnd window);
void SetUserData(Hwnd window, void* data);
// Replaces the window procedure (subclassing); returns the previous one.
WndProc SetWindowProcedure(Hwnd window, WndProc proc);
LResult CallProcedure(WndProc proc, Hwnd window, Msg msg, WParam wp, LParam lp);

// SHOW_NOACTIVATE shows a top-level window as SHOW_NORMAL does but neither raises nor activates it: the
// focus stays where it is (on a desktop the window manager may still decide otherwise).
enum ShowCmd : int {
  SHOW_HIDE = 0, SHOW_NORMAL = 1, SHOW_MINIMIZED = 2, SHOW_MAXIMIZED = 3, SHOW_NOACTIVATE = 4, SHOW_RESTORE = 9,
  SHOW_DEFAULT = 10
};
void ShowWindowAs(Hwnd window, ShowCmd cmd);
bool IsVisible(Hwnd window);
bool IsMinimized(Hwnd window);
bool IsMaximized(Hwnd window);
void BringToFront(Hwnd window);             // raise and activate
Hwnd ForegroundWindow();
// Moves and sizes (outer rectangle for top-level windows, client-relative for children).
void MoveWindowTo(Hwnd window, int x, int y, int w, int h, bool repaint = true);
// The same without changing the z-order and without activating.
void PlaceWindowQuietly(Hwnd window, int x, int y, int w, int h);
void SetText(Hwnd window, const std::wstring& text);
std::wstring GetText(Hwnd window);
// The font a control draws its text in (null: the layer's default); the caller keeps it alive.
void SetWindowFont(Hwnd window, Font* font);
Font* WindowFont(Hwnd window);
void EnableWindowAs(Hwnd window, bool enabled);
bool IsEnabled(Hwnd window);
void SetFocusTo(Hwnd window);
Hwnd FocusedWindow();
bool SetProperty(Hwnd window, const std::string& name, intptr_t value);
intptr_t GetProperty(Hwnd window, const std::string& name);      // 0 when absent
void RemoveProperty(Hwnd window, const std::string& name);

Rect ClientRect(Hwnd window);               // (0, 0, width, height)
Rect WindowRect(Hwnd window);               // outer rectangle, screen coordinates (children: in parent's client)
Point ClientToScreen(Hwnd window, Point p);
// Outer size of a top-level window of the style for a client size (frame sizes as the window manager
// reports them once a window is mapped; before that the client size).
Size OuterSizeForClient(uint32_t style, int clientWidth, int clientHeight);
Rect WorkAreaNear(Hwnd window);             // work area of the window's display
bool IsOnAnyDisplay(const Rect& rect);      // the screen rectangle lies at least partly on a display
struct Placement {
  Rect normal;                              // outer rectangle when not maximised or minimised
  bool maximized = false;
  bool minimized = false;
};
bool GetPlacement(Hwnd window, Placement& placement);
bool SetPlacement(Hwnd window, const Placement& placement);
void SetWindowIcons(Hwnd window, Icon* big, Icon* small);
// Asks the window manager for caption colours; best effort (false when not supported, ignored).
bool RequestCaptionColours(Hwnd window, bool dark, Colour caption, Colour border, Colour text);

// ---- trackbars (class kTrackbarClass; horizontal)
void SetTrackbarRange(Hwnd trackbar, int minimum, int maximum);   // a maximum below the minimum becomes it
void SetTrackbarPos(Hwnd trackbar, int position);
int TrackbarPos(Hwnd trackbar);

// ---- painting entry points (see dc.h for drawing)
void InvalidateWindow(Hwnd window, bool erase);   // repeated invalidations merge into one WM_PAINT
void UpdateWindowNow(Hwnd window);                // paint now when invalid
struct PaintInfo {
  Dc* dc = nullptr;
  Rect rc;
  bool erase = false;
};
Dc* BeginPaintOf(Hwnd window, PaintInfo& info);   // inside WM_PAINT
void EndPaintOf(Hwnd window, PaintInfo& info);

// ---- messages
bool Post(Hwnd window, Msg msg, WParam wp, LParam lp);   // any thread; false for a dead window
LResult Send(Hwnd window, Msg msg, WParam wp, LParam lp);  // UI thread; calls the procedure now
void PostQuit(int exitCode);
struct Message {
  Hwnd window = 0;
  Msg msg = 0;
  WParam wp = 0;
  LParam lp = 0;
};
// Waits for the next message; false on WM_QUIT (its exit code in msg.wp).
bool GetNextMessage(Message& msg);
void TranslateKeys(const Message& msg);     // adds WM_CHAR for key-downs that type a character
LResult DispatchToWindow(const Message& msg);
// Runs the loop until WM_QUIT; returns the quit's exit code.
int RunMessageLoop();
LResult DefaultProcedure(Hwnd window, Msg msg, WParam wp, LParam lp);

// ---- timers
bool SetTimerOn(Hwnd window, uint32_t id, uint32_t periodMs);   // resets an existing one
void KillTimerOn(Hwnd window, uint32_t id);

// ---- keyboard and mouse
// The physical state of a key; up for every key while no window of the program has the focus.
bool IsKeyDown(uint32_t key);
void SetCaptureTo(Hwnd window);
void ReleaseCaptureNow();
Hwnd CaptureWindow();
void TrackMouseLeave(Hwnd window);         // one WM_MOUSELEAVE when the pointer leaves
void SetCursorShape(Cursor cursor);
Point CursorPosition();                    // screen coordinates
Hwnd WindowAtPoint(Point screen);

// ---- message boxes (modal, drawn by the layer; timers keep firing meanwhile)
enum : uint32_t {
  MB_OK = 0, MB_OKCANCEL = 1, MB_YESNO = 4,
  MB_ICONINFORMATION = 0x40, MB_ICONWARNING = 0x30, MB_ICONQUESTION = 0x20,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
int ShowMessageBox(Hwnd owner, const std::wstring& text, const std::wstring& caption, uint32_t flags);

// ---- the layer's life
// Starts the layer on the calling thread, which becomes the UI thread. Reads SDL_VIDEODRIVER:
// "offscreen" is the headless test mode. False when no video driver starts.
bool StartUi();
void StopUi();
bool IsHeadless();

}  // namespace ui
