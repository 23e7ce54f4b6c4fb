// The process entry of the cabinet and its end: the program folder, the single-instance check,
// the start-up in its fixed order, the message loop and the global clean-up.
#pragma once

#include <string>

#include "platform/ui/ui.h"

// Runs the program: 0 after a normal run or when another instance was found (and raised), 1 when
// the main window cannot be created, else the quit message's exit code.
int WinMain(ui::ShowCmd showCmd);

// The pieces of WinMain, in its order (tests drive them one by one).
// The folder of the executable ("" when its path is unknown).
std::string ProgramFolder();
// Makes the program's folder the current directory; false when the path is unknown.
bool EnterProgramFolder();
// When another instance owns the main window class, asks it to restore and raise its window and
// returns true. Otherwise false: this process now owns the class (raise requests reach its main
// window as WM_APP_RAISE_SELF), or the registry cannot be used here and the program runs without
// the guard (the reason goes to stderr).
bool HandOverToOtherInstance();
// Start-up after the layer has started: settings, app registration, the operator's encryption key
// file, libcurl, the status hook, the art and icons, the main window with its placement, MIDI and the music thread, and showing the
// window. Returns the main window, 0 when it cannot be created.
ui::Hwnd StartCabinet(ui::ShowCmd showCmd);
// libcurl's global clean-up, for a caller that knows no worker thread is running (WinMain does not
// call it: workers are never joined).
void FinishCabinet();
// Ends the process with code after flushing the C streams, without static destructors or exit
// handlers, so that no global is torn down under a worker thread that is still running.
[[noreturn]] void EndProcess(int code);
