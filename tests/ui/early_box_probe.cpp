// A program that shows a message box during its static start, before main and before any
// application object, as the installer's system check does. It answers the box itself and
// prints what the box carried and what MessageBoxW returned.
#include "ui/internal.h"
#include "win32/text.h"
#include "win32/window.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <cstdio>

namespace {

struct Answer : wxModalDialogHook {
    int Enter(wxDialog* dialog) override {
        ui::detail::BoxInfo* box = ui::detail::box_for(dialog);
        if (!box)
            return wxID_CANCEL;
        std::printf("caption=%s text=%s\n", win32::to_utf8(box->caption).c_str(),
                    win32::to_utf8(box->text).c_str());
        return box->to_wx[win32::IDOK];
    }
    void Exit(wxDialog*) override {}
};

struct EarlyCheck {
    EarlyCheck() {
        static Answer answer;
        answer.Register();
        int result =
            win32::MessageBoxW(nullptr, L"GetVersionEx() failed", nullptr, win32::MB_ICONERROR);
        std::printf("result=%d\n", result);
        std::fflush(stdout);
    }
};

__attribute__((init_priority(101))) EarlyCheck g_check;

} // namespace

int main() {
    std::printf("main\n");
    return 0;
}
