#pragma once
// Pictures of the Win32 renderer: icons from .ico bytes, the glyphs of glyph
// buttons, and window screenshots. Include after <windows.h>.
#include <string>

namespace w32r {

// The icon image of an .ico file nearest `want` pixels (the largest not above
// it, else the smallest above it; deeper colour first), or nullptr when the
// bytes hold no usable image. `width` and `height` receive its size.
HICON IconFromIco(const std::string& ico, int want, int* width = nullptr, int* height = nullptr);

// The picture of a glyph of the toolkit's set ("ok", "cancel", "close",
// "go", "help"), designed at 16x16 and drawn at `size` x `size` pixels, or
// nullptr for another name. The caller destroys it.
HICON MakeGlyphIcon(const std::string& name, int size = 16);

// A square icon of `from` pixels drawn anew at `to` pixels with smooth edges
// (not each pixel repeated), or nullptr. The caller destroys both.
HICON ScaleIcon(HICON icon, int from, int to);

}  // namespace w32r
