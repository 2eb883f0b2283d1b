// A dialog built from its template: the window, then every control at its rectangle, the
// painting of statics, the first focus.
#include "ui/application.h"
#include "ui/internal/dialog_state.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include "win32/resource.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/odcombo.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <optional>

namespace ui {

using namespace detail;
using namespace win32;

namespace {

// The image combo box: each item drawn with its image from the box's image list.
class ImageComboBox : public wxOwnerDrawnComboBox {
public:
    ImageComboBox(wxWindow* parent, const wxPoint& pos, const wxSize& size)
        : wxOwnerDrawnComboBox(parent, wxID_ANY, wxString(), pos, size, 0, nullptr, wxCB_READONLY) {
    }

    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int) const override {
        // Text and image come from the control's own record, looked up through this window, rather
        // than from the toolkit's item strings.
        Record* r = find(this);
        if (!r || item < 0 || item >= static_cast<int>(r->items.size()))
            return;
        const ComboItem& it = r->items[static_cast<std::size_t>(item)];
        // Drawing starts 2 pixels in; with an image list the image is centred vertically and the
        // text moves right by its width plus 4. With 16x16 images in a 20-pixel row, the image
        // sits 2 pixels down and the text starts 22 pixels in.
        int x = rect.x + 2;
        if (r->images) {
            const Image& image = r->images->Get(it.iImage);
            SIZE size = r->images->GetImageSize();
            if (!image.IsNull())
                dc.DrawBitmap(to_bitmap(image), x, rect.y + (rect.height - size.cy) / 2, true);
            x += size.cx + 4;
        }
        dc.SetFont(GetFont());
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(to_wx(it.text), &w, &h);
        dc.DrawText(to_wx(it.text), x, rect.y + (rect.height - h) / 2);
    }
    wxCoord OnMeasureItem(size_t) const override {
        Record* r = find(this);
        int image = r && r->images ? r->images->GetImageSize().cy : 0;
        // The row height is the taller of image and text plus 4, e.g. 16-pixel images and 13-pixel
        // characters give 20.
        return std::max(image + 4, GetCharHeight() + 4);
    }
};

wxRect pixel_rect(const ControlTemplate& c) {
    // dlu_rect turns the template's dialog units into pixels.
    PixelRect p = dlu_rect(c.x, c.y, c.cx, c.cy);
    return {p.left, p.top, p.width(), p.height()};
}

Kind button_kind(DWORD style) {
    // Every other type, push and default push buttons included, becomes a plain button.
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return Kind::Check;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return Kind::Radio;
    case BS_GROUPBOX:
        return Kind::Group;
    default:
        return Kind::Button;
    }
}

std::wstring title_text(const ControlTemplate& c) {
    // An ordinal title is a resource number, not text, so the control gets no caption; picture
    // statics read the ordinal themselves.
    return c.title.is_ordinal ? std::wstring() : c.title.text;
}

Window* wrapper_for(Kind kind, HWND h) {
    // The wrapper is attached to the control's handle and handed to the dialog state, which owns
    // it.
    Window* w = nullptr;
    switch (kind) {
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
    case Kind::Group:
        w = new Button;
        break;
    case Kind::Text:
    case Kind::Picture:
    case Kind::Rect:
    case Kind::Line:
        w = new Static;
        break;
    case Kind::Edit:
        w = new Edit;
        break;
    case Kind::ImageCombo:
        w = new ComboBoxEx;
        break;
    case Kind::Progress:
        w = new ProgressCtrl;
        break;
    default:
        w = new Window;
        break;
    }
    w->Attach(h);
    return w;
}

// The dialog object that receives the commands of a control.
Dialog* dialog_of_control(HWND control) {
    Record* r = find(control);
    // The control's record leads to its parent's record and that record's dialog pointer; once
    // DestroyWindow removes the records this returns null and late events are dropped.
    Record* parent = r ? find(r->parent) : nullptr;
    return parent ? parent->dialog : nullptr;
}

// What the statics without a window of their own need from the dialog's painting: filled
// rectangles and the sunken frame of SS_SUNKEN texts.
template <typename GetDC> void paint_statics(GetDC&& get_dc, HWND dialog) {
    for (Record* r : children_of(dialog)) {
        if (!r->wx->IsShown())
            continue;
        // Only filled rectangles and sunken texts need painting; get_dc is not called for the
        // rest, so a dialog with neither never makes a drawing context.
        if (r->kind != Kind::Rect && !(r->kind == Kind::Text && (r->style & SS_SUNKEN)))
            continue;
        wxDC& dc = get_dc();
        wxRect rect = r->wx->GetRect();
        if (r->kind == Kind::Rect) {
            DWORD type = r->style & SS_TYPEMASK;
            // SS_WHITERECT is filled white, SS_GRAYRECT mid gray, and any other rectangle type
            // black.
            wxColour colour = type == SS_WHITERECT  ? *wxWHITE
                              : type == SS_GRAYRECT ? wxColour(128, 128, 128)
                                                    : *wxBLACK;
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(colour));
            dc.DrawRectangle(rect);
        } else if (r->kind == Kind::Text && (r->style & SS_SUNKEN)) {
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(wxPen(wxColour(160, 160, 160)));
            // Gray on top and left with white on bottom and right draws an inset frame; the bottom
            // line runs one pixel past the right edge to close the corner.
            dc.DrawLine(rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetTop());
            dc.DrawLine(rect.GetLeft(), rect.GetTop(), rect.GetLeft(), rect.GetBottom());
            dc.SetPen(wxPen(*wxWHITE));
            dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetRight() + 1, rect.GetBottom());
            dc.DrawLine(rect.GetRight(), rect.GetTop(), rect.GetRight(), rect.GetBottom());
        }
    }
}

// The drawing context is made on first use: making one resolves the window's style, and
// most dialogs paint nothing of their own, many times a second while a long run reports.
class WxPaint : public PaintContext {
public:
    explicit WxPaint(wxWindow* w) : window_(w) {}
    void EraseBackground() override {
        dc().SetBackground(wxBrush(window_->GetBackgroundColour()));
        dc().Clear();
    }
    void DrawIcon(int x, int y, const Image& icon) override {
        if (!icon.IsNull())
            dc().DrawBitmap(to_bitmap(icon, 32, 32), x, y, true);
    }
    wxDC& dc() {
        // The paint context is made only on the first drawing call and then reused for the rest of
        // the event.
        if (!dc_)
            dc_.emplace(window_);
        return *dc_;
    }

private:
    std::optional<wxPaintDC> dc_;
    wxWindow* window_;
};

} // namespace

bool Dialog::build(UINT templateId, Window* parent, bool modal) {
    // A second build on an object that already has a window is refused, as is one when the host
    // cannot start.
    if (IsWindow() || !StartHost())
        return false;
    // The template is found by its id cut to 16 bits.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(templateId)),
                                MAKEINTRESOURCEW(RT_DIALOG_ID));
    const void* data = found ? LockResource(LoadResource(nullptr, found)) : nullptr;
    if (!data)
        return false;
    std::string problem;
    auto templ = read_dialog_template(static_cast<const BYTE*>(data),
                                      SizeofResource(nullptr, found), problem);
    // A template that cannot be read is reported on stderr with the reader's reason.
    if (!templ) {
        std::fprintf(stderr, "dialog %u: %s\n", templateId, problem.c_str());
        return false;
    }
    template_id_ = templateId;
    parent_ = parent;
    *state_ = State{};
    State& s = *state_;
    s.templ = std::move(*templ);
    s.modal = modal;
    const DialogTemplate& t = s.templ;

    DWORD layout = 0;
    GetProcessDefaultLayout(&layout);
    DWORD ex_style = t.ex_style;
    HWND parent_hwnd = parent ? parent->GetSafeHwnd() : nullptr;
    Record* parent_record = find(parent_hwnd);
    bool child = (t.style & WS_CHILD) != 0;
    // A child template needs a parent that is already registered.
    if (child && !parent_record)
        return false;
    // A modal top-level dialog with no parent is owned by the application's main window, unless
    // this dialog is itself the main window.
    if (!child && !parent_record && modal && App::Get() && App::Get()->GetMainWnd() &&
        App::Get()->GetMainWnd() != this)
        parent_record = find(App::Get()->GetMainWnd()->GetSafeHwnd());
    // A top-level dialog mirrors when the process layout is right to left; a child mirrors when
    // its parent does.
    if ((layout & LAYOUT_RTL) && !child)
        ex_style |= WS_EX_LAYOUTRTL;
    if (child && parent_record && (parent_record->ex_style & WS_EX_LAYOUTRTL))
        ex_style |= WS_EX_LAYOUTRTL;
    bool rtl = (ex_style & WS_EX_LAYOUTRTL) != 0;

    PixelRect size = dlu_rect(0, 0, t.cx, t.cy);
    wxWindow* w = nullptr;
    if (child) {
        PixelRect at = dlu_rect(t.x, t.y, t.cx, t.cy);
        // A child inside a mirrored parent is placed from the parent's right edge: in a
        // 400-pixel-wide parent, left 10 and right 110 become 290 and 390.
        if (parent_record->ex_style & WS_EX_LAYOUTRTL)
            at = {parent_record->wx->GetClientSize().x - at.right, at.top,
                  parent_record->wx->GetClientSize().x - at.left, at.bottom};
        w = new wxPanel(parent_record->wx, wxID_ANY, wxPoint(at.left, at.top),
                        wxSize(size.width(), size.height()), wxTAB_TRAVERSAL | wxBORDER_NONE);
    } else {
        long style = 0;
        // WS_CAPTION is two style bits, so both must be set for a caption.
        if ((t.style & WS_CAPTION) == WS_CAPTION)
            style |= wxCAPTION;
        if (t.style & WS_SYSMENU)
            style |= wxSYSTEM_MENU | wxCLOSE_BOX;
        if (t.style & WS_MINIMIZEBOX)
            style |= wxMINIMIZE_BOX;
        if (t.style & WS_MAXIMIZEBOX)
            style |= wxMAXIMIZE_BOX;
        if (t.style & WS_THICKFRAME)
            style |= wxRESIZE_BORDER;
        wxWindow* owner = parent_record ? wxGetTopLevelParent(parent_record->wx) : nullptr;
        // Without a top-level owner the dialog is made explicitly parentless.
        if (!owner)
            style |= wxDIALOG_NO_PARENT;
        auto* d =
            new wxDialog(owner, wxID_ANY, to_wx(t.title), wxDefaultPosition, wxDefaultSize, style);
        w = d;
    }
    // Mirroring is the layer's: the container stays left to right for the toolkit and
    // each control is placed from the right edge (and reads right to left itself).
    w->SetFont(dialog_font());
    // A top-level frame gets the template's size as its client area; a child panel was already
    // made at that size.
    if (!child)
        w->SetClientSize(size.width(), size.height());
    // The toolkit shows a new child at once; a child template without WS_VISIBLE stays hidden
    // until the program shows it (the wizard's pages are stacked in one place).
    if (child && !(t.style & WS_VISIBLE))
        w->Hide();
    s.wx = w;
    s.top_level = !child;
    // WS_VISIBLE is left out of the recorded style; Create and DoModal add visibility when they
    // show the window.
    DWORD style = t.style & ~WS_VISIBLE;
    HWND owner = nullptr;
    if (!child && parent_record)
        if (Record* top = find(wxGetTopLevelParent(parent_record->wx)))
            owner = top->hwnd;
    // The record ties the toolkit window to a handle, and its dialog pointer is what every handler
    // below uses to reach this object.
    hwnd_ = add(w, child ? Kind::Child : Kind::TopLevel, 0, style, ex_style,
                child ? parent_record->hwnd : nullptr, owner);
    find(hwnd_)->dialog = this;

    // The controls, in template order (which is also the tab order).
    for (const ControlTemplate& c : t.controls) {
        wxRect r = pixel_rect(c);
        // Each control is mirrored within the dialog: in a 300-pixel-wide dialog a control at x 10
        // and 50 wide moves to x 240.
        if (rtl)
            r.x = size.width() - r.x - r.width;
        wxPoint pos = r.GetPosition();
        wxSize sz = r.GetSize();
        std::wstring cls = c.class_name();
        std::wstring text = title_text(c);
        Kind kind = Kind::Other;
        wxWindow* control = nullptr;
        DWORD cs = c.style;
        if (cls == L"button") {
            kind = button_kind(cs);
            switch (kind) {
            case Kind::Check:
                control = new wxCheckBox(w, wxID_ANY, to_wx(text), pos, sz);
                break;
            case Kind::Radio:
                // WS_GROUP starts a new toolkit radio group, matching the grouping that
                // DataExchange::Radio uses.
                control = new wxRadioButton(w, wxID_ANY, to_wx(text), pos, sz,
                                            (cs & WS_GROUP) ? wxRB_GROUP : 0);
                break;
            case Kind::Group:
                control = new wxStaticBox(w, wxID_ANY, to_wx(text), pos, sz);
                break;
            default:
                control = new wxButton(w, wxID_ANY, to_wx(text), pos, sz);
                break;
            }
        } else if (cls == L"static") {
            DWORD type = cs & SS_TYPEMASK;
            if (type == SS_BITMAP || type == SS_ICON) {
                kind = Kind::Picture;
                Image picture;
                // Only an ordinal title names a picture; a text title leaves the image null and
                // the static at its default size.
                if (c.title.is_ordinal)
                    picture =
                        type == SS_BITMAP ? LoadBitmap(c.title.ordinal) : LoadIcon(c.title.ordinal);
                auto* bmp = new wxStaticBitmap(w, wxID_ANY, to_bitmap(picture), pos);
                // A picture static takes the size of its picture.
                if (!picture.IsNull()) {
                    int x = rtl ? pos.x + sz.x - picture.Width() : pos.x;
                    bmp->SetSize(x, pos.y, picture.Width(), picture.Height());
                }
                control = bmp;
                // Picture statics are registered here and skip the shared tail below: no text
                // direction is set, no default button check is made and no command is bound.
                HWND h = add(control, kind, c.control_id(), cs, c.ex_style, hwnd_, nullptr);
                find(h)->image = picture;
                s.wrappers[h].reset(wrapper_for(kind, h));
                if (cs & WS_DISABLED)
                    control->Disable();
                if (!(cs & WS_VISIBLE))
                    control->Hide();
                continue;
            }
            if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT) {
                kind = Kind::Line;
                bool vertical = type == SS_ETCHEDVERT;
                // An etched line is made 2 pixels thick across the template's length.
                wxSize line = vertical ? wxSize(2, sz.y) : wxSize(sz.x, 2);
                control = new wxStaticLine(w, wxID_ANY, pos, line,
                                           vertical ? wxLI_VERTICAL : wxLI_HORIZONTAL);
            } else if (type == SS_WHITERECT || type == SS_GRAYRECT || type == SS_BLACKRECT) {
                // A window of its own would cover the pictures drawn over it (GTK draws
                // windowless siblings below windowed ones), so the rectangle holds only the
                // place and the dialog paints it, below everything else.
                kind = Kind::Rect;
                wxBitmap clear(1, 1, 32);
                clear.UseAlpha();
                control = new wxStaticBitmap(w, wxID_ANY, clear, pos, sz);
                control->SetSize(pos.x, pos.y, sz.x, sz.y);
            } else {
                kind = Kind::Text;
                // wxST_NO_AUTORESIZE keeps the template's size when the label changes later.
                long style = wxST_NO_AUTORESIZE;
                if (type == SS_RIGHT)
                    style |= wxALIGN_RIGHT;
                else if (type == SS_CENTER)
                    style |= wxALIGN_CENTRE_HORIZONTAL;
                auto* label = new wxStaticText(w, wxID_ANY, wxString(), pos, sz, style);
                // With SS_NOPREFIX an ampersand is shown as it stands; otherwise it marks a
                // mnemonic.
                if (cs & SS_NOPREFIX)
                    label->SetLabelText(to_wx(text));
                else
                    label->SetLabel(to_wx(text));
                // Plain text statics wrap on GTK; the word-or-character mode also breaks a word
                // that is longer than the line.
                if (type == SS_LEFT || type == SS_RIGHT || type == SS_CENTER) {
                    if (GTK_IS_LABEL(label->GetHandle())) {
                        gtk_label_set_line_wrap(GTK_LABEL(label->GetHandle()), TRUE);
                        gtk_label_set_line_wrap_mode(GTK_LABEL(label->GetHandle()),
                                                     PANGO_WRAP_WORD_CHAR);
                    }
                }
                control = label;
            }
        } else if (cls == L"edit") {
            kind = Kind::Edit;
            long style = 0;
            // A multiline edit wraps unless it scrolls horizontally.
            if (cs & ES_MULTILINE) {
                style |= wxTE_MULTILINE;
                if (cs & ES_AUTOHSCROLL || cs & WS_HSCROLL)
                    style |= wxTE_DONTWRAP;
            }
            if (cs & ES_READONLY)
                style |= wxTE_READONLY;
            if (cs & ES_PASSWORD)
                style |= wxTE_PASSWORD;
            if (cs & ES_RIGHT)
                style |= wxTE_RIGHT;
            else if (cs & ES_CENTER)
                style |= wxTE_CENTRE;
            // Either a WS_BORDER style or a client edge gives the themed border; anything else has
            // none.
            style |= (cs & WS_BORDER) || (c.ex_style & WS_EX_CLIENTEDGE) ? wxBORDER_THEME
                                                                         : wxBORDER_NONE;
            control = new wxTextCtrl(w, wxID_ANY, to_wx(text), pos, sz, style);
        } else if (cls == L"comboboxex32") {
            kind = Kind::ImageCombo;
            // The template height includes the drop-down list; the box itself is one line
            // of 14 units, as the system sizes it for this font.
            control = new ImageComboBox(w, pos, wxSize(sz.x, dlu_to_pixels_y(14)));
        } else if (cls == L"msctls_progress32") {
            kind = Kind::Progress;
            // The gauge's range is fixed at 100.
            control =
                new wxGauge(w, wxID_ANY, 100, pos, sz,
                            ((cs & PBS_VERTICAL) ? wxGA_VERTICAL : wxGA_HORIZONTAL) | wxGA_SMOOTH);
        } else {
            kind = Kind::Other;
            control = new wxWindow(w, wxID_ANY, pos, sz);
        }
        // In a mirrored dialog each control's widget also reads right to left.
        if (rtl && control->GetHandle())
            gtk_widget_set_direction(control->GetHandle(), GTK_TEXT_DIR_RTL);
        HWND h = add(control, kind, c.control_id(), cs, c.ex_style, hwnd_, nullptr);
        s.wrappers[h].reset(wrapper_for(kind, h));
        if (cs & WS_DISABLED)
            control->Disable();
        if (!(cs & WS_VISIBLE))
            control->Hide();
        // The template's default button becomes def_id; when several are marked, the last in
        // template order wins.
        if (kind == Kind::Button && (cs & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            s.def_id = c.control_id();

        // Commands go to the dialog that holds the control when it happens.
        switch (kind) {
        case Kind::Button:
            // Handlers capture the handle, not the wrapper or the dialog, and look both up when
            // the event arrives, so they go quiet once the records are removed.
            control->Bind(wxEVT_BUTTON, [h](wxCommandEvent&) {
                if (Dialog* d = dialog_of_control(h))
                    d->SendCommand(BN_CLICKED, find(h)->id);
            });
            break;
        case Kind::Check:
            control->Bind(wxEVT_CHECKBOX, [h](wxCommandEvent&) {
                if (Dialog* d = dialog_of_control(h))
                    d->SendCommand(BN_CLICKED, find(h)->id);
            });
            break;
        case Kind::Radio:
            control->Bind(wxEVT_RADIOBUTTON, [h](wxCommandEvent&) {
                if (Dialog* d = dialog_of_control(h))
                    d->SendCommand(BN_CLICKED, find(h)->id);
            });
            break;
        case Kind::ImageCombo:
            control->Bind(wxEVT_COMBOBOX, [h](wxCommandEvent&) {
                if (Dialog* d = dialog_of_control(h))
                    d->SendCommand(CBN_SELCHANGE, find(h)->id);
            });
            break;
        case Kind::Edit:
            control->Bind(wxEVT_TEXT, [h](wxCommandEvent&) {
                if (Dialog* d = dialog_of_control(h))
                    d->SendCommand(EN_CHANGE, find(h)->id);
            });
            // A printable character with no modifiers is refused with a bell when the text without
            // the selection already reaches the record's limit. With limit 5 and 5 characters, 2
            // of them selected, 3 is under 5 so the typed character replaces the selection; with
            // nothing selected, 5 reaches 5 and the key is refused.
            control->Bind(wxEVT_CHAR, [h](wxKeyEvent& e) {
                Record* er = find(h);
                auto* edit = er ? static_cast<wxTextCtrl*>(er->wx) : nullptr;
                long from = 0, to = 0;
                if (edit)
                    edit->GetSelection(&from, &to);
                bool printable = e.GetUnicodeKey() != WXK_NONE && e.GetUnicodeKey() >= 32;
                if (edit && er->limit && printable && !e.HasAnyModifiers() &&
                    edit->GetLastPosition() - (to - from) >= static_cast<long>(er->limit)) {
                    wxBell();
                    return;
                }
                // Every other key, Backspace and arrows included, goes on to the text control.
                e.Skip();
            });
            break;
        default:
            break;
        }
    }
    // Only a Button record with the default id becomes the toolkit's default button.
    if (HWND def = [&]() -> HWND {
            for (Record* r : children_of(hwnd_))
                if (r->id == s.def_id && r->kind == Kind::Button)
                    return r->hwnd;
            return nullptr;
        }())
        static_cast<wxButton*>(find(def)->wx)->SetDefault();

    {
        HWND self = hwnd_;
        // The dialog's OnPaint runs first; when it reports that it drew nothing, the filled
        // rectangles and sunken frames are drawn here, below the controls.
        w->Bind(wxEVT_PAINT, [self, w](wxPaintEvent&) {
            WxPaint dc(w);
            Record* r = find(self);
            if (r && r->dialog && DialogAccess::paint(*r->dialog, dc))
                return;
            paint_statics([&dc]() -> wxDC& { return dc.dc(); }, self);
        });
    }
    if (!child) {
        HWND self = hwnd_;
        // The dialog is looked up through its handle each time, so these handlers do nothing for
        // the dialog once DestroyWindow has removed its record.
        auto me = [self]() -> Dialog* {
            Record* r = find(self);
            return r ? r->dialog : nullptr;
        };
        // Keys as the dialog manager treats them: Enter presses the default button, Esc is
        // IDCANCEL, Alt+Space opens the system menu.
        w->Bind(wxEVT_CHAR_HOOK, [me](wxKeyEvent& e) {
            Dialog* d = me();
            if (!d) {
                e.Skip();
                return;
            }
            int key = e.GetKeyCode();
            if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers()) {
                wxWindow* focus = wxWindow::FindFocus();
                Record* fr = focus ? find(focus) : nullptr;
                // A multiline edit with ES_WANTRETURN keeps Enter as a new line.
                if (fr && fr->kind == Kind::Edit && (fr->style & ES_MULTILINE) &&
                    (fr->style & ES_WANTRETURN)) {
                    e.Skip();
                    return;
                }
                if (fr && fr->kind == Kind::Button) {
                    // A focused push button is the one Enter presses.
                    if (Dialog* owner = dialog_of_control(fr->hwnd))
                        owner->SendCommand(BN_CLICKED, fr->id);
                    return;
                }
                // Otherwise Enter clicks whatever id GetDefID returns, through SendCommand, which
                // still drops a click on a disabled control.
                d->SendCommand(BN_CLICKED, d->GetDefID());
                return;
            }
            if (key == WXK_ESCAPE) {
                d->SendCommand(BN_CLICKED, IDCANCEL);
                return;
            }
            if (key == WXK_SPACE && e.AltDown()) {
                d->TrackSystemMenu();
                return;
            }
            e.Skip();
        });
        w->Bind(wxEVT_CLOSE_WINDOW, [me](wxCloseEvent& e) {
            Dialog* d = me();
            if (!d) {
                e.Skip();
                return;
            }
            // The toolkit never closes the frame itself: the close box becomes SC_CLOSE, then
            // IDCANCEL, and by default OnCancel.
            e.Veto();
            DialogAccess::sys_command(*d, SC_CLOSE);
        });
        w->Bind(wxEVT_RIGHT_UP, [me](wxMouseEvent&) {
            if (Dialog* d = me())
                d->TrackSystemMenu();
        });
        w->Bind(wxEVT_MAXIMIZE, [me](wxMaximizeEvent& e) {
            Dialog* d = me();
            if (!d)
                return;
            // The current rectangle is the starting maximum; whatever position and size
            // OnGetMinMaxInfo leaves is applied to the window.
            MINMAXINFO info{};
            RECT r;
            d->GetWindowRect(&r);
            info.ptMaxSize = {r.right - r.left, r.bottom - r.top};
            info.ptMaxPosition = {r.left, r.top};
            DialogAccess::minmax(*d, &info);
            d->SetWindowPos(nullptr, info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxSize.x,
                            info.ptMaxSize.y, SWP_NOZORDER);
            e.Skip();
        });
        if (t.style & WS_SYSMENU) {
            s.has_menu = true;
            // The system menu is filled once here, so GetSystemMenu(false) later returns these
            // items.
            GetSystemMenu(true);
        }
        // The frame's limits, asked once it has its size.
        MINMAXINFO info{};
        wxSize now = w->GetSize();
        info.ptMaxSize = {now.x, now.y};
        info.ptMinTrackSize = {0, 0};
        info.ptMaxTrackSize = {0, 0};
        OnGetMinMaxInfo(&info);
        // Zero means no limit, so only a positive minimum or maximum track size is passed to the
        // toolkit.
        if (info.ptMinTrackSize.x > 0 || info.ptMinTrackSize.y > 0)
            w->SetMinSize(wxSize(info.ptMinTrackSize.x, info.ptMinTrackSize.y));
        if (info.ptMaxTrackSize.x > 0 || info.ptMaxTrackSize.y > 0)
            w->SetMaxSize(wxSize(info.ptMaxTrackSize.x, info.ptMaxTrackSize.y));
        static_cast<wxDialog*>(w)->Centre();
    }

    // Focus goes to the first control in template order that is a tab stop, enabled and shown;
    // IsWindow is returned because OnInitDialog may have destroyed the dialog.
    if (OnInitDialog()) {
        for (Record* r : children_of(hwnd_))
            if ((r->style & WS_TABSTOP) && r->wx->IsThisEnabled() && r->wx->IsShown()) {
                r->wx->SetFocus();
                break;
            }
    }
    return IsWindow();
}

} // namespace ui
