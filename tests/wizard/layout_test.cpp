#include "wizard/layout.h"

#include "install/reporter.h"
#include "wizard/navigation.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace wizard;

// The frame at its template size (273 x 139 dialog units at 6 x 13 base units) and the six
// pages' sizes as created, in pixels.
FrameMeasure template_frame() {
    FrameMeasure m;
    m.client = {0, 0, 410, 226};
    m.panel = {-5, 0, 96, 182};
    m.separator = {2, 182, 410, 184};
    m.back = {104, 192, 203, 215};
    m.next = {207, 192, 306, 215};
    m.cancel = {324, 192, 399, 215};
    m.pages = {{377, 137}, {419, 133}, {417, 140}, {417, 171}, {329, 158}, {363, 91}};
    return m;
}

TEST(FrameLayout, GrowsToTheWidestPage) {
    const FrameLayout l = layout_frame(template_frame());
    EXPECT_EQ(l.pageArea, (Rect{96, 0, 410, 182}));
    EXPECT_EQ(l.pageRect, (Rect{96, 0, 515, 182}));
    EXPECT_EQ(l.dw, 105);
    EXPECT_EQ(l.dh, 0);
    // Each page grows from its own size to the common one.
    EXPECT_EQ(l.growth,
              (std::vector<Size>{{42, 45}, {0, 49}, {2, 42}, {2, 11}, {90, 24}, {56, 91}}));
    EXPECT_EQ(l.panel, (Rect{-5, 0, 96, 182}));
    EXPECT_EQ(l.separator, (Rect{2, 182, 515, 184}));
    EXPECT_EQ(l.back, (Rect{209, 192, 308, 215}));
    EXPECT_EQ(l.next, (Rect{312, 192, 411, 215}));
    EXPECT_EQ(l.cancel, (Rect{429, 192, 504, 215}));
}

TEST(FrameLayout, ATallerPageMovesTheButtonsDownAndStretchesThePanel) {
    FrameMeasure m = template_frame();
    m.pages[3] = {300, 200}; // narrower than the area, 18 pixels taller
    const FrameLayout l = layout_frame(m);
    EXPECT_EQ(l.dw, 105); // the method page still sets the width
    EXPECT_EQ(l.dh, 18);
    EXPECT_EQ(l.pageRect, (Rect{96, 0, 515, 200}));
    EXPECT_EQ(l.growth[3], (Size{119, 0}));
    EXPECT_EQ(l.growth[5], (Size{56, 109}));
    EXPECT_EQ(l.panel, (Rect{-5, 0, 96, 200}));
    EXPECT_EQ(l.separator, (Rect{2, 200, 515, 202}));
    EXPECT_EQ(l.cancel, (Rect{429, 210, 504, 233}));
}

TEST(FrameLayout, SmallPagesLeaveTheFrameAsItIs) {
    FrameMeasure m = template_frame();
    m.pages = {{100, 50}, {314, 182}};
    const FrameLayout l = layout_frame(m);
    EXPECT_EQ(l.dw, 0);
    EXPECT_EQ(l.dh, 0);
    EXPECT_EQ(l.pageRect, l.pageArea);
    EXPECT_EQ(l.growth, (std::vector<Size>{{214, 132}, {0, 0}}));
    EXPECT_EQ(l.back, m.back);
    EXPECT_EQ(l.separator, m.separator);
}

TEST(FrameLayout, UnionIgnoresEmptyRectangles) {
    EXPECT_EQ(union_rect({0, 0, 0, 10}, {5, 5, 8, 8}), (Rect{5, 5, 8, 8}));
    EXPECT_EQ(union_rect({5, 5, 8, 8}, {1, 1, 1, 1}), (Rect{5, 5, 8, 8}));
    EXPECT_EQ(union_rect({0, 0, 4, 4}, {2, -1, 6, 3}), (Rect{0, -1, 6, 4}));
}

TEST(FrameLayout, MinimisedIconIsCentred) {
    EXPECT_EQ(icon_position({160, 24}, {32, 32}), (Point{64, -3}));
    EXPECT_EQ(icon_position({161, 33}, {32, 32}), (Point{65, 1}));
}

TEST(PageControls, EachWayOfFollowing) {
    const Rect r{10, 20, 110, 40};
    EXPECT_EQ(follow(r, Follow::Widen, 7, 5), (Rect{10, 20, 117, 40}));
    EXPECT_EQ(follow(r, Follow::WidenTaller, 7, 5), (Rect{10, 20, 117, 45}));
    EXPECT_EQ(follow(r, Follow::ShiftRight, 7, 5), (Rect{17, 20, 117, 40}));
    EXPECT_EQ(follow(r, Follow::WidenShiftDown, 7, 5), (Rect{10, 25, 117, 45}));
    EXPECT_TRUE(page_control_moves(6).empty());
}

// The control numbers of each dialog in the dialog script.
std::map<int, std::set<int>> dialog_controls() {
    static const std::set<std::string> kTextFirst = {
        "CONTROL",       "LTEXT",    "RTEXT", "CTEXT",        "PUSHBUTTON",
        "DEFPUSHBUTTON", "GROUPBOX", "ICON",  "AUTOCHECKBOX", "AUTORADIOBUTTON"};
    std::ifstream in(DV_DIALOGS_RC);
    std::map<int, std::set<int>> dialogs;
    std::string line;
    int current = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (second == "DIALOGEX") {
            current = std::stoi(first);
            continue;
        }
        // EDITTEXT names its id first; the other statements after their text (a quoted
        // string, or a number for a picture), which holds no comma here.
        std::string rest = line.substr(line.find(first) + first.size());
        if (kTextFirst.count(first)) {
            const std::size_t quote = rest.find('"');
            const std::size_t from = quote != std::string::npos && quote < rest.find(',')
                                         ? rest.find('"', quote + 1)
                                         : 0;
            rest = rest.substr(rest.find(',', from) + 1);
        } else if (first != "EDITTEXT") {
            continue;
        }
        dialogs[current].insert(std::stoi(rest.substr(0, rest.find(','))));
    }
    return dialogs;
}

TEST(PageControls, EveryMovedControlIsOnItsPage) {
    const auto dialogs = dialog_controls();
    ASSERT_EQ(dialogs.size(), 8u) << "dialogs read from " << DV_DIALOGS_RC;
    for (int page = StartPage; page <= LastPage; ++page) {
        SCOPED_TRACE(page);
        const auto& controls = dialogs.at(page_template(page));
        ASSERT_FALSE(page_control_moves(page).empty());
        for (const ControlFollow& c : page_control_moves(page))
            EXPECT_TRUE(controls.count(c.id)) << "control " << c.id;
        // The status line goes to the bottom on every page, last of all.
        EXPECT_EQ(page_control_moves(page).back().how, Follow::WidenShiftDown);
    }
    // The frame's own controls.
    EXPECT_EQ(dialogs.at(102), (std::set<int>{-1, 1, 2, 3, 1002, 1005}));
}

TEST(Banner, HyphensAroundTheText) {
    // Every character 5 pixels wide, the hyphen 4.
    const auto measure = [](std::wstring_view t) {
        return t == L"-" ? 4 : static_cast<int>(t.size()) * 5;
    };
    struct Case {
        const wchar_t* text;
        int available;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"", 100, std::wstring(25, L'-') + L"\r\n"},
        {L"", 103, std::wstring(25, L'-') + L"\r\n"}, // truncated
        {L"Hi", 100, std::wstring(10, L'-') + L" Hi " + std::wstring(10, L'-') + L"\r\n"},
        // An odd count puts the extra hyphen after the text.
        {L"Hi", 104, std::wstring(10, L'-') + L" Hi " + std::wstring(11, L'-') + L"\r\n"},
        // Wider than the log: no hyphens at all, the blanks and the line end stay.
        {L"Hi", 10, L" Hi \r\n"},
        {L"Hi", -50, L" Hi \r\n"},
        {L"", -8, L"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' in " << c.available);
        EXPECT_EQ(make_banner(c.text, c.available, measure), c.expected);
    }
}

TEST(Banner, WidthsAndDegenerateFonts) {
    EXPECT_EQ(banner_width(300, 1, 1), 296);
    // A font that measures the hyphen as nothing must not divide by zero.
    EXPECT_EQ(banner_hyphen_count(100, 20, 0), 0);
    EXPECT_EQ(banner_hyphen_count(100, 20, -3), 0);
    EXPECT_EQ(BannerLine(L"x", 1), L" x -\r\n");
    EXPECT_TRUE(IsBanner(L"", false));
    EXPECT_TRUE(IsBanner(L"Options", true));
    EXPECT_FALSE(IsBanner(L"Options", false));
}

TEST(StatusPath, ShortenedToTheLineAsAPathIs) {
    // One pixel per character.
    const auto measure = [](std::wstring_view t) { return static_cast<int>(t.size()); };
    const std::wstring path = L"C:\\Folder\\Name.txt"; // 18 characters
    struct Case {
        std::wstring text;
        int width;
        std::wstring expected;
    };
    const Case cases[] = {
        {path, 18, path},
        {path, 17, L"C:\\Fo...\\Name.txt"},
        {path, 12, L"...\\Name.txt"},
        // Not even the last part fits: it is cut, never the ellipsis.
        {path, 11, L"Name.txt..."},
        {path, 7, L"Name..."},
        {path, 2, L".."},
        {path, 0, L""},
        {path, -5, L""},
        {L"NoFolderAtAll", 8, L"NoFol..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width);
        EXPECT_EQ(compact_path(c.text, c.width, measure), c.expected);
    }
}

TEST(LanguageBox, DroppedWidth) {
    EXPECT_EQ(dropped_width({}), 0);
    const int widths[] = {50, 120, 80};
    EXPECT_EQ(dropped_width(widths), 150);
    const int negative[] = {-40};
    EXPECT_EQ(dropped_width(negative), 0);
}

} // namespace
