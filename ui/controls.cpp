// The controls' own operations: buttons, statics, edits, the image combo box, the progress
// bar, and menus.
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/odcombo.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace ui {

using namespace detail;
using namespace win32;

// ---- buttons and statics ------------------------------------------------------------------------

int Button::GetCheck() const {
    // Returns 0 for an unknown handle and for any kind other than check box or radio button.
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
    // Any nonzero state checks the control, so 2 reads back as 1. Other kinds ignore the call.
    if (r->kind == Kind::Check)
        static_cast<wxCheckBox*>(r->wx)->SetValue(state != 0);
    else if (r->kind == Kind::Radio)
        static_cast<wxRadioButton*>(r->wx)->SetValue(state != 0);
}

void Static::SetImage(const Image& image) {
    Record* r = find(hwnd_);
    // Only picture statics take an image. It is kept in the record as given and converted to a
    // bitmap for display.
    if (!r || r->kind != Kind::Picture)
        return;
    r->image = image;
    static_cast<wxStaticBitmap*>(r->wx)->SetBitmap(to_bitmap(image));
}

// ---- edit ------------------------------------------------------------------------------------

namespace {

// The record is handed back even when it is not an edit, but the control pointer is then null.
// Callers test the pointer before touching the record.
wxTextCtrl* edit_of(HWND h, Record** record = nullptr) {
    Record* r = find(h);
    if (record)
        *record = r;
    return r && r->kind == Kind::Edit ? static_cast<wxTextCtrl*>(r->wx) : nullptr;
}

// Only multi-line edits have a GTK text view. For single-line entries this gives null, so the
// scrolling and margin calls below do nothing there.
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
    // A limit of 0 means none was set. A fixed maximum is then reported instead of 0.
    return r->limit ? r->limit : 0x7FFFFFFE;
}

void Edit::SetReadOnly(bool readOnly) {
    Record* r = nullptr;
    wxTextCtrl* e = edit_of(hwnd_, &r);
    if (!e)
        return;
    // The ES_READONLY bit in the record's style is kept in step with the toolkit's editable state.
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
    // A start of -1 drops the selection and leaves the caret where it is.
    if (start == -1) {
        long at = e->GetInsertionPoint();
        e->SetSelection(at, at);
        return;
    }
    // Negative starts become 0 and negative ends become the text's end; both are clamped to the
    // length, then ordered. With 10 characters, (3, -1) gives 3..10, (8, 2) gives 2..8 and (20, 5)
    // gives 5..10.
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

// Without an edit both outputs are 0.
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
        // Room is the limit minus the text that stays after the selection is replaced. With limit
        // 10, 8 characters and 2 selected, room is 4, so 6 inserted characters are cut to 4.
        // Negative room inserts nothing.
        long room = static_cast<long>(r->limit) - (e->GetLastPosition() - (t - s));
        if (room < static_cast<long>(insert.size()))
            insert.resize(static_cast<std::size_t>(std::max(room, 0L)));
    }
    e->Replace(s, t, to_wx(insert));
    // The caret ends just after the inserted text.
    e->SetInsertionPoint(s + static_cast<long>(insert.size()));
}

void Edit::ScrollCaret() {
    wxTextCtrl* e = edit_of(hwnd_);
    if (!e)
        return;
    e->ShowPosition(e->GetInsertionPoint());
}

// The horizontal count is ignored. The line height is taken from the buffer's first line, or from
// the dialog font plus 4 pixels when that line has no height.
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
    // The new offset is clamped between the adjustment's lower bound and its upper bound minus the
    // page, never below 0. From 0, scrolling 3 lines of 17 pixels asks for 51, which is cut down
    // to the last full page.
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
    // The line under the adjustment's current value, a y offset in buffer coordinates, is the
    // first visible one.
    gtk_text_view_get_line_at_y(view, &iter, static_cast<gint>(gtk_adjustment_get_value(adj)),
                                &top);
    return gtk_text_iter_get_line(&iter);
}

int Edit::GetLineCount() const {
    wxTextCtrl* e = edit_of(hwnd_);
    // An empty edit still counts one line; a handle that is not an edit gives 0.
    return e ? std::max(e->GetNumberOfLines(), 1) : 0;
}

DWORD Edit::GetMargins() const {
    Record* r = nullptr;
    if (!edit_of(hwnd_, &r))
        return 0;
    // Left margin in the low word, right margin in the high word. The values come from the record,
    // so single-line entries report what was set even though nothing displays it.
    return MAKELONG(static_cast<WORD>(r->margin_left), static_cast<WORD>(r->margin_right));
}

void Edit::SetMargins(UINT left, UINT right) {
    Record* r = nullptr;
    wxTextCtrl* e = edit_of(hwnd_, &r);
    if (!e)
        return;
    r->margin_left = left;
    r->margin_right = right;
    // Only a multi-line text view applies the margins; the record keeps them for every edit.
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
        // Only the pointer is stored, and the control is refreshed to draw with it.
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
    // A negative or too large index appends. With 3 items, an index of 7 inserts at 3. The
    // record's items and the toolkit's list stay at the same indices.
    int at = item.iItem < 0 || item.iItem > count ? count : item.iItem;
    ComboItem stored = item;
    stored.iItem = at;
    // Fields left out of the mask are cleared. A missing selected image falls back to the item's
    // image, which may itself be -1.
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
    // Only fields named in the caller's mask are copied out. An out-of-range index returns false
    // and leaves the item as it was.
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
    // An out-of-range index clears the selection and returns -1, as a failure would.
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
    // The result is the effective width, not the value just set.
    return GetDroppedWidth();
}

int ComboBoxEx::GetDroppedWidth() const {
    Record* r = combo_of(hwnd_);
    if (!r)
        return -1;
    // Reports the larger of the stored width and the control's own width. A stored 80 on a
    // 120-pixel control gives 120.
    return std::max(r->dropped_width, r->wx->GetSize().x);
}

// ---- progress bar -----------------------------------------------------------------------------

namespace {

// The gauge counts from 0, so the range is shifted. For 10..60 with position 35 the gauge gets
// range 50 and value 25. An empty or inverted span shows an empty bar of range 1.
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
        // The range may be given in either order; the position is clamped to it both ways before
        // being shown.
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
    // The previous position is returned, even when nothing changed.
    return old;
}

int ProgressCtrl::GetPos() const {
    Record* r = progress_of(hwnd_);
    return r ? r->pos : 0;
}

// ---- menus -----------------------------------------------------------------------------------

int Menu::find(UINT item, UINT flags) const {
    // By position, the index is only range-checked and separators count. By command, separators
    // are skipped and the first matching id wins.
    if (flags & MF_BYPOSITION)
        return item < items_.size() ? static_cast<int>(item) : -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!(items_[i].flags & MF_SEPARATOR) && items_[i].id == item)
            return static_cast<int>(i);
    return -1;
}

bool Menu::AppendMenu(UINT flags, UINT_PTR id, const std::wstring& text) {
    // Separators keep no text. The call always succeeds.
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
    // Only the by-position bit of the flags steers the lookup, and it is not stored with the new
    // item.
    int i = find(position, flags & MF_BYPOSITION);
    if (i < 0)
        return false;
    items_[static_cast<std::size_t>(i)] = {static_cast<UINT>(newId), flags & ~MF_BYPOSITION,
                                           (flags & MF_SEPARATOR) ? L"" : text};
    return true;
}

UINT Menu::EnableMenuItem(UINT item, UINT flags) {
    // Only the grayed and disabled bits change. The previous state of those bits is returned, or
    // -1 when the item is not found.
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
    // Returns all the item's flags, or -1 when the item is not found.
    return i < 0 ? static_cast<UINT>(-1) : items_[static_cast<std::size_t>(i)].flags;
}

UINT Menu::GetMenuItemID(int position) const {
    if (position < 0 || position >= static_cast<int>(items_.size()))
        return static_cast<UINT>(-1);
    const auto& it = items_[static_cast<std::size_t>(position)];
    // A separator's position gives 0, and an out-of-range position gives -1.
    return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

std::wstring Menu::GetMenuString(UINT item, UINT flags) const {
    int i = find(item, flags);
    // An unknown item gives an empty string.
    return i < 0 ? std::wstring() : items_[static_cast<std::size_t>(i)].text;
}

} // namespace ui
