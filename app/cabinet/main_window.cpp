/*
 * Runs the main window: MainWindowProc receives its messages and passes the longer jobs to
 * handlers here, while worker results go on to HandleWorkerResult. Creation stores the window
 * handle, builds the controls and lays them out; destruction saves the placement, silences the
 * music and frees the images. g_appState and g_gameState decide who gets the keys, what the run
 * timer does and how small the window may become. The timer starts with a run, drives simulation
 * and repainting, and is not stopped by OnRunEnded.
 */
#include "app/cabinet/main_window.h"

#include <algorithm>
#include <string>

#include "app/app_settings.h"
#include "app/board/board_avatars.h"
#include "app/board/board_refresh.h"
#include "app/board/board_window.h"
#include "app/cabinet/player_actions.h"
#include "app/cabinet/update_check.h"
#include "app/cabinet/wallet_line.h"
#include "app/cabinet/worker_results.h"
#include "app/common/app_art.h"
#include "app/common/app_state.h"
#include "app/common/music.h"
#include "app/common/owner_buttons.h"
#include "app/common/workers.h"
#include "app/game/game.h"
#include "app/game/playfield.h"
#include "app/popups/help_window.h"
#include "app/popups/report_window.h"
#include "app/popups/settings_window.h"
#include "app/records/ui_settings.h"
#include "platform/os/os.h"
#include "platform/ui/image.h"
#include "platform/ui/midi.h"
#include "wallet/vd_kivo_wallet.h"

void (*g_stopRunTimer)(ui::Hwnd window, uint32_t id) = ui::KillTimerOn;

namespace {

void Move(int id, int x, int y, int w, int h) {
  if (ui::Hwnd c = MainControl(id)) ui::MoveWindowTo(c, x, y, w, h, true);
}

// OpenPopup receives the address of g_helpWindow, the same handle that AnyPopupOpen reads to leave
// the focus with an open popup.
void OpenHelpWindow() {
  OpenPopup({HELP_WINDOW_CLASS, HelpWindowProc, L"V-Brikfall - Help", 760, 868, false, false,
             &g_helpWindow});
}
void OpenSettingsWindow() {
  OpenPopup({SETTINGS_WINDOW_CLASS, SettingsWindowProc, L"Settings", 540, 320, false, false,
             &g_settingsWindow});
}
void OpenReportWindow() {
  OpenPopup({REPORT_WINDOW_CLASS, ReportWindowProc, L"Report", 600, 640, true, true, &g_reportWindow});
}

// Zero handles and handles of windows already destroyed count as closed, so a stale handle cannot
// keep OnRunTimer from taking the focus back.
bool AnyPopupOpen() {
  for (ui::Hwnd h : {g_settingsWindow, g_helpWindow, g_boardWindow, g_reportWindow})
    if (h && ui::IsWindowAlive(h)) return true;
  return false;
}

void RepaintPlayfield() {
  if (g_playfieldWindow) ui::InvalidateWindow(g_playfieldWindow, false);
}

// The cabinet's side of a new run: layout for the locked cell size, the run timer, Play and
// Record score disabled, the keyboard focus and the status line.
void OnRunStarted(ui::Hwnd main) {
  LayoutMainWindow();
  ui::SetTimerOn(main, RUN_TIMER_ID, RUN_TIMER_PERIOD_MS);
  ui::EnableWindowAs(ui::ChildById(main, IDC_RECORD_SCORE), false);
  ui::EnableWindowAs(ui::ChildById(main, IDC_PLAY), false);
  // Keys go to the focused window and OnKey hears only those sent to the main window, so the focus
  // must not stay on a button.
  ui::SetFocusTo(main);
  SetStatusText(L"Left / Right move the paddle. Space serve. P pause.");
}

// The cabinet's side of a finished run: both buttons enabled, the jingle, the status line, a repaint,
// and an update offer that waited for the run's end.
void OnRunEnded(ui::Hwnd main) {
  ui::EnableWindowAs(ui::ChildById(main, IDC_RECORD_SCORE), true);
  ui::EnableWindowAs(ui::ChildById(main, IDC_PLAY), true);
  static const int32_t kNotes[4] = {72, 67, 64, 57};
  static const int32_t kDurations[4] = {90, 90, 90, 160};
  PlayJingle(kNotes, kDurations);
  SetStatusText(L"Game over. Record this score on-chain (1 sat).");
  if (g_playfieldWindow != 0) ui::InvalidateWindow(g_playfieldWindow, false);
  // Posts the waiting offer instead of opening a box here, and only if g_appState has already left
  // APP_PLAYING and no work is busy; otherwise the offer goes on waiting.
  AskDeferredUpdate();
}

}  // namespace

namespace {

// The positions here last only until LayoutMainWindow runs at the end of OnCreate: Play, for
// instance, starts at x 388 and moves to 428. A new control whose place depends on the window size
// needs a Move there too.
void CreateControls(ui::Hwnd window) {
  RegisterClassOnce(PLAYFIELD_CLASS, PlayfieldWndProc);
  g_playfieldWindow =
      ui::CreateChild(PLAYFIELD_CLASS, L"", ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS, 16, 178, 740, 520, window, 0);

  CreateStaticText(window, L"V-Brikfall", IDC_TITLE, 96, 14, 280, 36, g_fontTitle);
  CreateStaticText(window, L"Veldo Arcade", IDC_ARCADE_LABEL, 96, 50, 160, 20, g_fontLabel);
  CreateOwnerButton(window, L"", IDC_SETTINGS, 336, 20, 44, 38);
  CreateOwnerButton(window, L"Play  5000 sats", IDC_PLAY, 388, 22, 150, 34);
  CreateOwnerButton(window, L"Connect", IDC_CONNECT, 546, 22, 110, 34);
  CreateOwnerButton(window, L"Unbind", IDC_UNBIND, 664, 22, 100, 34);
  CreateStaticText(window, L"Wallet: not connected", IDC_WALLET_LINE, 16, 92, 280, 22, g_fontLabel);
  CreateStaticText(window, L"Kivo balance:  -", IDC_BALANCE_LINE, 310, 92, 360, 22, g_fontLabel);
  CreateStaticText(window, L"Current weekly pot:  -", IDC_POT_LINE, 16, 116, 700, 22, g_fontLabel);
  ui::Hwnd record = CreateOwnerButton(window, L"Record score", IDC_RECORD_SCORE, 16, 140, 140, 34);
  CreateOwnerButton(window, L"Weekly top scores", IDC_WEEKLY_BOARD, 164, 140, 170, 34);
  CreateOwnerButton(window, L"Help", IDC_HELP, 342, 140, 90, 34);
  CreateOwnerButton(window, L"Report", IDC_REPORT, 440, 140, 90, 34);
  // There is no finished run to record yet; OnRunEnded enables the button.
  if (record) ui::EnableWindowAs(record, false);
  CreateStaticText(window, L"Connect Kivo, then Play.", IDC_STATUS, 16, 700, 740, 20, g_fontLabel);
  CreateOwnerButton(window, L"Close", IDC_CLOSE, 325, 720, 110, 34);
  // SS_NOTIFY makes the static control report clicks as STN_CLICKED, which OnCommand needs to open
  // the release page.
  g_versionLabel =
      CreateStaticText(window, VersionLabelText().c_str(), IDC_VERSION, 16, 726, 240, 20, g_fontLabel, ui::SS_NOTIFY);
}

ui::LResult OnCreate(ui::Hwnd window) {
  // Stored first because LayoutMainWindow takes the window from g_mainWindow and places nothing
  // while it is 0.
  g_mainWindow.store(window);
  CreateSharedObjects();
  ApplyDarkTitleBar(window);
  CreateControls(window);
  RefreshWalletLine();
  RefreshPotLine();
  StartPotLookup();
  if (g_versionLabel) {
    ui::SetText(g_versionLabel, VersionLabelText());
    ui::InvalidateWindow(g_versionLabel, true);
  }
  // The check runs on its own thread and posts its result, so the message loop handles it after
  // creation has returned.
  StartUpdateCheck(window);
  LayoutMainWindow();
  return 0;
}

// Everything the window owns, in the order of the orderly shutdown.
void OnDestroy(ui::Hwnd window) {
  SaveWindowPlacement(window);
  g_stopRunTimer(window, RUN_TIMER_ID);
  g_musicRunning.exchange(false);
  for (uint32_t channel = 0; channel < 3; ++channel) MidiShortMessage(MidiAllNotesOff(channel));
  os::SleepMs(30);
  {
    // The lock keeps the reset, the close and the clearing of g_midiOut together, so another
    // holder of the mutex sees either an open device or none.
    std::lock_guard<std::mutex> guard(g_midiMutex);
    if (g_midiOut) {
      ui::MidiReset(g_midiOut);
      ui::MidiClose(g_midiOut);
      g_midiOut = nullptr;
    }
  }
  DeleteSharedObjects();
  if (g_appArt) ui::DeleteImage(g_appArt);
  g_appArt = nullptr;
  // The window lets go of its icons before they are destroyed.
  ui::SetWindowIcons(window, nullptr, nullptr);
  // Start-up reuses the 32 px icon when the 16 px one cannot be made, so both globals may hold one
  // handle; the comparison keeps it from being destroyed twice.
  if (g_icon16 && g_icon16 != g_icon32) ui::DestroyIconOf(g_icon16);
  if (g_icon32) ui::DestroyIconOf(g_icon32);
  g_icon32 = nullptr;
  g_icon16 = nullptr;
  FreeAvatarImages();
  g_playfieldWindow = 0;
  g_versionLabel = 0;
  ui::PostQuit(0);
}

// Fills the whole client area, then the header band over it, each with a solid colour when its
// brush is missing. EndPaintOf runs even without a drawing context, to match BeginPaintOf.
void OnPaint(ui::Hwnd window) {
  ui::PaintInfo info;
  ui::Dc* dc = ui::BeginPaintOf(window, info);
  if (dc) {
    ui::Rect client = ui::ClientRect(window);
    if (g_backgroundBrush) ui::FillRectWith(dc, client, g_backgroundBrush);
    else ui::FillSolid(dc, client, COLOR_BACKGROUND);
    ui::Rect band{0, 0, client.right, HEADER_BAND_HEIGHT};
    if (g_headerBrush) ui::FillRectWith(dc, band, g_headerBrush);
    else ui::FillSolid(dc, band, COLOR_HEADER);
    DrawAppArt(dc, 12, 68);
  }
  ui::EndPaintOf(window, info);
}

ui::LResult OnCtlColorStatic(ui::Dc* dc, ui::Hwnd control) {
  ui::SetTransparentText(dc, true);
  const int id = ui::ControlId(control);
  if (ui::WindowRect(control).top < HEADER_BAND_HEIGHT) {
    ui::SetTextColour(dc, id == IDC_ARCADE_LABEL ? COLOR_MUTED : COLOR_TEXT);
    return ui::LResult(reinterpret_cast<intptr_t>(g_headerBrush));
  }
  // The version line is muted while g_latestVersion is negative, that is, unknown; after that it
  // takes the alert colour for a newer release and the accent colour otherwise.
  ui::Colour colour = COLOR_TEXT;
  if (id == IDC_POT_LINE) colour = COLOR_ACCENT;
  else if (id == IDC_STATUS || id == IDC_BALANCE_LINE) colour = COLOR_MUTED;
  else if (id == IDC_VERSION) colour = g_latestVersion < 0 ? COLOR_MUTED : (g_updateAvailable ? COLOR_ALERT : COLOR_ACCENT);
  ui::SetTextColour(dc, colour);
  return ui::LResult(reinterpret_cast<intptr_t>(g_backgroundBrush));
}

void OnCommand(ui::Hwnd window, int id, uint32_t code) {
  switch (id) {
    case IDC_CONNECT: OnConnect(); break;
    case IDC_UNBIND:
      // A paused run still counts as APP_PLAYING, so it blocks unbinding too.
      if (g_appState == APP_PLAYING) {
        SetStatusText(L"Finish or close the run before unbinding.");
      } else {
        DisconnectWallet();
        RefreshWalletLine();
        RefreshOwnBoardHandle();
        SetStatusText(L"Unbound. Connect again to pick a wallet in Kivo.");
      }
      break;
    case IDC_PLAY: OnPlay(); break;
    case IDC_RECORD_SCORE: OnRecordScore(); break;
    case IDC_WEEKLY_BOARD:
      // PauseRun does nothing outside a running game, so this and the popup buttons call it
      // without a check of their own.
      PauseRun();
      RefreshWeeklyBoard();
      break;
    case IDC_HELP:
      PauseRun();
      OpenHelpWindow();
      break;
    case IDC_SETTINGS:
      PauseRun();
      OpenSettingsWindow();
      break;
    case IDC_REPORT:
      PauseRun();
      OpenReportWindow();
      break;
    case IDC_CLOSE: ui::DestroyWindowOf(window); break;
    case IDC_VERSION:
      if (code == ui::STN_CLICKED && g_updateAvailable) os::ShellOpenUrl(RELEASE_PAGE_URL);
      break;
    default: break;
  }
}

ui::LResult OnKey(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  const bool down = msg == ui::WM_KEYDOWN || msg == ui::WM_SYSKEYDOWN;
  // Outside a run only presses reach the default procedure; releases end here.
  if (g_appState != APP_PLAYING) return down ? ui::DefaultProcedure(window, msg, wp, lp) : 0;
  // During a run every key message is consumed, system combinations included.
  const uint32_t key = uint32_t(wp);
  if (down) {
    // Read before RunKeyDown, which may change the flag. A press during a pause that RunKeyDown
    // does not report causes no repaint, while one during play does.
    const bool wasPaused = g_gameState.paused;
    if (RunKeyDown(key, (lp & ui::KEY_FLAG_REPEAT) != 0)) {
      SetStatusText(g_gameState.paused ? L"Paused." : L"Back.");
      RepaintPlayfield();
    } else if (!wasPaused) {
      RepaintPlayfield();
    }
  } else if (!g_gameState.paused) {
    RunKeyUp(key);
    RepaintPlayfield();
  }
  return 0;
}

void OnRunTimer(ui::Hwnd window) {
  if (g_appState == APP_PLAYING) {
    // The timer keeps firing during a pause; returning here holds the simulation still and leaves
    // the focus alone.
    if (g_gameState.paused) return;
    // Takes the focus back so that keys reach the run, for instance after a click on a button, but
    // not while a popup is open and may need it.
    if (!AnyPopupOpen() && ui::FocusedWindow() != window) ui::SetFocusTo(window);
    AdvanceSimulation();
    PollArrowKeys();
    RepaintPlayfield();
  } else if (g_appState == APP_GAME_OVER) {
    // The timer still fires after a run, so the playfield and the Record score button go on being
    // redrawn in this state.
    RepaintPlayfield();
    if (ui::Hwnd record = MainControl(IDC_RECORD_SCORE)) ui::InvalidateWindow(record, false);
  }
}

}  // namespace

// With 18 px cells the client needs 13 * 18 + 322 = 556 by 18 * 18 + 322 = 646, so the 1200 x 1040
// floor decides. With cells locked at 60 px it needs 1102 by 1402, and the height then comes from
// the cells plus the frame.
ui::Size MinimumOuterSize() {
  int cw = 18, ch = 18;
  if (g_appState != APP_IDLE && g_gameState.cell_width_px > 0 && g_gameState.cell_height_px > 0) {
    cw = std::max(g_gameState.cell_width_px, 18);
    ch = std::max(g_gameState.cell_height_px, 18);
  }
  ui::Size outer = ui::OuterSizeForClient(ui::WS_OVERLAPPEDWINDOW, 13 * cw + 322, 18 * ch + 322);
  outer.cx = std::max(outer.cx, 1200);
  outer.cy = std::max(outer.cy, 1040);
  return outer;
}

void PauseRun() {
  if (g_appState != APP_PLAYING || g_gameState.paused) return;
  BeginPause();
  SetStatusText(L"Paused.");
  RepaintPlayfield();
}

void LayoutMainWindow() {
  ui::Hwnd main = g_mainWindow.load();
  if (!main) return;
  const ui::Rect client = ui::ClientRect(main);
  const int W = client.Width(), H = client.Height();
  Move(IDC_SETTINGS, 376, 20, 44, 38);
  Move(IDC_UNBIND, 704, 22, 100, 34);
  Move(IDC_CONNECT, 586, 22, 110, 34);
  Move(IDC_PLAY, 428, 22, 150, 34);
  Move(IDC_TITLE, 96, 14, 264, 36);
  Move(IDC_ARCADE_LABEL, 96, 50, 220, 20);
  FitWalletLine();
  Move(IDC_POT_LINE, 16, 116, W - 32, 22);
  Move(IDC_RECORD_SCORE, 16, 140, 140, 34);
  Move(IDC_WEEKLY_BOARD, 164, 140, 170, 34);
  Move(IDC_HELP, 342, 140, 90, 34);
  Move(IDC_REPORT, 440, 140, 90, 34);
  // For W = 1300, Close starts at 595, and the version line, 571 wide from x 16, ends at 587, just
  // short of it.
  Move(IDC_CLOSE, (W - 110) / 2, H - 50, 110, 34);
  // Wide enough for "Update available, " and the whole address, up to the Close button.
  Move(IDC_VERSION, 16, H - 42, std::max(240, (W - 110) / 2 - 24), 20);
  Move(IDC_STATUS, 16, H - 74, W - 32, 20);

  const int w0 = std::max(W - 32, 400);
  const int h0 = std::max(H - 256, 200);
  int pw = w0, ph = h0;
  // Outside APP_IDLE the cells keep their locked size, so the playfield may not shrink below what
  // they need. The 290 and 66 are the 322 of MinimumOuterSize less the 32 and 256 taken off the
  // client above.
  if (g_appState != APP_IDLE && g_gameState.cell_width_px > 0 && g_gameState.cell_height_px > 0) {
    pw = std::max(w0, 13 * std::max(g_gameState.cell_width_px, 18) + 290);
    ph = std::max(h0, 18 * std::max(g_gameState.cell_height_px, 18) + 66);
  }
  if (g_playfieldWindow) ui::MoveWindowTo(g_playfieldWindow, 16, 178, pw, ph, true);
  // Cells are square, so the tighter direction decides, with 18 as the floor. A client of 1300 x
  // 1240 gives w0 = 1268 and h0 = 984, hence (1268 - 296) / 13 = 74 across and (984 - 52) / 18 =
  // 51 down, so c = 51.
  const int c = std::min(std::max((w0 - 296) / 13, 18), std::max((h0 - 52) / 18, 18));
  g_layoutCellWidth = c;
  g_layoutCellHeight = c;
}

ui::LResult MainWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::WM_CREATE: return OnCreate(window);
    case ui::WM_DESTROY: OnDestroy(window); return 0;
    // OnPaint fills the whole client area, so erasing it first would only add flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: OnPaint(window); return 0;
    case ui::WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(reinterpret_cast<ui::Dc*>(wp), ui::Hwnd(lp));
    case ui::WM_SETCURSOR:
      // Returning 1 keeps the default procedure from setting the cursor back; the hand shows only
      // while a click would open the page.
      if (g_versionLabel && ui::Hwnd(wp) == g_versionLabel && g_updateAvailable) {
        ui::SetCursorShape(ui::CURSOR_HAND);
        return 1;
      }
      return ui::DefaultProcedure(window, msg, wp, lp);
    case ui::WM_DRAWITEM:
      PaintOwnerButton(reinterpret_cast<const ui::DrawItem*>(lp));
      return 1;
    case ui::WM_SIZE:
      LayoutMainWindow();
      ui::InvalidateWindow(window, false);
      RepaintPlayfield();
      return 0;
    case ui::WM_EXITSIZEMOVE: SaveWindowPlacement(window); return 0;
    case ui::WM_GETMINMAXINFO:
      if (auto* info = reinterpret_cast<ui::MinMaxInfo*>(lp)) info->min_track = MinimumOuterSize();
      return 0;
    case ui::WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<ui::WindowPos*>(lp);
      // Outside APP_IDLE a size change is raised to the minimum: 1000 x 900 becomes at least 1200
      // x 1040. Minimised windows and sizes under 160 x 120 go to the default procedure instead.
      if (pos && pos->size_change && pos->cx >= 160 && pos->cy >= 120 && !ui::IsMinimized(window) &&
          g_appState != APP_IDLE) {
        const ui::Size least = MinimumOuterSize();
        pos->cx = std::max(pos->cx, least.cx);
        pos->cy = std::max(pos->cy, least.cy);
        return 0;
      }
      return ui::DefaultProcedure(window, msg, wp, lp);
    }
    case ui::WM_COMMAND: OnCommand(window, int(ui::LowWord(wp)), ui::HighWord(wp)); return 0;
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN:
    case ui::WM_KEYUP:
    case ui::WM_SYSKEYUP: return OnKey(window, msg, wp, lp);
    case ui::WM_TIMER:
      if (wp == RUN_TIMER_ID) OnRunTimer(window);
      else if (wp == WALLET_LINE_TIMER_ID) RefreshWalletLine();
      else if (wp == OWN_HANDLE_TIMER_ID) RefreshOwnBoardHandle();
      return 0;
    case WM_APP_STATUS_TEXT: {
      // The message carries a heap string together with its ownership: the sender must not touch
      // it after posting, because it is freed here.
      auto* text = reinterpret_cast<std::wstring*>(lp);
      if (text) {
        SetStatusText(*text);
        delete text;
      }
      return 0;
    }
    case WM_APP_CONNECT_RESULT:
    case WM_APP_PAY_RESULT:
    case WM_APP_POT_RESULT:
    case WM_APP_BOARD_LOADED:
    case WM_APP_BALANCE_RESULT:
    case WM_APP_UPDATE_RESULT: return HandleWorkerResult(window, msg, wp, lp);
    case WM_APP_RUN_STARTED: OnRunStarted(window); return 0;
    case WM_APP_RUN_ENDED: OnRunEnded(window); return 0;
    case WM_APP_RAISE_SELF:
      // Restored first, since bringing a minimised window to the front would not open it.
      if (ui::IsMinimized(window)) ui::ShowWindowAs(window, ui::SHOW_RESTORE);
      ui::BringToFront(window);
      return 0;
    default: return ui::DefaultProcedure(window, msg, wp, lp);
  }
}
