// The window system that win32's window functions forward to: message boxes, the windows'
// facts and texts, the thread's queue over the toolkit's, the folder dialog.
#include "ui/internal/folder_dialog.h"
#include "ui/internal/message_box.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include "win32/window.h"

#include <wx/app.h>
#include <wx/evtloop.h>

namespace ui::detail {

namespace {

// Answers win32's window functions from the window table and the toolkit's event loop, so a handle
// made by this layer behaves there as a window.
class System : public win32::WindowSystem {
public:
    int message_box(HWND owner, win32::LPCWSTR text, win32::LPCWSTR caption, UINT type) override {
        return show_box(owner, text, caption, type);
    }
    HWND active_window() override { return active_top_level(); }
    // Returns false for a handle with no record, leaving `out` untouched; the enabled flag is read
    // from the toolkit widget, not from the WS_DISABLED bit in the record's style.
    bool facts(HWND window, win32::WindowFacts& out) override {
        Record* r = find(window);
        if (!r)
            return false;
        out.parent = r->parent;
        out.owner = r->owner;
        out.style = r->style;
        out.ex_style = r->ex_style;
        out.id = r->id;
        out.thread = r->thread;
        out.enabled = r->wx->IsThisEnabled();
        // Cleared first so that only a top-level window reports a last active popup; for any other
        // kind it stays null.
        out.last_active_popup = nullptr;
        out.class_name = class_name_of(*r);
        if (r->kind == Kind::TopLevel)
            out.last_active_popup = last_shown_owned_by(window);
        return true;
    }
    std::vector<HWND> top_level_windows() override {
        std::vector<HWND> out;
        for (Record* r : top_levels())
            out.push_back(r->hwnd);
        return out;
    }
    // Keeps the record's WS_DISABLED bit in step with the toolkit widget, as Window::EnableWindow
    // does, but answers whether the handle was known rather than its previous state.
    bool enable(HWND window, bool on) override {
        Record* r = find(window);
        if (!r)
            return false;
        r->wx->Enable(on);
        if (on)
            r->style &= ~win32::WS_DISABLED;
        else
            r->style |= win32::WS_DISABLED;
        return true;
    }
    // Reports false whenever the host loop is not running, so callers pumping the thread's queue
    // then see nothing from the toolkit.
    bool host_event_pending() override {
        if (!host_running())
            return false;
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (wxTheApp->HasPendingEvents())
            return true;
        return loop && loop->Pending();
    }
    // Does one unit of work per call: queued application events are all processed first, and only
    // when none are queued is a single event dispatched from the active loop.
    void dispatch_host_event() override {
        if (!host_running())
            return;
        if (wxTheApp->HasPendingEvents()) {
            wxTheApp->ProcessPendingEvents();
            return;
        }
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->Dispatch();
    }
    std::vector<HWND> child_windows(HWND parent) override {
        std::vector<HWND> out;
        for (Record* r : children_of(parent))
            out.push_back(r->hwnd);
        return out;
    }
    // Only selection messages to edit controls are handled here; every other message, and any
    // unknown handle (answered 0), goes no further than this or to the folder dialog.
    win32::LRESULT send_message(HWND window, UINT message, win32::WPARAM wParam,
                                win32::LPARAM lParam) override {
        Record* r = find(window);
        if (!r)
            return 0;
        if (r->kind == Kind::Edit && message == win32::EM_SETSEL) {
            Edit edit;
            edit.Attach(window);
            edit.SetSel(static_cast<int>(wParam), static_cast<int>(lParam));
            return 1;
        }
        if (r->kind == Kind::Edit && message == win32::EM_GETSEL) {
            Edit edit;
            edit.Attach(window);
            int start = 0, end = 0;
            edit.GetSel(start, end);
            // Packs end into the high word and start into the low word, e.g. start 3 and end 10
            // give (10 << 16) | 3 = 655363.
            return static_cast<win32::LRESULT>((end << 16) | (start & 0xFFFF));
        }
        return folder_dialog_message(window, message, wParam, lParam);
    }
    // The text is set through a temporary Window, which does nothing for an unknown handle; the
    // result tells the caller whether the handle named a window.
    bool set_window_text(HWND window, const std::wstring& text) override {
        Window w(window);
        w.SetWindowText(text);
        return find(window) != nullptr;
    }
    bool window_text(HWND window, std::wstring& text) override {
        Window w(window);
        text = w.GetWindowText();
        return find(window) != nullptr;
    }
    win32::ITEMIDLIST* browse_for_folder(const win32::BROWSEINFOW& info) override {
        return run_folder_dialog(info);
    }
    void quit_posted(int) override {
        // Nothing to end when no host loop runs, or when no modal dialog and no folder dialog is
        // open.
        if (!host_running() || (modal_depth() == 0 && !folder_dialogs_open()))
            return;
        // Every modal loop ends (innermost first), as a quit message ends each loop it meets.
        // A folder dialog is opened from a dialog's handler, so it is inside all of theirs.
        wxTheApp->CallAfter([] {
            // Folder dialogs are ended before the dialogs, then the modal list is walked from its
            // end, so the innermost modal dialog gets EndDialog(-1) first.
            end_folder_dialogs();
            auto modal = modal_dialogs();
            for (auto it = modal.rbegin(); it != modal.rend(); ++it)
                (*it)->EndDialog(-1);
        });
    }
};

} // namespace
} // namespace ui::detail

// A function-local static, so the single System is built on the first call and every caller gets
// the same object.
extern "C" win32::WindowSystem* dv_ui_window_system() {
    static ui::detail::System system;
    return &system;
}
