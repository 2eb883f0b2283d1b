// Message boxes: MessageBoxW's buttons, icons and reading order over the toolkit's generic
// message dialog, with the answer mapped back to the Windows result.
#include "ui/internal/message_box.h"
#include "ui/application.h"
#include "ui/internal/autopilot.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"

#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <map>

namespace ui::detail {

namespace {

std::map<const wxWindow*, BoxInfo*>& boxes() {
    static auto* b = new std::map<const wxWindow*, BoxInfo*>; // usable during static start
    return *b;
}

} // namespace

BoxInfo* box_for(const wxWindow* dialog) {
    auto& b = boxes();
    auto it = b.find(dialog);
    return it == b.end() ? nullptr : it->second;
}

namespace {

// What the toolkit's box is asked for: its buttons and their labels where Windows' differ.
struct Buttons {
    long style = 0;
    wxString yes, no, ok, cancel;
};

// The box's buttons for MB_* `type`, with the Windows results they give (into `info`).
// Retry/Cancel relabels OK/Cancel; Abort/Retry/Ignore relabels Yes/No/Cancel.
Buttons choose_buttons(UINT type, BoxInfo& info) {
    using namespace win32;
    Buttons b;
    const UINT def = (type & MB_DEFMASK) >> 8;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        b.style = wxOK | wxCANCEL | (def == 1 ? wxCANCEL_DEFAULT : 0);
        info.buttons = {IDOK, IDCANCEL};
        info.to_wx = {{IDOK, wxID_OK}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_RETRYCANCEL:
        b.style = wxOK | wxCANCEL | (def == 1 ? wxCANCEL_DEFAULT : 0);
        b.ok = "&Retry";
        b.cancel = "Cancel";
        info.buttons = {IDRETRY, IDCANCEL};
        info.to_wx = {{IDRETRY, wxID_OK}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_YESNO:
        b.style = wxYES_NO | (def == 1 ? wxNO_DEFAULT : 0);
        info.buttons = {IDYES, IDNO};
        info.to_wx = {{IDYES, wxID_YES}, {IDNO, wxID_NO}};
        break;
    case MB_YESNOCANCEL:
        b.style = wxYES_NO | wxCANCEL | (def == 1 ? wxNO_DEFAULT : def == 2 ? wxCANCEL_DEFAULT : 0);
        info.buttons = {IDYES, IDNO, IDCANCEL};
        info.to_wx = {{IDYES, wxID_YES}, {IDNO, wxID_NO}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        b.style = wxYES_NO | wxCANCEL | (def == 1 ? wxNO_DEFAULT : def == 2 ? wxCANCEL_DEFAULT : 0);
        b.yes = "&Abort";
        b.no = "&Retry";
        b.cancel = "&Ignore";
        info.buttons = {IDABORT, IDRETRY, IDIGNORE};
        info.to_wx = {{IDABORT, wxID_YES}, {IDRETRY, wxID_NO}, {IDIGNORE, wxID_CANCEL}};
        break;
    default:
        b.style = wxOK;
        info.buttons = {IDOK};
        info.to_wx = {{IDOK, wxID_OK}};
        break;
    }
    return b;
}

long icon_style(UINT type) {
    using namespace win32;
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return wxICON_ERROR;
    case MB_ICONQUESTION:
        return wxICON_QUESTION;
    case MB_ICONEXCLAMATION:
        return wxICON_EXCLAMATION;
    case MB_ICONINFORMATION:
        return wxICON_INFORMATION;
    default:
        return wxICON_NONE;
    }
}

// Mirrored as the layer mirrors its dialogs: once the box has made and placed its controls,
// each is moved to the other side and reads right to left.
void mirror_when_laid_out(wxGenericMessageDialog& box) {
    box.Bind(wxEVT_INIT_DIALOG, [&box](wxInitDialogEvent& e) {
        int width = box.GetClientSize().x;
        for (wxWindow* child : box.GetChildren()) {
            wxRect r = child->GetRect();
            child->Move(width - r.x - r.width, r.y);
            if (child->GetHandle())
                gtk_widget_set_direction(child->GetHandle(), GTK_TEXT_DIR_RTL);
        }
        e.Skip();
    });
}

// The Windows result of the toolkit's. Closed without a button: the Cancel answer where there
// is one, else the first button.
int answer_of(const BoxInfo& info, int wx_result) {
    for (const auto& [windows, wx] : info.to_wx)
        if (wx == wx_result)
            return windows;
    const auto& b = info.buttons;
    return std::find(b.begin(), b.end(), win32::IDCANCEL) != b.end() ? win32::IDCANCEL : b.front();
}

} // namespace

int show_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    using namespace win32;
    if (!StartHost())
        return 0;
    BoxInfo info;
    info.text = text;
    info.caption = caption;
    info.type = type;
    Buttons buttons = choose_buttons(type, info);
    long style = buttons.style | icon_style(type);
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL))
        style |= wxSTAY_ON_TOP;
    Record* parent = owner ? find(owner) : nullptr;
    wxWindow* parent_wx = parent ? wxGetTopLevelParent(parent->wx) : nullptr;
    // Line breaks as the program writes them (CR LF) show as one break.
    std::wstring shown_text = info.text;
    for (std::size_t at; (at = shown_text.find(L"\r\n")) != std::wstring::npos;)
        shown_text.erase(at, 1);
    wxGenericMessageDialog box(parent_wx, to_wx(shown_text), to_wx(info.caption), style);
    if (!buttons.yes.empty())
        box.SetYesNoCancelLabels(buttons.yes, buttons.no, buttons.cancel);
    else if (!buttons.ok.empty())
        box.SetOKCancelLabels(buttons.ok, buttons.cancel);
    if (type & MB_RTLREADING)
        mirror_when_laid_out(box);
    if (type & MB_SETFOREGROUND)
        box.Raise();
    boxes()[&box] = &info;
    int wx_result = box.ShowModal();
    boxes().erase(&box);
    int answer = answer_of(info, wx_result);
    autopilot_box(info, answer);
    return answer;
}

} // namespace ui::detail
