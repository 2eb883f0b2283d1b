// Dialog templates without a display: the script compiler, the binary reader, dialog units,
// control moves and the pictures stored as resources.
#include "tools/dialog_script.h"
#include "ui/image.h"
#include "ui/template.h"
#include "win32/window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace win32;

namespace {

const char* kScript = R"(// a page and a frame
#define IDD_PAGE 132
#define IDC_LANG 1023
IDD_PAGE DIALOGEX 0, 0, 251, 84
STYLE DS_SETFONT | DS_FIXEDSYS | DS_CONTROL | WS_CHILD | WS_CLIPCHILDREN
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    LTEXT           "Select Language",1022,7,9,133,8,SS_NOPREFIX
    CONTROL         "",IDC_LANG,"ComboBoxEx32",CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,145,7,99,130
    RTEXT           "Copyright",1020,7,27,237,9,SS_NOPREFIX | WS_DISABLED
    EDITTEXT        1007,16,39,177,12,ES_AUTOHSCROLL | NOT WS_BORDER
    PUSHBUTTON      "Browse...",1006,198,38,63,14
    DEFPUSHBUTTON   "Next >>",IDOK,138,118,66,14,WS_GROUP
    GROUPBOX        "Method",1021,7,7,265,46
    AUTORADIOBUTTON "Quick",1018,14,21,249,8,WS_GROUP
    AUTOCHECKBOX    "Desktop",1010,16,70,255,8
    CONTROL         137,IDC_STATIC,"Static",SS_BITMAP | SS_REALSIZEIMAGE,3,3,58,105
    CONTROL         "",1002,"Static",SS_ETCHEDHORZ,1,112,272,1
    CONTROL         "",1014,"msctls_progress32",PBS_SMOOTH,7,67,205,10,WS_EX_STATICEDGE
    ICON            128,-1,7,7
    CTEXT           "Say ""hi""\nline two",1003,-3,0,67,8
END

102 DIALOGEX 0, 0, 273, 139
STYLE DS_MODALFRAME | WS_POPUP | WS_SYSMENU
EXSTYLE WS_EX_APPWINDOW
CAPTION "Install"
FONT 8, "MS Shell Dlg"
BEGIN
END
)";

// The script defines IDD_PAGE as 132, so the first dialog's name must come out as the number 132
// rather than the string "IDD_PAGE".
TEST(DialogScript, StatementsGiveTheirClassesStylesAndTexts) {
    auto r = dlgscript::parse_text(kScript, "test.rc", ".");
    ASSERT_EQ(r.dialogs.size(), 2u);
    const auto& page = r.dialogs[0];
    EXPECT_EQ(page.name, ui::NameOrOrdinal::number(132));
    EXPECT_EQ(page.templ.style, DS_SETFONT | DS_FIXEDSYS | DS_CONTROL | WS_CHILD | WS_CLIPCHILDREN);
    EXPECT_EQ(page.templ.face, L"MS Shell Dlg");
    EXPECT_EQ(page.templ.point_size, 8);
    EXPECT_EQ(page.templ.weight, 400);
    // FONT's third value gives the weight (400), and its fifth value, 0x1, becomes charset 1.
    EXPECT_EQ(page.templ.charset, 1);

    // Every control statement in the script omits WS_CHILD and WS_VISIBLE, yet every expected
    // style carries both, so the parser adds them to each control.
    const DWORD cv = WS_CHILD | WS_VISIBLE;
    // The table lists the controls in script order. LTEXT, RTEXT and CTEXT become static with
    // SS_LEFT, SS_RIGHT or SS_CENTER plus WS_GROUP. EDITTEXT gains WS_TABSTOP, and "NOT WS_BORDER"
    // removes the border. GROUPBOX and AUTORADIOBUTTON get no WS_TABSTOP.
    struct Expect {
        int id;
        const wchar_t* cls;
        DWORD style;
        // A title is a number when the script gives one: the CONTROL with 137 and the ICON with
        // 128 yield ordinals instead of text.
        ui::NameOrOrdinal title;
    } table[] = {
        {1022, L"static", cv | SS_LEFT | WS_GROUP | SS_NOPREFIX,
         ui::NameOrOrdinal::string(L"Select Language")},
        {1023, L"comboboxex32", cv | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
         ui::NameOrOrdinal::string(L"")},
        {1020, L"static", cv | SS_RIGHT | WS_GROUP | SS_NOPREFIX | WS_DISABLED,
         ui::NameOrOrdinal::string(L"Copyright")},
        {1007, L"edit", cv | ES_AUTOHSCROLL | WS_TABSTOP, ui::NameOrOrdinal::string(L"")},
        {1006, L"button", cv | BS_PUSHBUTTON | WS_TABSTOP, ui::NameOrOrdinal::string(L"Browse...")},
        {IDOK, L"button", cv | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
         ui::NameOrOrdinal::string(L"Next >>")},
        {1021, L"button", cv | BS_GROUPBOX, ui::NameOrOrdinal::string(L"Method")},
        {1018, L"button", cv | BS_AUTORADIOBUTTON | WS_GROUP, ui::NameOrOrdinal::string(L"Quick")},
        {1010, L"button", cv | BS_AUTOCHECKBOX | WS_TABSTOP, ui::NameOrOrdinal::string(L"Desktop")},
        {-1, L"static", cv | SS_BITMAP | SS_REALSIZEIMAGE, ui::NameOrOrdinal::number(137)},
        {1002, L"static", cv | SS_ETCHEDHORZ, ui::NameOrOrdinal::string(L"")},
        {1014, L"msctls_progress32", cv | PBS_SMOOTH, ui::NameOrOrdinal::string(L"")},
        {-1, L"static", cv | SS_ICON, ui::NameOrOrdinal::number(128)},
        {1003, L"static", cv | SS_CENTER | WS_GROUP,
         ui::NameOrOrdinal::string(L"Say \"hi\"\nline two")},
    };
    // The parser yields exactly one control per statement, so a dropped or doubled statement fails
    // here before the loop indexes the table.
    ASSERT_EQ(page.templ.controls.size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(i);
        const auto& c = page.templ.controls[i];
        // control_id() is compared with signed ids, and both IDC_STATIC and the ICON's explicit -1
        // give -1.
        EXPECT_EQ(c.control_id(), table[i].id);
        // Class names compare in lower case: "ComboBoxEx32" in the script is expected as
        // comboboxex32.
        EXPECT_EQ(c.class_name(), table[i].cls);
        EXPECT_EQ(c.style, table[i].style);
        EXPECT_EQ(c.title, table[i].title);
    }
    // Index 11 is the progress bar, and its ninth value, WS_EX_STATICEDGE, lands in ex_style
    // rather than style.
    EXPECT_EQ(page.templ.controls[11].ex_style, WS_EX_STATICEDGE);
    // Index 13 is the CTEXT control placed at x = -3, so a negative coordinate must survive
    // parsing.
    EXPECT_EQ(page.templ.controls[13].x, -3);

    const auto& frame = r.dialogs[1];
    // STYLE names neither WS_CAPTION nor DS_SETFONT; CAPTION adds the first and FONT adds the
    // second.
    EXPECT_EQ(frame.templ.style, DS_MODALFRAME | WS_POPUP | WS_SYSMENU | WS_CAPTION | DS_SETFONT);
    EXPECT_EQ(frame.templ.ex_style, WS_EX_APPWINDOW);
    EXPECT_EQ(frame.templ.title, L"Install");
    // An empty BEGIN/END block is accepted and gives a dialog with no controls.
    EXPECT_TRUE(frame.templ.controls.empty());
}

// Each message pins the line: a dialog missing its END is reported at its DIALOGEX line (1), and a
// duplicate name is reported at the second dialog (4).
TEST(DialogScript, ErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n  PUSHBUTTON \"x\", 1, 0, 0, 10\nEND\n",
         "t.rc:4: expected ',' before 'END'"},
        {"1 DIALOGEX 0,0,10,10\nSTYLE WS_POPUP | WS_NOPE\nBEGIN\nEND\n",
         "t.rc:2: unknown name WS_NOPE"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n  CONTROL \"x\n", "t.rc:3: unterminated string"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n  BLINK \"x\", 1, 0,0,1,1\nEND\n",
         "t.rc:3: unknown control statement BLINK"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n", "t.rc:1: the dialog has no END"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\nEND\n1 DIALOGEX 0,0,5,5\nBEGIN\nEND\n",
         "t.rc:4: a dialog of this name is already given"},
        {"1 DIALOGEX 0,0,40000,10\nBEGIN\nEND\n", "t.rc:1: a coordinate must fit 16 bits"},
        {"#include \"missing.h\"\n", "t.rc:1: cannot read"},
        {"#if 0\n", "t.rc:1: unsupported directive #if"},
        {"1 DIALOG 0,0,10,10\n", "t.rc:1: expected DIALOGEX"},
        {"IDD_NONE DIALOGEX 0,0,10,10\n", "t.rc:1: a dialog needs a number or a defined name"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n LTEXT \"a\\q\", 1, 0,0,1,1\nEND\n",
         "t.rc:3: unknown escape \\q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The include folder is one that does not exist, so `#include "missing.h"` must fail
            // with "cannot read".
            dlgscript::parse_text(c.text, "t.rc", "/nonexistent");
            // This is reached only when parse_text returns normally, which counts as a failure for
            // a bad script.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // A substring match lets the message carry more text after the expected file:line
            // prefix.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DialogScript, IncludedHeaderGivesTheIds) {
    // The process id in the folder name keeps parallel runs from sharing files.
    auto dir = std::filesystem::temp_directory_path() / ("dlgscript-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ids.h")
        << "// ids\n#pragma once\n#define IDD_X 140\n#define IDC_Y (1050)\n";
    std::ofstream(dir / "x.rc") << "#include \"ids.h\"\nIDD_X DIALOGEX 0,0,9,9\nBEGIN\n"
                                   "  LTEXT \"y\", IDC_Y, 0, 0, 9, 9\nEND\n";
    // The include is found beside x.rc, so the names come from the header.
    auto r = dlgscript::parse_file((dir / "x.rc").string());
    // The folder is removed before the asserts, because an ASSERT failure returns early and would
    // leave it behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_EQ(r.dialogs[0].name, ui::NameOrOrdinal::number(140));
    // The raw id field is unsigned; control_id() gives the signed view.
    EXPECT_EQ(r.dialogs[0].templ.controls.at(0).id, 1050u);
    EXPECT_EQ(r.files.size(), 2u); // both files, for the build's dependency list
}

TEST(DialogTemplate, WrittenTemplateReadsBackEqual) {
    auto r = dlgscript::parse_text(kScript, "test.rc", ".");
    for (const auto& d : r.dialogs) {
        auto bytes = ui::write_dialog_template(d.templ);
        std::string error;
        auto back = ui::read_dialog_template(bytes.data(), bytes.size(), error);
        ASSERT_TRUE(back) << error;
        // Equality covers the whole template, controls included, so every field written must be
        // read back.
        EXPECT_EQ(*back, d.templ);
    }
    // A title outside the basic plane travels as a surrogate pair.
    ui::DialogTemplate t;
    t.title = L"\U0001F600x";
    auto bytes = ui::write_dialog_template(t);
    std::string error;
    EXPECT_EQ(ui::read_dialog_template(bytes.data(), bytes.size(), error)->title, t.title);
}

TEST(DialogTemplate, EveryTruncationIsRefusedAndWrongLayoutsToo) {
    auto r = dlgscript::parse_text(kScript, "test.rc", ".");
    auto bytes = ui::write_dialog_template(r.dialogs[0].templ);
    // Every strictly shorter prefix must fail and leave an error text.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::string error;
        // The last control's data count is its final field, so only the whole template reads.
        EXPECT_FALSE(ui::read_dialog_template(bytes.data(), n, error)) << n;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    auto old = bytes;
    old[2] = 0; // signature of the old, non-extended layout
    EXPECT_FALSE(ui::read_dialog_template(old.data(), old.size(), error));
    // A wrong signature gets this exact message, not a generic truncation error.
    EXPECT_EQ(error, "not an extended dialog template");
    // Null data is refused even when the size claims 100 bytes.
    EXPECT_FALSE(ui::read_dialog_template(nullptr, 100, error));
}

// The cases imply 6/4 pixels per unit across and 13/8 down. The right and bottom edges convert
// x+cx and y+cy, not the converted width. For example 138,118,66,14 gives 138*6/4=207,
// 204*6/4=306, 118*13/8=191.75→192 and 132*13/8=214.5→215.
TEST(DialogUnits, ConvertWithFixedBaseUnits) {
    struct Case {
        int x, y, cx, cy;
        ui::PixelRect px;
    } cases[] = {
        {0, 0, 273, 139, {0, 0, 410, 226}}, // the frame: 273 x 139 units
        {138, 118, 66, 14, {207, 192, 306, 215}},
        {-3, 0, 67, 112, {-5, 0, 96, 182}}, // rounds half away from zero, also below 0
        {7, 9, 133, 8, {11, 15, 210, 28}},
        {1, 112, 272, 1, {2, 182, 410, 184}}, // a one-unit line is 2 pixels high
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.cx << "," << c.cy);
        EXPECT_EQ(ui::dlu_rect(c.x, c.y, c.cx, c.cy), c.px);
    }
    // -1*6/4 = -1.5 rounds away from zero to -2; 1*13/8 = 1.625 gives 2 and 3*13/8 = 4.875 gives
    // 5.
    EXPECT_EQ(ui::mul_div(-1, 6, 4), -2);
    EXPECT_EQ(ui::mul_div(1, 13, 8), 2);
    EXPECT_EQ(ui::mul_div(3, 13, 8), 5);
}

// With dx 5 and dy 7, Widen moves only the right edge and Taller only the bottom. The Shift kinds
// move both edges of an axis, so only ShiftRight and ShiftRightDown move the left edge and only
// the ShiftDown kinds move the top.
TEST(DialogUnits, StretchMovesTheRightEdges) {
    const ui::PixelRect r{10, 20, 110, 40};
    struct Case {
        ui::Stretch how;
        ui::PixelRect want;
    } cases[] = {
        {ui::Stretch::None, {10, 20, 110, 40}},
        {ui::Stretch::Widen, {10, 20, 115, 40}},
        {ui::Stretch::WidenTaller, {10, 20, 115, 47}},
        {ui::Stretch::ShiftRight, {15, 20, 115, 40}},
        {ui::Stretch::WidenShiftDown, {10, 27, 115, 47}},
        {ui::Stretch::ShiftRightDown, {15, 27, 115, 47}},
        {ui::Stretch::Taller, {10, 20, 110, 47}},
        {ui::Stretch::ShiftDown, {10, 27, 110, 47}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        EXPECT_EQ(ui::stretch_rect(r, c.how, 5, 7), c.want);
        // Zero deltas must leave the rectangle unchanged for every kind.
        EXPECT_EQ(ui::stretch_rect(r, c.how, 0, 0), r);
    }
}

// A 3 x 2 DIB of `bits` with a palette of `colours` entries, rows padded to 4 bytes.
std::vector<std::uint8_t> dib(int bits, int height, bool icon,
                              const std::vector<std::uint8_t>& pixel_rows, int colours) {
    // The first 40 bytes are a BITMAPINFOHEADER, filled field by field below.
    std::vector<std::uint8_t> d(40, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The size field is 40 and the width is 3 at offset 4. An icon's height field counts both the
    // colour rows and the mask rows, hence the doubling.
    put32(0, 40);
    put32(4, 3);
    put32(8, static_cast<std::uint32_t>(icon ? height * 2 : height));
    // Planes is 1 at offset 12, and the bit count sits at offset 14.
    d[12] = 1;
    d[14] = static_cast<std::uint8_t>(bits);
    // The colours-used count at offset 32 tells the decoder how many palette entries precede the
    // pixels.
    put32(32, static_cast<std::uint32_t>(colours));
    for (int i = 0; i < colours; ++i) {
        // colour i: blue i*10, green i*20, red i*30
        d.push_back(static_cast<std::uint8_t>(i * 10));
        d.push_back(static_cast<std::uint8_t>(i * 20));
        // Entries are stored blue, green, red, reserved, so index 4 is 40, 80, 120.
        d.push_back(static_cast<std::uint8_t>(i * 30));
        d.push_back(0);
    }
    d.insert(d.end(), pixel_rows.begin(), pixel_rows.end());
    return d;
}

TEST(Pictures, PalettedBitmapAndIconMask) {
    // Bottom-up: the first row stored is the bottom one.
    auto bmp = dib(8, 2, false, {1, 2, 3, 0, 4, 5, 6, 0}, 7);
    std::string error;
    auto image = ui::decode_dib(bmp.data(), bmp.size(), error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    // Decoded pixels are top-down and row-major at 4 bytes each. The expectations show R, G, B
    // order with alpha 255, so index 4 (BGR 40,80,120) reads {120,80,40,255}.
    auto px = [&](int x, int y) {
        const auto* p = &image->pixels[(y * 3 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::array<int, 4>{120, 80, 40, 255})); // index 4, top-left
    EXPECT_EQ(px(2, 1), (std::array<int, 4>{90, 60, 30, 255}));  // index 3, bottom-right

    // An icon: 24-bit pixels, then the AND mask (set bit = transparent).
    std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                                      9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0};
    // Each mask row holds 1 bit per pixel padded to 4 bytes, high bit first: 0x80 is x=0 and 0x20
    // is x=2.
    rows.insert(rows.end(), {0x80, 0, 0, 0, 0x20, 0, 0, 0}); // bottom row: x=0, top row: x=2
    auto ico = dib(24, 2, true, rows, 0);
    // png starts true, so the check below proves the decoder clears it for a DIB.
    bool png = true;
    auto icon = ui::decode_icon_image(ico.data(), ico.size(), png, error);
    ASSERT_TRUE(icon) << error;
    EXPECT_FALSE(png);
    EXPECT_EQ(icon->height, 2);
    EXPECT_EQ(icon->pixels[(1 * 3 + 0) * 4 + 3], 0); // bottom-left masked
    EXPECT_EQ(icon->pixels[(0 * 3 + 2) * 4 + 3], 0); // top-right masked
    EXPECT_EQ(icon->pixels[(0 * 3 + 0) * 4 + 3], 255);
    EXPECT_EQ(icon->pixels[(0 * 3 + 0) * 4 + 0], 7); // top row is the second stored: 9,8,7 BGR

    // Every cut, including one inside the mask rows, must be refused.
    for (std::size_t n = 0; n < ico.size(); ++n)
        EXPECT_FALSE(ui::decode_icon_image(ico.data(), n, png, error)) << n;
}

TEST(Pictures, GroupIconChoosesTheClosestSize) {
    std::vector<ui::GroupIconEntry> entries = {
        {16, 16, 32, 1}, {32, 32, 8, 2}, {32, 32, 32, 3}, {48, 48, 32, 4}};
    // Two entries are 32x32; the one whose third value is 32 (index 2) wins over the one with 8.
    EXPECT_EQ(ui::best_icon(entries, 32, 32), 2);
    EXPECT_EQ(ui::best_icon(entries, 16, 12), 0);
    // 40 is 8 away from both 32 and 48, and the tie goes to 48 (index 3); 64 also picks the
    // largest, and an empty list gives -1.
    EXPECT_EQ(ui::best_icon(entries, 40, 40), 3);
    EXPECT_EQ(ui::best_icon(entries, 64, 64), 3);
    EXPECT_EQ(ui::best_icon({}, 32, 32), -1);
}

} // namespace
