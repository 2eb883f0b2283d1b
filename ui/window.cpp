// Windows, controls, pictures and menus.
#include "ui/application.h"
#include "ui/internal/autopilot.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include "ui/image.h"
#include "win32/resource.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/odcombo.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace ui {

using namespace detail;
using namespace win32;

// ---- pictures --------------------------------------------------------------------------------

Image::Image() = default;
Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
bool Image::IsNull() const {
    return !data_ || !data_->image.IsOk();
}
int Image::Width() const {
    return IsNull() ? 0 : data_->image.GetWidth();
}
int Image::Height() const {
    return IsNull() ? 0 : data_->image.GetHeight();
}

namespace {

struct Bytes {
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// A resource of the running program, read in place.
std::optional<Bytes> resource(WORD type, UINT id) {
    HRSRC found =
        FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(id)), MAKEINTRESOURCEW(type));
    const void* data = found ? LockResource(LoadResource(nullptr, found)) : nullptr;
    if (!data)
        return std::nullopt;
    return Bytes{static_cast<const BYTE*>(data), SizeofResource(nullptr, found)};
}

Image from_rgba(const Rgba& rgba) {
    auto data = std::make_shared<Image::Data>();
    data->image.Create(rgba.width, rgba.height, false);
    if (rgba.has_alpha)
        data->image.InitAlpha();
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            const auto* p = &rgba.pixels[(static_cast<std::size_t>(y) * rgba.width + x) * 4];
            data->image.SetRGB(x, y, p[0], p[1], p[2]);
            if (rgba.has_alpha)
                data->image.SetAlpha(x, y, p[3]);
        }
    return Image(std::move(data));
}

} // namespace

Image LoadIcon(UINT id, int cx, int cy) {
    if (!cx)
        cx = 32;
    if (!cy)
        cy = 32;
    const auto group = resource(RT_GROUP_ICON_ID, id);
    if (!group)
        return {};
    std::string error;
    auto entries = read_group_icon(group->data, group->size, error);
    if (!entries)
        return {};
    int best = best_icon(*entries, cx, cy);
    if (best < 0)
        return {};
    const auto icon = resource(RT_ICON_ID, (*entries)[best].id);
    if (!icon)
        return {};
    bool png = false;
    auto rgba = decode_icon_image(icon->data, icon->size, png, error);
    if (!rgba)
        return {};
    Image out;
    if (png) {
        if (!StartHost())
            return {};
        auto data = std::make_shared<Image::Data>();
        wxMemoryInputStream in(icon->data, icon->size);
        if (!data->image.LoadFile(in, wxBITMAP_TYPE_PNG))
            return {};
        out = Image(std::move(data));
    } else {
        out = from_rgba(*rgba);
    }
    if (out.Width() != cx || out.Height() != cy) {
        auto data = std::make_shared<Image::Data>();
        data->image = out.data()->image.Scale(cx, cy, wxIMAGE_QUALITY_HIGH);
        out = Image(std::move(data));
    }
    return out;
}

Image LoadBitmap(UINT id) {
    const auto bmp = resource(RT_BITMAP_ID, id);
    if (!bmp)
        return {};
    std::string error;
    auto rgba = decode_dib(bmp->data, bmp->size, error);
    return rgba ? from_rgba(*rgba) : Image();
}

namespace detail {
wxBitmap to_bitmap(const Image& image, int cx, int cy) {
    if (image.IsNull())
        return wxBitmap();
    const wxImage& i = image.data()->image;
    if ((cx && cx != i.GetWidth()) || (cy && cy != i.GetHeight()))
        return wxBitmap(
            i.Scale(cx ? cx : i.GetWidth(), cy ? cy : i.GetHeight(), wxIMAGE_QUALITY_HIGH));
    return wxBitmap(i);
}
} // namespace detail

bool ImageList::Create(int cx, int cy, UINT, int initial, int) {
    if (cx <= 0 || cy <= 0)
        return false;
    cx_ = cx;
    cy_ = cy;
    created_ = true;
    images_.clear();
    images_.reserve(static_cast<std::size_t>(std::max(initial, 0)));
    return true;
}

int ImageList::ReplaceIcon(int index, const Image& icon) {
    if (!created_ || icon.IsNull())
        return -1;
    Image sized = icon;
    if (icon.Width() != cx_ || icon.Height() != cy_) {
        auto data = std::make_shared<Image::Data>();
        data->image = icon.data()->image.Scale(cx_, cy_, wxIMAGE_QUALITY_HIGH);
        sized = Image(std::move(data));
    }
    if (index < 0) {
        images_.push_back(sized);
        return static_cast<int>(images_.size()) - 1;
    }
    if (index >= static_cast<int>(images_.size()))
        return -1;
    images_[static_cast<std::size_t>(index)] = sized;
    return index;
}

const Image& ImageList::Get(int index) const {
    static const Image none;
    if (index < 0 || index >= static_cast<int>(images_.size()))
        return none;
    return images_[static_cast<std::size_t>(index)];
}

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

// ---- buttons and statics ------------------------------------------------------------------------

int Button::GetCheck() const {
    Record* r = find(hwnd_);
    if (!r)
        return 0;
    if (r->kind == Kind::Check)
        return static_cast<wxCheckBox*>(r->wx)->GetValue() ? 1 : 0;
    if (r->kind == Kind::Radio)
        return static_cast<wxRadioButton*>(r->wx)->GetValue() ? 1 : 0;
    return 0;
}

void Button::SetCheck(int state) {
    Record* r = find(hwnd_);
    if (!r)
        return;
    if (r->kind == Kind::Check)
        static_cast<wxCheckBox*>(r->wx)->SetValue(state != 0);
    else if (r->kind == Kind::Radio)
        static_cast<wxRadioButton*>(r->wx)->SetValue(state != 0);
}

void Static::SetImage(const Image& image) {
    Record* r = find(hwnd_);
    if (!r || r->kind != Kind::Picture)
        return;
    r->image = image;
    static_cast<wxStaticBitmap*>(r->wx)->SetBitmap(to_bitmap(image));
}

// ---- edit ------------------------------------------------------------------------------------

namespace {

wxTextCtrl* edit_of(HWND h, Record** record = nullptr) {
    Record* r = find(h);
    if (record)
        *record = r;
    return r && r->kind == Kind::Edit ? static_cast<wxTextCtrl*>(r->wx) : nullptr;
}

GtkTextView* text_view(wxTextCtrl* edit) {
    if (!edit || !edit->IsMultiLine())
        return nullptr;
    GtkWidget* w = edit->GetConnectWidget();
    return w && GTK_IS_TEXT_VIEW(w) ? GTK_TEXT_VIEW(w) : nullptr;
}

} // namespace

void Edit::SetLimitText(UINT max) {
    Record* r = nullptr;
    wxTextCtrl* e = edit_of(hwnd_, &r);
    if (!e)
        return;
    // Kept by the layer, which stops typing at it (the toolkit's own limit would also cut
    // text that the program sets, which Windows allows).
    r->limit = max;
}

UINT Edit::GetLimitText() const {
    Record* r = nullptr;
    if (!edit_of(hwnd_, &r))
        return 0;
    return r->limit ? r->limit : 0x7FFFFFFE;
}

void Edit::SetReadOnly(bool readOnly) {
    Record* r = nullptr;
    wxTextCtrl* e = edit_of(hwnd_, &r);
    if (!e)
        return;
    e->SetEditable(!readOnly);
    if (readOnly)
        r->style |= ES_READONLY;
    else
        r->style &= ~ES_READONLY;
}

void Edit::SetSel(int start, int end, bool noScroll) {
    wxTextCtrl* e = edit_of(hwnd_);
    if (!e)
        return;
    long length = e->GetLastPosition();
    if (start == -1) {
        long at = e->GetInsertionPoint();
        e->SetSelection(at, at);
        return;
    }
    long s = start < 0 ? 0 : std::min<long>(start, length);
    long t = end < 0 ? length : std::min<long>(end, length);
    if (s > t)
        std::swap(s, t);
    // Scrolling first: a single-line entry moves its caret to the position it shows, which
    // would end the selection.
    if (!noScroll)
        e->ShowPosition(t);
    e->SetSelection(s, t);
}

void Edit::GetSel(int& start, int& end) const {
    wxTextCtrl* e = edit_of(hwnd_);
    long s = 0, t = 0;
    if (e)
        e->GetSelection(&s, &t);
    start = static_cast<int>(s);
    end = static_cast<int>(t);
}

void Edit::ReplaceSel(const std::wstring& text, bool) {
    Record* r = nullptr;
    wxTextCtrl* e = edit_of(hwnd_, &r);
    if (!e)
        return;
    long s = 0, t = 0;
    e->GetSelection(&s, &t);
    std::wstring insert = text;
    // Multi-line text keeps LF only; CR LF pairs are what the program writes.
    if (e->IsMultiLine())
        insert.erase(std::remove(insert.begin(), insert.end(), L'\r'), insert.end());
    if (r->limit) {
        long room = static_cast<long>(r->limit) - (e->GetLastPosition() - (t - s));
        if (room < static_cast<long>(insert.size()))
            insert.resize(static_cast<std::size_t>(std::max(room, 0L)));
    }
    e->Replace(s, t, to_wx(insert));
    e->SetInsertionPoint(s + static_cast<long>(insert.size()));
}

void Edit::ScrollCaret() {
    wxTextCtrl* e = edit_of(hwnd_);
    if (!e)
        return;
    e->ShowPosition(e->GetInsertionPoint());
}

void Edit::LineScroll(int lines, int) {
    GtkTextView* view = text_view(edit_of(hwnd_));
    if (!view || lines == 0)
        return;
    GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    if (!adj)
        return;
    GtkTextIter first;
    gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &first);
    gint y = 0, height = 0;
    gtk_text_view_get_line_yrange(view, &first, &y, &height);
    if (height <= 0)
        height = dialog_font().GetPixelSize().y + 4;
    double value = gtk_adjustment_get_value(adj) + static_cast<double>(lines) * height;
    double top = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
    value = std::max(gtk_adjustment_get_lower(adj), std::min(value, std::max(top, 0.0)));
    gtk_adjustment_set_value(adj, value);
}

int Edit::GetFirstVisibleLine() const {
    wxTextCtrl* e = edit_of(hwnd_);
    GtkTextView* view = text_view(e);
    if (!view)
        return e ? 0 : 0;
    GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    if (!adj || gtk_adjustment_get_value(adj) <= gtk_adjustment_get_lower(adj))
        return 0;
    GtkTextIter iter;
    gint top = 0;
    gtk_text_view_get_line_at_y(view, &iter, static_cast<gint>(gtk_adjustment_get_value(adj)),
                                &top);
    return gtk_text_iter_get_line(&iter);
}

int Edit::GetLineCount() const {
    wxTextCtrl* e = edit_of(hwnd_);
    return e ? std::max(e->GetNumberOfLines(), 1) : 0;
}

DWORD Edit::GetMargins() const {
    Record* r = nullptr;
    if (!edit_of(hwnd_, &r))
        return 0;
    return MAKELONG(static_cast<WORD>(r->margin_left), static_cast<WORD>(r->margin_right));
}

void Edit::SetMargins(UINT left, UINT right) {
    Record* r = nullptr;
    wxTextCtrl* e = edit_of(hwnd_, &r);
    if (!e)
        return;
    r->margin_left = left;
    r->margin_right = right;
    if (GtkTextView* view = text_view(e)) {
        gtk_text_view_set_left_margin(view, static_cast<gint>(left));
        gtk_text_view_set_right_margin(view, static_cast<gint>(right));
    }
}

// ---- image combo box
// -----------------------------------------------------------------------------

namespace {

Record* combo_of(HWND h) {
    Record* r = find(h);
    return r && r->kind == Kind::ImageCombo ? r : nullptr;
}

} // namespace

void ComboBoxEx::SetImageList(const ImageList* list) {
    if (Record* r = combo_of(hwnd_)) {
        r->images = list;
        r->wx->Refresh();
    }
}

int ComboBoxEx::InsertItem(const ComboItem& item) {
    Record* r = combo_of(hwnd_);
    if (!r)
        return -1;
    auto* box = static_cast<wxOwnerDrawnComboBox*>(r->wx);
    int count = static_cast<int>(r->items.size());
    int at = item.iItem < 0 || item.iItem > count ? count : item.iItem;
    ComboItem stored = item;
    stored.iItem = at;
    if (!(item.mask & CBEIF_TEXT))
        stored.text.clear();
    if (!(item.mask & CBEIF_IMAGE))
        stored.iImage = -1;
    if (!(item.mask & CBEIF_SELECTEDIMAGE))
        stored.iSelectedImage = stored.iImage;
    if (!(item.mask & CBEIF_LPARAM))
        stored.lParam = 0;
    r->items.insert(r->items.begin() + at, stored);
    box->Insert(to_wx(stored.text), static_cast<unsigned>(at));
    return at;
}

bool ComboBoxEx::GetItem(ComboItem& item) const {
    Record* r = combo_of(hwnd_);
    if (!r || item.iItem < 0 || item.iItem >= static_cast<int>(r->items.size()))
        return false;
    const ComboItem& s = r->items[static_cast<std::size_t>(item.iItem)];
    if (item.mask & CBEIF_TEXT)
        item.text = s.text;
    if (item.mask & CBEIF_IMAGE)
        item.iImage = s.iImage;
    if (item.mask & CBEIF_SELECTEDIMAGE)
        item.iSelectedImage = s.iSelectedImage;
    if (item.mask & CBEIF_LPARAM)
        item.lParam = s.lParam;
    return true;
}

int ComboBoxEx::GetCount() const {
    Record* r = combo_of(hwnd_);
    return r ? static_cast<int>(r->items.size()) : 0;
}

int ComboBoxEx::GetCurSel() const {
    Record* r = combo_of(hwnd_);
    return r ? static_cast<wxOwnerDrawnComboBox*>(r->wx)->GetSelection() : -1;
}

int ComboBoxEx::SetCurSel(int index) {
    Record* r = combo_of(hwnd_);
    if (!r)
        return -1;
    auto* box = static_cast<wxOwnerDrawnComboBox*>(r->wx);
    if (index < 0 || index >= static_cast<int>(r->items.size())) {
        box->SetSelection(wxNOT_FOUND);
        return -1;
    }
    box->SetSelection(index);
    return index;
}

int ComboBoxEx::SetDroppedWidth(UINT width) {
    Record* r = combo_of(hwnd_);
    if (!r)
        return -1;
    r->dropped_width = static_cast<int>(width);
    static_cast<wxOwnerDrawnComboBox*>(r->wx)->SetPopupMinWidth(static_cast<int>(width));
    return GetDroppedWidth();
}

int ComboBoxEx::GetDroppedWidth() const {
    Record* r = combo_of(hwnd_);
    if (!r)
        return -1;
    return std::max(r->dropped_width, r->wx->GetSize().x);
}

// ---- progress bar -----------------------------------------------------------------------------

namespace {

void show_progress(Record* r) {
    auto* gauge = static_cast<wxGauge*>(r->wx);
    int span = r->range_high - r->range_low;
    if (span <= 0) {
        gauge->SetRange(1);
        gauge->SetValue(0);
        return;
    }
    gauge->SetRange(span);
    gauge->SetValue(std::clamp(r->pos, r->range_low, r->range_high) - r->range_low);
}

Record* progress_of(HWND h) {
    Record* r = find(h);
    return r && r->kind == Kind::Progress ? r : nullptr;
}

} // namespace

void ProgressCtrl::SetRange32(int lower, int upper) {
    if (Record* r = progress_of(hwnd_)) {
        r->range_low = lower;
        r->range_high = upper;
        r->pos = std::clamp(r->pos, std::min(lower, upper), std::max(lower, upper));
        show_progress(r);
    }
}

void ProgressCtrl::GetRange(int& lower, int& upper) const {
    Record* r = progress_of(hwnd_);
    lower = r ? r->range_low : 0;
    upper = r ? r->range_high : 0;
}

int ProgressCtrl::SetPos(int pos) {
    Record* r = progress_of(hwnd_);
    if (!r)
        return 0;
    int old = r->pos;
    r->pos = std::clamp(pos, std::min(r->range_low, r->range_high),
                        std::max(r->range_low, r->range_high));
    // The toolkit redraws the bar on every update; a long run sets the same position
    // thousands of times, and each repaint would cost it time for nothing.
    if (r->pos != old)
        show_progress(r);
    return old;
}

int ProgressCtrl::GetPos() const {
    Record* r = progress_of(hwnd_);
    return r ? r->pos : 0;
}

// ---- menus -----------------------------------------------------------------------------------

int Menu::find(UINT item, UINT flags) const {
    if (flags & MF_BYPOSITION)
        return item < items_.size() ? static_cast<int>(item) : -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!(items_[i].flags & MF_SEPARATOR) && items_[i].id == item)
            return static_cast<int>(i);
    return -1;
}

bool Menu::AppendMenu(UINT flags, UINT_PTR id, const std::wstring& text) {
    items_.push_back({static_cast<UINT>(id), flags, (flags & MF_SEPARATOR) ? L"" : text});
    return true;
}

bool Menu::DeleteMenu(UINT position, UINT flags) {
    int i = find(position, flags);
    if (i < 0)
        return false;
    items_.erase(items_.begin() + i);
    return true;
}

bool Menu::ModifyMenu(UINT position, UINT flags, UINT_PTR newId, const std::wstring& text) {
    int i = find(position, flags & MF_BYPOSITION);
    if (i < 0)
        return false;
    items_[static_cast<std::size_t>(i)] = {static_cast<UINT>(newId), flags & ~MF_BYPOSITION,
                                           (flags & MF_SEPARATOR) ? L"" : text};
    return true;
}

UINT Menu::EnableMenuItem(UINT item, UINT flags) {
    int i = find(item, flags & MF_BYPOSITION);
    if (i < 0)
        return static_cast<UINT>(-1);
    auto& it = items_[static_cast<std::size_t>(i)];
    UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT Menu::GetMenuState(UINT item, UINT flags) const {
    int i = find(item, flags);
    return i < 0 ? static_cast<UINT>(-1) : items_[static_cast<std::size_t>(i)].flags;
}

UINT Menu::GetMenuItemID(int position) const {
    if (position < 0 || position >= static_cast<int>(items_.size()))
        return static_cast<UINT>(-1);
    const auto& it = items_[static_cast<std::size_t>(position)];
    return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

std::wstring Menu::GetMenuString(UINT item, UINT flags) const {
    int i = find(item, flags);
    return i < 0 ? std::wstring() : items_[static_cast<std::size_t>(i)].text;
}

} // namespace ui
