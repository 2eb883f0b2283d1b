/*
 * Computes the wizard frame's geometry, the controls each page stretches, banner hyphen counts,
 * shortened path texts and the language box's drop-down width, all as pure sums over measured
 * pixel sizes. layout_frame turns the frame's measurements into a union of the page area and every
 * page, then moves the panel, separator and buttons by the resulting growth. It also records how
 * much each page grows, which the page passes to follow together with page_control_moves. The text
 * functions take a measure callback, so every width comes from the caller's font.
 */
#include "wizard/layout.h"

#include "install/reporter.h"
#include "res/resource.h"
#include "wizard/navigation.h"

#include <algorithm>

namespace wizard {

Rect offset(Rect r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// An empty first rectangle yields the second, or a zeroed Rect when both are empty, so an empty
// result always compares equal to Rect{}.
Rect union_rect(const Rect& a, const Rect& b) {
    if (a.empty())
        return b.empty() ? Rect{} : b;
    if (b.empty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Example: pageArea (100,0)-(400,200) and one page of 350x180 gives pageRect (100,0)-(450,200), dw
// 50, dh 0, and growth {0,20} for that page.
FrameLayout layout_frame(const FrameMeasure& m) {
    FrameLayout out;
    out.pageArea = m.client;
    // The page area starts at the panel's right edge and ends at the separator's top, so the
    // panel, separator and buttons stay outside it.
    out.pageArea.left = m.panel.right;
    out.pageArea.bottom = m.separator.top;

    // Each page goes to the union's top-left corner before the union takes it in.
    Rect u = out.pageArea;
    // Every page is anchored at the same corner, so only its size matters; a page of zero width or
    // height adds nothing.
    for (const Size& page : m.pages)
        u = union_rect(u, Rect{u.left, u.top, u.left + page.cx, u.top + page.cy});
    out.pageRect = u;
    out.dw = u.width() - out.pageArea.width();
    out.dh = u.height() - out.pageArea.height();

    // Each page grows by the gap between its own size and the union, so a page already as large as
    // the union gets {0,0}.
    for (const Size& page : m.pages)
        out.growth.push_back({u.width() - page.cx, u.height() - page.cy});

    out.panel = m.panel;
    // The panel only gets taller, and the separator only gets wider before moving down by dh, so
    // both keep spanning their sides of the grown frame.
    out.panel.bottom += out.dh;
    out.separator = m.separator;
    out.separator.right += out.dw;
    out.separator = offset(out.separator, 0, out.dh);
    out.back = offset(m.back, out.dw, out.dh);
    out.next = offset(m.next, out.dw, out.dh);
    out.cancel = offset(m.cancel, out.dw, out.dh);
    return out;
}

namespace {

using enum Follow;

constexpr ControlFollow kStart[] = {{IDC_LANGUAGE, Widen},
                                    {IDC_COPYRIGHT, Widen},
                                    {IDC_INFO, WidenTaller},
                                    {IDC_STATUS, WidenShiftDown}};
constexpr ControlFollow kMethod[] = {{IDC_METHOD_GROUP, Widen},
                                     {IDC_QUICK, Widen},
                                     {IDC_ADVANCED, Widen},
                                     {IDC_STATUS, WidenShiftDown}};
constexpr ControlFollow kFolder[] = {{IDC_FOLDER_GROUP, Widen},
                                     {IDC_FOLDER_PROMPT, Widen},
                                     {IDC_FOLDER, Widen},
                                     {IDC_BROWSE, ShiftRight},
                                     {IDC_STATUS, WidenShiftDown}};
constexpr ControlFollow kShortcut[] = {{IDC_MENU_GROUP, Widen},  {IDC_MENU_SHORTCUT, Widen},
                                       {IDC_FOLDER, Widen},      {IDC_DESKTOP_SHORTCUT, Widen},
                                       {IDC_BROWSE, ShiftRight}, {IDC_STATUS, WidenShiftDown}};
constexpr ControlFollow kProgress[] = {
    {IDC_LOG, WidenTaller}, {IDC_PROGRESS, WidenShiftDown}, {IDC_STATUS, WidenShiftDown}};
constexpr ControlFollow kLast[] = {{IDC_INFO, WidenTaller}, {IDC_STATUS, WidenShiftDown}};

} // namespace

// Any other page number, NoPage included, gets an empty span, so no control moves; the tables have
// static storage, so the returned span stays valid.
std::span<const ControlFollow> page_control_moves(int page) {
    switch (page) {
    case StartPage:
        return kStart;
    case MethodPage:
        return kMethod;
    case FolderPage:
        return kFolder;
    case ShortcutPage:
        return kShortcut;
    case ProgressPage:
        return kProgress;
    case LastPage:
        return kLast;
    default:
        return {};
    }
}

Rect follow(Rect r, Follow how, int dx, int dy) {
    switch (how) {
    case Widen:
        r.right += dx;
        break;
    case WidenTaller:
        r.right += dx;
        r.bottom += dy;
        break;
    case ShiftRight:
        r = offset(r, dx, 0);
        break;
    case WidenShiftDown:
        r.right += dx;
        r = offset(r, 0, dy);
        break;
    }
    return r;
}

// Integer division truncates toward zero: 400 available, 100 text and 7 per hyphen give 300 / 7 =
// 42 hyphens.
int banner_hyphen_count(int available, int textWidth, int hyphenWidth) {
    if (hyphenWidth <= 0)
        return 0;
    return (available - textWidth) / hyphenWidth;
}

std::wstring make_banner(std::wstring_view text, int available,
                         const std::function<int(std::wstring_view)>& measure) {
    int textWidth = 0;
    // An empty text is never measured, so it counts as 0 wide rather than as the width of two
    // blanks.
    if (!text.empty())
        textWidth = measure(L" " + std::wstring(text) + L" ");
    return BannerLine(text, banner_hyphen_count(available, textWidth, measure(L"-")));
}

namespace {

// The longest n in 0..limit for which fits(n); fits must hold for 0 or the answer is 0, and
// widths grow with n, so halving finds it in a few measurements.
std::size_t longest_fitting(std::size_t limit, const std::function<bool(std::size_t)>& fits) {
    std::size_t low = 0, high = limit;
    while (low < high) {
        // Rounding mid up makes low advance whenever fits(mid) holds; with low 4 and high 5, mid
        // is 5 and not 4, which would loop forever.
        const std::size_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

} // namespace

std::wstring compact_path(std::wstring_view text, int width,
                          const std::function<int(std::wstring_view)>& measure) {
    // The whole text is measured once first, so a text that fits costs one measurement and comes
    // back unchanged.
    if (measure(text) <= width)
        return std::wstring(text);
    const std::wstring_view ellipsis = L"...";
    const std::size_t slash = text.rfind(L'\\');
    if (slash != std::wstring_view::npos) {
        const std::wstring_view head = text.substr(0, slash);
        const std::wstring_view tail = text.substr(slash); // with its backslash
        const auto joined = [&](std::size_t n) {
            std::wstring s(head.substr(0, n));
            s += ellipsis;
            s += tail;
            return s;
        };
        // The head is cut only if the ellipsis and the whole tail fit without any of it; otherwise
        // the code falls through to the last part alone. With one pixel per character and width
        // 12, "C:\Tools\Program" becomes "C...\Program".
        if (measure(joined(0)) <= width)
            return joined(longest_fitting(
                head.size(), [&](std::size_t n) { return measure(joined(n)) <= width; }));
    }
    // Without a backslash the last part is the whole text; with one, it drops the backslash that
    // the tail kept.
    const std::wstring_view last = slash == std::wstring_view::npos ? text : text.substr(slash + 1);
    const auto cut = [&](std::size_t n) {
        std::wstring s(last.substr(0, n));
        s += ellipsis;
        return s;
    };
    if (measure(cut(0)) <= width)
        return cut(
            longest_fitting(last.size(), [&](std::size_t n) { return measure(cut(n)) <= width; }));
    // When even "..." alone is too wide, the longest prefix of it that fits is returned, which may
    // be empty.
    return std::wstring(ellipsis.substr(0, longest_fitting(ellipsis.size(), [&](std::size_t n) {
                                            return measure(ellipsis.substr(0, n)) <= width;
                                        })));
}

// An empty span gives 0, because widest starts at 0 and nothing raises it.
int dropped_width(std::span<const int> itemTextWidths) {
    int widest = 0;
    for (int w : itemTextWidths)
        widest = std::max(widest, w + 30);
    return widest;
}

} // namespace wizard
