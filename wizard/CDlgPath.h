// The folder page (page 2, template 133): the installation folder, locked when some version of
// the product is already installed. Browse (button 1006) opens the folder dialog.
#pragma once

#include "wizard/CWizardPage.h"

#include <string>

class CDlgPath : public CWizardPage {
public:
    CDlgPath();
    void SetTexts() override;

    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;
    const ui::CommandTable* GetCommands() const override;

private:
    std::wstring folderText;
};
