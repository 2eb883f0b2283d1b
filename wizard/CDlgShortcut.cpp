/*
 * Moves the shortcut choices between the shared settings and the page: two check boxes, and a
 * folder edit that shows the stored folder relative to the Start Menu folder and saves it back as
 * a full folder below it. Browse first saves what was typed, lets the user pick a folder, then
 * reloads the page from the pick. The folder edit and Browse are enabled only while the menu check
 * box is checked, both after init and on each click of it.
 */
#include "wizard/CDlgShortcut.h"

#include "dv/folder_browser.h"
#include "dv/language.h"
#include "dv/shell.h"
#include "identity/product.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "win32/machine.h"
#include "win32/sysinfo.h"
#include "win32/window.h"
#include "wizard/navigation.h"
#include "wizard/pages.h"
#include "wizard/the_settings.h"

CDlgShortcut::CDlgShortcut() : CWizardPage(wizard::ShortcutPage) {}

void CDlgShortcut::SetTexts() {
    const std::pair<int, std::wstring> texts[] = {
        {IDC_MENU_GROUP, dv::LoadText(IDS_START_MENU)},
        {IDC_MENU_SHORTCUT, dv::LoadText(IDS_MENU_SHORTCUT)},
        {IDC_BROWSE, dv::LoadText(IDS_BROWSE)},
        {IDC_DESKTOP_SHORTCUT, dv::LoadText(IDS_DESKTOP_SHORTCUT)},
        {IDC_STATUS, wizard::page_status_text(wizard::ShortcutPage)},
    };
    wizard::set_item_texts(*this, texts);
}

bool CDlgShortcut::OnInitDialog() {
    // Read first, because every exchange relates the stored shortcut folder to it.
    startMenuFolder = dv::start_menu_folder();
    const bool focusFirst = CWizardPage::OnInitDialog();
    // Sets the folder controls' enabled state from the check box as the page now shows it.
    OnMenuShortcut();
    return focusFirst;
}

void CDlgShortcut::DoDataExchange(ui::DataExchange& dx) {
    InstallSettings& settings = TheSettings();
    if (!dx.Saving()) {
        desktopChecked = settings.createDesktopShortcut ? 1 : 0;
        menuChecked = settings.createMenuShortcut ? 1 : 0;
        folderText = wizard::shortcut_folder_text(startMenuFolder, settings.shortcutFolder);
    }
    dx.Check(IDC_DESKTOP_SHORTCUT, desktopChecked);
    dx.Check(IDC_MENU_SHORTCUT, menuChecked);
    dx.Text(IDC_FOLDER, folderText);
    dx.MaxChars(folderText, static_cast<int>(wizard::FolderTextLimit));
    if (dx.Saving()) {
        settings.createDesktopShortcut = desktopChecked != 0;
        settings.createMenuShortcut = menuChecked != 0;
        // The edit only ever shows the stored folder; one that does not fit a path buffer
        // once joined is kept as it was rather than replaced by nothing.
        std::wstring folder = dv::folder_below(startMenuFolder, folderText);
        // An empty result from folder_below leaves the previous setting in place.
        if (!folder.empty())
            settings.shortcutFolder = std::move(folder);
    }
}

void CDlgShortcut::OnBrowse() {
    // Saving first makes a folder typed just now the one the dialog starts from.
    UpdateData(true);
    InstallSettings& settings = TheSettings();
    std::wstring folder = settings.shortcutFolder;
    std::wstring relative;
    const std::wstring chosen = dv::browse_for_menu_folder(
        folder, productDisplayName(), dv::LoadText(IDS_MENU_SHORTCUT), relative);
    // An empty result means nothing was picked; the settings keep what was just saved.
    if (chosen.empty())
        return;
    folderText = relative;
    settings.shortcutFolder = chosen;
    // Reloading derives the edit's text again from the stored folder.
    UpdateData(false);
}

void CDlgShortcut::OnMenuShortcut() {
    const auto* menu = dynamic_cast<const ui::Button*>(GetDlgItem(IDC_MENU_SHORTCUT));
    // A missing or unchecked box disables both folder controls.
    const bool on = menu && menu->GetCheck() == 1;
    for (int id : {IDC_FOLDER, IDC_BROWSE})
        if (ui::Window* control = GetDlgItem(id))
            control->EnableWindow(on);
}

const ui::CommandTable* CDlgShortcut::GetCommands() const {
    static const ui::CommandMap<CDlgShortcut> map{
        {win32::BN_CLICKED, IDC_MENU_SHORTCUT, &CDlgShortcut::OnMenuShortcut},
        {win32::BN_CLICKED, IDC_BROWSE, &CDlgShortcut::OnBrowse},
    };
    return &map;
}
