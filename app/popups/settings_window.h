// The settings window: music and sound switches and volumes, and the maker's release page.
#pragma once

#include "platform/ui/ui.h"

extern ui::Hwnd g_settingsWindow;   // the open settings window, 0 when closed

// Control ids of the settings window.
enum : int {
  IDC_SET_MUSIC = 1301,
  IDC_SET_SOUND = 1302,
  IDC_SET_MUSIC_VOLUME = 1303,
  IDC_SET_SOUND_VOLUME = 1304,
  IDC_SET_MUSIC_LABEL = 1305,
  IDC_SET_SOUND_LABEL = 1306,
  IDC_SET_CLOSE = 1307,
  IDC_SET_HOST = 1308,
  IDC_SET_NOTICE = 1309,
};

// The window procedure of the class SETTINGS_WINDOW_CLASS (controls.h).
ui::LResult SettingsWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
// While the settings window is open: the Music and Sound buttons read "On" or "Off" after
// g_musicOn and g_sfxOn, and are repainted.
void UpdateSoundLabels();
