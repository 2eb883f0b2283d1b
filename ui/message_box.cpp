// Message boxes: MessageBoxW's buttons, icons and reading order over the toolkit's generic
// message dialog, with the answer mapped back to the Windows result.
#include "ui/internal/message_box.h"
#include "ui/app.h"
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

int show_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    using namespace win32;
    if (!StartHost())
        return 0;
    BoxInfo info;
    info.text = text;
    info.caption = caption;
    info.type = type;
    long style = 0;
    wxString yes, no, ok, cancel;
    UINT buttons = type & MB_TYPEMASK;
    UINT def = (type & MB_DEFMASK) >> 8;
    switch (buttons) {
    case MB_OKCANCEL:
        style = wxOK | wxCANCEL | (def == 1 ? wxCANCEL_DEFAULT : 0);
        info.buttons = {IDOK, IDCANCEL};
        info.to_wx = {{IDOK, wxID_OK}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_RETRYCANCEL:
        style = wxOK | wxCANCEL | (def == 1 ? wxCANCEL_DEFAULT : 0);
        ok = "&Retry";
        cancel = "Cancel";
        info.buttons = {IDRETRY, IDCANCEL};
        info.to_wx = {{IDRETRY, wxID_OK}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_YESNO:
        style = wxYES_NO | (def == 1 ? wxNO_DEFAULT : 0);
        info.buttons = {IDYES, IDNO};
        info.to_wx = {{IDYES, wxID_YES}, {IDNO, wxID_NO}};
        break;
    case MB_YESNOCANCEL:
        style = wxYES_NO | wxCANCEL | (def == 1 ? wxNO_DEFAULT : def == 2 ? wxCANCEL_DEFAULT : 0);
        info.buttons = {IDYES, IDNO, IDCANCEL};
        info.to_wx = {{IDYES, wxID_YES}, {IDNO, wxID_NO}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        style = wxYES_NO | wxCANCEL | (def == 1 ? wxNO_DEFAULT : def == 2 ? wxCANCEL_DEFAULT : 0);
        yes = "&Abort";
        no = "&Retry";
        cancel = "&Ignore";
        info.buttons = {IDABORT, IDRETRY, IDIGNORE};
        info.to_wx = {{IDABORT, wxID_YES}, {IDRETRY, wxID_NO}, {IDIGNORE, wxID_CANCEL}};
        break;
    default:
        style = wxOK;
        info.buttons = {IDOK};
        info.to_wx = {{IDOK, wxID_OK}};
        break;
    }
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONEXCLAMATION:
        style |= wxICON_EXCLAMATION;
        break;
    case MB_ICONINFORMATION:
        style |= wxICON_INFORMATION;
        break;
    default:
        style |= wxICON_NONE;
        break;
    }
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL))
        style |= wxSTAY_ON_TOP;
    Record* parent = owner ? find(owner) : nullptr;
    wxWindow* parent_wx = parent ? wxGetTopLevelParent(parent->wx) : nullptr;
    // Line breaks as the program writes them (CR LF) show as one break.
    std::wstring shown_text = info.text;
    for (std::size_t at; (at = shown_text.find(L"\r\n")) != std::wstring::npos;)
        shown_text.erase(at, 1);
    wxGenericMessageDialog box(parent_wx, to_wx(shown_text), to_wx(info.caption), style);
    if (!yes.empty())
        box.SetYesNoCancelLabels(yes, no, cancel);
    else if (!ok.empty())
        box.SetOKCancelLabels(ok, cancel);
    if (type & MB_RTLREADING) {
        // Mirrored as the layer mirrors its dialogs: once the box has made and placed its
        // controls, each is moved to the other side and reads right to left.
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
    if (type & MB_SETFOREGROUND)
        box.Raise();
    boxes()[&box] = &info;
    int wx_result = box.ShowModal();
    boxes().erase(&box);
    int answer = 0;
    for (const auto& [windows, wx] : info.to_wx)
        if (wx == wx_result)
            answer = windows;
    // Closed without a button: the Cancel answer where there is one, else the first button.
    auto has = [&](int id) {
        return std::find(info.buttons.begin(), info.buttons.end(), id) != info.buttons.end();
    };
    if (!answer)
        answer = has(IDCANCEL) ? IDCANCEL : info.buttons.front();
    autopilot_box(info, answer);
    return answer;
}

} // namespace ui::detail
