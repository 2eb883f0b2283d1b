#include "ui/testing.h"

#include "ui/app.h"
#include "ui/internal.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/odcombo.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>

namespace ui::testing {

using namespace detail;
using namespace win32;

namespace {

std::string narrow(const std::wstring& s) {
    return wxString(s.c_str(), s.size()).utf8_string();
}

} // namespace

struct Responder::Impl : wxModalDialogHook {
    struct Expect {
        bool box = false;
        std::wstring text;
        int answer = 0;
        UINT template_id = 0;
        std::function<void(ui::Dialog&)> drive;
    };
    std::deque<Expect> expected;
    std::vector<Shown> history;

    int Enter(wxDialog* dialog) override {
        if (BoxInfo* box = box_for(dialog)) {
            history.push_back({true, box->text, box->caption, box->type, 0});
            int fallback =
                std::find(box->buttons.begin(), box->buttons.end(), IDCANCEL) != box->buttons.end()
                    ? IDCANCEL
                    : box->buttons.front();
            if (expected.empty() || !expected.front().box) {
                ADD_FAILURE() << "unexpected message box: " << narrow(box->text);
                return box->to_wx[fallback];
            }
            Expect e = expected.front();
            expected.pop_front();
            if (box->text.find(e.text) == std::wstring::npos) {
                ADD_FAILURE() << "message box \"" << narrow(box->text) << "\" where one with \""
                              << narrow(e.text) << "\" was expected";
                return box->to_wx[fallback];
            }
            auto it = box->to_wx.find(e.answer);
            if (it == box->to_wx.end()) {
                ADD_FAILURE() << "the box \"" << narrow(box->text) << "\" has no button "
                              << e.answer;
                return box->to_wx[fallback];
            }
            return it->second;
        }
        Record* r = find(dialog);
        if (r && r->dialog) {
            ui::Dialog* d = r->dialog;
            history.push_back({false, {}, {}, 0, d->GetTemplateId()});
            HWND h = r->hwnd;
            if (expected.empty() || expected.front().box ||
                expected.front().template_id != d->GetTemplateId()) {
                ADD_FAILURE() << "unexpected dialog " << d->GetTemplateId();
                wxTheApp->CallAfter([h] {
                    if (Record* rr = find(h); rr && rr->dialog)
                        rr->dialog->EndDialog(IDCANCEL);
                });
                return wxID_NONE;
            }
            Expect e = expected.front();
            expected.pop_front();
            wxTheApp->CallAfter([h, drive = e.drive] {
                Record* rr = find(h);
                if (!rr || !rr->dialog)
                    return;
                drive(*rr->dialog);
                if (Record* after = find(h);
                    after && after->dialog && static_cast<wxDialog*>(after->wx)->IsModal()) {
                    ADD_FAILURE() << "dialog " << after->dialog->GetTemplateId()
                                  << " is still open after the test drove it";
                    after->dialog->EndDialog(-1);
                }
            });
            return wxID_NONE;
        }
        ADD_FAILURE() << "a modal dialog of the toolkit itself: "
                      << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

Responder::Responder() : impl_(std::make_unique<Impl>()) {
    impl_->Register();
}

Responder::~Responder() {
    impl_->Unregister();
    for (const auto& e : impl_->expected) {
        if (e.box)
            ADD_FAILURE() << "message box \"" << narrow(e.text) << "\" was never shown";
        else
            ADD_FAILURE() << "dialog " << e.template_id << " was never shown";
    }
}

Responder& Responder::Box(std::wstring text, int answer) {
    impl_->expected.push_back({true, std::move(text), answer, 0, {}});
    return *this;
}

Responder& Responder::Dialog(UINT templateId, std::function<void(ui::Dialog&)> drive) {
    impl_->expected.push_back({false, {}, 0, templateId, std::move(drive)});
    return *this;
}

const std::vector<Shown>& Responder::History() const {
    return impl_->history;
}

bool Responder::Done() const {
    return impl_->expected.empty();
}

namespace {

Record* control(Dialog& dialog, int id) {
    Window* w = dialog.GetDlgItem(id);
    return w ? find(w->GetSafeHwnd()) : nullptr;
}

} // namespace

bool Click(Dialog& dialog, int id) {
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

bool Select(Dialog& dialog, int id, int index) {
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

bool Type(Dialog& dialog, int id, const std::wstring& text) {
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

void PressKey(Dialog& dialog, int virtualKey, bool alt) {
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

void CloseBox(Dialog& dialog) {
    if (Record* r = find(dialog.GetSafeHwnd()))
        wxGetTopLevelParent(r->wx)->Close();
}

int FocusedId(Dialog& dialog) {
    for (Record* r = find(Window::GetFocus()); r; r = find(r->parent))
        if (r->parent == dialog.GetSafeHwnd())
            return r->id;
    return 0;
}

std::vector<Menu::Item> SystemMenu(Dialog& dialog, UINT choose) {
    std::vector<Menu::Item> seen;
    dialog.TrackSystemMenu([&](const Menu& menu) {
        seen = menu.Items();
        return choose;
    });
    return seen;
}

namespace {

class RecordingPaint : public PaintContext {
public:
    std::vector<std::string> calls;
    void EraseBackground() override { calls.push_back("erase"); }
    void DrawIcon(int x, int y, const Image& icon) override {
        calls.push_back("icon " + std::to_string(x) + " " + std::to_string(y) +
                        (icon.IsNull() ? " null" : ""));
    }
};

} // namespace

std::vector<std::string> PaintCalls(Dialog& dialog) {
    RecordingPaint dc;
    DialogAccess::paint(dialog, dc);
    return dc.calls;
}

void Flush() {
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

bool SaveScreenshot(Window& window, const std::string& path) {
    // Drawn from the window itself (every widget paints into an image surface), so the
    // picture does not depend on what the screen shows or whether it was painted yet.
    Record* r = find(window.GetSafeHwnd());
    if (!r || !r->wx->IsShown())
        return false;
    Flush();
    GtkWidget* widget = r->wx->GetHandle();
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    if (width <= 1 || height <= 1)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    // A window shown (or resized) a moment ago may not draw yet and leaves the white ground
    // untouched: no picture then, so that the caller waits and tries again.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    bool drawn = false;
    for (int y = 0; y < height && !drawn; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        drawn = std::any_of(row, row + width, [](std::uint32_t p) { return p != 0xFFFFFFFFu; });
    }
    bool ok = drawn && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace ui::testing
