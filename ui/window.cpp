// Windows: handles, placement, mirroring, texts, showing and enabling.
#include "ui/internal/autopilot.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/odcombo.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace ui {

using namespace detail;
using namespace win32;

// ---- windows -------------------------------------------------------------------------------

namespace {

wxWindow* wx_of(HWND h) {
    Record* r = find(h);
    return r ? r->wx : nullptr;
}

RECT to_rect(const wxRect& r) {
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

} // namespace

HWND Window::Detach() {
    HWND h = hwnd_;
    hwnd_ = nullptr;
    return h;
}

bool Window::IsWindow() const {
    return find(hwnd_) != nullptr;
}

int Window::GetDlgCtrlID() const {
    Record* r = find(hwnd_);
    return r ? r->id : 0;
}

DWORD Window::GetStyle() const {
    Record* r = find(hwnd_);
    return r ? r->style : 0;
}

DWORD Window::GetExStyle() const {
    Record* r = find(hwnd_);
    return r ? r->ex_style : 0;
}

void Window::SetWindowText(const std::wstring& text) {
    Record* r = find(hwnd_);
    if (!r)
        return;
    switch (r->kind) {
    case Kind::Edit: {
        // Setting the text is not typing: the limit does not apply to it.
        static_cast<wxTextCtrl*>(r->wx)->ChangeValue(to_wx(text));
        break;
    }
    case Kind::Text:
        if (r->style & SS_NOPREFIX)
            static_cast<wxStaticText*>(r->wx)->SetLabelText(to_wx(text));
        else
            r->wx->SetLabel(to_wx(text));
        break;
    default:
        r->wx->SetLabel(to_wx(text));
        break;
    }
}

std::wstring Window::GetWindowText() const {
    Record* r = find(hwnd_);
    if (!r)
        return {};
    if (r->kind == Kind::Edit)
        return from_wx(static_cast<wxTextCtrl*>(r->wx)->GetValue());
    if (r->kind == Kind::ImageCombo) {
        int sel = static_cast<wxOwnerDrawnComboBox*>(r->wx)->GetSelection();
        return sel >= 0 && sel < static_cast<int>(r->items.size())
                   ? r->items[static_cast<std::size_t>(sel)].text
                   : std::wstring();
    }
    if (r->kind == Kind::Text && (r->style & SS_NOPREFIX))
        return from_wx(static_cast<wxStaticText*>(r->wx)->GetLabelText());
    return from_wx(r->wx->GetLabel());
}

bool Window::EnableWindow(bool enable) {
    Record* r = find(hwnd_);
    if (!r)
        return false;
    bool was_disabled = !r->wx->IsThisEnabled();
    r->wx->Enable(enable);
    if (enable)
        r->style &= ~WS_DISABLED;
    else
        r->style |= WS_DISABLED;
    return was_disabled;
}

bool Window::IsWindowEnabled() const {
    wxWindow* w = wx_of(hwnd_);
    return w && w->IsThisEnabled();
}

bool Window::ShowWindow(int command) {
    Record* r = find(hwnd_);
    if (!r)
        return false;
    bool was = r->wx->IsShown();
    switch (command) {
    case SW_HIDE:
        r->wx->Show(false);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(r->wx))
            tlw->Iconize(true);
        r->minimized = true;
        r->style |= WS_MINIMIZE;
        break;
    case SW_RESTORE:
        if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(r->wx))
            tlw->Iconize(false);
        r->minimized = false;
        r->style &= ~WS_MINIMIZE;
        r->wx->Show(true);
        break;
    default:
        r->wx->Show(true);
        break;
    }
    if (command == SW_HIDE)
        r->style &= ~WS_VISIBLE;
    else
        r->style |= WS_VISIBLE;
    if (r->kind == Kind::TopLevel)
        shown(hwnd_, command != SW_HIDE);
    if (r->dialog && !was && command != SW_HIDE)
        autopilot_dialog(*r->dialog, r->kind == Kind::Child, "shown");
    return was;
}

bool Window::IsWindowVisible() const {
    wxWindow* w = wx_of(hwnd_);
    return w && w->IsShownOnScreen();
}

bool Window::IsIconic() const {
    Record* r = find(hwnd_);
    if (!r)
        return false;
    auto* tlw = dynamic_cast<wxTopLevelWindow*>(r->wx);
    return r->minimized || (tlw && tlw->IsIconized());
}

HWND Window::GetFocus() {
    // The focus widget of the active window, whether or not the window system gave that
    // window the input focus (under Xvfb nothing does).
    Record* top = find(active_top_level());
    if (!top)
        return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(top->wx->GetHandle());
    GtkWidget* focus =
        GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
    if (!focus)
        return nullptr;
    HWND best = nullptr;
    std::size_t best_depth = 0;
    for (Record* r : all_records()) {
        GtkWidget* w = r->wx->GetHandle();
        if (!w || (w != focus && !gtk_widget_is_ancestor(focus, w)))
            continue;
        std::size_t depth = 0;
        for (GtkWidget* up = w; up; up = gtk_widget_get_parent(up))
            ++depth;
        if (depth >= best_depth) {
            best = r->hwnd;
            best_depth = depth;
        }
    }
    return best;
}

void Window::SetFocus() {
    if (wxWindow* w = wx_of(hwnd_))
        w->SetFocus();
}

namespace {

// The screen position of a window's client origin. Before its top-level window is first shown
// (a dialog's OnInitDialog) the toolkit has no screen place for it and answers (0, 0) with a
// debug message; the rectangles compared then are all taken the same way, so only the message
// (one per call, flooding the log of a wizard laying out its pages) is kept quiet.
wxPoint origin_on_screen(wxWindow* w) {
    wxLogNull quiet;
    return w->ClientToScreen(wxPoint(0, 0));
}

// Where a window lies on the screen. The toolkit's own answer for a control that reads right
// to left is mirrored in the control itself, so it is taken from the parent (containers are
// always laid out left to right for the toolkit; the layer does the mirroring).
wxRect screen_rect(Record* r) {
    if (r->kind == Kind::TopLevel)
        return r->wx->GetScreenRect();
    Record* parent = find(r->parent);
    wxWindow* up = parent ? parent->wx : r->wx->GetParent();
    if (!up)
        return r->wx->GetScreenRect();
    wxPoint origin = origin_on_screen(up);
    return wxRect(origin + r->wx->GetPosition(), r->wx->GetSize());
}

wxPoint client_origin(Record* r) {
    if (r->kind == Kind::TopLevel || r->kind == Kind::Child)
        return origin_on_screen(r->wx);
    return screen_rect(r).GetPosition();
}

} // namespace

void Window::GetWindowRect(RECT* rect) const {
    Record* r = find(hwnd_);
    if (!rect)
        return;
    *rect = r ? to_rect(screen_rect(r)) : RECT{};
}

void Window::GetClientRect(RECT* rect) const {
    wxWindow* w = wx_of(hwnd_);
    if (!rect)
        return;
    wxSize s = w ? w->GetClientSize() : wxSize();
    *rect = {0, 0, s.x, s.y};
}

namespace {

// A mirrored window counts its client x from the right edge, as Windows does for a window
// laid out right to left.
bool mirrored(const Record* r) {
    return r && (r->kind == Kind::TopLevel || r->kind == Kind::Child) &&
           (r->ex_style & WS_EX_LAYOUTRTL);
}

} // namespace

void Window::ScreenToClient(POINT* p) const {
    Record* r = find(hwnd_);
    if (!r || !p)
        return;
    wxPoint origin = client_origin(r);
    p->x = mirrored(r) ? origin.x + r->wx->GetClientSize().x - p->x : p->x - origin.x;
    p->y -= origin.y;
}

// Rectangles of a mirrored window keep left < right, as the framework's rectangle mapping
// does.
void Window::ScreenToClient(RECT* r) const {
    if (!r)
        return;
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *r = {std::min(a.x, b.x), a.y, std::max(a.x, b.x), b.y};
}

void Window::ClientToScreen(POINT* p) const {
    Record* r = find(hwnd_);
    if (!r || !p)
        return;
    wxPoint origin = client_origin(r);
    p->x = mirrored(r) ? origin.x + r->wx->GetClientSize().x - p->x : p->x + origin.x;
    p->y += origin.y;
}

void Window::ClientToScreen(RECT* r) const {
    if (!r)
        return;
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *r = {std::min(a.x, b.x), a.y, std::max(a.x, b.x), b.y};
}

bool Window::SetWindowPos(HWND, int x, int y, int cx, int cy, UINT flags) {
    Record* r = find(hwnd_);
    if (!r)
        return false;
    wxWindow* w = r->wx;
    wxPoint pos = w->GetPosition();
    wxSize size = w->GetSize();
    if (r->kind == Kind::TopLevel)
        pos = w->GetScreenPosition();
    // In a mirrored parent, x is counted from its right edge to the window's right edge.
    Record* parent = r->kind == Kind::TopLevel ? nullptr : find(r->parent);
    int parent_width = parent ? parent->wx->GetClientSize().x : 0;
    if (mirrored(parent))
        pos.x = parent_width - pos.x - size.x;
    if (!(flags & SWP_NOMOVE))
        pos = wxPoint(x, y);
    if (!(flags & SWP_NOSIZE))
        size = wxSize(std::max(cx, 0), std::max(cy, 0));
    if (mirrored(parent))
        pos.x = parent_width - pos.x - size.x;
    int old_client = w->GetClientSize().x;
    w->SetSize(pos.x, pos.y, size.x, size.y, wxSIZE_ALLOW_MINUS_ONE);
    if (mirrored(r) && w->GetClientSize().x != old_client) {
        // The children of a mirrored window keep their distance from its right edge.
        int shift = w->GetClientSize().x - old_client;
        for (Record* c : children_of(hwnd_))
            c->wx->Move(c->wx->GetPosition().x + shift, c->wx->GetPosition().y);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    if (!(flags & SWP_NOREDRAW))
        w->Refresh();
    return true;
}

void Window::MoveWindow(const RECT& rect, bool repaint) {
    SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

SIZE Window::GetTextExtent(const std::wstring& text) const {
    return TextMeter(*this)(text);
}

struct TextMeter::Context {
    explicit Context(wxWindow* w) : dc(w) {
        dc.SetFont(w->GetFont().IsOk() ? w->GetFont() : dialog_font());
    }
    wxClientDC dc;
};

TextMeter::TextMeter(const Window& window) {
    if (wxWindow* w = wx_of(window.GetSafeHwnd()))
        context_ = std::make_unique<Context>(w);
}

TextMeter::~TextMeter() = default;

SIZE TextMeter::operator()(const std::wstring& text) const {
    if (!context_)
        return {0, 0};
    wxCoord width = 0, height = 0;
    context_->dc.GetMultiLineTextExtent(to_wx(text), &width, &height);
    return {width, height};
}

void Window::Invalidate() {
    if (wxWindow* w = wx_of(hwnd_))
        w->Refresh();
}

void Window::UpdateWindow() {
    if (wxWindow* w = wx_of(hwnd_))
        w->Update();
}

HWND Window::GetParentHwnd() const {
    Record* r = find(hwnd_);
    return r ? (r->parent ? r->parent : r->owner) : nullptr;
}

} // namespace ui
