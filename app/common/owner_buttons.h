// The buttons shared by every window of the arcade: the dark title bar and the owner-drawn push
// buttons with hover tracking, pressed, disabled, gear and flash looks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

// Asks the window manager for the dark caption colours; failures are ignored.
void ApplyDarkTitleBar(ui::Hwnd window);
// A visible owner-drawn "BUTTON" child with the button font and ButtonSubclassProc; 0 on failure.
ui::Hwnd CreateOwnerButton(ui::Hwnd parent, const wchar_t* text, int id, int x, int y, int w, int h);
// The buttons' window procedure: hover mark "va.hot", capture on press, a click only on a release
// inside the button; everything else goes to the standard button procedure.
ui::LResult ButtonSubclassProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
// Draws an owner-drawn button from its WM_DRAWITEM item.
void PaintOwnerButton(const ui::DrawItem* item);

// The window property that marks a button as hot.
constexpr const char* HOT_PROPERTY = "va.hot";
// Button face colours and the Record score flash period.
constexpr ui::Colour BUTTON_FACE_TOP = ui::Rgb(0x14, 0x64, 0x48);
constexpr ui::Colour BUTTON_FACE_BOTTOM = ui::Rgb(0x02, 0x08, 0x06);
constexpr ui::Colour BUTTON_BORDER = ui::Rgb(0x30, 0xA8, 0x70);
constexpr ui::Colour BUTTON_TEXT = ui::Rgb(0xE6, 0xFF, 0xF4);
constexpr ui::Colour FLASH_LIGHT = ui::Rgb(0xFF, 0xF4, 0xC8);
constexpr uint64_t FLASH_PHASE_MS = 280;
