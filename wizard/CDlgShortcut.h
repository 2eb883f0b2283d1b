// The shortcut page (page 3, template 134): start-menu shortcuts and their folder (shown
// relative to the Start Menu folder, chosen with Browse below the all-users Programs menu), and
// the desktop shortcut.
#pragma once

#include "wizard/CWizardPage.h"

#include <string>

class CDlgShortcut : public CWizardPage {
public:
    CDlgShortcut();
    void SetTexts() override;

    // The folder edit and Browse work exactly while the menu check box is checked.
    void OnMenuShortcut();
    // The folder dialog below the all-users Programs menu, starting from the stored folder.
    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;
    const ui::CommandTable* GetCommands() const override;

private:
    int desktopChecked = 0;
    int menuChecked = 0;
    std::wstring folderText;
    std::wstring startMenuFolder;
};
