#include "wizard/CDlgPath.h"

#include "dv/language.h"
#include "dv/paths.h"
#include "dv/shell.h"
#include "identity/product.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "ui/application.h"
#include "win32/window.h"
#include "wizard/navigation.h"
#include "wizard/pages.h"
#include "wizard/the_settings.h"

CDlgPath::CDlgPath() : CWizardPage(wizard::FolderPage) {}

void CDlgPath::SetTexts() {
    const std::pair<int, std::wstring> texts[] = {
        {IDC_FOLDER_GROUP, dv::LoadText(IDS_FOLDER_SELECTION)},
        {IDC_FOLDER_PROMPT, dv::FormatText(IDS_SELECT_FOLDER, productWord())},
        {IDC_BROWSE, dv::LoadText(IDS_BROWSE)},
        {IDC_STATUS, wizard::page_status_text(wizard::FolderPage)},
    };
    wizard::set_item_texts(*this, texts);
}

bool CDlgPath::OnInitDialog() {
    const bool focusFirst = CWizardPage::OnInitDialog();
    // An installed version, whatever it is, keeps the folder it was installed in: the
    // update and the uninstaller rely on one folder.
    if (!wizard::folder_editable(TheSettings().previousState)) {
        if (ui::Window* prompt = GetDlgItem(IDC_FOLDER_PROMPT))
            prompt->EnableWindow(false);
        if (ui::Window* browse = GetDlgItem(IDC_BROWSE))
            browse->EnableWindow(false);
        if (auto* edit = dynamic_cast<ui::Edit*>(GetDlgItem(IDC_FOLDER)))
            edit->SetReadOnly(true);
    }
    return focusFirst;
}

void CDlgPath::DoDataExchange(ui::DataExchange& dx) {
    InstallSettings& settings = TheSettings();
    if (!dx.Saving())
        folderText = settings.installFolder;
    dx.Text(IDC_FOLDER, folderText);
    dx.MaxChars(folderText, static_cast<int>(wizard::FolderTextLimit));
    if (dx.Saving()) {
        // A folder relative to wherever the installer was started from would put the product
        // there and write relative paths into its uninstall entry. A locked folder is the
        // installed one and stays as it is; Browse starts from any text.
        if (!browsing && wizard::folder_editable(settings.previousState) &&
            !dv::is_full_path(folderText)) {
            ui::MessageBox(dv::LoadText(IDS_FULL_PATH_NEEDED), win32::MB_ICONEXCLAMATION);
            dx.Fail();
        }
        settings.installFolder = folderText;
        return;
    }
    // The page took the focus into the edit when it was made, which selected the whole
    // folder and scrolled to its end; the user should read it from its drive.
    if (auto* edit = dynamic_cast<ui::Edit*>(GetDlgItem(IDC_FOLDER)))
        edit->SetSel(0, 0);
}

void CDlgPath::OnBrowse() {
    // A folder typed just now is where the dialog starts.
    browsing = true;
    UpdateData(true);
    browsing = false;
    InstallSettings& settings = TheSettings();
    std::wstring folder = settings.installFolder;
    const std::wstring chosen = dv::browse_for_folder(
        folder, productDisplayName(), dv::FormatText(IDS_SELECT_FOLDER, productWord()));
    if (chosen.empty())
        return;
    settings.installFolder = chosen;
    UpdateData(false);
}

const ui::CommandTable* CDlgPath::GetCommands() const {
    static const ui::CommandMap<CDlgPath> map{
        {win32::BN_CLICKED, IDC_BROWSE, &CDlgPath::OnBrowse},
    };
    return &map;
}
