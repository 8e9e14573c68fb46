#pragma once
// The native Win32 renderer: real windows and standard controls mirroring the
// toolkit's model. MakeWin32Renderer (toolkit/renderer.h) creates it; these
// helpers give tests and tools the window handles that mirror a control.
//
// Include the toolkit's headers before <windows.h>: the model declares names
// (MessageBox, MB_OK, IDOK, VK_RETURN) that <windows.h> defines as macros.
#include <string>

class TControl;
struct HWND__;
struct HFONT__;

// The window that mirrors a control (for a form: its top-level window), or
// nullptr while it has none (a form is given its window when first shown).
HWND__* Win32WindowOf(const TControl* control);

// The radio button of a radio group's item, or nullptr.
HWND__* Win32RadioButtonOf(const TControl* group, int index);

// The font a control draws with (the form's 8-point face, bold where the
// control says so), or nullptr when the control has no window.
HFONT__* Win32FontOf(const TControl* control);

// Saves a picture of a window (title bar and frame included) as a PNG file.
bool Win32SaveWindowImage(HWND__* window, const std::string& fileName);

// The PNG file of a 24-bit picture (rows top-down, RGB, `stride` bytes apart).
std::string Win32EncodePng(const unsigned char* rgb, int width, int height, int stride);
