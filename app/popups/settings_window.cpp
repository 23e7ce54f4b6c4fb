/*
 * Lets the player switch music and sound, set their volumes and open the release page. The
 * controls write straight to shared atomics, and SaveSettingsChange then stores the result: at
 * once for a switch, at the end of the gesture for a volume. g_volumeUnsaved carries a pending
 * volume from OnTrackbar to WM_DESTROY. UpdateSoundLabels finds the buttons through
 * g_settingsWindow, so OnCreate sets that handle before calling it.
 */
#include "app/popups/settings_window.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "app/app_settings.h"
#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/common/look.h"
#include "app/common/music.h"
#include "app/common/owner_buttons.h"
#include "app/records/ui_settings.h"
#include "platform/os/os.h"
#include "platform/ui/dc.h"

ui::Hwnd g_settingsWindow = 0;

namespace {

// A volume moved but not yet written: the file is written once a gesture ends (the trackbar's
// TB_ENDTRACK), not on every step of a drag; a change still open when the window goes is written then.
bool g_volumeUnsaved = false;

// The host name of an address: "https://host:port/path" gives "host".
std::wstring UrlHostName(const std::string& url) {
  const size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // find_first_of gives npos when no path, query or fragment follows; min turns that into the end
  // of the string.
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.rfind('@', end);
  if (at != std::string::npos && at >= start) start = at + 1;
  const size_t close = url[start] == '[' ? url.find(']', start) : std::string::npos;   // an IPv6 literal
  const size_t colon = url.find(':', close == std::string::npos ? start : close);
  // Without a colon this is npos, which is never below end, so end stays; a colon in the path lies
  // beyond end and is ignored too.
  if (colon < end) end = colon;
  return std::wstring(url.begin() + long(start), url.begin() + long(end));
}

void CreateVolumeTrackbar(ui::Hwnd parent, int id, int y, int32_t volume) {
  const uint32_t style = ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::TBS_AUTOTICKS;
  ui::Hwnd t = ui::CreateChild(ui::kTrackbarClass, L"", style, 250, y, 260, 32, parent, id);
  if (!t) return;
  // The range goes first, because a trackbar limits a position to the range it has at that time.
  ui::SetTrackbarRange(t, 0, 100);
  ui::SetTrackbarPos(t, volume);
}

ui::LResult OnCreate(ui::Hwnd window) {
  // The On in this caption and the sound button's is a placeholder; UpdateSoundLabels below puts
  // in the real state.
  CreateOwnerButton(window, L"Music  On", IDC_SET_MUSIC, 24, 24, 140, 36);
  CreateStaticText(window, L"Volume", IDC_SET_MUSIC_LABEL, 180, 30, 70, 24, g_fontButton);
  CreateVolumeTrackbar(window, IDC_SET_MUSIC_VOLUME, 26, g_musicVolume.load());
  CreateOwnerButton(window, L"Sound  On", IDC_SET_SOUND, 24, 82, 140, 36);
  CreateStaticText(window, L"Volume", IDC_SET_SOUND_LABEL, 180, 88, 70, 24, g_fontButton);
  CreateVolumeTrackbar(window, IDC_SET_SOUND_VOLUME, 84, g_sfxVolume.load());
  // SS_NOTIFY is what makes a static text report clicks; without it STN_CLICKED would not reach
  // WM_COMMAND.
  CreateStaticText(window, UrlHostName(RELEASE_PAGE_URL).c_str(), IDC_SET_HOST, 24, 148, 200, 20, g_fontLabel,
                   ui::SS_NOTIFY);
  CreateStaticText(window, L"Changes take effect at once and are kept.", IDC_SET_NOTICE, 24, 172, 320, 20, g_fontLabel);
  CreateOwnerButton(window, L"Close", IDC_SET_CLOSE, 400, 200, 110, 36);
  g_settingsWindow = window;   // open from here on, so that UpdateSoundLabels finds its buttons
  UpdateSoundLabels();
  ApplyDarkTitleBar(window);
  if (g_icon32) ui::SetWindowIcons(window, g_icon32, g_icon16);
  return 0;
}

// A change the file cannot keep (a read-only data folder) is said on the status line, once per run:
// the window itself promises that changes are kept.
void SaveSettingsChange() {
  // The order matters: the notice is taken only after a failed save, so a successful one does not
  // use it up.
  if (!SaveUiSettings() && TakeSaveFailureNotice())
    SetStatusText(L"Settings could not be saved: the data folder cannot be written.");
}

// Flips an atomic switch; returns the value it had.
bool Toggle(std::atomic<bool>& flag) {
  bool was = flag.load();
  // A failed exchange loads the current value into was, so the next try flips that one. The weak
  // form may also fail for no reason, which the loop covers.
  while (!flag.compare_exchange_weak(was, !was)) {
  }
  return was;
}

void OnMusicButton() {
  // Toggle returns the old value, so true means that the music has just been switched off.
  if (Toggle(g_musicOn)) {
    // Off now: silence the tune at once; the music thread notices the switch by itself.
    for (uint32_t channel = 0; channel <= 2; ++channel) MidiShortMessage(MidiAllNotesOff(channel));
  }
  UpdateSoundLabels();
  SaveSettingsChange();
}

void OnSoundButton() {
  Toggle(g_sfxOn);
  UpdateSoundLabels();
  SaveSettingsChange();
}

void OnTrackbar(ui::Hwnd trackbar, uint32_t code) {
  // A scroll message from a window's own scroll bar carries no control handle.
  if (!trackbar) return;
  const int32_t position = ui::TrackbarPos(trackbar);
  const int id = ui::ControlId(trackbar);
  if (id == IDC_SET_MUSIC_VOLUME) {
    // exchange returns the previous volume, so a message that repeats the same position sends no
    // MIDI and marks nothing unsaved.
    if (g_musicVolume.exchange(position) != position) {
      MidiSetChannelVolume(0, position);
      MidiSetChannelVolume(2, position);
      g_volumeUnsaved = true;
    }
  } else if (id == IDC_SET_SOUND_VOLUME) {
    if (g_sfxVolume.exchange(position) != position) g_volumeUnsaved = true;
  } else {
    return;
  }
  // A drag from 40 over 41 to 42 sets the flag at both steps but writes the file once, here. A
  // gesture that changed nothing writes nothing.
  if (code == ui::TB_ENDTRACK && g_volumeUnsaved) {
    g_volumeUnsaved = false;
    SaveSettingsChange();
  }
}

ui::LResult OnCtlColorStatic(ui::Dc* dc, ui::Hwnd control) {
  ui::SetTransparentText(dc, true);
  ui::SetTextColour(dc, ui::ControlId(control) == IDC_SET_HOST ? COLOR_ACCENT : COLOR_MUTED);
  // The brush behind the labels matches the window's background, and stays owned by the
  // application.
  return ui::LResult(reinterpret_cast<intptr_t>(g_backgroundBrush));
}

}  // namespace

void UpdateSoundLabels() {
  // Makes the call harmless while the window is closed.
  if (!g_settingsWindow || !ui::IsWindowAlive(g_settingsWindow)) return;
  if (ui::Hwnd music = ui::ChildById(g_settingsWindow, IDC_SET_MUSIC)) {
    ui::SetText(music, g_musicOn.load() ? L"Music  On" : L"Music  Off");
    // The buttons are owner-drawn, so a repaint is asked for to show the new caption.
    ui::InvalidateWindow(music, false);
  }
  if (ui::Hwnd sound = ui::ChildById(g_settingsWindow, IDC_SET_SOUND)) {
    ui::SetText(sound, g_sfxOn.load() ? L"Sound  On" : L"Sound  Off");
    ui::InvalidateWindow(sound, false);
  }
}

ui::LResult SettingsWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp) {
  switch (msg) {
    case ui::WM_CREATE: return OnCreate(window);
    case ui::WM_ERASEBKGND:
      // wp carries the dc. There is no WM_PAINT case here, so this fill is what gives the window
      // its background.
      if (wp) ui::FillSolid(reinterpret_cast<ui::Dc*>(wp), ui::ClientRect(window), COLOR_BACKGROUND);
      return 1;
    case ui::WM_CTLCOLORSTATIC: return OnCtlColorStatic(reinterpret_cast<ui::Dc*>(wp), ui::Hwnd(lp));
    case ui::WM_SETCURSOR:
      // wp is the window under the cursor. The first test keeps a null handle from matching when
      // the child lookup gives null as well.
      if (ui::Hwnd(wp) && ui::Hwnd(wp) == ui::ChildById(window, IDC_SET_HOST)) {
        ui::SetCursorShape(ui::CURSOR_HAND);
        return 1;
      }
      return ui::DefaultProcedure(window, msg, wp, lp);
    case ui::WM_DRAWITEM:
      PaintOwnerButton(reinterpret_cast<const ui::DrawItem*>(lp));
      return 1;
    case ui::WM_HSCROLL: OnTrackbar(ui::Hwnd(lp), ui::LowWord(wp)); return 0;
    case ui::WM_COMMAND:
      switch (int(ui::LowWord(wp))) {
        case IDC_SET_MUSIC: OnMusicButton(); break;
        case IDC_SET_SOUND: OnSoundButton(); break;
        case IDC_SET_HOST:
          if (ui::HighWord(wp) == ui::STN_CLICKED) os::ShellOpenUrl(RELEASE_PAGE_URL);
          break;
        case IDC_SET_CLOSE:
        case ui::IDCANCEL: ui::DestroyWindowOf(window); break;
        default: break;
      }
      return 0;
    case ui::WM_DESTROY:
      // The window can go before TB_ENDTRACK has come; the volume is already in use by then and
      // would otherwise be missing from the file.
      if (g_volumeUnsaved) {
        g_volumeUnsaved = false;
        SaveSettingsChange();
      }
      if (g_settingsWindow == window) g_settingsWindow = 0;
      return 0;
    default: return ui::DefaultProcedure(window, msg, wp, lp);
  }
}
