#include "wizard/CAboutDlg.h"

#include "dv/language.h"
#include "dv/sysinfo.h"
#include "identity/product.h"
#include "res/resource.h"
#include "win32/window.h"
#include "wizard/CWizardPage.h"

namespace {

void set_text_if(ui::Dialog& dialog, int id, const std::wstring& text) {
    if (text.empty())
        return;
    const std::pair<int, std::wstring> item[] = {{id, text}};
    wizard::set_item_texts(dialog, item);
}

} // namespace

CAboutDlg::CAboutDlg(ui::Window* parent) : ui::Dialog(IDD_ABOUTBOX, parent) {}

bool CAboutDlg::OnInitDialog() {
    const bool focusFirst = ui::Dialog::OnInitDialog();

    // A language whose table lacks the caption still gets a readable one from the template.
    std::wstring format = dv::LoadText(IDS_ABOUT);
    if (format.empty())
        format = GetWindowText();
    SetWindowText(dv::FormatString(format, installerTitle(false)));

    // Whatever the version resource lacks keeps the template's text: a missing item is no
    // reason to blank the line.
    dv::FileVersionInfo info;
    info.request = dv::FileVersionInfo::DisplayText | dv::FileVersionInfo::LegalCopyright;
    dv::read_version_info(info);
    set_text_if(*this, IDC_ABOUT_VERSION, info.displayText);
    set_text_if(*this, IDC_ABOUT_COPYRIGHT, info.legalCopyright);

    // An empty button caption would leave the user nothing to press.
    set_text_if(*this, win32::IDOK, dv::LoadText(IDS_OK));
    return focusFirst;
}
