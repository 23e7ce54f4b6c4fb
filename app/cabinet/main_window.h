// The cabinet: the main window's controls, layout, states, keys and the run timer. The look and the
// controls that the popups and painters share are in look.h and controls.h.
#pragma once

#include <cstdint>

#include "app/common/controls.h"
#include "app/common/look.h"
#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

// Asks the main window to restore itself and come to the front (another start of the program).
constexpr ui::Msg WM_APP_RAISE_SELF = ui::WM_APP + 0x40;

// How the window's destruction stops the run timer: ui::KillTimerOn. A test seam: a test may put a
// function here that notes the call and then calls ui::KillTimerOn.
extern void (*g_stopRunTimer)(ui::Hwnd window, uint32_t id);

// The window procedure of the class MAIN_WINDOW_CLASS.
ui::LResult MainWindowProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);

// Places every control for the current client size and sets the layout cell size.
void LayoutMainWindow();

// The smallest outer size of the main window: the client for the run's locked cell size (18 px
// while no run holds one), raised to at least 1200 x 1040.
ui::Size MinimumOuterSize();
// Pauses the run when one is in progress and not paused; shows "Paused.".
void PauseRun();
