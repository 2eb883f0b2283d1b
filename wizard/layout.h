// The arithmetic of the wizard's layout, in pixels: how the frame grows to its largest page,
// where the panel, the separator and the buttons go, how each page stretches its controls,
// and how wide a banner line of the progress log is. The windows measure and move; these
// functions only compute, so the sums are tested without a display.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wizard {

// A rectangle as Windows keeps one: right and bottom lie just outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool empty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
struct Size {
    int cx = 0, cy = 0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

Rect offset(Rect r, int dx, int dy);
// The smallest rectangle holding both; an empty one adds nothing (as UnionRect).
Rect union_rect(const Rect& a, const Rect& b);

// What the frame measured before laying out, in its client coordinates.
struct FrameMeasure {
    Rect client;
    Rect panel;     // IDC_PANEL
    Rect separator; // IDC_SEPARATOR
    Rect back, next, cancel;
    std::vector<Size> pages; // each page's window size as created, in wizard order
};

// Where everything goes.
struct FrameLayout {
    Rect pageArea; // right of the panel, above the separator
    Rect pageRect; // every page's new place and size: the union of the area and all pages
    int dw = 0;    // what the frame grows by
    int dh = 0;
    std::vector<Size> growth; // what each page's MoveControls receives
    Rect panel, separator, back, next, cancel;
};
FrameLayout layout_frame(const FrameMeasure& measure);

// Where the minimised frame paints its icon: centred in the client area, the odd pixel to the
// right and below (integer division of (client - icon + 1) by 2).
struct Point {
    int x = 0, y = 0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};
constexpr Point icon_position(Size client, Size icon) {
    return {(client.cx - icon.cx + 1) / 2, (client.cy - icon.cy + 1) / 2};
}

// How a page's control follows the page's growth (dx wider, dy taller).
enum class Follow {
    Widen,          // right edge + dx
    WidenTaller,    // right edge + dx, bottom edge + dy
    ShiftRight,     // moved right by dx
    WidenShiftDown, // right edge + dx, then moved down by dy
};
struct ControlFollow {
    int id;
    Follow how;
};
// The controls each page moves in MoveControls, in the order it moves them; a control not
// listed keeps its place and size.
std::span<const ControlFollow> page_control_moves(int page);
Rect follow(Rect r, Follow how, int dx, int dy);

// ---- banner lines of the progress log (AppendLog) ----------------------------------------

// Which texts are banners and how a banner line is made are the log's rules (IsBanner,
// BannerLine in install/reporter.h); the page only measures. The width a banner may fill: the
// edit's client width less 2 and its two margins.
constexpr int banner_width(int clientWidth, int leftMargin, int rightMargin) {
    return clientWidth - 2 - leftMargin - rightMargin;
}
// Hyphens that fit beside the text: `textWidth` is the width of the text with one blank on
// each side (0 for an empty text). May be negative for a text wider than the log; a font
// that gives the hyphen no width gives no hyphens.
int banner_hyphen_count(int available, int textWidth, int hyphenWidth);
// The whole rule with the page's measurement: `measure` gives a text's width in pixels.
std::wstring make_banner(std::wstring_view text, int available,
                         const std::function<int(std::wstring_view)>& measure);

// A status text naming a path, shortened to `width` pixels as a path is: unchanged when it
// fits; else the start of the text up to the last "\\", cut as far as needed, then "..." and
// the rest; else the last part alone, cut and followed by "...". `measure` gives a text's
// width in pixels.
std::wstring compact_path(std::wstring_view text, int width,
                          const std::function<int(std::wstring_view)>& measure);

// The language box's drop-down width: the widest item text plus 30 pixels, at least 0.
int dropped_width(std::span<const int> itemTextWidths);

} // namespace wizard
