/*
 * Drives modal UI from tests and acts on controls directly. Responder::Impl hooks every modal
 * dialog the toolkit is about to run and matches it against the front of a queue of expectations.
 * A message box is answered at once by returning the toolkit code of the chosen button. A layer
 * dialog or the folder dialog is let through, and its drive callback is queued to run inside its
 * modal loop. Each item is appended to history before matching, and the free functions forward to
 * the layer's helpers or read and act on window-table records by handle.
 */
#include "ui/testing.h"

#include "ui/application.h"
#include "ui/internal/dialog_state.h"
#include "ui/internal/driving.h"
#include "ui/internal/folder_dialog.h"
#include "ui/internal/message_box.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace ui::testing {

using namespace detail;
using namespace win32;

namespace {

// UTF-8 text for failure messages, converted through the toolkit's string type.
std::string narrow(const std::wstring& s) {
    return wxString(s.c_str(), s.size()).utf8_string();
}

} // namespace

// Expectations are consumed in order, one per modal item. A mismatch records a failure but still
// ends the item, so a test does not block on a dialog nothing will close.
struct Responder::Impl : wxModalDialogHook {
    struct Expect {
        bool box = false;
        std::wstring text;
        int answer = 0;
        std::function<int(const Shown&)> answer_with;
        UINT template_id = 0;
        std::function<void(ui::Dialog&)> drive;
        bool folder = false;
        std::function<void(HWND)> drive_folder;
    };
    std::deque<Expect> expected;
    std::vector<Shown> history;

    // Returning any value but wxID_NONE keeps the dialog from running, and that value becomes its
    // modal result; wxID_NONE lets it run.
    int Enter(wxDialog* dialog) override {
        if (BoxInfo* box = box_for(dialog)) {
            history.push_back({true, box->text, box->caption, box->type, 0});
            // The answer used on failure is Cancel when the box has it, otherwise its first
            // button, such as the first button of a Yes/No box.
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
            // Matching is by substring, so an expectation may give only part of the box's text.
            if (box->text.find(e.text) == std::wstring::npos) {
                ADD_FAILURE() << "message box \"" << narrow(box->text) << "\" where one with \""
                              << narrow(e.text) << "\" was expected";
                return box->to_wx[fallback];
            }
            // A copy: what the callback does may show more and grow the history.
            const Shown shown = history.back();
            // A callback answer takes precedence over the fixed one.
            const int answer = e.answer_with ? e.answer_with(shown) : e.answer;
            auto it = box->to_wx.find(answer);
            // to_wx maps only the box's own buttons, so any other answer is a failure.
            if (it == box->to_wx.end()) {
                ADD_FAILURE() << "the box \"" << narrow(box->text) << "\" has no button " << answer;
                return box->to_wx[fallback];
            }
            return it->second;
        }
        Record* r = find(dialog);
        if (r && r->folder)
            return enter_folder_dialog(r);
        if (r && r->dialog) {
            ui::Dialog* d = r->dialog;
            history.push_back({false, {}, {}, 0, d->GetTemplateId()});
            HWND h = r->hwnd;
            // The front expectation must be a dialog one with the same template id.
            if (expected.empty() || expected.front().box ||
                expected.front().template_id != d->GetTemplateId()) {
                ADD_FAILURE() << "unexpected dialog " << d->GetTemplateId();
                // The record is looked up again by handle when the queued call runs, since the
                // dialog may be gone by then. An unexpected dialog is cancelled from there.
                wxTheApp->CallAfter([h] {
                    if (Record* rr = find(h); rr && rr->dialog)
                        rr->dialog->EndDialog(IDCANCEL);
                });
                return wxID_NONE;
            }
            Expect e = expected.front();
            expected.pop_front();
            // drive runs after Enter has returned and the modal loop has started, so an EndDialog
            // inside it ends that loop. A dialog that is still modal afterwards is ended with -1.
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
        // A dialog with no record belongs to the toolkit itself, so it is refused with Cancel
        // instead of being shown.
        ADD_FAILURE() << "a modal dialog of the toolkit itself: "
                      << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

    int enter_folder_dialog(Record* r) {
        // The history entry carries the prompt as its text and sets the folder flag.
        history.push_back({false, r->folder->prompt(), {}, 0, 0, true});
        HWND h = r->hwnd;
        if (expected.empty() || !expected.front().folder) {
            ADD_FAILURE() << "unexpected folder dialog";
            // An unexpected folder dialog is dismissed through its own Cancel button.
            wxTheApp->CallAfter([h] { PressFolderButton(h, IDCANCEL); });
            return wxID_NONE;
        }
        Expect e = expected.front();
        expected.pop_front();
        wxTheApp->CallAfter([h, drive = e.drive_folder] {
            if (!find(h))
                return;
            drive(h);
            if (Record* after = find(h); after && static_cast<wxDialog*>(after->wx)->IsModal()) {
                ADD_FAILURE() << "the folder dialog is still open after the test drove it";
                static_cast<wxDialog*>(after->wx)->EndModal(wxID_CANCEL);
            }
        });
        return wxID_NONE;
    }
};

// Once registered, the hook sees each modal dialog until the destructor unregisters it.
Responder::Responder() : impl_(std::make_unique<Impl>()) {
    impl_->Register();
}

// The hook is removed first; then each expectation still queued is reported as one failure,
// described by its kind.
Responder::~Responder() {
    impl_->Unregister();
    for (const auto& e : impl_->expected) {
        if (e.box)
            ADD_FAILURE() << "message box \"" << narrow(e.text) << "\" was never shown";
        else if (e.folder)
            ADD_FAILURE() << "the folder dialog was never shown";
        else
            ADD_FAILURE() << "dialog " << e.template_id << " was never shown";
    }
}

Responder& Responder::Box(std::wstring text, int answer) {
    // The fields fill in declaration order (box, text, answer, answer_with, template_id, drive),
    // and the folder fields keep their defaults.
    impl_->expected.push_back({true, std::move(text), answer, {}, 0, {}});
    return *this;
}

Responder& Responder::Box(std::wstring text, std::function<int(const Shown&)> answer) {
    impl_->expected.push_back({true, std::move(text), 0, std::move(answer), 0, {}});
    return *this;
}

Responder& Responder::Dialog(UINT templateId, std::function<void(ui::Dialog&)> drive) {
    impl_->expected.push_back({false, {}, 0, {}, templateId, std::move(drive)});
    return *this;
}

Responder& Responder::FolderDialog(std::function<void(HWND)> drive) {
    Impl::Expect e;
    e.folder = true;
    e.drive_folder = std::move(drive);
    impl_->expected.push_back(std::move(e));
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
    // Walks up from the focused window to the ancestor whose parent is the dialog, so a window
    // focused inside a control reports that control's id. A chain that leaves the window table
    // gives 0.
    for (Record* r = find(Window::GetFocus()); r; r = find(r->parent))
        if (r->parent == dialog.GetSafeHwnd())
            return r->id;
    return 0;
}

std::vector<Menu::Item> SystemMenu(Dialog& dialog, UINT choose) {
    std::vector<Menu::Item> seen;
    // The callback keeps the items as the popup shows them and returns choose as the selection.
    // seen stays empty if the callback never runs.
    dialog.TrackSystemMenu([&](const Menu& menu) {
        seen = menu.Items();
        return choose;
    });
    return seen;
}

namespace {

// Serves as the paint target and logs each call as one line; an icon line gains " null" for a null
// image.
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

namespace {

// Returns the first child of the given kind; an id of 0 accepts any id.
Record* folder_child(HWND dialog, Kind kind, int id = 0) {
    for (Record* c : children_of(dialog))
        if (c->kind == kind && (id == 0 || c->id == id))
            return c;
    return nullptr;
}

} // namespace

FolderDialogView ViewFolderDialog(HWND dialog) {
    FolderDialogView view;
    Record* r = find(dialog);
    // A handle that is not a folder dialog gives the default view.
    if (!r || !r->folder)
        return view;
    view.prompt = r->folder->prompt();
    view.selected = r->folder->selected();
    if (Record* edit = folder_child(dialog, Kind::Edit)) {
        auto* text = static_cast<wxTextCtrl*>(edit->wx);
        view.has_edit = true;
        view.edit_text = from_wx(text->GetValue());
        long from = 0, to = 0;
        text->GetSelection(&from, &to);
        // All selected means the selection runs from 0 to the last position, so an empty edit
        // counts as fully selected.
        view.edit_all_selected = from == 0 && to == text->GetLastPosition();
    }
    if (Record* ok = folder_child(dialog, Kind::Button, IDOK))
        view.ok_enabled = ok->wx->IsEnabled();
    return view;
}

bool IsFolderExpanded(HWND dialog, const std::wstring& path) {
    Record* r = find(dialog);
    return r && r->folder && r->folder->is_expanded(path);
}

bool ClickFolder(HWND dialog, const std::wstring& path) {
    Record* r = find(dialog);
    return r && r->folder && r->folder->click(path);
}

bool TypeFolder(HWND dialog, const std::wstring& text) {
    Record* edit = folder_child(dialog, Kind::Edit);
    if (!edit)
        return false;
    // SetValue, unlike ChangeValue, sends the toolkit's text-change event, as typing would.
    static_cast<wxTextCtrl*>(edit->wx)->SetValue(to_wx(text));
    return true;
}

bool PressFolderButton(HWND dialog, int id) {
    Record* button = folder_child(dialog, Kind::Button, id);
    // A missing or disabled button is refused, since clicking it would do nothing.
    if (!button || !button->wx->IsEnabled())
        return false;
    // The event goes through the button's own handler, the same path a real click takes.
    wxCommandEvent e(wxEVT_BUTTON, button->wx->GetId());
    e.SetEventObject(button->wx);
    button->wx->GetEventHandler()->ProcessEvent(e);
    return true;
}

void Flush() {
    flush();
}

bool SaveScreenshot(Window& window, const std::string& path) {
    return save_screenshot(window, path);
}

} // namespace ui::testing
