// A whole program for the UI script to drive (DV_UI_SCRIPT): a box in its static start,
// before any application object, then the demonstration dialog as the application's modal
// run, with a handler that pumps messages for a while (as the wizard does while it installs),
// a system-menu command that opens a second dialog modally, and an exit question. It prints
// what the dialog ended with, so a test sees what the script's steps did.
#include "dv/messages.h"
#include "res/resource.h"
#include "ui/application.h"
#include "ui/dialog.h"
#include "win32/text.h"
#include "win32/window.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace win32;

namespace {

struct EarlyCheck {
    EarlyCheck() {
        int answer = MessageBoxW(nullptr, L"GetVersionEx() failed", nullptr, MB_ICONERROR);
        std::printf("early box: %d\n", answer);
    }
};

__attribute__((init_priority(101))) EarlyCheck g_check;

class ProbeDialog : public ui::Dialog {
public:
    ProbeDialog() : ui::Dialog(IDD_DEMO) {}

    ui::ComboBoxEx languages;
    std::wstring name = L"Marquetta";
    std::wstring seen_after_pumping; // the name edit when the pumping handler ended
    int check = 1, method = 1, language = -1, note_result = 0;

protected:
    void DoDataExchange(ui::DataExchange& dx) override {
        dx.Control(IDC_DEMO_LANGUAGE, languages);
        dx.Text(IDC_DEMO_NAME, name);
        dx.Check(IDC_DEMO_CHECK, check);
        dx.Radio(IDC_DEMO_RADIO1, method);
    }
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        for (const wchar_t* text : {L"English", L"Français", L"Deutsch"}) {
            ui::ComboItem item;
            item.mask = ui::CBEIF_TEXT;
            item.text = text;
            languages.InsertItem(item);
        }
        languages.SetCurSel(0);
        ui::Menu* menu = GetSystemMenu(false);
        menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, L"&Note...");
        return true;
    }
    const ui::CommandTable* GetCommands() const override {
        static const ui::CommandMap<ProbeDialog> map{
            {BN_CLICKED, IDC_DEMO_APPLY, &ProbeDialog::OnApply},
        };
        return &map;
    }
    void OnApply() {
        // Long work that keeps the window alive; whatever the script does next must wait.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until) {
            dv::pump_messages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        seen_after_pumping = GetDlgItem(IDC_DEMO_NAME)->GetWindowText();
    }
    void OnSysCommand(UINT id, LPARAM param) override {
        if (id != IDM_ABOUTBOX) {
            ui::Dialog::OnSysCommand(id, param);
            return;
        }
        ui::Dialog note(IDD_DEMO_NOTE, this);
        note_result = static_cast<int>(note.DoModal());
    }
    void OnOK() override {
        language = languages.GetCurSel();
        ui::Dialog::OnOK();
    }
    void OnCancel() override {
        if (ui::MessageBox(L"Installation is not complete.\r\n\r\nDo you still confirm exit ?",
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDNO)
            return;
        EndDialog(IDCANCEL);
    }
};

class ProbeApp : public ui::App {
public:
    bool InitInstance() override {
        SetTitle(L"Probe");
        ProbeDialog dialog;
        SetMainWnd(&dialog);
        auto result = dialog.DoModal();
        SetMainWnd(nullptr);
        std::printf("result=%d name=%s check=%d method=%d language=%d after-pumping=%s note=%d\n",
                    static_cast<int>(result), to_utf8(dialog.name).c_str(), dialog.check,
                    dialog.method, dialog.language, to_utf8(dialog.seen_after_pumping).c_str(),
                    dialog.note_result);
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    ProbeApp app;
    return ui::RunApplication(argc, argv);
}
