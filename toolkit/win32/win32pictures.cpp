// Icons from .ico bytes, the glyphs of glyph buttons, and PNG screenshots of
// windows (written with stored deflate blocks: no compression library).
#include "toolkit/controls.h"
#include "toolkit/win32/win32renderer.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/win32/win32pictures.h"
#include "platform/win32/wide.h"

namespace w32r {

namespace {

// Reads little-endian .ico fields: U16 reads 2 bytes and U32 reads 4. The caller checks that those
// bytes are inside the data.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// ---- glyph shapes, drawn with 4x4 samples per pixel ----------------------------

struct Pt {
    double x, y;
};

// Returns the distance from p to the segment a-b. It projects p onto the segment's line and clamps
// the projection to the ends. For example, with a=(0,0), b=(4,0) and p=(6,3), t is 1.5, clamped to
// 1, so the distance is measured to (4,0): sqrt(4+9), about 3.6.
double SegmentDistance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // A segment with both ends at one point has len2 0; t is then 0, which gives the distance to
    // a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Even-odd ray casting: it counts the edges crossed by a ray going right from p.
bool InPolygon(Pt p, const std::vector<Pt>& poly) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        // Both ends use the same strict ">" test, so a vertex exactly at p.y is counted once.
        // Horizontal edges never pass this test, which also keeps the division below from dividing
        // by zero.
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            inside = !inside;
    }
    return inside;
}

// One layer of a glyph: a colour over the points that a test accepts.
struct Layer {
    COLORREF Color;
    std::function<bool(Pt)> Inside;
};

// A stroke accepts points within half its width of any of its segments. A stroke of a single point
// has no segment and accepts nothing.
Layer Stroke(COLORREF color, std::vector<Pt> points, double width) {
    return {color, [points, width](Pt p) {
                for (size_t i = 1; i < points.size(); ++i)
                    if (SegmentDistance(p, points[i - 1], points[i]) <= width / 2) return true;
                return false;
            }};
}
Layer Fill(COLORREF color, std::vector<Pt> poly) {
    return {color, [poly](Pt p) { return InPolygon(p, poly); }};
}
// Compares squared distances, so no square root is taken.
Layer Disc(COLORREF color, Pt c, double r) {
    return {color, [c, r](Pt p) { return (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) <= r * r; }};
}

// Layers are listed bottom first; MakeGlyphIcon paints each later layer over the earlier ones.
// Coordinates are in the 16 x 16 design space.
std::vector<Layer> GlyphLayers(const std::string& name) {
    if (name == "ok") return {Stroke(RGB(0, 140, 0), {{3, 8.5}, {6.5, 12}, {13, 4.5}}, 2.4)};
    if (name == "cancel")
        return {Stroke(RGB(210, 30, 30), {{4, 4}, {12, 12}}, 2.4), Stroke(RGB(210, 30, 30), {{12, 4}, {4, 12}}, 2.4)};
    if (name == "close")
        // A door in its frame, with its knob.
        return {Fill(RGB(110, 75, 40), {{2.5, 1.5}, {12.5, 1.5}, {12.5, 14.5}, {2.5, 14.5}}),
                Fill(RGB(215, 170, 110), {{4, 3}, {11, 3}, {11, 14.5}, {4, 14.5}}),
                Disc(RGB(110, 75, 40), {9.3, 9}, 1.0)};
    if (name == "go")
        return {Fill(RGB(0, 140, 0), {{1.5, 6.3}, {8, 6.3}, {8, 2.5}, {14.5, 8}, {8, 13.5}, {8, 9.7}, {1.5, 9.7}})};
    if (name == "help")
        return {Disc(RGB(30, 90, 200), {8, 8}, 7.3),
                Stroke(RGB(255, 255, 255),
                       {{5.6, 6.1}, {6.1, 4.6}, {8, 3.9}, {9.9, 4.6}, {10.4, 6.1}, {9.5, 7.4}, {8, 8.4}, {8, 10}}, 1.9),
                Disc(RGB(255, 255, 255), {8, 12.3}, 1.15)};
    // An unknown name gives no layers, and MakeGlyphIcon turns that into nullptr.
    return {};
}

// The header of a 32-bit picture whose rows go top-down.
BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row. That matches the pixel vectors here, which are
    // indexed y * width + x.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// Expects size * size pixels, each a dword with alpha in the top byte and blue in the low byte.
HICON IconFromPixels(const std::vector<uint32_t>& bgra, int size) {
    BITMAPINFO bi = TopDown32(size, size);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;
    std::memcpy(bits, bgra.data(), bgra.size() * 4);
    // Rows of a monochrome bitmap are padded to 2-byte words. For size 20, (35 / 16) * 2 = 4 bytes
    // per row, where 20 pixels need 3. The mask is all zero, so the colour bitmap's alpha alone
    // decides what shows.
    std::vector<unsigned char> maskBits(static_cast<size_t>(((size + 15) / 16) * 2 * size), 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect makes its own copies of both bitmaps. They are deleted here whether or
    // not it succeeded.
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
}

}  // namespace

HICON MakeGlyphIcon(const std::string& name, int size) {
    const std::vector<Layer> layers = GlyphLayers(name);
    if (layers.empty() || size <= 0) return nullptr;
    // The shapes are designed on 16 x 16: drawn at `size` from the shapes
    // themselves (smooth edges at any scale), not the 16-pixel picture enlarged.
    const int side = size;
    constexpr int kSamples = 4;
    // Converts a pixel step into design units. For size 32, unit is 0.5, so pixel x=3 with sx=0
    // samples at (3 + 0.125) * 0.5 = 1.5625.
    const double unit = 16.0 / size;
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double r = 0, g = 0, b = 0, a = 0;   // colour not premultiplied, alpha 0..1
            for (const Layer& layer : layers) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        if (layer.Inside({(x + (sx + 0.5) / kSamples) * unit, (y + (sy + 0.5) / kSamples) * unit})) ++hits;
                // Coverage is the fraction of the 16 samples inside the layer: 0, 1/16, up to 1.
                const double c = double(hits) / (kSamples * kSamples);
                // Skipping an uncovered layer also avoids dividing by na = 0 while nothing has
                // been painted yet.
                if (c == 0) continue;
                // Straight-alpha "over": na is the combined opacity, and the colour is the
                // coverage-weighted mix. With the first layer fully covering (c=1), r becomes that
                // layer's red. A second layer at c=0.5 over a=1 gives an even mix of the two
                // colours.
                const double na = c + a * (1 - c);
                r = (GetRValue(layer.Color) * c + r * a * (1 - c)) / na;
                g = (GetGValue(layer.Color) * c + g * a * (1 - c)) / na;
                b = (GetBValue(layer.Color) * c + b * a * (1 - c)) / na;
                a = na;
            }
            auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
            // Alpha goes in the top byte and blue in the low byte, so the bytes in memory are B,
            // G, R, A.
            pixels[static_cast<size_t>(y) * side + x] = (byte(a * 255) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
        }
    return IconFromPixels(pixels, side);
}

HICON IconFromIco(const std::string& ico, int want, int* width, int* height) {
    const auto* data = reinterpret_cast<const unsigned char*>(ico.data());
    const size_t size = ico.size();
    // An .ico file starts with a 6-byte header: reserved 0, type 1 (icon) and an image count. A
    // directory of 16-byte entries follows.
    if (size < 6 || U16(data) != 0 || U16(data + 2) != 1) return nullptr;
    const int count = U16(data + 4);
    int best = -1, bestScore = 0, bestW = 0, bestH = 0;
    for (int i = 0; i < count; ++i) {
        const size_t at = 6 + size_t(16) * i;
        // A count larger than the data stops the scan at the last whole entry.
        if (at + 16 > size) break;
        const unsigned char* e = data + at;
        // A stored width or height of 0 means 256.
        const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const uint32_t bytes = U32(e + 8), offset = U32(e + 12);
        // An entry is skipped unless its image lies wholly inside the data and is at least as long
        // as a 40-byte BITMAPINFOHEADER.
        if (offset >= size || bytes > size - offset || bytes < 40) continue;
        int depth = U16(e + 6);
        // When the directory gives no bit depth and the image is a bitmap, the depth is read from
        // the header's biBitCount at offset 14. Other images keep depth 0.
        if (depth == 0 && U32(data + offset) == 40) depth = U16(data + offset + 14);
        const int side = w;
        // Any image not larger than want beats any larger one. Among the smaller ones the closest
        // wins; among the larger ones the smallest wins.
        const int fit = side <= want ? want - side : 1000 + side - want;
        // Size counts first and depth breaks ties. For want 32, a 32-pixel 32-bit image scores
        // -32, a 16-pixel one scores 1024 - 32 = 992, and a 48-pixel one scores 65024 - 32. On
        // equal scores the first entry is kept.
        const int score = fit * 64 - depth;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
            bestW = w;
            bestH = h;
        }
    }
    if (best < 0) return nullptr;
    const unsigned char* e = data + 6 + size_t(16) * best;
    // 0x00030000 is the icon resource format version. Passing the entry's own width and height
    // asks for it at its stored size.
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(data + U32(e + 12)), U32(e + 8), TRUE, 0x00030000, bestW,
                                          bestH, LR_DEFAULTCOLOR);
    if (icon) {
        // The sizes are written only when an icon was made.
        if (width) *width = bestW;
        if (height) *height = bestH;
    }
    return icon;
}

// The pixels of a square icon as straight BGRA (the alpha from its colour
// bitmap where it has one, else from its mask).
static std::vector<uint32_t> IconPixels(HICON icon, int side) {
    // px receives the colour bitmap and mask receives the mask, both converted to 32-bit top-down
    // rows.
    std::vector<uint32_t> px(static_cast<size_t>(side) * side, 0), mask(px.size(), 0);
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    HDC screen = GetDC(nullptr);
    BITMAPINFO bi = TopDown32(side, side);
    // Each GetDIBits call must return all `side` rows. An icon without a colour bitmap fails here.
    bool ok = info.hbmColor && GetDIBits(screen, info.hbmColor, 0, side, px.data(), &bi, DIB_RGB_COLORS) == side;
    // A fresh header for the second call, so the mask is read in the same 32-bit top-down format.
    bi = TopDown32(side, side);
    ok = ok && info.hbmMask && GetDIBits(screen, info.hbmMask, 0, side, mask.data(), &bi, DIB_RGB_COLORS) == side;
    ReleaseDC(nullptr, screen);
    // GetIconInfo hands over bitmaps that the caller must delete.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!ok) return {};
    bool alpha = false;
    // An icon whose colour bitmap has no nonzero alpha anywhere has no alpha channel, and its mask
    // must decide.
    for (uint32_t p : px) alpha = alpha || (p >> 24) != 0;
    // A mask pixel read as nonzero (a set bit) is transparent and becomes alpha 0; a zero mask
    // pixel becomes fully opaque.
    if (!alpha)
        for (size_t i = 0; i < px.size(); ++i) px[i] = (px[i] & 0xFFFFFF) | ((mask[i] & 0xFFFFFF) ? 0u : 0xFF000000u);
    return px;
}

HICON ScaleIcon(HICON icon, int from, int to) {
    // Both sizes must be positive, and `from` must be the icon's real side, because IconPixels
    // reads exactly that many rows.
    if (!icon || from <= 0 || to <= 0) return nullptr;
    const std::vector<uint32_t> src = IconPixels(icon, from);
    if (src.empty()) return nullptr;
    // Each target pixel: the mean of 4 x 4 bilinear samples inside it, in
    // premultiplied colour (smooth both up and down).
    std::vector<uint32_t> out(static_cast<size_t>(to) * to, 0);
    // Source pixels per target pixel: below 1 when enlarging, above 1 when shrinking.
    const double step = double(from) / to;
    for (int ty = 0; ty < to; ++ty)
        for (int tx = 0; tx < to; ++tx) {
            // Sampled at 4 x 4 points inside the target pixel, bilinearly.
            double acc[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // The sample's position in source pixels. The -0.5 puts source pixel centres
                    // at whole coordinates. For 16 to 32 (step 0.5), tx=0 with sx=0 gives -0.4375;
                    // this clamps to pixel 0 with weight ax = 0.
                    const double fx = (tx + (sx + 0.5) / 4) * step - 0.5, fy = (ty + (sy + 0.5) / 4) * step - 0.5;
                    // At the edges, floor and the clamps keep every index inside the source, so
                    // border pixels repeat outward.
                    const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, from - 1);
                    const int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, from - 1);
                    const int x1 = std::min(x0 + 1, from - 1), y1 = std::min(y0 + 1, from - 1);
                    const double ax = std::clamp(fx - x0, 0.0, 1.0), ay = std::clamp(fy - y0, 0.0, 1.0);
                    const auto add = [&](int x, int y, double w) {
                        const uint32_t p = src[static_cast<size_t>(y) * from + x];
                        // Colour is accumulated premultiplied by alpha, so the colours of
                        // transparent pixels do not bleed into the edges.
                        const double a = (p >> 24) / 255.0;
                        acc[0] += w * a * (p & 0xFF);
                        acc[1] += w * a * ((p >> 8) & 0xFF);
                        acc[2] += w * a * ((p >> 16) & 0xFF);
                        acc[3] += w * a;
                    };
                    add(x0, y0, (1 - ax) * (1 - ay) / 16);
                    add(x1, y0, ax * (1 - ay) / 16);
                    add(x0, y1, (1 - ax) * ay / 16);
                    add(x1, y1, ax * ay / 16);
                }
            // The four weights of a sample sum to 1/16, so acc[3] is the mean alpha. A fully
            // transparent target stays 0.
            if (acc[3] <= 0) continue;
            auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
            // Dividing by acc[3] turns the premultiplied sums back into straight colour.
            out[static_cast<size_t>(ty) * to + tx] = (byte(acc[3] * 255) << 24) | (byte(acc[2] / acc[3]) << 16) |
                                                     (byte(acc[1] / acc[3]) << 8) | byte(acc[0] / acc[3]);
        }
    return IconFromPixels(out, to);
}

}  // namespace w32r

// ---- PNG -------------------------------------------------------------------------

namespace {

// Table-driven CRC-32 with the reflected polynomial 0xEDB88320, as used for PNG chunks. Passing an
// earlier result as crc continues it over more bytes, because the inversions at both ends cancel.
uint32_t Crc32(const unsigned char* p, size_t n, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    // The table is built once, on the first call.
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG stores its integers big-endian, most significant byte first.
void PutBE32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// Writes a chunk as length, type, body, CRC. The length counts only the body, but the CRC covers
// the type and the body, hence the joined string.
void Chunk(std::string& out, const char* type, const std::string& body) {
    PutBE32(out, static_cast<uint32_t>(body.size()));
    std::string typed(type, 4);
    typed += body;
    out += typed;
    PutBE32(out, Crc32(reinterpret_cast<const unsigned char*>(typed.data()), typed.size()));
}

}  // namespace

// rgb holds height rows of width * 3 bytes, with stride bytes from one row's start to the next.
std::string Win32EncodePng(const unsigned char* rgb, int width, int height, int stride) {
    // The filtered rows: a filter byte (none) before each row.
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        // Filter type 0 leaves the row's bytes unchanged.
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(rgb + size_t(y) * stride), size_t(width) * 3);
    }
    // zlib stream of stored blocks, with its Adler-32.
    std::string z = "\x78\x01";
    size_t pos = 0;
    do {
        // Each stored deflate block holds at most 65535 bytes. A 100 x 100 picture (raw 100 * 301
        // = 30100 bytes) fits in one block. The do-while writes one final, empty block even when
        // raw is empty.
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        // The block header byte holds BFINAL in bit 0, stored type 00, and padding to the byte
        // boundary.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        // LEN is followed by NLEN, its one's complement; both are little-endian, unlike the rest
        // of PNG.
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed data, which ends the zlib stream.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        // Reducing modulo 65521 at every byte keeps a and b small, so the sums never overflow.
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // Big-endian, with b in the high half.
    PutBE32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    PutBE32(ihdr, static_cast<uint32_t>(width));
    PutBE32(ihdr, static_cast<uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);   // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

// Captures the whole window rectangle (frame included) as an RGB PNG written to fileName. Returns
// false if the window, the bitmap or the file write fails.
bool Win32SaveWindowImage(HWND__* window, const std::string& fileName) {
    RECT r;
    if (!window || !GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO bi = w32r::TopDown32(width, height);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!mem || !bmp || !bits) {
        if (bmp) DeleteObject(bmp);
        if (mem) DeleteDC(mem);
        return false;
    }
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all{0, 0, width, height};
    // Parts that neither copy covers keep the button-face colour.
    FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
    // What the window shows, frame and children included, once it has
    // painted; a hidden window is asked to paint itself into the picture.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    bool copied = false;
    if (IsWindowVisible(window)) {
        HDC wdc = GetWindowDC(window);
        // BitBlt from the window DC copies what the screen shows for the window, including its
        // frame.
        copied = wdc && BitBlt(mem, 0, 0, width, height, wdc, 0, 0, SRCCOPY);
        if (wdc) ReleaseDC(window, wdc);
    }
    // A hidden window, or a failed copy, falls back to PrintWindow, which asks the window to draw
    // itself into mem.
    if (!copied) PrintWindow(window, mem, 0);
    // GDI may batch drawing; flushing makes the DIB section's bits complete before they are read.
    GdiFlush();
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    const auto* src = static_cast<const unsigned char*>(bits);
    // Converts the B, G, R, A pixels to R, G, B bytes and drops the alpha.
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        rgb[i * 3] = src[i * 4 + 2];
        rgb[i * 3 + 1] = src[i * 4 + 1];
        rgb[i * 3 + 2] = src[i * 4];
    }
    // The bitmap is selected out of mem before it is deleted.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);

    const std::string png = Win32EncodePng(rgb.data(), width, height, width * 3);
    const std::wstring wide = plat::win::Wide(fileName);
    // CREATE_ALWAYS replaces an existing file, and share mode 0 keeps others from opening it while
    // it is written.
    HANDLE f = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Only a write of every byte counts as success.
    const bool ok = WriteFile(f, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
    CloseHandle(f);
    return ok;
}
