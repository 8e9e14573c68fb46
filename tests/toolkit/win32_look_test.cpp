// How the Win32 renderer's windows look: PNG screenshots of what is on the
// window, the gauge's bar and text, icons in images, glyphs on buttons.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/renderer.h"
#include "toolkit/win32/win32renderer.h"
#include "tests/toolkit/win32_fixture.h"

#include <windows.h>
#include <commctrl.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

uint32_t BE32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// A PNG as the renderer writes it (8-bit RGB, stored deflate blocks), read
// back: width, height and the RGB rows. Fails the test on anything else.
struct Picture {
    int Width = 0, Height = 0;
    std::string Rgb;
    COLORREF At(int x, int y) const {
        const size_t i = (size_t(y) * Width + x) * 3;
        return RGB(uint8_t(Rgb[i]), uint8_t(Rgb[i + 1]), uint8_t(Rgb[i + 2]));
    }
};

Picture ReadPng(const std::string& png) {
    Picture p;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string z;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = BE32(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") {
            p.Width = static_cast<int>(BE32(png, at + 8));
            p.Height = static_cast<int>(BE32(png, at + 12));
            EXPECT_EQ(png.substr(at + 16, 2), std::string("\x08\x02", 2));   // 8-bit RGB
        }
        if (type == "IDAT") z += png.substr(at + 8, len);
        at += 12 + len;
    }
    std::string raw;
    for (size_t at = 2; at + 5 <= z.size();) {   // after the zlib header
        const bool last = z[at] & 1;
        EXPECT_EQ(z[at] & 6, 0) << "not a stored block";
        const size_t n = uint8_t(z[at + 1]) | (uint8_t(z[at + 2]) << 8);
        raw += z.substr(at + 5, n);
        at += 5 + n;
        if (last) break;
    }
    const size_t row = size_t(p.Width) * 3 + 1;
    EXPECT_EQ(raw.size(), row * p.Height);
    for (int y = 0; y < p.Height && (y + 1) * row <= raw.size(); ++y) p.Rgb += raw.substr(y * row + 1, row - 1);
    return p;
}

std::string Slurp(const std::wstring& name) {
    HANDLE f = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string data(GetFileSize(f, nullptr), '\0');
    DWORD got = 0;
    ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(f);
    data.resize(got);
    return data;
}

// A picture of a window, through the renderer's own screenshot function.
Picture Shot(HWND window) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"upd-w32-shot-" + std::to_wstring(GetCurrentProcessId()) + L".png";
    char utf8[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, file.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
    EXPECT_TRUE(Win32SaveWindowImage(window, utf8));
    const std::string png = Slurp(file);
    DeleteFileW(file.c_str());
    return ReadPng(png);
}

// Where a control's client area sits in a picture of its form's window.
POINT InShot(HWND window, HWND control) {
    RECT outer;
    GetWindowRect(window, &outer);
    POINT p{0, 0};
    ClientToScreen(control, &p);
    return {p.x - outer.left, p.y - outer.top};
}

int Gray(COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }

LOGFONTW Font(HFONT f) {
    LOGFONTW lf{};
    GetObjectW(f, sizeof lf, &lf);
    return lf;
}

// A one-image .ico file: 32x32, 32-bit, filled with one colour.
std::string SolidIco(uint8_t r, uint8_t g, uint8_t b, bool checkered = false) {
    auto u16 = [](std::string& s, uint16_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8)); };
    auto u32 = [&](std::string& s, uint32_t v) { u16(s, uint16_t(v & 0xFFFF)), u16(s, uint16_t(v >> 16)); };
    const int side = 32;
    std::string image;
    u32(image, 40), u32(image, side), u32(image, side * 2), u16(image, 1), u16(image, 32);
    u32(image, 0), u32(image, 0), u32(image, 0), u32(image, 0), u32(image, 0), u32(image, 0);
    for (int i = 0; i < side * side; ++i) {
        const bool white = checkered && ((i % side) + (i / side)) % 2;   // every other pixel white
        image += white ? std::string{char(0xFF), char(0xFF), char(0xFF), char(0xFF)}
                       : std::string{char(b), char(g), char(r), char(0xFF)};
    }
    image += std::string(side * 4, '\0');   // the AND mask: 32 rows of 4 bytes, all opaque
    std::string ico;
    u16(ico, 0), u16(ico, 1), u16(ico, 1);
    ico += {char(side), char(side), 0, 0};
    u16(ico, 1), u16(ico, 32), u32(ico, static_cast<uint32_t>(image.size())), u32(ico, 22);
    return ico + image;
}

class Win32LookTest : public Win32App {};

class TLookForm : public TForm {
public:
    explicit TLookForm(TComponent* owner) : TForm(owner) {
        Name = "frmLook";
        Caption = "Look";
        BorderStyle = bsDialog;
        SetClientSize(240, 120);
        edPath = new TEdit(this);
        edPath->SetBounds(8, 8, 150, 21);
        edPath->Text = "";
        iIcon = new TImage(this);
        iIcon->SetBounds(170, 8, 41, 33);
        gauge = new TCGauge(this);
        gauge->SetBounds(8, 50, 200, 20);
        btnGo = new TBitBtn(this);
        btnGo->SetBounds(8, 85, 75, 25);
        btnGo->Caption = "Go";
        btnGo->Glyph = "go";
        btnPlain = new TButton(this);
        btnPlain->SetBounds(90, 85, 75, 25);
        btnPlain->Caption = "Plain";
        FinishDesign();
    }
    TEdit* edPath;
    TImage* iIcon;
    TCGauge* gauge;
    TBitBtn* btnGo;
    TButton* btnPlain;
};

TEST_F(Win32LookTest, ShownWindowIsSavedAsAPngOfWhatItShows) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"upd-w32-shots-" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"UPDATER_SCREENSHOT_DIR", dir.c_str());
    auto* form = new TLookForm(app.get());
    form->iIcon->Picture = std::make_shared<plat::IconData>(plat::IconData{SolidIco(255, 0, 0), 32, 32});
    form->gauge->SetProgress(50);
    form->Show();
    SetEnvironmentVariableW(L"UPDATER_SCREENSHOT_DIR", nullptr);

    const std::string png = Slurp(dir + L"\\frmLook-1.png");
    DeleteFileW((dir + L"\\frmLook-1.png").c_str());
    RemoveDirectoryW(dir.c_str());
    ASSERT_FALSE(png.empty());
    const Picture shot = ReadPng(png);
    HWND window = Win32WindowOf(form);
    RECT outer;
    GetWindowRect(window, &outer);
    ASSERT_EQ(shot.Width, outer.right - outer.left);
    ASSERT_EQ(shot.Height, outer.bottom - outer.top);
    // Where the client area sits in the picture.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int cx = origin.x - outer.left, cy = origin.y - outer.top;
    // The edit's white inside, the icon's red, the gauge's dark left half and
    // light right half, on the grey of the form.
    EXPECT_EQ(shot.At(cx + 60, cy + 18), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(shot.At(cx + 185, cy + 20), RGB(255, 0, 0));
    EXPECT_LT(Gray(shot.At(cx + 20, cy + 60)), 64);
    EXPECT_GT(Gray(shot.At(cx + 195, cy + 60)), 192);
    EXPECT_EQ(shot.At(cx + 230, cy + 60), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Win32LookTest, GaugeWritesItsPercentageInTheInverseColourOverTheBar) {
    auto* form = new TLookForm(app.get());
    form->Show();
    HWND gauge = Win32WindowOf(form->gauge);
    auto paint = [&](int percent) {
        form->gauge->SetProgress(percent);
        RECT r;
        GetClientRect(gauge, &r);
        Picture p;
        p.Width = r.right;
        p.Height = r.bottom;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bmp);
        SendMessageW(gauge, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        GdiFlush();
        for (int i = 0; i < r.right * r.bottom; ++i) {
            const auto* px = static_cast<const uint8_t*>(bits) + i * 4;
            p.Rgb += {char(px[2]), char(px[1]), char(px[0])};
        }
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return p;
    };
    // The text's ink in the middle band: light on the dark bar at 100%, dark
    // on the light ground at 0%.
    auto inkIn = [](const Picture& p, bool dark) {
        int n = 0;
        for (int y = 3; y < p.Height - 3; ++y)
            for (int x = p.Width / 2 - 15; x < p.Width / 2 + 15; ++x)
                if (dark ? Gray(p.At(x, y)) < 96 : Gray(p.At(x, y)) > 160) ++n;
        return n;
    };
    const Picture empty = paint(0), full = paint(100);
    EXPECT_GT(inkIn(empty, true), 5);
    EXPECT_GT(inkIn(full, false), 5);
    EXPECT_GT(Gray(empty.At(4, empty.Height / 2)), 192);
    EXPECT_LT(Gray(full.At(4, full.Height / 2)), 64);
    form->gauge->ShowText = false;
    EXPECT_EQ(inkIn(paint(0), true), 0);
}

TEST_F(Win32LookTest, GlyphButtonsCarryTheirPicture) {
    auto* form = new TLookForm(app.get());
    form->Show();
    BUTTON_IMAGELIST list{};
    ASSERT_TRUE(SendMessageW(Win32WindowOf(form->btnGo), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)));
    ASSERT_NE(list.himl, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list.himl), 1);
    // Still a push button with its caption, not a picture alone.
    wchar_t text[16] = {};
    GetWindowTextW(Win32WindowOf(form->btnGo), text, 16);
    EXPECT_STREQ(text, L"Go");
    list = {};
    SendMessageW(Win32WindowOf(form->btnPlain), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
    EXPECT_EQ(list.himl, nullptr);
    // A glyph taken away leaves the plain button.
    form->btnGo->Glyph = "";
    list = {};
    SendMessageW(Win32WindowOf(form->btnGo), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
    EXPECT_TRUE(list.himl == nullptr || list.himl == reinterpret_cast<HIMAGELIST>(-1) ||
                ImageList_GetImageCount(list.himl) == 0);
}

TEST_F(Win32LookTest, ImageWithoutUsableIconBytesShowsNothing) {
    auto* form = new TLookForm(app.get());
    // Hostile bytes: an image entry pointing past the end of the data.
    std::string bad = SolidIco(0, 0, 255);
    bad.resize(60);
    form->iIcon->Picture = std::make_shared<plat::IconData>(plat::IconData{bad, 32, 32});
    form->Show();
    HWND image = Win32WindowOf(form->iIcon);
    ASSERT_NE(image, nullptr);
    const POINT at = InShot(Win32WindowOf(form), image);
    EXPECT_EQ(Shot(Win32WindowOf(form)).At(at.x + 16, at.y + 16), GetSysColor(COLOR_BTNFACE));
    // Good bytes given later show.
    form->iIcon->Picture = std::make_shared<plat::IconData>(plat::IconData{SolidIco(0, 0, 255), 32, 32});
    EXPECT_EQ(Shot(Win32WindowOf(form)).At(at.x + 16, at.y + 16), RGB(0, 0, 255));
}

// At 96 DPI, and after the window is told of 192 DPI (as on a high-DPI screen):
// the client area and every control scale, fonts with them, and no text is cut.
class Win32LookDpiTest : public Win32LookTest, public ::testing::WithParamInterface<int> {};

TEST_P(Win32LookDpiTest, AutoSizeLabelsAreWideEnoughForTheInkOfTheirText) {
    const int dpi = GetParam();
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    // Each caption drawn twice: in a label far wider than the text (nothing
    // cut), and in a label sized to its text, whose width must hold that ink.
    const std::vector<std::string> captions = {"New Application information", "Old Application information",
                                               "Build Info: 12/14/2026 6:44:06 AM", "Wolf", "fly", "Tiny"};
    auto* form = new TForm(app.get());
    form->Font.Name = "MS Sans Serif";
    form->BorderStyle = bsDialog;
    form->SetClientSize(420, 20 * static_cast<int>(captions.size()) + 8);
    std::vector<std::pair<TLabel*, TLabel*>> labels;
    for (size_t i = 0; i < captions.size(); ++i) {
        auto* wide = new TLabel(form);
        wide->AutoSize = false;
        wide->SetBounds(8, 8 + 20 * static_cast<int>(i), 200, 13);
        wide->Caption = captions[i];
        auto* sized = new TLabel(form);
        sized->SetBounds(212, 8 + 20 * static_cast<int>(i), 10, 13);
        sized->Caption = captions[i];
        for (TLabel* l : {wide, sized}) l->FontBold = i % 2 == 1;
        labels.emplace_back(wide, sized);
    }
    form->Show();
    HWND window = Win32WindowOf(form);
    const int fontHeight = std::abs(Font(Win32FontOf(labels[0].first)).lfHeight);
    if (dpi != 96) {
        RECT r;
        GetWindowRect(window, &r);
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
    }
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, S(420));
    EXPECT_EQ(client.bottom, S(form->ClientHeight()));
    EXPECT_EQ(std::abs(Font(Win32FontOf(labels[0].first)).lfHeight), S(fontHeight));
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const Picture shot = Shot(window);
    for (auto& [wide, sized] : labels) {
        const POINT at = InShot(window, Win32WindowOf(wide));
        EXPECT_EQ(InShot(window, Win32WindowOf(sized)).x - at.x, S(204)) << sized->Caption();
        int ink = -1;
        for (int y = at.y; y < at.y + S(wide->Height()); ++y)
            for (int x = at.x; x < at.x + S(200); ++x)
                if (Gray(shot.At(x, y)) < 160) ink = std::max<int>(ink, x - at.x);
        ASSERT_GT(ink, 0) << wide->Caption();
        // The label's window (screen pixels) and its design width both hold the ink.
        RECT r;
        GetWindowRect(Win32WindowOf(sized), &r);
        EXPECT_GT(r.right - r.left, ink) << sized->Caption();
        EXPECT_GT(S(sized->Width()), ink) << sized->Caption();
    }
}

// A glyph button's picture at the window's DPI: its size scaled, drawn from
// its shapes at that size (smooth edges), not the 16-pixel picture with each
// pixel doubled.
TEST_P(Win32LookDpiTest, GlyphsAreDrawnAtTheirScaledSize) {
    const int dpi = GetParam();
    const int side = MulDiv(16, dpi, 96);
    auto* form = new TLookForm(app.get());
    form->Show();
    HWND window = Win32WindowOf(form);
    if (dpi != 96) {
        RECT r;
        GetWindowRect(window, &r);
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
    }
    BUTTON_IMAGELIST list{};
    ASSERT_TRUE(SendMessageW(Win32WindowOf(form->btnGo), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)));
    ASSERT_NE(list.himl, nullptr);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list.himl, &cx, &cy);
    EXPECT_EQ(cx, side);
    EXPECT_EQ(cy, side);
    // The picture as drawn on white: at a scale of 2 or more, some aligned
    // block of scale x scale pixels is not one colour.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = side;
    bi.bmiHeader.biHeight = -side;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all{0, 0, side, side};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(list.himl, 0, mem, 0, 0, ILD_NORMAL);
    GdiFlush();
    const auto* px = static_cast<const uint32_t*>(bits);
    const int scale = dpi / 96;
    bool finer = scale < 2;
    for (int y = 0; !finer && y + scale <= side; y += scale)
        for (int x = 0; !finer && x + scale <= side; x += scale)
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    if (px[(y + dy) * side + x + dx] != px[y * side + x]) finer = true;
    int inked = 0;
    for (int i = 0; i < side * side; ++i) inked += (px[i] & 0xFFFFFF) != 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    EXPECT_GT(inked, side * side / 8) << "the glyph is not drawn";
    EXPECT_TRUE(finer) << "the 16-pixel glyph enlarged, each pixel " << scale << " x " << scale;
}

// Radio groups on a page, as the user meets them: shown after the window
// has grown (a page control made visible), and after a visit to another page
// whose controls lay where the groups are: inside each group's frame, beside
// its buttons, the face colour, nothing black and nothing of the other page.
TEST_F(Win32LookTest, RadioGroupsOnAPagePaintTheirInside) {
    auto* form = new TForm(app.get());
    form->Caption = "Groups";
    form->BorderStyle = bsToolWindow;
    form->SetClientSize(300, 60);
    auto* pages = form->Add<TPageControl>("pages", 8, 8, 281, 153);
    auto* basic = new TTabSheet(form);
    basic->SetParent(pages);
    basic->Caption = "Basic";
    auto* advanced = new TTabSheet(form);
    advanced->SetParent(pages);
    advanced->Caption = "Advanced";
    std::vector<TRadioGroup*> groups;
    for (int i = 0; i < 3; ++i) {
        auto* g = form->Add<TRadioGroup>(("rg" + std::to_string(i)).c_str(), 13 + 86 * i, 44, 80, 73, basic);
        g->Caption = "Group";
        g->Items.Add("1");
        g->Items.Add("2");
        g->SetItemIndex(0);
        groups.push_back(g);
    }
    auto* edit = form->Add<TEdit>("edSize", 0, 40, 270, 60, advanced);
    edit->Text = "TX QueSize TX QueSize TX QueSize";
    pages->ActivePageIndex = 0;
    pages->Visible = false;
    form->FinishDesign();
    form->Show();
    // Unfolded, as "More >>" does.
    form->SetClientSize(300, 170);
    pages->Visible = true;
    auto check = [&](const char* when) {
        for (int pump = 0; pump < 5; ++pump) Application->ProcessMessages();
        const Picture shot = Shot(Win32WindowOf(form));
        for (TRadioGroup* g : groups) {
            HWND frame = Win32WindowOf(g);
            const POINT at = InShot(Win32WindowOf(form), frame);
            RECT r;
            GetClientRect(frame, &r);
            // Right of the buttons' short captions, below the frame's caption.
            int wrong = 0;
            for (int y = r.bottom / 3; y < r.bottom - 6; y += 2)
                for (int x = r.right / 2; x < r.right - 6; x += 2)
                    if (shot.At(at.x + x, at.y + y) != GetSysColor(COLOR_BTNFACE)) ++wrong;
            EXPECT_EQ(wrong, 0) << when << ": " << g->Name << " is not painted inside";
        }
    };
    check("unfolded");
    pages->ActivePageIndex = 1;
    for (int pump = 0; pump < 5; ++pump) Application->ProcessMessages();
    pages->ActivePageIndex = 0;
    check("back from the other page");
}

// An image whose icon group has only a 32-pixel picture, at 192 DPI: drawn
// anew at 64 pixels with smooth edges, not each pixel repeated 2 x 2.
TEST_F(Win32LookTest, AnIconWithoutItsScaledSizeIsScaledSmoothly) {
    auto* form = new TLookForm(app.get());
    form->iIcon->Picture = std::make_shared<plat::IconData>(plat::IconData{SolidIco(0, 0, 255, true), 32, 32});
    form->Show();
    HWND window = Win32WindowOf(form);
    RECT r;
    GetWindowRect(window, &r);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&r));
    HWND image = Win32WindowOf(form->iIcon);
    const POINT at = InShot(window, image);
    const Picture shot = Shot(window);
    int blocks = 0, mixed = 0, blended = 0;
    for (int y = 0; y + 2 <= 64; y += 2)
        for (int x = 0; x + 2 <= 64; x += 2) {
            const COLORREF c = shot.At(at.x + x, at.y + y);
            ++blocks;
            if (c != shot.At(at.x + x + 1, at.y + y) || c != shot.At(at.x + x, at.y + y + 1) ||
                c != shot.At(at.x + x + 1, at.y + y + 1))
                ++mixed;
            if (c != RGB(0, 0, 255) && c != RGB(255, 255, 255)) ++blended;
        }
    EXPECT_GT(mixed, 0) << "each pixel of the 32-pixel picture repeated 2 x 2";
    EXPECT_GT(blended, blocks / 2) << "the picture is not drawn at the new size";
}

INSTANTIATE_TEST_SUITE_P(Dpi, Win32LookDpiTest, ::testing::Values(96, 144, 192));

// A memo designed over a panel (made after it) lies above it: it shows, takes
// the clicks, and the focus that Tab gives it is where the user sees it.
TEST_F(Win32LookTest, ALaterControlLiesAboveAnEarlierOneItOverlaps) {
    auto* form = new TForm(app.get());
    form->BorderStyle = bsDialog;
    form->SetClientSize(240, 140);
    auto* panel = new TPanel(form);
    panel->SetBounds(8, 0, 220, 120);
    panel->BevelInner = bvRaised;
    panel->BevelOuter = bvLowered;
    auto* button = new TButton(form);
    button->SetParent(panel);
    button->SetBounds(70, 90, 75, 25);
    button->Caption = "OK";
    button->TabOrder = 0;
    auto* memo = new TMemo(form);
    memo->SetBounds(16, 20, 200, 49);
    memo->ReadOnly = true;
    memo->Lines.Assign(TStringList{"WWWWWWWWWWWWWW"});
    memo->TabOrder = 1;
    form->Show();
    HWND window = Win32WindowOf(form), memoWindow = Win32WindowOf(memo);
    POINT middle{100, 45};
    EXPECT_EQ(ChildWindowFromPointEx(window, middle, CWP_SKIPINVISIBLE), memoWindow);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const Picture shot = Shot(window);
    const POINT at = InShot(window, memoWindow);
    // The ink of the memo's line, not the panel's empty face.
    int ink = 0;
    for (int y = at.y + 2; y < at.y + 40; ++y)
        for (int x = at.x + 2; x < at.x + 190; ++x)
            if (Gray(shot.At(x, y)) < 100) ++ink;
    EXPECT_GT(ink, 100);
    SetFocus(Win32WindowOf(button));
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), memoWindow);
}

}  // namespace
