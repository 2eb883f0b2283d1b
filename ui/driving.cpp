// Driving controls as a user would, for the tests' helpers and the UI script alike: each
// action is the control's own toolkit event (never a synthetic X event), so the layer's
// routing to OnCommand runs as it does for a real click.
#include "ui/internal/driving.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/odcombo.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

namespace ui::detail {

namespace {

Record* control(Dialog& dialog, int id) {
    Window* w = dialog.GetDlgItem(id);
    return w ? find(w->GetSafeHwnd()) : nullptr;
}

} // namespace

bool click(Dialog& dialog, int id) {
    Record* r = control(dialog, id);
    if (!r || !r->wx->IsEnabled())
        return false;
    switch (r->kind) {
    case Kind::Button: {
        wxCommandEvent e(wxEVT_BUTTON, r->wx->GetId());
        e.SetEventObject(r->wx);
        r->wx->GetEventHandler()->ProcessEvent(e);
        return true;
    }
    case Kind::Check: {
        auto* box = static_cast<wxCheckBox*>(r->wx);
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(box->GetValue());
        box->GetEventHandler()->ProcessEvent(e);
        return true;
    }
    case Kind::Radio: {
        auto* radio = static_cast<wxRadioButton*>(r->wx);
        radio->SetValue(true);
        wxCommandEvent e(wxEVT_RADIOBUTTON, radio->GetId());
        e.SetEventObject(radio);
        e.SetInt(1);
        radio->GetEventHandler()->ProcessEvent(e);
        return true;
    }
    default:
        return false;
    }
}

bool select(Dialog& dialog, int id, int index) {
    Record* r = control(dialog, id);
    if (!r || r->kind != Kind::ImageCombo || !r->wx->IsEnabled() || index < 0 ||
        index >= static_cast<int>(r->items.size()))
        return false;
    auto* box = static_cast<wxOwnerDrawnComboBox*>(r->wx);
    box->SetSelection(index);
    wxCommandEvent e(wxEVT_COMBOBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(index);
    box->GetEventHandler()->ProcessEvent(e);
    return true;
}

bool type(Dialog& dialog, int id, const std::wstring& text) {
    Record* r = control(dialog, id);
    if (!r || r->kind != Kind::Edit || !r->wx->IsEnabled())
        return false;
    // Typing stops at the edit's limit.
    std::wstring typed = text;
    if (r->limit && typed.size() > r->limit)
        typed.resize(r->limit);
    static_cast<wxTextCtrl*>(r->wx)->SetValue(to_wx(typed)); // sends wxEVT_TEXT
    return true;
}

void press_key(Dialog& dialog, int virtualKey, bool alt) {
    Record* r = find(dialog.GetSafeHwnd());
    if (!r)
        return;
    wxWindow* top = wxGetTopLevelParent(r->wx);
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = virtualKey == 0x0D ? WXK_RETURN : virtualKey == 0x1B ? WXK_ESCAPE : virtualKey;
    e.m_altDown = alt;
    e.SetEventObject(top);
    top->GetEventHandler()->ProcessEvent(e);
}

void close_box(Dialog& dialog) {
    if (Record* r = find(dialog.GetSafeHwnd()))
        wxGetTopLevelParent(r->wx)->Close();
}

void flush() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> own;
    if (!loop) {
        own.reset(new wxEventLoop);
        loop = own.get();
    }
    wxEventLoopActivator activate(loop);
    for (int i = 0; i < 1000; ++i) {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        if (!loop->Pending())
            break;
        loop->Dispatch();
    }
    if (wxTheApp)
        wxTheApp->ProcessIdle();
}

namespace {

// Styles and sizes catch up with a change (a button enabled, a page shown) only in a later
// frame of the window; drawing before it shows the old state, or nothing when a size is still
// to be allocated. A frame already under way may have passed its layout before the change, so
// wait for two, for a bounded time.
void wait_for_frame(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    GdkFrameClock* clock = window ? gdk_window_get_frame_clock(window) : nullptr;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!clock || !loop)
        return;
    int painted = 0;
    gulong handler = g_signal_connect(
        clock, "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &painted);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (int seen = 0; painted < 2 && std::chrono::steady_clock::now() < until;) {
        if (seen != painted || seen == 0) {
            seen = painted;
            gtk_widget_queue_resize(widget);
            gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
        }
        loop->DispatchTimeout(10);
    }
    g_signal_handler_disconnect(clock, handler);
}

} // namespace

bool save_screenshot(Window& window, const std::string& path) {
    // Drawn from the window itself (every widget paints into an image surface), so the
    // picture does not depend on what the screen shows.
    Record* r = find(window.GetSafeHwnd());
    if (!r || !r->wx->IsShown())
        return false;
    flush();
    GtkWidget* widget = r->wx->GetHandle();
    // A window shown (or resized) a moment ago may not draw yet and leaves the white ground
    // untouched: such a picture is never written; the window gets a few more frames instead.
    for (int attempt = 0; attempt < 10; ++attempt) {
        wait_for_frame(widget);
        const int width = gtk_widget_get_allocated_width(widget);
        const int height = gtk_widget_get_allocated_height(widget);
        if (width <= 1 || height <= 1)
            continue;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        gtk_widget_draw(widget, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        bool drawn = false;
        for (int y = 0; y < height && !drawn; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            drawn = std::any_of(row, row + width, [](std::uint32_t p) { return p != 0xFFFFFFFFu; });
        }
        const bool ok =
            drawn && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (drawn)
            return ok;
    }
    return false;
}

} // namespace ui::detail
