#include "wizard/CAboutDlg.h"

#include "dv/language.h"
#include "dv/sysinfo.h"
#include "identity/product.h"
#include "res/resource.h"
#include "win32/window.h"
#include "wizard/CWizardPage.h"

#include <string>
#include <utility>
#include <vector>

CAboutDlg::CAboutDlg(ui::Window* parent) : ui::Dialog(IDD_ABOUTBOX, parent) {}

bool CAboutDlg::OnInitDialog() {
    const bool focusFirst = ui::Dialog::OnInitDialog();

    // A language whose table lacks the caption still gets a readable one from the template.
    std::wstring format = dv::LoadText(IDS_ABOUT);
    if (format.empty())
        format = GetWindowText();
    SetWindowText(dv::FormatString(format, installerTitle(false)));

    dv::FileVersionInfo info;
    info.request = dv::FileVersionInfo::DisplayText | dv::FileVersionInfo::LegalCopyright;
    dv::read_version_info(info);
    // An empty text keeps the template's: a missing version item is no reason to blank its
    // line, and an empty button caption would leave the user nothing to press.
    std::vector<std::pair<int, std::wstring>> texts;
    for (auto& [id, text] : {std::pair{IDC_ABOUT_VERSION, info.displayText},
                             std::pair{IDC_ABOUT_COPYRIGHT, info.legalCopyright},
                             std::pair{static_cast<int>(win32::IDOK), dv::LoadText(IDS_OK)}})
        if (!text.empty())
            texts.emplace_back(id, text);
    wizard::set_item_texts(*this, texts);
    return focusFirst;
}
