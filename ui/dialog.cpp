// Dialogs from templates: creation and the modal loop, commands, keys, the system menu, data
// exchange.
#include "ui/application.h"
#include "ui/internal/autopilot.h"
#include "ui/internal/dialog_state.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/radiobut.h>

#include <stdexcept>

namespace ui {

using namespace detail;
using namespace win32;

// The constructor only records the template and parent; no window exists until Create or DoModal
// calls build, which stores both fields again from its own arguments.
Dialog::Dialog(UINT templateId, Window* parent)
    : template_id_(templateId), parent_(parent), state_(std::make_unique<State>()) {}

// A dialog that still has a window loses its records and toolkit window here; when nothing was
// built, DestroyWindow only clears hwnd_.
Dialog::~Dialog() {
    DestroyWindow();
}

// Create goes through build with modal false, so an owner is not borrowed from the main window;
// build fails when this object already has a window, the template cannot be read, or a child
// template has no registered parent.
bool Dialog::Create(UINT templateId, Window* parent) {
    if (!build(templateId, parent, false))
        return false;
    Record* r = find(hwnd_);
    // build records the style without WS_VISIBLE and leaves a top-level frame unshown, so the
    // template's own visibility is applied here through ShowWindow.
    if (r && (state_->templ.style & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    return true;
}

INT_PTR Dialog::DoModal() {
    if (!build(template_id_, parent_, true))
        return -1;
    // The result is read before the loop because OnInitDialog may already have called EndDialog
    // during build; then ended is set, the modal loop is skipped and that result is returned.
    State& s = *state_;
    int result = s.result;
    if (!s.ended) {
        auto* d = static_cast<wxDialog*>(s.wx);
        modal_entered(this);
        shown(hwnd_, true);
        Record* r = find(hwnd_);
        // The record's style gets WS_VISIBLE back only now, since build stripped it when
        // registering the window.
        r->style |= WS_VISIBLE;
        autopilot_dialog(*this, false, "shown");
        // ShowModal blocks until EndDialog calls EndModal.
        d->ShowModal();
        modal_left(this);
        result = s.result;
    }
    autopilot_dialog(*this, false, "ended", result);
    // The window is destroyed on both paths, so a DoModal caller never gets a live window back.
    DestroyWindow();
    return result;
}

void Dialog::EndDialog(int result) {
    State& s = *state_;
    // ended and result are stored before the window check, so an EndDialog made while build is
    // still running is seen by DoModal after build returns.
    s.ended = true;
    s.result = result;
    Record* r = find(hwnd_);
    if (!r)
        return;
    if (s.top_level) {
        auto* d = static_cast<wxDialog*>(s.wx);
        // A top-level dialog inside its modal loop leaves it through EndModal; a modeless dialog
        // or a child page is only hidden and stays a window until DestroyWindow.
        if (d->IsModal())
            d->EndModal(result);
        else
            ShowWindow(SW_HIDE);
    } else {
        ShowWindow(SW_HIDE);
    }
}

void Dialog::DestroyWindow() {
    Record* r = find(hwnd_);
    if (!r) {
        hwnd_ = nullptr;
        return;
    }
    wxWindow* w = r->wx;
    // Forget the windows now: no handler reaches this object again, even while the toolkit
    // deletes a top-level window later.
    std::vector<HWND> doomed;
    // The collection is depth first with each parent before its children, e.g. a dialog, then a
    // child page it holds, then that page's controls.
    std::function<void(HWND)> collect = [&](HWND h) {
        doomed.push_back(h);
        for (Record* c : children_of(h))
            collect(c->hwnd);
    };
    collect(hwnd_);
    for (HWND h : doomed)
        remove(h);
    // The wrappers go only after every record is removed, so no handler can reach a wrapper whose
    // window is being torn down.
    state_->wrappers.clear();
    hwnd_ = nullptr;
    if (state_->top_level) {
        // Hiding first takes a top-level frame off the screen at once, before the toolkit gets
        // round to deleting it.
        w->Hide();
        w->Destroy();
    } else {
        w->Destroy();
    }
}

bool Dialog::UpdateData(bool save) {
    // DoDataExchange calls the exchange's methods in order; the first Fail throws and stops the
    // remaining exchanges. A logic_error from an unknown control id is not caught here and reaches
    // the caller.
    DataExchange dx(*this, save);
    try {
        DoDataExchange(dx);
        return true;
    } catch (const DataExchangeRefused&) {
        return false;
    }
}

Window* Dialog::GetDlgItem(int id) const {
    // The first record with a matching id wins; the result is the wrapper made in build and owned
    // by the dialog's state, or null when the id is absent.
    for (Record* r : children_of(hwnd_))
        if (r->id == id) {
            auto it = state_->wrappers.find(r->hwnd);
            return it == state_->wrappers.end() ? nullptr : it->second.get();
        }
    return nullptr;
}

void Dialog::SetDefID(int id) {
    State& s = *state_;
    for (Record* r : children_of(hwnd_)) {
        if (r->kind != Kind::Button)
            continue;
        // The old default loses its default style only when the default actually changes. For
        // example, with def_id 1, SetDefID(5) turns button 1 into BS_PUSHBUTTON and button 5 into
        // BS_DEFPUSHBUTTON.
        if (r->id == s.def_id && id != s.def_id)
            r->style = (r->style & ~BS_TYPEMASK) | BS_PUSHBUTTON;
        if (r->id == id) {
            r->style = (r->style & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON;
            static_cast<wxButton*>(r->wx)->SetDefault();
        }
    }
    // The id is stored even when no button has it, and Enter then sends that id.
    s.def_id = id;
}

int Dialog::GetDefID() const {
    return state_->def_id;
}

void Dialog::GotoDlgCtrl(Window* control) {
    if (!control)
        return;
    control->SetFocus();
    // An edit gets all of its text selected (0 to -1), so the user can type over a value that was
    // refused.
    if (auto* edit = dynamic_cast<Edit*>(control))
        edit->SetSel(0, -1);
}

Menu* Dialog::GetSystemMenu(bool revert) {
    State& s = *state_;
    // has_menu is set by build only for templates with WS_SYSMENU.
    if (!s.has_menu)
        return nullptr;
    // The standard items are rebuilt only on revert or when the menu is empty; otherwise the same
    // menu comes back with any changes made to it.
    if (revert || s.menu.GetMenuItemCount() == 0) {
        s.menu.Clear();
        s.menu.AppendMenu(MF_STRING, SC_RESTORE, L"&Restore");
        s.menu.AppendMenu(MF_STRING, SC_MOVE, L"&Move");
        s.menu.AppendMenu(MF_STRING, SC_SIZE, L"&Size");
        s.menu.AppendMenu(MF_STRING, SC_MINIMIZE, L"Mi&nimize");
        s.menu.AppendMenu(MF_STRING, SC_MAXIMIZE, L"Ma&ximize");
        s.menu.AppendMenu(MF_SEPARATOR);
        s.menu.AppendMenu(MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
    }
    return &s.menu;
}

void Dialog::SetIcon(const Image& icon, bool big) {
    State& s = *state_;
    (big ? s.icon_big : s.icon_small) = icon;
    if (s.top_level && !icon.IsNull()) {
        wxIcon i;
        i.CopyFromBitmap(to_bitmap(icon));
        static_cast<wxDialog*>(s.wx)->SetIcon(i);
    }
}

const Image& Dialog::GetIcon(bool big) const {
    return big ? state_->icon_big : state_->icon_small;
}

UINT Dialog::TrackSystemMenu(const std::function<UINT(const Menu&)>& choose) {
    Menu* menu = GetSystemMenu(false);
    if (!menu || !IsWindow())
        return 0;
    // Enable states are refreshed before the caller or the user sees the menu, so Restore, Size
    // and the like match the window's current state.
    OnInitMenuPopup(menu, 0, true);
    UINT chosen = 0;
    if (choose) {
        chosen = choose(*menu);
    } else {
        wxMenu popup;
        const auto& items = menu->Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].flags & MF_SEPARATOR) {
                popup.AppendSeparator();
                continue;
            }
            // Popup ids are 1000 plus the item's index, separators included, so a pick maps
            // straight back: the Close item at index 6 gets 1006 and returns items[6].id.
            auto* item = popup.Append(static_cast<int>(1000 + i), to_wx(items[i].text));
            item->Enable(!(items[i].flags & (MF_GRAYED | MF_DISABLED)));
        }
        // A dismissed popup returns an id outside 1000..1000+size-1, which leaves chosen at 0.
        int picked = state_->wx->GetPopupMenuSelectionFromUser(popup);
        if (picked >= 1000 && picked < 1000 + static_cast<int>(items.size()))
            chosen = items[static_cast<std::size_t>(picked - 1000)].id;
    }
    if (!chosen)
        return 0;
    // Choices are checked again against the menu, so an id that `choose` invents (state -1) or a
    // grayed item leads to no command.
    UINT state = menu->GetMenuState(chosen, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED)))
        return 0;
    OnSysCommand(chosen, 0);
    return chosen;
}

void Dialog::SendCommand(WORD code, int id) {
    if (!IsWindow())
        return;
    // IDCANCEL is exempt, and any other click whose control record is disabled is dropped before
    // OnCommand.
    if (code == BN_CLICKED && id != IDCANCEL) {
        // A disabled or hidden button sends nothing (Esc is IDCANCEL whether or not a
        // Cancel button exists).
        for (Record* r : children_of(hwnd_))
            if (r->id == id && (!r->wx->IsThisEnabled()))
                return;
    }
    OnCommand(code, id);
}

bool Dialog::OnInitDialog() {
    // Members are pushed into the controls; returning true asks build to focus the first enabled,
    // shown tab stop.
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    // After a refused save the dialog stays open, with focus on the control that Fail moved to.
    if (UpdateData(true))
        EndDialog(IDOK);
}

void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::OnCommand(WORD code, int id) {
    // The command table is asked first, so a derived entry for IDOK or IDCANCEL replaces OnOK or
    // OnCancel; anything else unmatched, such as EN_CHANGE, returns false.
    if (const CommandTable* table = GetCommands(); table && table->Dispatch(*this, code, id))
        return true;
    if (code == BN_CLICKED && id == IDOK) {
        OnOK();
        return true;
    }
    if (code == BN_CLICKED && id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void Dialog::OnSysCommand(UINT id, LPARAM) {
    // The low four bits of a system command are ignored, so SC_CLOSE with extra low bits still
    // closes.
    switch (id & 0xFFF0) {
    case SC_CLOSE:
        // Close goes the way Esc does, so a table entry for IDCANCEL also sees it; SC_MOVE and
        // SC_SIZE fall to the default case and do nothing.
        SendCommand(BN_CLICKED, IDCANCEL);
        break;
    case SC_MINIMIZE:
        ShowWindow(SW_MINIMIZE);
        break;
    case SC_RESTORE:
        ShowWindow(SW_RESTORE);
        break;
    case SC_MAXIMIZE:
        if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(state_->wx))
            tlw->Maximize(true);
        break;
    default:
        break;
    }
}

void Dialog::OnInitMenuPopup(Menu* menu, UINT, bool systemMenu) {
    if (!systemMenu || !menu)
        return;
    // For example, when the window is not minimised and its style has WS_MINIMIZEBOX but no
    // WS_THICKFRAME, Restore and Size are grayed while Move, Minimize and Close are enabled;
    // Maximize follows only WS_MAXIMIZEBOX.
    DWORD style = GetStyle();
    bool minimized = IsIconic();
    auto set = [&](UINT id, bool enabled) {
        menu->EnableMenuItem(id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    };
    set(SC_RESTORE, minimized);
    set(SC_MOVE, !minimized);
    set(SC_SIZE, !minimized && (style & WS_THICKFRAME));
    set(SC_MINIMIZE, !minimized && (style & WS_MINIMIZEBOX));
    set(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) != 0);
    set(SC_CLOSE, true);
}

void Dialog::OnGetMinMaxInfo(MINMAXINFO*) {}

bool Dialog::OnPaint(PaintContext&) {
    // False makes build's paint handler draw the windowless statics itself.
    return false;
}

Image Dialog::OnQueryDragIcon() {
    return state_->icon_big;
}

// ---- data exchange -----------------------------------------------------------------------------

HWND DataExchange::prepare(int id) {
    // An unknown id is a programming error, so it throws logic_error, which UpdateData does not
    // catch, instead of a refusal.
    Window* w = dialog_.GetDlgItem(id);
    if (!w)
        throw std::logic_error("data exchange with control " + std::to_string(id) +
                               ", which the dialog does not have");
    // last_ is what MaxChars and Fail act on: the control exchanged just before them.
    last_ = w->GetSafeHwnd();
    return last_;
}

void DataExchange::Control(int id, Window& control) {
    control.Attach(prepare(id));
}

void DataExchange::Text(int id, std::wstring& value) {
    // A temporary Window over the control's handle reads or writes its text.
    Window w(prepare(id));
    if (save_)
        value = w.GetWindowText();
    else
        w.SetWindowText(value);
}

void DataExchange::Check(int id, int& value) {
    // value carries the button's check state in either direction.
    Button b;
    b.Attach(prepare(id));
    if (save_)
        value = b.GetCheck();
    else
        b.SetCheck(value);
}

void DataExchange::Radio(int id, int& value) {
    HWND first = prepare(id);
    std::vector<Record*> group;
    bool in = false;
    // The group starts at `id` and runs through the following records in order until a record that
    // is not a radio, or a radio with WS_GROUP, ends it; the starting control's own WS_GROUP does
    // not end it.
    for (Record* r : children_of(dialog_.GetSafeHwnd())) {
        if (r->hwnd == first) {
            in = true;
        } else if (in && (r->kind != Kind::Radio || (r->style & WS_GROUP))) {
            break;
        }
        if (in && r->kind == Kind::Radio)
            group.push_back(r);
    }
    if (save_) {
        // For example, radios A (WS_GROUP), B and C with B checked save 1; none checked saves -1;
        // when several are checked the last one wins.
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (static_cast<wxRadioButton*>(group[i]->wx)->GetValue())
                value = static_cast<int>(i);
    } else {
        // Loading checks only the button whose index equals value and unchecks the rest, so -1 or
        // an index past the group clears them all.
        for (std::size_t i = 0; i < group.size(); ++i)
            static_cast<wxRadioButton*>(group[i]->wx)->SetValue(static_cast<int>(i) == value);
    }
}

void DataExchange::MaxChars(const std::wstring& value, int max) {
    // The check uses the member's value, so MaxChars follows the Text exchange that filled it;
    // Fail does not return.
    if (save_ && static_cast<int>(value.size()) > max) {
        std::wstring text = L"Enter no more than " + std::to_wstring(max) + L" characters.";
        MessageBox(text, MB_ICONEXCLAMATION);
        Fail();
    }
    // Loading sets the limit on the control last exchanged, which build's character handler then
    // enforces while typing.
    if (!save_ && last_) {
        Edit e;
        e.Attach(last_);
        e.SetLimitText(static_cast<UINT>(max));
    }
}

void DataExchange::Fail() {
    if (last_) {
        Window w(last_);
        // The control is found again through its id so GotoDlgCtrl gets its wrapper and selects an
        // edit's text before the refusal is thrown.
        dialog_.GotoDlgCtrl(dialog_.GetDlgItem(w.GetDlgCtrlID()));
    }
    throw DataExchangeRefused();
}

} // namespace ui
