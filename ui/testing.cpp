#include "ui/testing.h"

#include "ui/app.h"
#include "ui/internal.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <gtest/gtest.h>

#include <algorithm>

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

bool Click(Dialog& dialog, int id) {
    return click(dialog, id);
}

bool Select(Dialog& dialog, int id, int index) {
    return select(dialog, id, index);
}

bool Type(Dialog& dialog, int id, const std::wstring& text) {
    return type(dialog, id, text);
}

void PressKey(Dialog& dialog, int virtualKey, bool alt) {
    press_key(dialog, virtualKey, alt);
}

void CloseBox(Dialog& dialog) {
    close_box(dialog);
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
    flush();
}

bool SaveScreenshot(Window& window, const std::string& path) {
    return save_screenshot(window, path);
}

} // namespace ui::testing
